/*
 * Holds one process-wide message in a static that setLastError replaces and lastError reads.
 */
#include "host/last_error.h"

namespace host {
namespace {
std::string& stored() {
    static std::string message;
    return message;
}
}  // namespace

const std::string& lastError() {
    return stored();
}

void setLastError(std::string message) {
    stored() = std::move(message);
}

}  // namespace host
