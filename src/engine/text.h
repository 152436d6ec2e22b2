// Trimming and case-folding of text, for the engine and the layers above it.
#pragma once

#include <string>
#include <string_view>

namespace engine {

// The text without leading and trailing white space (blanks, tabs, line breaks).
std::string_view trimmed(std::string_view s);

// The text with its ASCII letters in upper case.
std::string upperCase(std::string_view s);

// Whether two texts are equal but for the case of their ASCII letters.
bool equalsIgnoringCase(std::string_view a, std::string_view b);

}  // namespace engine
