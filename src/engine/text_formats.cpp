/*
 * Parses field text into numbers and formats numbers back into short field texts. Each parser
 * upper-cases and trims its input, reads the text before the first unit letter that findUnit finds
 * with parseNumber, and gives NaN when that fails. The formatters pick a unit, round the value and
 * print it through trimmedFixed.
 */
#include "engine/text_formats.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "engine/text.h"

namespace engine {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Upper case, leading and trailing blanks removed.
std::string cleanUp(std::string_view s) {
    return upperCase(trimmed(s));
}

// A unit letter paired with its decimal exponent or unit code.
struct UnitLetter {
    char letter;
    double value;
};

// number * 10^exponent, rounded once: "1.005" in kHz is 1005 exactly, where
// 1.005 * 1000 would give 1004.9999999999999.
std::optional<double> parseScaled(std::string_view number, int exponent) {
    const std::string_view digits = trimmed(number);
    // With no exponent to add, or one already written in the text, the value is scaled by a power
    // of ten instead of appending a second exponent.
    if (exponent == 0 || digits.find_first_of("eE") != std::string_view::npos) {
        const auto v = parseNumber(digits);
        return v ? std::optional(*v * std::pow(10.0, exponent)) : std::nullopt;
    }
    return parseNumber(std::string(digits) + "e" + std::to_string(exponent));
}

// The first letter of the list (in list order) that occurs in text, and the
// text before its first occurrence.
template <std::size_t N>
std::optional<std::pair<std::string_view, double>> findUnit(std::string_view text,
                                                            const UnitLetter (&letters)[N]) {
    for (const auto& l : letters) {
        const auto pos = text.find(l.letter);
        if (pos != std::string_view::npos) {
            return std::pair{text.substr(0, pos), l.value};
        }
    }
    return std::nullopt;
}

// "%<width>.6f" of x, then trailing zeros, a trailing point and leading blanks removed.
std::string trimmedFixed(double x, int width) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%*.6f", width, x);
    std::string s(buf);
    // At width 9, 1.5 prints as " 1.500000" and ends as "1.5"; 100 prints as "100.000000" and ends
    // as "100" once the bare point is dropped.
    while (!s.empty() && s.back() == '0') {
        s.pop_back();
    }
    if (!s.empty() && s.back() == '.') {
        s.pop_back();
    }
    const auto first = s.find_first_not_of(' ');
    return first == std::string::npos ? std::string() : s.substr(first);
}

}  // namespace

std::optional<double> parseNumber(std::string_view text) {
    text = trimmed(text);
    // std::from_chars accepts no leading plus, so one is stripped here, and a second sign after
    // it, as in "+-1", is refused.
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
            return std::nullopt;
        }
    }
    if (text.empty()) {
        return std::nullopt;
    }
    double value = 0;
    const char* end = text.data() + text.size();
    // from_chars also reads inf and nan; the finiteness check below refuses both.
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (ptr != end) {
        return std::nullopt;
    }
    // On out_of_range, from_chars leaves value untouched, so strtod recomputes it: an overflow
    // gives infinity, refused below, while an underflow keeps its tiny or zero result.
    if (ec == std::errc::result_out_of_range) {
        // Overflow is not a number; an underflow to zero or a subnormal is.
        const std::string copy(text);
        errno = 0;
        value = std::strtod(copy.c_str(), nullptr);
    } else if (ec != std::errc()) {
        return std::nullopt;
    }
    if (!std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

double ParseFrequency(std::string_view vStr) {
    // Decimal exponents of the multipliers.
    static constexpr UnitLetter kLetters[] = {{'M', 6}, {'K', 3}, {'G', 9}, {'H', 0}};
    // "10k" becomes "10K", so K gives the number "10" and exponent 3, which parseScaled reads as
    // "10e3", 10000 Hz. M is listed before H, so "1.5 MHZ" takes exponent 6, and any text after
    // the letter is ignored.
    const std::string text = cleanUp(vStr);
    int exponent = 0;
    std::string_view number = text;
    if (const auto unit = findUnit(text, kLetters)) {
        number = unit->first;
        exponent = static_cast<int>(unit->second);
    }
    const auto v = parseScaled(number, exponent);
    return v && std::isfinite(*v) ? *v : kNaN;
}

UiValue ParseUi(std::string_view vStr) {
    // "90 DEG" holds no U or R, so D gives kUnitDeg with the number "90 ". A unit found with a bad
    // number still returns NaN plus that unit.
    static constexpr UnitLetter kLetters[] = {{'U', kUnitUi}, {'R', kUnitRad}, {'D', kUnitDeg}};
    const std::string text = cleanUp(vStr);
    std::string_view number = text;
    std::optional<int> unit;
    if (const auto found = findUnit(text, kLetters)) {
        number = found->first;
        unit = static_cast<int>(found->second);
    }
    const auto v = parseNumber(number);
    return {v ? *v : kNaN, unit};
}

double ParseRandomUi(std::string_view vStr) {
    // Only U is recognised; it and everything after it are dropped, so any other letter makes the
    // number fail.
    static constexpr UnitLetter kLetters[] = {{'U', 1}};
    const std::string text = cleanUp(vStr);
    std::string_view number = text;
    if (const auto found = findUnit(text, kLetters)) {
        number = found->first;
    }
    const auto v = parseNumber(number);
    return v ? *v : kNaN;
}

std::string formatFrequency(double x) {
    // The magnitude picks the unit: 1500 is below 1e6, so it is divided by 1e3 and shown as "1.5
    // kHz". NaN fails every test and stays in GHz.
    const double mag = std::fabs(x);
    const char* unit = "GHz";
    double divisor = 1e9;
    if (mag < 1e3) {
        unit = "Hz";
        divisor = 1;
    } else if (mag < 1e6) {
        unit = "kHz";
        divisor = 1e3;
    } else if (mag < 1e9) {
        unit = "MHz";
        divisor = 1e6;
    }
    return trimmedFixed(x / divisor, 9) + " " + unit;
}

std::string formatUi(double x, int u) {
    // Any code other than kUnitRad or kUnitDeg is shown as UI.
    const char* unit = u == kUnitRad ? "Rad" : u == kUnitDeg ? "Deg" : "UI";
    // Rounding is to 6 decimals, so 4e-7 becomes 0. Zero, negative and NaN values all print as
    // "0.0" with the unit.
    const double r = std::round(1e6 * x) / 1e6;
    if (r > 0) {
        return trimmedFixed(r, 11) + " " + unit;
    }
    return std::string("0.0 ") + unit;
}

std::string formatExpRate(double x) {
    // Same rounding and zero rule as formatUi, without a unit.
    const double r = std::round(1e6 * x) / 1e6;
    return r > 0 ? trimmedFixed(r, 11) : std::string("0.0");
}

}  // namespace engine
