// I and Q against time, the eye diagram and the scatter diagram: the numbers
// of their axes and which samples they draw. Large waveforms are not drawn
// whole: line plots keep the samples in single precision and draw their
// min/max envelope per pixel column (see envelope.h); eye and scatter
// diagrams draw a capped selection spread evenly over the loop.
#pragma once

#include <complex>
#include <cstddef>
#include <vector>

#include "UI/plots/data/samples.h"
#include "UI/plots/data/units.h"

namespace ui::plotdata {

struct IQTimeData {
    double sampleRate = 1;
    BigVector<float> i, q;  // the samples, single precision
    double limit = 1;       // m: y limits -m .. m (1 when every sample is 0)
    AxisUnit timeUnit;      // of the duration N / rate
    double timeMax = 0;     // duration x factor; sample k at k x timeMax / (N - 1)
    double timeAt(std::size_t k) const;
};

// The I/Q plot of the samples; without data, of 100 samples of cos and sin
// of an angle from -2 pi to 2 pi.
IQTimeData computeIQTime(const PlotSamples& x, double sampleRate);
std::vector<std::complex<double>> iqTestSignal();

// Eye diagram: traces of n + 1 samples centred on the samples offset + j n
// (the waveform is a loop: traces wrap around its end), drawn over the time
// -period/2 .. period/2.
// Cap: at most kMaxEyeTraces traces and kEyePointBudget points per axes;
// when there are more, the traces drawn are j = floor(i T / K), i = 0 .. K-1,
// spread evenly over the T traces of the loop. A single trace longer than the
// budget is drawn whole, as its min/max envelope.
inline constexpr std::size_t kMaxEyeTraces = 200;
inline constexpr std::size_t kEyePointBudget = 200'000;

struct EyeData {
    std::size_t samplesPerTrace = 1;  // n after limiting
    std::size_t offset = 0;
    double period = 1;                    // seconds
    AxisUnit timeUnit;                    // of the period
    std::size_t totalTraces = 0;          // T = floor(N / n), at least 1
    std::vector<std::size_t> traceIndex;  // the K traces drawn
    BigVector<float> i, q;                // K x (n + 1) values, trace after trace
    double limit = 1;  // y limits -limit .. limit, a tenth beyond the largest |I| or |Q|
    double timeAt(std::size_t m) const;  // point m of a trace, in timeUnit
};

// n = max(1, n); offset = min(n - 1, max(0, offset)); a period of 0 is 1.
EyeData computeEye(const PlotSamples& x, double samplesPerTrace, double period, double offset);

// Scatter diagram: the symbol points x(offset + k sps), k = 0 .. M-1, and,
// with the trace on, the I/Q trajectory.
// Cap: at most kMaxScatterPoints symbol points, k = floor(i M / K) spread
// evenly; the trajectory is the whole loop up to kTrajectoryBudget samples,
// else kTrajectoryRuns runs of consecutive samples starting at floor(r N / R).
inline constexpr std::size_t kMaxScatterPoints = 20'000;
inline constexpr std::size_t kTrajectoryBudget = 131'072;
inline constexpr std::size_t kTrajectoryRuns = 32;

struct ScatterData {
    std::size_t samplesPerSymbol = 1;
    std::size_t offset = 0;
    std::size_t totalSymbols = 0;  // M
    std::vector<float> symbolI, symbolQ;
    std::vector<std::vector<std::complex<float>>> trajectory;  // runs; empty without trace
    double limit = 1;  // axes -limit .. limit, a tenth beyond the largest |I| or |Q|
};

ScatterData computeScatter(const PlotSamples& x, double samplesPerSymbol, double offset,
                           bool trace);

// What the eye and scatter commands hand to the plots, from the two answers
// of their input dialogs (numbers; not-a-number where the text was none),
// the samples per symbol OS, the waveform length N and the sample rate:
// symbols = min(round(max(1, first)), N / OS), delay = round(min(1, max(0,
// second)) x OS) samples; the scatter's trace = min(1, round(max(0, first))).
struct EyeArguments {
    double samplesPerTrace = 1;
    double tracePeriod = 1;
    double offset = 0;
};
EyeArguments eyeArguments(double symbols, double delay, double os, std::size_t n, double rate);

struct ScatterArguments {
    double samplesPerSymbol = 1;
    double offset = 0;
    bool trace = true;
};
ScatterArguments scatterArguments(double traceOn, double delay, double os);

}  // namespace ui::plotdata
