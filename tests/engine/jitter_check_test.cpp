/*
 * Builds jitter waveforms with JitterEngine and CreateJitterWaveform, then runs
 * checkJitterWaveform on the samples with settings taken from the same engine. The tests check the
 * periodic separation method and the set of warning rows for each configuration, that a loop whose
 * seam no longer closes is flagged, that the optional TIE, spectrum and pattern series have the
 * expected sizes, and that the figures are identical on one numeric thread. A last test checks
 * that too few samples, a NaN sample or a zero rate is refused with std::invalid_argument.
 */
#include "engine/jitter_check.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <numbers>
#include <set>
#include <stdexcept>
#include <string>

#include "engine/synthesis.h"
#include "numeric/parallel.h"

namespace engine {
namespace {

// Copies the engine's sample rate and parameters and the waveform's s field into check settings,
// so the check judges the waveform against the configuration that produced it.
JitterCheckSettings settingsFor(const JitterEngine& e, const JitterWaveform& w) {
    JitterCheckSettings s;
    s.sampleRate = e.GetSampleRate();
    s.parameters = e.parameters();
    s.arbScaling = w.s;
    return s;
}

// Collects the keys of rows whose verdict is Warn; comparing these sets makes an extra warning
// fail as surely as a missing one.
std::set<std::string> warnings(const JitterCheck& r) {
    std::set<std::string> keys;
    for (const CheckRow& row : r.rows) {
        if (row.verdict == Verdict::Warn) {
            keys.insert(row.key);
        }
    }
    return keys;
}

// Waveforms of the engine checked as they come, and what the check must say.
TEST(JitterCheck, VerdictsForWaveformsOfTheEngine) {
    struct Case {
        const char* name;
        std::function<void(JitterEngine&)> set;
        Separation separation;
        std::set<std::string> warn;
        // Only the last case overrides it, with 1.
        double bbFilter = 2;
    };
    const Case cases[] = {
        {"default", [](JitterEngine&) {}, Separation::CycleAverage, {}},
        {"random only",
         [](JitterEngine& e) {
             e.SetPeriodicEnable(0.0);
             e.SetRandomEnable(1.0);
         },
         Separation::None,
         {}},
        {"exponential and random",
         [](JitterEngine& e) {
             e.SetCustomJitterType(2.0);
             e.SetCustomJitterPkPk(0.2);
             e.SetRandomEnable(1.0);
         },
         Separation::CycleAverage,
         {}},
        {"sawtooth once a loop and random (shape fit)",
         [](JitterEngine& e) {
             e.SetCustomJitterType(3.0);
             e.SetCustomJitterRate(5000.0);
             e.SetCustomJitterPkPk(0.2);
             e.SetRandomEnable(1.0);
         },
         Separation::ShapeFit,
         {}},
        {"OC-48 point 1 and random (shape fit)",
         [](JitterEngine& e) {
             e.SetJitterMode(1.0);
             e.SetRandomEnable(1.0);
         },
         Separation::ShapeFit,
         {}},
        // A whole-UI sawtooth jump is no phase step: the carrier winds instead.
        {"sawtooth of 1 UI",
         [](JitterEngine& e) { e.SetCustomJitterType(3.0); },
         Separation::CycleAverage,
         {"periodicFrequency", "periodicPkPk", "carrierOffset", "quantisation"}},
        {"deviation at the validator's limit",
         [](JitterEngine& e) { e.SetCustomJitterPkPk(30.0); },
         Separation::CycleAverage,
         {"periodicPkPk", "phaseStep", "bandwidthSampleRate", "bandwidthFilter"}},
        {"default through the 2.1 MHz filter",
         [](JitterEngine&) {},
         Separation::CycleAverage,
         {"bandwidthFilter"},
         1},
    };
    // A fresh engine per case, so no case's settings carry into the next.
    for (const Case& c : cases) {
        JitterEngine e;
        c.set(e);
        const JitterWaveform w = CreateJitterWaveform(e);
        JitterCheckSettings s = settingsFor(e, w);
        s.basebandFilter = c.bbFilter;
        const JitterCheck r = checkJitterWaveform(w.x, s);
        EXPECT_EQ(r.periodic.separation, c.separation) << c.name;
        EXPECT_EQ(warnings(r), c.warn) << c.name;
        // Every case must give eleven rows, whatever their verdicts.
        ASSERT_EQ(r.rows.size(), 11u) << c.name;
    }
}

TEST(JitterCheck, AStepAtTheSeamIsFound) {
    JitterEngine e;
    JitterWaveform w = CreateJitterWaveform(e);
    const double n = static_cast<double>(w.x.size());
    // A phase ramp of 0.05 UI over the loop: the loop no longer closes.
    for (std::size_t k = 0; k < w.x.size(); ++k) {
        // Rotates sample k by -2π·0.05·k/n radians: nothing at the start, half the turn at the
        // middle and almost all of it at the end, so the jump back at the seam grows by 0.05 UI.
        w.x[k] *= std::polar(1.0, -2 * std::numbers::pi * 0.05 * static_cast<double>(k) / n);
    }
    const JitterCheck r = checkJitterWaveform(w.x, settingsFor(e, w));
    EXPECT_EQ(r.row("seam")->verdict, Verdict::Warn);
    // The measured seam step minus the one the engine's waveform should have must be the injected
    // -0.05 UI, within 0.001.
    EXPECT_NEAR(r.seam.stepUi - r.seam.expectedStepUi, -0.05, 1e-3);
}

TEST(JitterCheck, SeriesForAPlotAndTheSameFiguresOnOneThread) {
    JitterEngine e;
    e.SetRandomEnable(1.0);
    const JitterWaveform w = CreateJitterWaveform(e);
    JitterCheckSettings s = settingsFor(e, w);
    s.keepTie = true;
    s.keepSpectrum = true;
    const JitterCheck r = checkJitterWaveform(w.x, s);
    ASSERT_EQ(r.tieUi.size(), w.x.size());
    // A one-sided spectrum of n samples has n/2 + 1 bins, from zero up to half the sample rate.
    ASSERT_EQ(r.spectrumUi.size(), w.x.size() / 2 + 1);
    ASSERT_EQ(r.patternUi.size(), 100u);
    EXPECT_NEAR(r.spectrumUi[100], 0.5, 0.005);  // the 1 UI sine: amplitude 0.5 UI
    EXPECT_NEAR(r.tieUi[25] - r.patternUi[25], 0, 0.05);

    // The single-thread figures must equal the default-thread figures exactly, not nearly;
    // setNumericThreads(0) follows the run at once so the later expectations and tests do not stay
    // on one thread.
    numeric::setNumericThreads(1);
    // The series are turned off for this run, which must not change the scalar figures either.
    s.keepTie = s.keepSpectrum = false;
    const JitterCheck one = checkJitterWaveform(w.x, s);
    numeric::setNumericThreads(0);
    EXPECT_EQ(one.random.rmsUi, r.random.rmsUi);
    EXPECT_EQ(one.periodic.pkPkUi, r.periodic.pkPkUi);
    EXPECT_EQ(one.quantisation.rmsUi, r.quantisation.rmsUi);
}

TEST(JitterCheck, RefusesWhatItCannotCheck) {
    JitterCheckSettings s;
    s.sampleRate = 1e8;
    Waveform x(100, {1, 0});
    // Three samples are too few to check.
    EXPECT_THROW(checkJitterWaveform(std::span(x).first(3), s), std::invalid_argument);
    x[42] = {std::numeric_limits<double>::quiet_NaN(), 0};
    try {
        checkJitterWaveform(x, s);
        ADD_FAILURE() << "a NaN sample was checked";
    } catch (const std::invalid_argument& e) {
        // x[42] is the 43rd sample: the message counts samples from one.
        EXPECT_NE(std::string(e.what()).find("sample 43"), std::string::npos) << e.what();
    }
    x[42] = {1, 0};
    // The NaN is gone again, so only the zero sample rate can cause this refusal.
    s.sampleRate = 0;
    EXPECT_THROW(checkJitterWaveform(x, s), std::invalid_argument);
}

}  // namespace
}  // namespace engine
