// The calculation step of the main window module, without its window: the
// waveform of the parameter record, the ARB scaling and sample rate it needs,
// and the marker matrix downloaded with it.
#pragma once

#include <cstddef>
#include <string>

#include "common/app_records.h"
#include "engine/parameters.h"
#include "value/value.h"

namespace common {

// The 2 x N marker matrix of an N-sample waveform, one byte an element (uint8:
// 1/8 of the memory of doubles, and the I/O module reads it in place): both
// rows 1 in the first
// M = round(min(100, L / 2)) columns and 0 elsewhere, L being the larger
// dimension of the matrix (N from 2 samples up, 2 for one sample, 0 for none).
host::Value makeMarkers(std::size_t n);

// `Calculate`: CreateJitterWaveform of the engine's record into
// records.waveform, its ARB scaling into SigGenSettings.Scaling, the record's
// sample rate into SigGenSettings.SamplingRate, and records.markers. Returns
// the custom-file reader's message (empty when none), which the window
// discards and the command line reports. A record whose length is beyond what
// the engine's baseband option holds (a loaded file) is refused with
// std::runtime_error, nothing changed.
std::string Calculate(engine::JitterEngine& engine, AppRecords& records);
// The same on the application-wide engine and records.
std::string Calculate();

// What a calculation tells beside the records it fills.
struct CalculationNotes {
    std::string customFileMessage;     // the custom-file reader's message, empty when none
    std::size_t customFileValues = 0;  // values the custom file gave (0: none, or no file used)
};
// Calculate on the given engine and records, with the notes.
CalculationNotes calculateWithNotes(engine::JitterEngine& engine, AppRecords& records);

// What one loop of the engine's current record holds.
struct LoopSummary {
    double sampleRate = 0;       // Hz
    double length = 0;           // samples in the loop
    double cycles = 0;           // whole jitter cycles in the loop (0 without periodic jitter)
    double jitterFrequency = 0;  // the rate actually played: cycles x sampleRate / length
    double seconds = 0;          // duration of the loop: length / sampleRate
};
LoopSummary summarizeLoop(const engine::JitterEngine& engine);

}  // namespace common
