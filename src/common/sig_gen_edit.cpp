/*
 * Turns the text typed into a settings field into a value of the signal generator record.
 * withNumber parses the text through fieldNumber and calls the field's rule only for a finite
 * number, so a failed parse leaves the record untouched. The rules scale by the chosen pop-up
 * unit, round and clamp in a fixed order per field. shown picks the unit the fields display a
 * frequency in.
 */
#include "common/sig_gen_edit.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/text.h"
#include "host/numbers.h"

namespace common {
namespace {

double clamp(double v, double lo, double hi) {
    // The result always lies in [lo, hi] when lo <= hi: min takes the upper bound first, then max
    // takes the lower.
    return std::max(std::min(v, hi), lo);
}

double clamp(double v, Range r) {
    return clamp(v, r.lo, r.hi);
}

// Round half away from zero to a multiple of `step` (a power of ten).
double roundTo(double v, double stepsPerUnit) {
    // e.g. roundTo(12.346, 100): 1234.6 rounds to 1235, giving 12.35.
    return std::round(v * stepsPerUnit) / stepsPerUnit;
}

// 10^(3 (unit - 1)) for a pop-up index; units outside the list count as the
// nearest one.
double unitScale(int unit, int units) {
    // e.g. unit 3 gives 1000^2 = 1e6. Unit 0 counts as 1 (scale 1), and unit 5 with 4 units counts
    // as 4 (1e9).
    return std::pow(1000.0, std::clamp(unit, 1, units) - 1);
}

ShownValue shown(double hz, int units) {
    int unit = 1;
    double scale = 1;
    // Steps up while the magnitude reaches the next unit, e.g. 2.5e6 Hz with 4 units gives {3,
    // 2.5}. With 3 units, 5e9 stops at MHz and gives {3, 5000}.
    while (unit < units && std::fabs(hz) >= scale * 1000) {
        scale *= 1000;
        ++unit;
    }
    return {unit, hz / scale};
}

template <class Apply>
EditResult withNumber(std::string_view text, Apply apply) {
    const double v = fieldNumber(text);
    if (std::isnan(v)) {
        return EditResult::NotANumber;
    }
    apply(v);
    return EditResult::Applied;
}

}  // namespace

bool isTitleCharacter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::string_view("_$&#+-[]").find(c) != std::string_view::npos;
}

double fieldNumber(std::string_view text) {
    const double v = host::str2double(text);
    // Infinite results are turned into NaN as well, so callers need only test for NaN.
    return std::isfinite(v) ? v : std::numeric_limits<double>::quiet_NaN();
}

std::string filterTitle(std::string_view text) {
    std::string out;
    for (const char c : engine::upperCase(text)) {
        if (isTitleCharacter(c)) {
            out.push_back(c);
        }
    }
    if (out.size() > kTitleMax) {
        out.resize(kTitleMax);
    }
    // Filtering runs before truncation, e.g. "my title!" gives "MYTITLE". A text with no kept
    // characters gives "BLANK".
    return out.empty() ? "BLANK" : out;
}

void setTitle(SigGenSettingsRecord& s, std::string_view text) {
    s.Title = filterTitle(text);
}

EditResult updateFrequency(SigGenSettingsRecord& s, std::string_view text, int unit) {
    return withNumber(text, [&](double v) {
        s.Frequency = clamp(v * unitScale(unit, kFrequencyUnits), kFrequencyRange);
    });
}

ShownValue shownFrequency(double hz) {
    return shown(hz, kFrequencyUnits);
}

EditResult updateSamplingRate(SigGenSettingsRecord& s, std::string_view text, int unit) {
    return withNumber(text, [&](double v) {
        s.SamplingRate = clamp(v * unitScale(unit, kSamplingRateUnits), kSamplingRateRange);
    });
}

ShownValue shownSamplingRate(double hz) {
    return shown(hz, kSamplingRateUnits);
}

EditResult setScaling(SigGenSettingsRecord& s, std::string_view text) {
    // Rounding comes before clamping, e.g. 0.004 rounds to 0 and is then raised to 1.
    return withNumber(text, [&](double v) { s.Scaling = clamp(roundTo(v, 100), kScalingRange); });
}

EditResult setModAtten(SigGenSettingsRecord& s, std::string_view text) {
    return withNumber(text, [&](double v) { s.ModAtten = clamp(std::round(v), kModAttenRange); });
}

EditResult setAmplitude(SigGenSettingsRecord& s, std::string_view text) {
    // Here clamping comes before rounding to 0.1 dB, the reverse of the order used for scaling.
    return withNumber(text,
                      [&](double v) { s.Amplitude = roundTo(clamp(v, kAmplitudeRange), 10); });
}

EditResult setPanelAmplitude(SigGenSettingsRecord& s, std::string_view text) {
    return withNumber(text, [&](double v) {
        // The upper bound is the panel's 20 dBm instead of the range's 25, and the value is
        // rounded to a whole dB before clamping.
        s.Amplitude = clamp(std::round(v), kAmplitudeRange.lo, kPanelAmplitudeMax);
    });
}

}  // namespace common
