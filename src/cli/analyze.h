// phase-wobble analyze: the jitter self-check of a waveform, calculated from
// the settings or read back from a waveform file we exported.
#pragma once

#include <functional>
#include <string>

#include "common/app_records.h"
#include "engine/parameters.h"
#include "engine/synthesis.h"

namespace CLI {
class App;
}

namespace cli {

struct AnalyzeOptions {
    std::string wave;  // waveform file to check instead of calculating one
    double rate = 0;   // its sample rate, Hz, when the file does not hold it (0: the settings')
    int dacBits = 16;  // 14: the older instrument generation; 16: the current one
};

// --wave, --rate and --dac-bits.
void addAnalyzeOptions(CLI::App* cmd, AnalyzeOptions& o);

// What the command's settings options give: the records as they stand, and
// the waveform when it was asked to calculate one.
struct AnalyzeSettings {
    engine::Parameters parameters;
    common::SigGenSettingsRecord sigGen;
    engine::Waveform waveform;
};
using SettingsLoader = std::function<AnalyzeSettings(bool calculate)>;

// Runs the check and prints the table (or one JSON object). Failures of the
// settings or the calculation come out of `load` as they are; a file that
// cannot be read or checked throws std::runtime_error. Returns the exit
// status (kExitUsage for options that contradict the file).
int runAnalyze(const AnalyzeOptions& o, bool json, const SettingsLoader& load);

}  // namespace cli
