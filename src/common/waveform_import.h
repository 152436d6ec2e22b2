// Reading back the waveform files the export writes: the Save Wave MAT-file
// (`samplePoints`, `sampleRate`, `wave`), the Special Save MAT-files
// (`samples` as N x 2 I/Q columns or as a complex column) and the raw
// Emberline file (big-endian 16-bit I/Q pairs).
#pragma once

#include <optional>
#include <string>

#include "engine/synthesis.h"

namespace common {

struct WaveformFile {
    engine::Waveform samples;
    // The sample rate, from a file that holds it (Save Wave); empty otherwise.
    std::optional<double> sampleRate;
    // "wave" (Save Wave), "ascii" (N x 2 columns), "mat" (complex column) or
    // "emberline", as the command line's --export names them.
    std::string format;
};

// Reads `path`, telling the formats apart by their contents: a MAT-file
// starts with its "MATLAB" header text, anything else is read as Emberline.
// Emberline words are scaled by 1/32767 (the export puts the largest value at
// 32766). Throws std::runtime_error naming the file and what was expected.
WaveformFile readWaveformFile(const std::string& path);

}  // namespace common
