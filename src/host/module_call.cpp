/*
 * Loads each extension module's shared library on its first call, keeps it in a process-wide map
 * by name, and calls its entry point with a table of services. Each call builds a CallContext that
 * those services write into: the module's at-exit handler and any error it raises. callModuleSlots
 * turns a raised error, or a result other than kModuleReturned, into a HostError, and callModule
 * also requires every requested output. Progress reports go to the innermost ScopedModuleProgress
 * on the calling thread. Unloading runs the module's handler once and then erases the map entry,
 * which closes the library.
 */
#include "host/module_call.h"

#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <map>
#include <memory>
#include <string_view>
#include <utility>

namespace host {

namespace {

// Deleter of ModuleLibrary, so erasing a LoadedModule or dropping a failed candidate closes its
// library; unique_ptr never calls it for a null handle.
struct LibraryClose {
    void operator()(void* handle) const noexcept { dlclose(handle); }
};
// A module's shared library, opened with dlopen.
using ModuleLibrary = std::unique_ptr<void, LibraryClose>;

// path is the candidate that opened, entry comes from dlsym, and atExit is set by the module
// through registerAtExit and cleared once it has run.
struct LoadedModule {
    std::string path;
    ModuleLibrary library;
    ModuleEntry entry = nullptr;
    void (*atExit)() = nullptr;
};

// Made before the process-exit hook is registered (load() asks for it
// first), so the hook runs while it still stands.
std::map<std::string, LoadedModule>& modules() {
    static std::map<std::string, LoadedModule> loaded;
    return loaded;
}

// What one call hands the module's services.
struct CallContext {
    LoadedModule* module = nullptr;
    bool raised = false;
    std::string error;
};

// A module keeps one handler: a later registration replaces the earlier one.
void registerAtExit(void* context, void (*handler)()) {
    static_cast<CallContext*>(context)->module->atExit = handler;
}

// The text is copied by length, so it need not end in a NUL; a second raise overwrites the first
// message. callModuleSlots checks this flag before the result code, so a raised error wins over
// any result.
void raiseError(void* context, const char* text, std::size_t length) {
    auto* call = static_cast<CallContext*>(context);
    call->raised = true;
    call->error.assign(text, length);
}

// Points at the progress_ of the innermost ScopedModuleProgress on this thread, or is null when
// none lives.
thread_local const ModuleProgress* currentProgress = nullptr;

// Returns 0 to go on and 1 to ask the module to stop; with no scope or an empty function the
// transfer always goes on.
int reportProgress(void*, unsigned long long done, unsigned long long total) {
    if (currentProgress == nullptr || !*currentProgress) {
        return 0;
    }
    return (*currentProgress)(done, total) ? 0 : 1;
}

void unloadAtExit() {
    unloadAllModules();
}

// The lambda takes unsigned char so that tolower and toupper never see a negative char.
std::string transformed(std::string text, int (*f)(int)) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [f](unsigned char c) { return static_cast<char>(f(c)); });
    return text;
}

// readlink writes no terminating NUL, so only the n bytes it reports are used. For
// "/opt/app/bin/host" this returns "/opt/app/bin"; on failure or with no slash it returns empty,
// and moduleCandidates then skips both directory candidates.
std::string programDirectory() {
    char path[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) {
        return {};
    }
    const std::string_view exe(path, static_cast<std::size_t>(n));
    const std::size_t slash = exe.rfind('/');
    return slash == std::string_view::npos ? std::string() : std::string(exe.substr(0, slash));
}

// atExit is cleared before the call so the handler runs at most once; its exceptions are swallowed
// so the library is still unloaded.
void runExitHandler(LoadedModule& module) {
    if (module.atExit == nullptr) {
        return;
    }
    void (*handler)() = module.atExit;
    module.atExit = nullptr;
    try {
        handler();
    } catch (...) {
        // Unloading goes on whatever the handler met.
    }
}

