/*
 * Implements ASCII case folding, case-blind comparison and trimming of white space at both ends.
 * Only bytes from a to z change, so bytes of 0x80 and above pass through untouched.
 */
#include "sim/text.h"

#include <algorithm>

namespace sim {

namespace {

char upperAscii(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

}  // namespace

std::string upper(std::string_view s) {
    std::string out(s.size(), '\0');
    std::transform(s.begin(), s.end(), out.begin(), upperAscii);
    return out;
}

// Strings of different lengths compare unequal, because the four-iterator std::equal checks both
// ranges.
bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](char x, char y) { return upperAscii(x) == upperAscii(y); });
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && isWhiteSpace(s.front())) {
        s.remove_prefix(1);
    }
    while (!s.empty() && isWhiteSpace(s.back())) {
        s.remove_suffix(1);
    }
    return s;
}

}  // namespace sim
