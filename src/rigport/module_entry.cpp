// The exported entry point of librigport.so: a C function that the host finds
// by name. It runs the dispatcher with the host's services in place and turns
// every exception into a host error, so that none crosses the C boundary.
#include <exception>
#include <string_view>
#include <type_traits>

#include "rigport/dispatcher.h"
#include "value/module_api.h"

namespace {

void raise(const ModuleHost* host, std::string_view text) {
    if (host != nullptr && host->raiseError != nullptr) {
        host->raiseError(host->context, text.data(), text.size());
    }
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int mexFunction(const ModuleHost* host, int nlhs,
                                                                  host::OutputSlot* outputs,
                                                                  int nrhs,
                                                                  const host::Value* inputs) {
    rigport::setModuleHost(host);
    int result = host::kModuleReturned;
    try {
        rigport::mexFunction(nlhs, outputs, nrhs, inputs);
    } catch (const std::exception& e) {
        raise(host, e.what());
        result = host::kModuleRaised;
    } catch (...) {
        raise(host, "Rigport: unknown failure");
        result = host::kModuleRaised;
    }
    rigport::setModuleHost(nullptr);
    return result;
}

static_assert(std::is_same_v<decltype(&mexFunction), ModuleEntry>);
