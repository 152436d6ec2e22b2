/*
 * Checks how Calculate fills the application's records from a JitterEngine: the sampled waveform,
 * a two-row marker pulse at the start of the loop, the sample rate and scaling of the signal
 * generator settings, and the refusal of a loop longer than the baseband option allows.
 * summarizeLoop is checked to derive the jitter frequency from the whole cycles in the loop. The
 * application's shared engine is checked to read its baseband option from the shared configuration
 * record.
 */
#include "common/calculate.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numeric>
#include <stdexcept>

namespace common {
namespace {

// Samples with both markers on, checking the two rows agree.
std::size_t pulseLength(const host::Value& m) {
    EXPECT_EQ(m.rows(), 2u);
    // The two marker rows are stored column by column, so for column k row 0 sits at index 2k and
    // row 1 at 2k+1.
    const std::vector<double> v = m.toDoubles();
    std::size_t on = 0;
    for (std::size_t k = 0; k < m.cols(); ++k) {
        EXPECT_EQ(v[2 * k], v[2 * k + 1]) << k;
        EXPECT_TRUE(v[2 * k] == 0 || v[2 * k] == 1);
        if (v[2 * k] == 1) {
            // Requiring on == k at each 1 means the ones form a single run that begins at column
            // 0; a 1 that follows a 0 fails here.
            EXPECT_EQ(on, k) << "the pulse starts the loop";
            ++on;
        }
    }
    return on;
}

// The expected lengths follow the smaller of 100 samples and half the loop, rounded: 1000 gives
// min(100, 500) = 100 and 150 gives 75.
TEST(Markers, PulseOfAHundredSamplesOrHalfAShortLoop) {
    EXPECT_EQ(pulseLength(makeMarkers(10000)), 100u);
    EXPECT_EQ(pulseLength(makeMarkers(1000)), 100u);
    EXPECT_EQ(pulseLength(makeMarkers(150)), 75u);
    EXPECT_EQ(pulseLength(makeMarkers(151)), 76u);  // 75.5 rounds away from zero
    EXPECT_EQ(pulseLength(makeMarkers(2)), 1u);
    EXPECT_EQ(pulseLength(makeMarkers(1)), 1u);  // the longer dimension is the 2 rows
    // An empty loop still yields both marker rows, just with no columns.
    const host::Value none = makeMarkers(0);
    EXPECT_EQ(none.rows(), 2u);
    EXPECT_EQ(none.cols(), 0u);
}

TEST(Calculate, FillsTheWaveformMarkersScalingAndSampleRate) {
    engine::JitterEngine engine;
    ASSERT_EQ(engine.SetCustomJitterRate(1.5e6), 0);
    AppRecords records;
    // Both fields start at 1 so that the assertions below show Calculate overwrote them.
    records.SigGenSettings.SamplingRate = 1;
    records.SigGenSettings.Scaling = 1;
    EXPECT_EQ(Calculate(engine, records), "");
    EXPECT_EQ(records.waveform.size(), static_cast<std::size_t>(engine.GetWaveformSize()));
    EXPECT_EQ(records.SigGenSettings.SamplingRate, engine.GetSampleRate());
    EXPECT_EQ(records.SigGenSettings.Scaling, 90);  // sine jitter of 1 UI
    EXPECT_EQ(records.markers.cols(), records.waveform.size());
    EXPECT_EQ(pulseLength(records.markers), 100u);
    // Every sample must lie on the unit circle to within 1e-12.
    for (const auto& x : records.waveform) {
        ASSERT_NEAR(std::abs(x), 1.0, 1e-12);
    }
    // The other settings are the user's.
    EXPECT_EQ(records.SigGenSettings.Title, "Jitter");

    // The summary is checked against the engine's own rate and length, the same ones Calculate
    // used.
    const LoopSummary loop = summarizeLoop(engine);
    EXPECT_EQ(loop.sampleRate, engine.GetSampleRate());
    EXPECT_EQ(loop.length, engine.GetWaveformSize());
    // The frequency comes from a whole number of cycles in the loop, so it only approaches the
    // requested rate: 1.5e6 may come out anywhere within 1500 Hz.
    EXPECT_EQ(loop.jitterFrequency, loop.cycles * loop.sampleRate / loop.length);
    EXPECT_NEAR(loop.jitterFrequency, 1.5e6, 1.5e6 * 1e-3);
    EXPECT_EQ(loop.seconds, loop.length / loop.sampleRate);
}

// A loaded record is taken as stored; one longer than the baseband option
// holds is not calculated.
TEST(Calculate, ALengthBeyondTheBasebandOptionIsRefused) {
    engine::JitterEngine engine;
    engine::Parameters p = engine.parameters();
    // With automatic setup off, the stored ProjectedLength is used as it stands, which lets the
    // test ask for two samples more than option 001's 8,000,000.
    p.autoSigGenConfig = 0;
    p.ProjectedLength = 8'000'002;
    engine.replaceParameters(p);
    AppRecords records;
    // Calculate must throw rather than return a message, so reaching the next line counts as a
    // failure.
    try {
        Calculate(engine, records);
        ADD_FAILURE() << "calculated";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(),
                     "The waveform of the settings (8000002 samples) is longer than baseband "
                     "option 001 holds (8000000 samples)");
    }
    // The refused calculation leaves the records' waveform untouched.
    EXPECT_TRUE(records.waveform.empty());
    // The same parameters pass once the engine is given the larger option.
    engine.setBasebandOption("002");
    EXPECT_EQ(Calculate(engine, records), "");
    EXPECT_EQ(records.waveform.size(), 8'000'002u);
}

// The application's engine and its exported functions follow the option of
// the application's configuration record.
TEST(AppRecords, TheApplicationsEngineReadsTheApplicationsBasebandOption) {
    // configuration is the application-wide record, so what is set here stays visible to the free
    // engine functions and to later tests.
    host::Value& configuration = appRecords().configuration;
    for (auto [option, longest] : {std::pair{"602", 64e6}, {"002", 32e6}, {"001", 8e6}}) {
        configuration.setField("BBGtype", host::Value::text(option));
        EXPECT_EQ(engine::ReadBBGOptionParameter(), option);
        // Automatic setup is turned off, as in the refusal test, so the length below is the one
        // asked for.
        ASSERT_EQ(engine::SetAutoSigGenSetupEnable(0.0), 0);
        // A request for 1e9 samples is accepted and held to the longest loop of the option: 64e6,
        // 32e6 or 8e6 samples.
        EXPECT_EQ(engine::SetWaveformSize(1e9), 0);
        EXPECT_EQ(engine::GetWaveformSize(), longest) << option;
    }
    // The option stays at the loop's last value, 001.
    engine::CheckJitterParameters(0.0, 0.0);  // the defaults again
}

TEST(LoopSummary, MasksUseTheirRateAndNoPeriodicJitterMeansNoCycles) {
    engine::JitterEngine engine;
    ASSERT_EQ(engine.SetJitterMode(2.0), 0);  // OC-192, point 1: 2 kHz
    LoopSummary loop = summarizeLoop(engine);
    // The loop's frequency step is sampleRate/length, and cycles is the mask rate of 2000 Hz
    // divided by that step, rounded to a whole number.
    EXPECT_EQ(loop.cycles, std::round(2000 / (loop.sampleRate / loop.length)));
    EXPECT_GT(loop.cycles, 0);
    // Rounding to whole cycles may move the frequency by up to 1%.
    EXPECT_NEAR(loop.jitterFrequency, 2000, 2000 * 0.01);

    // With random jitter only there is no period to fit, so cycles and frequency drop to 0 while
    // the loop keeps a length.
    ASSERT_EQ(engine.SetRandomEnable(1.0), 0);
    ASSERT_EQ(engine.SetPeriodicEnable(0.0), 0);
    loop = summarizeLoop(engine);
    EXPECT_EQ(loop.cycles, 0);
    EXPECT_EQ(loop.jitterFrequency, 0);
    EXPECT_GT(loop.length, 0);
}

}  // namespace
}  // namespace common
