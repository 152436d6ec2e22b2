/*
 * Checks the plot data helpers without opening a window: the unit each axis helper picks, the
 * quantised sample view against engine::applyDacRes, half-away rounding against std::round, the
 * min/max envelope, the visible index range, the eye and scatter arguments drawn from dialog
 * answers, and where each plot window is placed. Most tests are tables of inputs and expected
 * results walked in a loop, with the input streamed into each failure message so the failing row
 * can be told apart.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <random>
#include <vector>

#include "UI/plots/data/envelope.h"
#include "UI/plots/data/placement.h"
#include "UI/plots/data/samples.h"
#include "UI/plots/data/traces.h"
#include "UI/plots/data/units.h"
#include "engine/synthesis.h"

namespace ui::plotdata {
namespace {

// Each row gives a value and the unit and factor its helper must pick. A value that fits no band
// of a helper gets the last unit of that helper's list, as the rows show: below 1 Hz or zero gives
// GHz, 1000 s or more, zero and NaN give pS, and a negative voltage gives pV.
TEST(PlotUnits, ExponentBoundaries) {
    struct Case {
        // A pointer to the helper lets one table cover the frequency, time and voltage helpers
        // alike.
        AxisUnit (*helper)(double);
        double value;
        const char* unit;
        double factor;
    };
    const Case cases[] = {
        {DetermineFrequencyUnits, 1, "Hz", 1},
        {DetermineFrequencyUnits, 999.999, "Hz", 1},
        {DetermineFrequencyUnits, 1000, "kHz", 1e3},
        {DetermineFrequencyUnits, 999999, "kHz", 1e3},
        {DetermineFrequencyUnits, 1e6, "MHz", 1e6},
        {DetermineFrequencyUnits, 100e6, "MHz", 1e6},
        {DetermineFrequencyUnits, 1e9, "GHz", 1e9},
        {DetermineFrequencyUnits, 1e12, "GHz", 1e9},
        {DetermineFrequencyUnits, 0.5, "GHz", 1e9},
        {DetermineFrequencyUnits, 0, "GHz", 1e9},
        {DetermineTimeUnits, 1, "S", 1},
        {DetermineTimeUnits, 999, "S", 1},
        {DetermineTimeUnits, 0.999, "mS", 1e3},
        {DetermineTimeUnits, 1e-3, "mS", 1e3},
        {DetermineTimeUnits, 1e-6, "uS", 1e6},
        {DetermineTimeUnits, 1e-9, "nS", 1e9},
        {DetermineTimeUnits, 0.99e-9, "pS", 1e12},
        {DetermineTimeUnits, 1000, "pS", 1e12},
        {DetermineTimeUnits, 0, "pS", 1e12},
        {DetermineTimeUnits, NAN, "pS", 1e12},
        {DetermineVoltageUnits, 1, "V", 1},
        {DetermineVoltageUnits, 0.5, "mV", 1e3},
        {DetermineVoltageUnits, 2e-5, "uV", 1e6},
        {DetermineVoltageUnits, 1e-9, "nV", 1e9},
        {DetermineVoltageUnits, 1e-13, "pV", 1e12},
        {DetermineVoltageUnits, -1, "pV", 1e12},
    };
    for (const Case& c : cases) {
        const AxisUnit u = c.helper(c.value);
        EXPECT_EQ(u.unit, c.unit) << c.value;
        // The factor is compared exactly, so it must be the stated power of ten with no rounding.
        EXPECT_EQ(u.factor, c.factor) << c.value;
    }
}

// The plots read the waveform through the DAC view instead of a quantised
// copy; it must give the samples engine::applyDacRes gives.
TEST(PlotSamples, QuantiseAsApplyDacRes) {
    // Fixed seeds here and below keep every run on the same samples.
    std::mt19937_64 gen(7);
    std::normal_distribution<double> normal;
    // Gaussian noise, an all-zero signal, and a signal holding an infinite component, to check
    // zero and non-finite input as well as ordinary samples.
    std::vector<std::complex<double>> noise(5000), zeros(10), withInf = {{1, 2}, {INFINITY, 0}};
    for (auto& v : noise) {
        v = {normal(gen), normal(gen)};
    }
    for (const auto* x : {&noise, &zeros, &withInf}) {
        // Bit counts include zero, a fractional count and counts of 32 and more.
        for (double bits : {0.0, 2.0, 3.0, 14.0, 14.5, 32.0, 40.0}) {
            const engine::Waveform want = engine::applyDacRes(*x, bits);
            const PlotSamples view(*x, bits);
            // Sizes must match before the element loop; ASSERT stops at the first differing
            // sample, and the message names its bit count and index.
            ASSERT_EQ(view.size(), want.size());
            for (std::size_t i = 0; i < want.size(); ++i) {
                ASSERT_EQ(view[i], want[i]) << "bits " << bits << " sample " << i;
            }
        }
    }
}

TEST(PlotSamples, RoundHalfAwayIsStdRound) {
    std::mt19937_64 gen(11);
    std::uniform_real_distribution<double> u(-20000, 20000);
    // 0.49999999999999994 is the largest double below 0.5, where floor(v + 0.5) would give 1
    // instead of 0. 4503599627370495.5 is 2^52 - 0.5, the largest half that a double can hold;
    // 1e16 and -1e300 are already whole. The signed zeros and infinities must come back unchanged.
    std::vector<double> values = {0.5,
                                  -0.5,
                                  1.5,
                                  2.5,
                                  -2.5,
                                  0.49999999999999994,
                                  -0.0,
                                  0.0,
                                  1e16,
                                  -1e300,
                                  4503599627370495.5,
                                  INFINITY,
                                  -INFINITY,
                                  8191.5,
                                  -8190.5};
    for (int i = 0; i < 100000; ++i) {
        values.push_back(u(gen));
    }
    for (double v : values) {
        EXPECT_EQ(roundHalfAway(v), std::round(v)) << v;
        // EXPECT_EQ counts -0.0 equal to 0.0, so the sign of a zero result is checked on its own.
        EXPECT_EQ(std::signbit(roundHalfAway(v)), std::signbit(std::round(v))) << v;
    }
    // NaN equals nothing, not even itself, so it cannot be in the loop above and is checked with
    // isnan.
    EXPECT_TRUE(std::isnan(roundHalfAway(NAN)));
}

TEST(PlotEnvelope, EveryColumnKeepsItsExtremes) {
    struct Case {
        // Samples in the signal, the half-open index range [first, last) to draw, and the number
        // of pixel columns.
        std::size_t n, first, last, columns;
    };
    // A large range, an inner range, a range with fewer than two samples per column (50 samples in
    // 40 columns) and a single column.
    const Case cases[] = {{100'000, 0, 100'000, 700},
                          {100'000, 12'345, 67'890, 333},
                          {50, 0, 50, 40},
                          {1'000, 10, 1'000, 1}};
    std::mt19937 gen(3);
    std::uniform_real_distribution<float> u(-1, 1);
    for (const Case& c : cases) {
        std::vector<float> y(c.n);
        for (auto& v : y) {
            v = u(gen);
        }
        // A high spike one third in and a low one at the last sample must survive decimation; the
        // NaN just after the start must be dropped.
        y[c.first + (c.last - c.first) / 3] = 5;  // single-sample spikes
        y[c.last - 1] = -7;
        y[c.first + 1] = NAN;
        const auto pts = minMaxEnvelope(y, c.first, c.last, c.columns);
        const std::size_t count = c.last - c.first;
        // With at most two samples per column the envelope is every sample but the NaN: for 50
        // samples in 40 columns, 50 <= 80, so 49 points.
        if (count <= 2 * c.columns) {
            EXPECT_EQ(pts.size(), count - 1);  // every finite sample
            continue;
        }
        ASSERT_LE(pts.size(), 2 * c.columns);
        for (std::size_t col = 0; col < c.columns; ++col) {
            // Column bounds split the range by integer division: 100 000 samples in 700 columns
            // puts samples 0 to 141 in column 0, since 1 * 100000 / 700 = 142.
            const std::size_t b = c.first + col * count / c.columns;
            const std::size_t e = c.first + (col + 1) * count / c.columns;
            float lo = INFINITY, hi = -INFINITY, plo = INFINITY, phi = -INFINITY;
            for (std::size_t k = b; k < e; ++k) {
                if (std::isfinite(y[k])) {
                    lo = std::min(lo, y[k]);
                    hi = std::max(hi, y[k]);
                }
            }
            // Each point in the column must be the real sample at its index, and the points'
            // lowest and highest values must be the column's finite extremes.
            for (const auto& p : pts) {
                if (p.index >= b && p.index < e) {
                    EXPECT_EQ(p.value, y[p.index]);
                    plo = std::min(plo, p.value);
                    phi = std::max(phi, p.value);
                }
            }
            EXPECT_EQ(plo, lo) << "column " << col;
            EXPECT_EQ(phi, hi) << "column " << col;
        }
        // Point indices rise strictly, so no sample appears twice.
        for (std::size_t k = 1; k < pts.size(); ++k) {
            EXPECT_LT(pts[k - 1].index, pts[k].index);
        }
    }
}

TEST(PlotEnvelope, VisibleRangeReachesBothEdges) {
    // The expected pairs reach past the visible span at both ends (20.5 to 30.2 gives 19 to 33)
    // and are limited to 0..100; a fourth argument of zero gives the whole range.
    EXPECT_EQ(visibleRange(0, 10, 0, 1, 100), (std::pair<std::size_t, std::size_t>{0, 12}));
    EXPECT_EQ(visibleRange(20.5, 30.2, 0, 1, 100), (std::pair<std::size_t, std::size_t>{19, 33}));
    EXPECT_EQ(visibleRange(-5, 500, 0, 1, 100), (std::pair<std::size_t, std::size_t>{0, 100}));
    EXPECT_EQ(visibleRange(0, 1, 0, 0, 100), (std::pair<std::size_t, std::size_t>{0, 100}));
}

// The eye and scatter commands' answers to plot arguments (OS = 10, N = 1000,
// rate 1 MHz), and what the plots then make of the offset.
TEST(PlotArguments, EyeAndScatterDialogAnswers) {
    struct Case {
        // first and second are the two dialog answers; plottedOffset is the offset computeEye
        // settles on for the arguments given.
        double first, second;
        double samplesPerTrace, period, offset, plottedOffset;
    };
    const Case eye[] = {
        {0, 1.5, 10, 1e-5, 10, 9},    // 1 symbol; a whole symbol's delay, limited to n - 1
        {2.4, 0.25, 20, 2e-5, 3, 3},  // round(2.5) = 3 samples of delay
        {500, -1, 1000, 1e-3, 0, 0},  // at most N / OS symbols
        {NAN, NAN, 10, 1e-5, 0, 0},   // text that is no number: the least of each
    };
    for (const Case& c : eye) {
        // The period is samplesPerTrace divided by the 1 MHz rate: 10 samples give 1e-5 s, 20 give
        // 2e-5 s, 1000 give 1e-3 s.
        const EyeArguments a = eyeArguments(c.first, c.second, 10, 1000, 1e6);
        EXPECT_EQ(a.samplesPerTrace, c.samplesPerTrace) << c.first;
        EXPECT_DOUBLE_EQ(a.tracePeriod, c.period) << c.first;
        EXPECT_EQ(a.offset, c.offset) << c.first;
        // A constant signal of 1000 samples, enough for computeEye to report its offset.
        const std::vector<std::complex<double>> x(1000, {1, 0});
        EXPECT_EQ(computeEye(PlotSamples(x), a.samplesPerTrace, a.tracePeriod, a.offset).offset,
                  c.plottedOffset);
    }
    // A first answer of 1 or 7 turns the trace on, 0.4 or -3 turns it off; the second answer 0.5
    // at 10 samples per symbol gives an offset of 5 samples in every row.
    const std::tuple<double, bool> trace[] = {{1, true}, {0.4, false}, {7, true}, {-3, false}};
    for (const auto& [first, on] : trace) {
        EXPECT_EQ(scatterArguments(first, 0.5, 10).trace, on) << first;
        EXPECT_EQ(scatterArguments(first, 0.5, 10).offset, 5);
    }
}

TEST(PlotPlacement, WithAndWithoutOwner) {
    // Used as left, bottom, width and height. With this owner most kinds come out 800 by 400, four
    // fifths of the owner's 1000 by 500; JitterCheck's top, -120 + 820 = 700, equals the owner's
    // 200 + 500.
    const PlotRect owner{100, 200, 1000, 500};
    struct Case {
        PlotKind kind;
        std::optional<PlotRect> owner;
        PlotRect want;
    };
    const Case cases[] = {
        {PlotKind::CCDF, std::nullopt, {150, 150, 340, 340}},
        {PlotKind::Spectrum, std::nullopt, {50, 480, 300, 300}},
        {PlotKind::Waterfall, std::nullopt, {100, 100, 300, 300}},
        {PlotKind::CCDF, owner, {180, 160, 800, 400}},
        {PlotKind::Eye, owner, {180, 160, 800, 400}},
        {PlotKind::Spectrum, owner, {200, 290, 800, 400}},
        {PlotKind::Waterfall, owner, {260, 120, 800, 400}},
        {PlotKind::JitterCheck, owner, {150, -120, 1250, 820}},  // top at the owner's top
    };
    for (const Case& c : cases) {
        const PlotRect r = plotPlacement(c.kind, c.owner);
        // DOUBLE_EQ allows for rounding in scaled coordinates.
        EXPECT_DOUBLE_EQ(r.left, c.want.left);
        EXPECT_DOUBLE_EQ(r.bottom, c.want.bottom);
        EXPECT_DOUBLE_EQ(r.width, c.want.width);
        EXPECT_DOUBLE_EQ(r.height, c.want.height);
    }
}

}  // namespace
}  // namespace ui::plotdata
