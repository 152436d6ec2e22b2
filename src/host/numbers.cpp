/*
 * str2double trims blanks, takes off one sign, recognises the Inf and NaN words, strips thousands
 * commas and then parses the rest with from_chars, which must use the whole text. num2str prints
 * integers with %.0f and other finite values with %g, at a precision derived from the magnitude.
 */
#include "host/numbers.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

namespace host {
namespace {

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// "1,000,000" -> "1000000": commas only between groups of three digits.
bool removeGroupCommas(std::string& s) {
    // A text without commas is returned unchanged.
    if (s.find(',') == std::string::npos) {
        return true;
    }
    // Only the part before the decimal point or exponent is regrouped; a comma after it stays and
    // fails the final find.
    const std::size_t end = s.find_first_of(".eE");
    const std::string integer = s.substr(0, end);
    std::string digits;
    std::size_t group = 0;
    bool seenComma = false;
    // Walks right to left, counting digits since the last comma. "1,000,000" passes; "12,34" fails
    // at the comma with a group of 2; ",000" ends with a group of 0 and fails below.
    for (std::size_t i = integer.size(); i-- > 0;) {
        const char c = integer[i];
        if (c == ',') {
            if (group != 3) {
                return false;
            }
            seenComma = true;
            group = 0;
            continue;
        }
        // Characters other than digits are kept as they are and left for from_chars to reject.
        digits.insert(digits.begin(), c);
        ++group;
    }
    if (seenComma && group == 0) {
        return false;
    }
    s = digits + (end == std::string::npos ? "" : s.substr(end));
    return s.find(',') == std::string::npos;
}

}  // namespace

double str2double(std::string_view text) {
    constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
    auto blank = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
    while (!text.empty() && blank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && blank(text.back())) {
        text.remove_suffix(1);
    }
    double sign = 1;
    // The sign is taken off here because from_chars rejects a leading '+'; "-nan" therefore still
    // gives NaN.
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        sign = text.front() == '-' ? -1 : 1;
        text.remove_prefix(1);
    }
    if (equalsIgnoringCase(text, "inf") || equalsIgnoringCase(text, "infinity")) {
        return sign * std::numeric_limits<double>::infinity();
    }
    if (equalsIgnoringCase(text, "nan")) {
        return kNaN;
    }
    // Rejects a second sign ("--1") and any word other than the ones above.
    if (text.empty() ||
        !(std::isdigit(static_cast<unsigned char>(text.front())) || text.front() == '.')) {
        return kNaN;
    }
    std::string s(text);
    if (!removeGroupCommas(s)) {
        return kNaN;
    }
    double value = 0;
    const auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    if (ptr != s.data() + s.size()) {
        return kNaN;
    }
    // On out-of-range input from_chars leaves value untouched, so strtod parses the text again to
    // get the overflowed or underflowed value; the text has no sign here, so abs only normalises,
    // and the sign is applied afterwards.
    if (ec == std::errc::result_out_of_range) {
        // Overflow gives Inf, underflow zero, as the host does.
        return std::abs(std::strtod(s.c_str(), nullptr)) * sign;
    }
    if (ec != std::errc()) {
        return kNaN;
    }
    return sign * value;
}

std::string num2str(double x) {
    if (std::isnan(x)) {
        return "NaN";
    }
    if (std::isinf(x)) {
        return x > 0 ? "Inf" : "-Inf";
    }
    char buf[512];
    if (x == std::trunc(x)) {
        // Mapping zero to 0.0 keeps negative zero from printing as "-0"; 512 bytes hold the
        // longest %.0f of a double.
        std::snprintf(buf, sizeof buf, "%.0f", x == 0 ? 0.0 : x);
        return buf;
    }
    const double magnitude = std::abs(x);
    // 2.5 has 1 digit before the point, so 5 significant digits give "2.5"; 123.45678 has 3, so 7
    // give "123.4568"; 0.5 counts 0 and gets the minimum of 5.
    const int before = magnitude >= 1 ? static_cast<int>(std::floor(std::log10(magnitude))) + 1 : 0;
    const int digits = std::max(before + 4, 5);
    std::snprintf(buf, sizeof buf, "%.*g", digits, x);
    return buf;
}

}  // namespace host
