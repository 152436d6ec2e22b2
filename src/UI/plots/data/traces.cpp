/*
 * Computes what the I/Q-against-time, eye and scatter plots draw: single-precision copies, axis
 * limits, time units, and for eye and scatter a capped selection spread evenly over the waveform.
 * Every sample is read through PlotSamples::operator[], so any DAC quantisation applies to all of
 * them. Long scans are cut with pieceCount/pieceBegin and run through numeric::parallelFor. Each
 * piece writes only its own slot of a per-piece maximum, and those slots are reduced afterwards.
 * eyeArguments and scatterArguments turn dialog answers into the numbers that computeEye and
 * computeScatter take.
 */
#include "UI/plots/data/traces.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "numeric/parallel.h"

namespace ui::plotdata {
namespace {

// The largest |I| or |Q| of the samples.
double largestPart(const PlotSamples& x) {
    const std::size_t n = x.size();
    const std::size_t pieces = pieceCount(n);
    std::vector<double> part(pieces, 0.0);
    numeric::parallelFor(pieces, [&](std::size_t p) {
        double m = 0;
        for (std::size_t k = pieceBegin(n, p); k < pieceBegin(n, p + 1); ++k) {
            const std::complex<double> v = x[k];
            m = std::max({m, std::fabs(v.real()), std::fabs(v.imag())});
        }
        part[p] = m;
    });
    // With no samples there are no pieces, and dereferencing max_element of the empty vector would
    // read past its end, so 0 is returned instead.
    return pieces == 0 ? 0.0 : *std::max_element(part.begin(), part.end());
}

double withMargin(double m) {
    // A zero, infinite or not-a-number largest part falls back to 1, so the axes always have a
    // range.
    return m > 0 && std::isfinite(m) ? 1.1 * m : 1.0;
}

// A sample count from a number given by the user: rounded, at least `low`.
std::size_t count(double v, std::size_t low) {
    // The negated test also sends not-a-number to low.
    if (!(v >= static_cast<double>(low))) {
        return low;
    }
    // The cap keeps an infinite or huge value within what converts to size_t.
    return static_cast<std::size_t>(std::min(std::round(v), 9e15));
}

// i = 0 .. k-1 spread evenly over total: floor(i total / k).
std::size_t spread(std::size_t i, std::size_t total, std::size_t k) {
    // The 128-bit product keeps i x total from overflowing. For example, i = 3, total = 1000 and k
    // = 7 give 3000 / 7, which is 428.
    return static_cast<std::size_t>(static_cast<unsigned __int128>(i) * total / k);
}

}  // namespace

double IQTimeData::timeAt(std::size_t k) const {
    const std::size_t n = i.size();
    // With one sample or none, every time is 0, so there is no division by n - 1 = 0.
    return n <= 1 ? 0.0 : timeMax * static_cast<double>(k) / static_cast<double>(n - 1);
}

std::vector<std::complex<double>> iqTestSignal() {
    constexpr std::size_t kN = 100;
    std::vector<std::complex<double>> x(kN);
    for (std::size_t k = 0; k < kN; ++k) {
        // The angle runs from -2 pi at k = 0 to 2 pi at k = 99, which is two whole turns.
        const double a = -2 * std::numbers::pi + 4 * std::numbers::pi * static_cast<double>(k) /
                                                     static_cast<double>(kN - 1);
        x[k] = {std::cos(a), std::sin(a)};
    }
    return x;
}

IQTimeData computeIQTime(const PlotSamples& samples, double sampleRate) {
    IQTimeData d;
    const std::vector<std::complex<double>> test =
        samples.empty() ? iqTestSignal() : std::vector<std::complex<double>>{};
    // x may hold a span over test, so test is declared first and outlives it.
    const PlotSamples x = samples.empty() ? PlotSamples(test) : samples;
    d.sampleRate = sampleRate > 0 ? sampleRate : 1;
    const std::size_t n = x.size();
    d.i.resize(n);
    d.q.resize(n);
    const std::size_t pieces = pieceCount(n);
    std::vector<double> part(pieces, 0.0);
    // Pieces cover disjoint index ranges, so the writes to d.i and d.q need no locking.
    numeric::parallelFor(pieces, [&](std::size_t p) {
        double m = 0;
        for (std::size_t k = pieceBegin(n, p); k < pieceBegin(n, p + 1); ++k) {
            const std::complex<double> v = x[k];
            d.i[k] = static_cast<float>(v.real());
            d.q[k] = static_cast<float>(v.imag());
            m = std::max({m, std::fabs(v.real()), std::fabs(v.imag())});
        }
        part[p] = m;
    });
    const double m = pieces == 0 ? 0.0 : *std::max_element(part.begin(), part.end());
    // Limits -0 .. 0 would be no range at all: an all-zero waveform shows -1 .. 1.
    d.limit = m > 0 && std::isfinite(m) ? m : 1.0;
    const double duration = static_cast<double>(n) / d.sampleRate;
    d.timeUnit = DetermineTimeUnits(duration);
    // For example, 1000 samples at 1 MHz last 1 ms. That picks mS with factor 1e3, so timeMax is
    // 1.
    d.timeMax = duration * d.timeUnit.factor;
    return d;
}

double EyeData::timeAt(std::size_t m) const {
    const double n = static_cast<double>(samplesPerTrace);
    // With n = 8, point 0 is at -period/2 and point 8 is at +period/2, both scaled by the unit
    // factor.
    return (static_cast<double>(m) - n / 2) / n * period * timeUnit.factor;
}

EyeData computeEye(const PlotSamples& x, double samplesPerTrace, double period, double offset) {
    EyeData d;
    d.samplesPerTrace = count(samplesPerTrace, 1);
    // std::max(0.0, NaN) returns 0.0, so an offset that is not a number becomes 0.
    const double off = std::min(static_cast<double>(d.samplesPerTrace - 1), std::max(0.0, offset));
    d.offset = static_cast<std::size_t>(std::round(off));
    d.period = period == 0 ? 1.0 : std::fabs(period);
    d.timeUnit = DetermineTimeUnits(d.period);
    d.limit = withMargin(largestPart(x));
    const std::size_t n = x.size();
    if (n == 0) {
        return d;
    }
    // A trace has n + 1 points, so that both ends of -period/2 .. period/2 are drawn.
    const std::size_t len = d.samplesPerTrace + 1;
    d.totalTraces = std::max<std::size_t>(1, n / d.samplesPerTrace);
    std::size_t k = std::min(d.totalTraces, kMaxEyeTraces);
    // With n = 2000, len is 2001, and the 200000-point budget allows at most 99 traces. A trace
    // longer than the budget still gets one.
    k = std::min(k, std::max<std::size_t>(1, kEyePointBudget / len));
    d.i.resize(k * len);
    d.q.resize(k * len);
    // Trace j starts half a trace before its centre offset + j n, modulo N.
    const std::size_t half = d.samplesPerTrace / 2;
    for (std::size_t t = 0; t < k; ++t) {
        const std::size_t j = spread(t, d.totalTraces, k);
        d.traceIndex.push_back(j);
        const std::size_t centre = (d.offset + j * d.samplesPerTrace) % n;
        // Taking half % n stops the subtraction from going below zero when a trace is longer than
        // the waveform.
        std::size_t s = (centre + n - half % n) % n;
        // s steps forward and wraps to 0 at the end of the loop.
        for (std::size_t m = 0; m < len; ++m, s = s + 1 == n ? 0 : s + 1) {
            const std::complex<double> v = x[s];
            d.i[t * len + m] = static_cast<float>(v.real());
            d.q[t * len + m] = static_cast<float>(v.imag());
        }
    }
    return d;
}

ScatterData computeScatter(const PlotSamples& x, double samplesPerSymbol, double offset,
                           bool trace) {
    ScatterData d;
    d.samplesPerSymbol = count(samplesPerSymbol, 1);
    const double off = std::min(static_cast<double>(d.samplesPerSymbol - 1), std::max(0.0, offset));
    d.offset = static_cast<std::size_t>(std::round(off));
    d.limit = withMargin(largestPart(x));
    const std::size_t n = x.size();
    if (n <= d.offset) {
        return d;
    }
    // Counts symbols from the offset, rounding up. For example, n = 10, offset 2 and sps 4 give
    // samples 2 and 6, that is (8 + 3) / 4 = 2.
    d.totalSymbols = (n - d.offset + d.samplesPerSymbol - 1) / d.samplesPerSymbol;
    const std::size_t k = std::min(d.totalSymbols, kMaxScatterPoints);
    for (std::size_t t = 0; t < k; ++t) {
        const std::complex<double> v =
            x[d.offset + spread(t, d.totalSymbols, k) * d.samplesPerSymbol];
        d.symbolI.push_back(static_cast<float>(v.real()));
        d.symbolQ.push_back(static_cast<float>(v.imag()));
    }
    if (trace) {
        // Up to the budget, the whole loop is one run. Above it, there are 32 runs of 4096
        // consecutive samples each.
        const std::size_t runs = n <= kTrajectoryBudget ? 1 : kTrajectoryRuns;
        const std::size_t len = n <= kTrajectoryBudget ? n : kTrajectoryBudget / kTrajectoryRuns;
        for (std::size_t r = 0; r < runs; ++r) {
            std::vector<std::complex<float>> run;
            run.reserve(len);
            for (std::size_t s = spread(r, n, runs), m = 0; m < len; ++m, ++s) {
                // The modulo wraps a run that starts near the end back to the start of the loop.
                const std::complex<double> v = x[s % n];
                run.emplace_back(static_cast<float>(v.real()), static_cast<float>(v.imag()));
            }
            d.trajectory.push_back(std::move(run));
        }
    }
    return d;
}

namespace {
// round(min(1, max(0, delay)) x OS); a delay that is not a number is 0.
double delaySamples(double delay, double os) {
    // For example, a delay of 0.5 with OS = 8 is 4 samples.
    return std::round(std::min(1.0, std::max(0.0, std::isnan(delay) ? 0.0 : delay)) * os);
}
}  // namespace

EyeArguments eyeArguments(double symbols, double delay, double os, std::size_t n, double rate) {
    double s = std::round(std::max(1.0, std::isnan(symbols) ? 1.0 : symbols));
    // The count is not rounded again, so N = 100 with OS = 8 caps it at 12.5 symbols, which is 100
    // samples.
    s = std::min(s, static_cast<double>(n) / os);
    EyeArguments a;
    a.samplesPerTrace = s * os;
    a.tracePeriod = s * os / rate;
    a.offset = delaySamples(delay, os);
    return a;
}

ScatterArguments scatterArguments(double traceOn, double delay, double os) {
    ScatterArguments a;
    a.samplesPerSymbol = os;
    a.offset = delaySamples(delay, os);
    // Not-a-number counts as off. For example, 0.4 rounds to 0 (off), while 0.6 and anything above
    // 1 come out on.
    a.trace = std::min(1.0, std::round(std::max(0.0, std::isnan(traceOn) ? 0.0 : traceOn))) == 1;
    return a;
}

}  // namespace ui::plotdata