// A loaded module is returned from the map without searching again. Failures are not cached, so a
// later call searches again, and each failed candidate adds its dlerror text or its missing entry
// point to the message. RTLD_LOCAL keeps the library's symbols out of the global namespace.
LoadedModule& load(const std::string& name) {
    auto& loaded = modules();
    if (auto it = loaded.find(name); it != loaded.end()) {
        return it->second;
    }
    std::string tried;
    for (const std::string& candidate : moduleCandidates(name)) {
        ModuleLibrary library(dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL));
        if (!library) {
            const char* why = dlerror();
            tried += "\n  " + (why != nullptr ? std::string(why) : candidate);
            continue;
        }
        void* entry = dlsym(library.get(), kModuleEntryName);
        if (entry == nullptr) {
            tried += "\n  " + candidate + ": no entry point " + kModuleEntryName;
            continue;
        }
        LoadedModule module;
        module.path = candidate;
        module.library = std::move(library);
        module.entry = reinterpret_cast<ModuleEntry>(entry);
        // Registered after the library's own static objects, so it runs
        // before they are destroyed at exit.
        std::atexit(&unloadAtExit);
        // unloadAtExit is registered again for every module loaded; the runs after the first find
        // the map empty.
        return loaded.emplace(name, std::move(module)).first->second;
    }
    throw HostError("Module " + name + " could not be loaded; tried:" + tried);
}

}  // namespace

// For "Rigport" the file is "librigport.so" and the variable PW_RIGPORT_LIBRARY; an empty variable
// is ignored. The bare file name comes last and, having no slash, leaves the search to dlopen.
std::vector<std::string> moduleCandidates(const std::string& name) {
    const std::string file = "lib" + transformed(name, ::tolower) + ".so";
    std::vector<std::string> paths;
    const std::string variable = "PW_" + transformed(name, ::toupper) + "_LIBRARY";
    if (const char* path = std::getenv(variable.c_str()); path != nullptr && *path != '\0') {
        paths.emplace_back(path);
    }
    if (const std::string dir = programDirectory(); !dir.empty()) {
        paths.push_back(dir + "/" + file);
        paths.push_back(dir + "/../lib/" + file);
    }
#ifdef PW_MODULE_DIR
    paths.push_back(std::string(PW_MODULE_DIR) + "/" + file);
#endif
    paths.push_back(file);
    return paths;
}

std::vector<OutputSlot> callModuleSlots(const std::string& name, int nlhs,
                                        const std::vector<Value>& inputs) {
    LoadedModule& module = load(name);
    // At least one slot even with nlhs 0, so the module can still assign output 1.
    std::vector<OutputSlot> outputs(static_cast<std::size_t>(std::max(nlhs, 1)));
    CallContext context;
    context.module = &module;
    // The services point at this stack context, so they are valid only during this call.
    const ModuleHost services{&context, &registerAtExit, &raiseError, &reportProgress};
    const int result = module.entry(&services, nlhs, outputs.data(),
                                    static_cast<int>(inputs.size()), inputs.data());
    if (context.raised) {
        throw HostError(context.error);
    }
    if (result != kModuleReturned) {
        throw HostError("Module " + name + " failed without saying why");
    }
    return outputs;
}

std::vector<Value> callModule(const std::string& name, int nlhs, const std::vector<Value>& inputs) {
    std::vector<OutputSlot> slots = callModuleSlots(name, nlhs, inputs);
    std::vector<Value> values;
    // With nlhs 2 and slot 2 empty, the call throws; with nlhs 0 and slot 1 empty, the result is
    // an empty vector.
    for (int k = 0; k < std::max(nlhs, 1); ++k) {
        OutputSlot& slot = slots[static_cast<std::size_t>(k)];
        if (!slot) {
            if (k < nlhs) {
                throw HostError("One or more output arguments not assigned during call to \"" +
                                name + "\".");
            }
            continue;
        }
        values.push_back(std::move(*slot));
    }
    return values;
}

// Saving the previous pointer and putting it back in the destructor lets scopes nest; they must
// end in reverse order on the thread that made them.
ScopedModuleProgress::ScopedModuleProgress(ModuleProgress progress)
    : progress_(std::move(progress)), previous_(currentProgress) {
    currentProgress = &progress_;
}

ScopedModuleProgress::~ScopedModuleProgress() {
    currentProgress = previous_;
}

bool isModuleLoaded(const std::string& name) {
    return modules().count(name) != 0;
}

std::string modulePath(const std::string& name) {
    const auto& loaded = modules();
    const auto it = loaded.find(name);
    return it == loaded.end() ? std::string() : it->second.path;
}

bool unloadModule(const std::string& name) {
    auto& loaded = modules();
    const auto it = loaded.find(name);
    if (it == loaded.end()) {
        return false;
    }
    runExitHandler(it->second);
    loaded.erase(it);  // unloads the library
    return true;
}

void unloadAllModules() {
    // Takes begin() afresh each time because unloadModule erases the entry.
    while (!modules().empty()) {
        unloadModule(modules().begin()->first);
    }
}

}  // namespace host
