/*
 * Computes the jitter waveform from an engine's parameters and stores it in the application
 * records. The Scaling and SamplingRate it used and a marker matrix of the same length are stored
 * with it. Every calculate path checks the length against the baseband option first, so a refused
 * record leaves the stored waveform unchanged. summarizeLoop derives the loop's length, duration
 * and jitter cycles from the engine alone.
 */
#include "common/calculate.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

#include "engine/codes.h"
#include "engine/synthesis.h"

namespace common {
namespace {

constexpr double kMarkerPulse = 100;  // samples at the start of the loop

void store(engine::JitterWaveform&& w, double sampleRate, AppRecords& records) {
    records.SigGenSettings.Scaling = w.s;
    records.SigGenSettings.SamplingRate = sampleRate;
    records.markers = makeMarkers(w.x.size());
    records.waveform = std::move(w.x);
}

// The validator keeps every length within the baseband option, but a record
// loaded from a file is taken as stored: one longer than the option holds is
// refused here rather than calculated for an instrument that cannot take it.
void requireLengthFits(const engine::JitterEngine& engine) {
    const double length = engine.GetWaveformSize();
    const double longest = engine.maxWaveformSize();
    // Written as a negated `<=` so that a NaN length or limit is refused too.
    if (!(length <= longest)) {
        throw std::runtime_error(
            "The waveform of the settings (" + std::to_string(std::llround(length)) +
            " samples) is longer than baseband option " + engine.ReadBBGOptionParameter() +
            " holds (" + std::to_string(std::llround(longest)) + " samples)");
    }
}

}  // namespace

host::Value makeMarkers(std::size_t n) {
    host::Value m = host::Value::zeros(host::ClassId::UInt8, 2, n);
    // The pulse is half the waveform, up to 100 samples: 50 samples give 25 and 500 give 100. A
    // single sample counts as two, so it still gets a one-sample pulse; zero samples get none.
    const std::size_t longer = std::max<std::size_t>(n, n == 0 ? 0 : 2);
    const auto pulse = static_cast<std::size_t>(
        std::round(std::min(kMarkerPulse, static_cast<double>(longer) / 2)));
    auto values = m.data<std::uint8_t>();
    for (std::size_t k = 0; k < std::min(pulse, n); ++k) {
        // The 2 x n matrix is stored in column order, so 2k and 2k+1 are both marker rows of
        // sample k.
        values[2 * k] = 1;
        values[2 * k + 1] = 1;
    }
    return m;
}

std::string Calculate(engine::JitterEngine& engine, AppRecords& records) {
    return calculateWithNotes(engine, records).customFileMessage;
}

CalculationNotes calculateWithNotes(engine::JitterEngine& engine, AppRecords& records) {
    requireLengthFits(engine);
    engine::JitterWaveform w = engine::CreateJitterWaveform(engine);
    CalculationNotes notes{std::move(w.jErr), w.customValues};
    store(std::move(w), engine.GetSampleRate(), records);
    return notes;
}

std::string Calculate() {
    requireLengthFits(engine::jitterEngine());
    engine::JitterWaveform w = engine::CreateJitterWaveform();
    std::string message = std::move(w.jErr);
    store(std::move(w), engine::GetSampleRate(), appRecords());
    return message;
}

LoopSummary summarizeLoop(const engine::JitterEngine& engine) {
    LoopSummary s;
    s.sampleRate = engine.GetSampleRate();
    s.length = engine.GetWaveformSize();
    if (engine.GetPeriodicEnable() == 1 && s.length > 0 && s.sampleRate > 0) {
        const bool user = engine.GetJitterMode() == engine::kModeUser;
        if (user && engine.GetCustomJitterType() == engine::kShapeCustomFile) {
            // The file's values make one cycle; the loop repeats them.
            s.cycles = s.length / engine.GetCustomFileSize();
        } else {
            const double rate = user ? engine.GetCustomJitterRate() : engine.GetJitterRate();
            // Rounded to whole cycles per loop. With a rate of 1000 Hz, a sample rate of 1e6 and a
            // length of 10000, the rate is 1000 / 100 = 10 cycles, and jitterFrequency comes back
            // to 1000 Hz. A rate of 1030 Hz also gives 10 cycles, so it plays at 1000 Hz.
            s.cycles = std::round(rate / (s.sampleRate / s.length));
        }
        s.jitterFrequency = s.cycles * s.sampleRate / s.length;
    }
    s.seconds = s.sampleRate > 0 ? s.length / s.sampleRate : 0;
    return s;
}

}  // namespace common
