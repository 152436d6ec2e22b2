/*
 * Builds the plot-title time stamp from a six-element clock vector: clock2str checks the length
 * and the month, then joins day, month name, year, hour, minute and whole seconds, with decimal
 * giving the number text and twoDigits padding one-character values.
 */
#include "common/time_stamp.h"

#include <array>
#include <charconv>
#include <cmath>
#include <stdexcept>

namespace common {
namespace {

// Decimal text of a number as the host prints it ("7", "2026", "7.5").
std::string decimal(double v) {
    char buf[64];
    // Mapping -0.0 to 0.0 keeps a negative zero from printing as "-0".
    const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v == 0 ? 0.0 : v);
    return ec == std::errc() ? std::string(buf, end) : std::string("NaN");
}

std::string twoDigits(double v) {
    std::string s = decimal(v);
    // Only one-character text is padded: 5 gives "05", while 12 and "7.5" stay as they are.
    return s.size() == 1 ? "0" + s : s;
}

}  // namespace

std::string clock2str(std::span<const double> c) {
    static constexpr std::array<const char*, 12> kMonths = {
        "JAN", "FEB", "MAR", "APR", "MAY", "JUN", "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
    if (c.size() < 6) {
        throw std::invalid_argument("clock2str needs a six-element clock vector");
    }
    const double month = c[1];
    if (!(month >= 1 && month <= 12) || month != std::floor(month)) {
        throw std::invalid_argument("clock2str: month " + decimal(month) + " is not 1 to 12");
    }
    return twoDigits(c[2]) + kMonths[static_cast<std::size_t>(month) - 1] + decimal(c[0]) + " " +
           decimal(c[3]) + ":" + twoDigits(c[4]) + ":" + twoDigits(std::trunc(c[5]));
}

}  // namespace common
