// Text to number and number to text, as the host environment does them.
#pragma once

#include <string>
#include <string_view>

namespace host {

// The number a whole text spells (blanks around it allowed): decimal forms
// such as "12", "-1.5e3", ".5", "1,000" (commas group thousands), and "Inf",
// "-Inf", "NaN" in any case. Not-a-number for anything else, complex forms
// included.
double str2double(std::string_view text);

// Short number text: an integer without a decimal point; any other value in
// the shortest %g form with as many significant digits as it has before the
// decimal point plus 4, and at least 5 ("2.5", "3.1416", "123.4568").
// "NaN", "Inf" and "-Inf" for the values that are not finite.
std::string num2str(double x);

}  // namespace host
