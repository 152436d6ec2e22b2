// Time stamp text of a clock vector, as plot titles show it: 07DEC2026 9:05:03.
#pragma once

#include <span>
#include <string>

#include "host/clock.h"

namespace common {

// Day in two digits, the month as three upper-case letters, the year, a
// blank, the hour unpadded, then minute and whole seconds in two digits.
// Throws std::invalid_argument for fewer than six elements or a month outside
// 1..12.
std::string clock2str(std::span<const double> clkVector);
inline std::string clock2str(const host::ClockVector& clkVector) {
    return clock2str(std::span<const double>(clkVector));
}

}  // namespace common
