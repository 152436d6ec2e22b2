// The host's last error message: functions that report failure only through
// their result leave the reason here for the caller's message box.
#pragma once

#include <string>

namespace host {

const std::string& lastError();
void setLastError(std::string message);

}  // namespace host
