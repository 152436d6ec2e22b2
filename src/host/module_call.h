// Calling an extension module by name (the instrument I/O module "Rigport").
//
// The first call of a module loads its shared library, lib<name in lower
// case>.so, from the first of these places that has it:
//   1. the path in the environment variable PW_<NAME IN UPPER CASE>_LIBRARY
//      (PW_RIGPORT_LIBRARY);
//   2. the directory of the running program, then its ../lib;
//   3. the build's library directory;
//   4. the dynamic loader's own search (LD_LIBRARY_PATH, the system paths).
// The module stays loaded until unloadModule or the end of the process; both
// run the handler the module registered for its unloading (at-exit handler)
// first.
//
// Single-threaded, as the host is: call from one thread at a time.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "value/module_api.h"
#include "value/value.h"

namespace host {

// Calls the module's entry point with nlhs outputs requested. Returns
// max(nlhs, 1) slots, empty where the module assigned nothing. A module that
// cannot be loaded, or that raises an error, ends the call with a HostError.
std::vector<OutputSlot> callModuleSlots(const std::string& name, int nlhs,
                                        const std::vector<Value>& inputs);

// The same, as the host's own call syntax has it: every requested output must
// have been assigned (a HostError otherwise). Returns nlhs values; with nlhs
// 0, output 1 when the module assigned it.
std::vector<Value> callModule(const std::string& name, int nlhs, const std::vector<Value>& inputs);

// The progress of a long transfer inside a module call (a waveform
// download): bytes done of the total. Returning false asks the module to stop
// the transfer between two pieces; the call then fails with the module's
// message.
using ModuleProgress = std::function<bool(std::uint64_t done, std::uint64_t total)>;

// Receives the progress of the module calls that this thread makes while the
// scope lives (a worker thread that downloads installs its own).
class ScopedModuleProgress {
  public:
    explicit ScopedModuleProgress(ModuleProgress progress);
    ~ScopedModuleProgress();
    ScopedModuleProgress(const ScopedModuleProgress&) = delete;
    ScopedModuleProgress& operator=(const ScopedModuleProgress&) = delete;

  private:
    ModuleProgress progress_;
    const ModuleProgress* previous_;
};

bool isModuleLoaded(const std::string& name);
// Where the loaded module came from; empty when it is not loaded.
std::string modulePath(const std::string& name);
// Runs the module's at-exit handler and unloads it; false when it was not
// loaded.
bool unloadModule(const std::string& name);
void unloadAllModules();

// The library paths tried for a module, in order.
std::vector<std::string> moduleCandidates(const std::string& name);

}  // namespace host
