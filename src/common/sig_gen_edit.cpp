#include "common/sig_gen_edit.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/text.h"
#include "host/numbers.h"

namespace common {
namespace {

constexpr double kMinFrequency = 100'000;
constexpr double kMaxFrequency = 44'000'000'000;
constexpr double kMinSamplingRate = 1;
constexpr double kMaxSamplingRate = 100'000'000;
constexpr std::size_t kMaxTitle = 20;

double clamp(double v, double lo, double hi) {
    return std::max(std::min(v, hi), lo);
}

// Round half away from zero to a multiple of `step` (a power of ten).
double roundTo(double v, double stepsPerUnit) {
    return std::round(v * stepsPerUnit) / stepsPerUnit;
}

// 10^(3 (unit - 1)) for a pop-up index; units outside the list count as the
// nearest one.
double unitScale(int unit, int units) {
    return std::pow(1000.0, std::clamp(unit, 1, units) - 1);
}

ShownValue shown(double hz, int units) {
    int unit = 1;
    double scale = 1;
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

double fieldNumber(std::string_view text) {
    const double v = host::str2double(text);
    return std::isfinite(v) ? v : std::numeric_limits<double>::quiet_NaN();
}

std::string filterTitle(std::string_view text) {
    std::string out;
    for (const char c : engine::upperCase(text)) {
        const bool keep = (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                          std::string_view("_$&#+-[]").find(c) != std::string_view::npos;
        if (keep) {
            out.push_back(c);
        }
    }
    if (out.size() > kMaxTitle) {
        out.resize(kMaxTitle);
    }
    return out.empty() ? "BLANK" : out;
}

void setTitle(SigGenSettingsRecord& s, std::string_view text) {
    s.Title = filterTitle(text);
}

EditResult updateFrequency(SigGenSettingsRecord& s, std::string_view text, int unit) {
    return withNumber(text, [&](double v) {
        s.Frequency = clamp(v * unitScale(unit, 4), kMinFrequency, kMaxFrequency);
    });
}

ShownValue shownFrequency(double hz) {
    return shown(hz, 4);
}

EditResult updateSamplingRate(SigGenSettingsRecord& s, std::string_view text, int unit) {
    return withNumber(text, [&](double v) {
        s.SamplingRate = clamp(v * unitScale(unit, 3), kMinSamplingRate, kMaxSamplingRate);
    });
}

ShownValue shownSamplingRate(double hz) {
    return shown(hz, 3);
}

EditResult setScaling(SigGenSettingsRecord& s, std::string_view text) {
    return withNumber(text, [&](double v) { s.Scaling = clamp(roundTo(v, 100), 1, 100); });
}

EditResult setModAtten(SigGenSettingsRecord& s, std::string_view text) {
    return withNumber(text, [&](double v) { s.ModAtten = clamp(std::round(v), 0, 40); });
}

EditResult setAmplitude(SigGenSettingsRecord& s, std::string_view text) {
    return withNumber(text, [&](double v) { s.Amplitude = roundTo(clamp(v, -136, 25), 10); });
}

EditResult setPanelAmplitude(SigGenSettingsRecord& s, std::string_view text) {
    return withNumber(text, [&](double v) { s.Amplitude = clamp(std::round(v), -136, 20); });
}

}  // namespace common
