// Text forms of frequencies, deviations and the exponential rate: parsing of
// what the user types into the fields, and the short texts the fields show.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "engine/codes.h"

namespace engine {

// A finite decimal number filling the whole text (surrounding blanks allowed),
// or empty. nan, inf and values that overflow a double are not numbers here:
// they would turn a whole waveform into NaN samples.
std::optional<double> parseNumber(std::string_view text);

// Hertz from text such as "1.5 MHz", "10k", "2 GHz", "500 Hz", "250"; NaN when not a number.
double ParseFrequency(std::string_view vStr);

struct UiValue {
    double x;              // NaN when not a number
    std::optional<int> u;  // kUnitUi, kUnitRad, kUnitDeg; empty when no unit was given
};
// Deviation and unit from text such as "0.5 UI", "3.14 rad", "90 deg", "0.2".
UiValue ParseUi(std::string_view vStr);

// Random jitter amount in UI from text such as "0.01 UI" or "0.01".
double ParseRandomUi(std::string_view vStr);

std::string formatFrequency(double x);  // "1 MHz", "1.5 kHz", "999.5 Hz"
std::string formatUi(double x, int u);  // "0.15 UI", "3.141593 Rad", "0.0 Deg"
std::string formatExpRate(double x);    // "5", "0.0"

}  // namespace engine
