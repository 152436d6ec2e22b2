// Complementary cumulative distribution of the instantaneous power: how
// often (in percent of the samples) the power lies at least t dB above its
// average, for 201 thresholds t from 0 to the top of the axis.
#pragma once

#include <array>
#include <complex>
#include <vector>

#include "UI/plots/data/samples.h"

namespace ui::plotdata {

inline constexpr int kCcdfThresholds = 201;

struct CcdfData {
    std::array<double, kCcdfThresholds> threshold{};  // t in dB above average
    std::array<double, kCcdfThresholds> percent{};    // P(t), lifted by 1e-300 when one is 0
    std::array<double, kCcdfThresholds> reference{};  // Gaussian noise of the same kind
    double xMax = 20;                                 // u: top of the dB axis
    double yMin = 0.001;                              // L: bottom of the logarithmic percent axis
    bool real = false;  // no sample has an imaginary part: real Gaussian reference
};

// The CCDF of the samples; of the test signal below when there are none.
CcdfData computeCcdf(const PlotSamples& x);

// The signal the CCDF shows without data: 1000 samples with the envelope
// 1.5 + cos(phi), phi from -pi to pi, and the phase theta from -10 pi to 10 pi.
std::vector<std::complex<double>> ccdfTestSignal();

}  // namespace ui::plotdata
