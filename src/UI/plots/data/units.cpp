/*
 * Picks an axis unit from a value's power of a thousand. thousands() computes the exponent, and a
 * chain of comparisons matches it against fixed rows. An exponent matching no row, including
 * not-a-number, takes the last row.
 */
#include "UI/plots/data/units.h"

#include <cmath>

namespace ui::plotdata {
namespace {

// floor(log10(value) / 3); not a number for zero, negative or non-finite
// values, which then match no row of a table.
double thousands(double value) {
    return std::floor(std::log10(value) / 3);
}

AxisUnit submultiple(double value, const char* base, const char* milli, const char* micro,
                     const char* nano, const char* pico) {
    const double e = thousands(value);
    if (e == 0) {
        return {base, 1};
    }
    if (e == -1) {
        return {milli, 1e3};
    }
    if (e == -2) {
        return {micro, 1e6};
    }
    if (e == -3) {
        return {nano, 1e9};
    }
    // For example, 2.5e-10 s gives floor(-9.6 / 3) = -4. That matches no row, so the result is pS
    // with factor 1e12.
    return {pico, 1e12};
}

}  // namespace

AxisUnit DetermineFrequencyUnits(double frequency) {
    const double e = thousands(frequency);
    if (e == 0) {
        return {"Hz", 1};
    }
    if (e == 1) {
        return {"kHz", 1e3};
    }
    if (e == 2) {
        return {"MHz", 1e6};
    }
    return {"GHz", 1e9};
}

AxisUnit DetermineTimeUnits(double time) {
    return submultiple(time, "S", "mS", "uS", "nS", "pS");
}

AxisUnit DetermineVoltageUnits(double voltage) {
    return submultiple(voltage, "V", "mV", "uV", "nV", "pV");
}

}  // namespace ui::plotdata
