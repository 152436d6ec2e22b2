/*
 * Small ASCII text helpers for the engine: blank trimming on views, upper-casing and case-blind
 * comparison.
 */
#include "engine/text.h"

#include <algorithm>
#include <cctype>

namespace engine {
namespace {

char upper(char c) {
    // The cast through unsigned char is needed because std::toupper is undefined for negative char
    // values other than EOF.
    return static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
}

bool isBlank(char c) {
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}

}  // namespace

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && isBlank(s.front())) {
        s.remove_prefix(1);
    }
    while (!s.empty() && isBlank(s.back())) {
        s.remove_suffix(1);
    }
    return s;
}

std::string upperCase(std::string_view s) {
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(), upper);
    return out;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    // The four-iterator form returns false when the two lengths differ.
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](char x, char y) { return upper(x) == upper(y); });
}

}  // namespace engine
