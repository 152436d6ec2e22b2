// Magnitude spectrum of the whole waveform (one transform, no window, no
// averaging) and the spectrum waterfall (one transform per time slice).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "UI/plots/data/samples.h"
#include "UI/plots/data/units.h"

namespace ui::plotdata {

// Bin order of the plots: X(h), X(h+1), ..., X(N), X(1), ..., X(k) in the
// 1-based counting of the transform, h = round(N/2), k = round(N/2 - 1).
// Returns the 0-based transform bin shown at 0-based position `pos`.
std::size_t shownBin(std::size_t pos, std::size_t n);

// The frequency axis: N evenly spaced points from -fmax to fmax, with fmax =
// sampleRate / 2 in the unit that DetermineFrequencyUnits chooses.
struct FrequencyAxis {
    AxisUnit unit;
    double fmax = 0.5;  // in unit
    std::size_t points = 0;
    double at(std::size_t i) const;
};
FrequencyAxis frequencyAxis(double sampleRate, std::size_t points);

struct SpectrumData {
    double sampleRate = 1;  // after replacing a rate <= 0 by 1
    FrequencyAxis axis;
    // P / max P, P = |X|^2 (zeros lifted), in the bin order above, in single
    // precision (a quarter of the waveform's memory). The level shown is
    // L = 10 log10 of it (levelAt): taken only for the points drawn, as the
    // envelope of the powers is the envelope of the levels.
    BigVector<float> power;
    double levelAt(std::size_t i) const;
    double levelMin = 0;    // smallest L, in double precision
    double yTop = 0;        // 10 ceil(max L / 10)
    double yBottom = -100;  // 10 floor(min L / 10), at least yTop - 100
};

// The spectrum of the samples, or of the fixed test spectrum without data.
// The transform uses numeric::numericThreads() threads.
SpectrumData computeSpectrum(const PlotSamples& x, double sampleRate);

struct WaterfallData {
    double sampleRate = 1;
    double sliceTime = 0;         // seconds, at least 10 samples
    std::size_t sliceLength = 0;  // Ls, samples (and bins) per slice
    std::size_t slices = 0;       // S
    FrequencyAxis axis;           // Ls points
    AxisUnit timeUnit;            // of the waveform's duration
    // Shown columns: the Ls bins of a slice reduced to `columns` columns,
    // each the largest level of its bins (so peaks stay visible); columns ==
    // sliceLength when no reduction was asked for or needed.
    std::size_t columns = 0;
    std::vector<double> columnFrequency;  // in axis.unit, one per column
    std::vector<float> level;             // slices x columns, slice after slice
    double levelMin = 0, levelMax = 0;    // over every bin of every slice
    double zTop = 0, zBottom = -100;
    double timeAt(std::size_t slice) const;  // (slice) x sliceTime, in timeUnit
    double timeMax() const { return timeAt(slices == 0 ? 0 : slices - 1); }
};

// Slices of ceil(sliceTime x rate) samples (the last padded with zeros),
// each transformed on its own; a bin's level is 10 log10(Re(X)^2). A level
// of minus infinity (a bin whose real part is exactly 0) is kept as such.
// maxColumns 0 keeps every bin.
WaterfallData computeWaterfall(const PlotSamples& x, double sampleRate, double sliceTime,
                               std::size_t maxColumns = 0);

}  // namespace ui::plotdata
