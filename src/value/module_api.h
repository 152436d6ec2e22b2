// The contract between the host layer and an extension module loaded by name
// (the instrument I/O module, librigport.so).
//
// A module exports one C function, `mexFunction`, of type ModuleEntry. The
// host calls it with its services (ModuleHost), the number of outputs
// requested, the output slots and the inputs. Values cross as host::Value,
// built by the same compiler from the same headers on both sides; no C++
// exception crosses: a module raises an error through ModuleHost::raiseError
// and returns kModuleRaised, and the host turns it into a HostError.
#pragma once

#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>

#include "value/value.h"

namespace host {

// An error raised by a module (a usage error) or by the call mechanism; it
// ends the call and reaches the caller with the text the module gave.
class HostError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// One output slot; empty until the module assigns it.
using OutputSlot = std::optional<Value>;

}  // namespace host

extern "C" {

// The host's services for the call in progress.
struct ModuleHost {
    void* context;
    // Registers the function the host runs when it unloads the module (and at
    // process exit); a later registration replaces an earlier one.
    void (*atExit)(void* context, void (*handler)());
    // Ends the call with an error carrying this text.
    void (*raiseError)(void* context, const char* text, std::size_t length);
    // Tells the host how far a long transfer has come: `done` of `total`
    // bytes. Returns non-zero when the caller asks the module to stop the
    // transfer (the module then fails the call with its own message).
    int (*progress)(void* context, unsigned long long done, unsigned long long total);
};

// nlhs outputs are requested; outputs holds max(nlhs, 1) slots, all empty on
// entry. Returns kModuleReturned, or kModuleRaised after raiseError.
typedef int (*ModuleEntry)(const ModuleHost* host, int nlhs, host::OutputSlot* outputs, int nrhs,
                           const host::Value* inputs);
}

namespace host {

inline constexpr int kModuleReturned = 0;
inline constexpr int kModuleRaised = 1;
// The exported name of every module's entry point.
inline constexpr const char* kModuleEntryName = "mexFunction";

}  // namespace host
