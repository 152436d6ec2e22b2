// Text as the instrument reads it: SCPI headers, keywords and file names are
// ASCII and case-blind, and every control character is white space.
#pragma once

#include <string>
#include <string_view>

namespace sim {

// Upper-cases ASCII letters; every other byte stays as it is.
std::string upper(std::string_view s);

// True when a and b differ at most in the case of ASCII letters.
bool equalsIgnoringCase(std::string_view a, std::string_view b);

// IEEE 488.2 white space: the blank and every control character.
inline bool isWhiteSpace(char c) {
    return static_cast<unsigned char>(c) <= 0x20;
}

// Without leading and trailing white space.
std::string_view trim(std::string_view s);

}  // namespace sim
