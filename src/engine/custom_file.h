// Reader of the custom jitter text file: decimal values separated by any run
// of " ,\t\n\f\r;", taken in reading order.
#pragma once

#include <cstddef>
#include <limits>
#include <string>
#include <vector>

#include "engine/arg.h"

namespace engine {

struct TextFileData {
    std::vector<double> userData;  // values read
    std::size_t actualCount = 0;   // their number (0 on failure)
    std::string fError;            // empty, or what went wrong
    bool opened = false;           // the file was opened (fError may still say more)
};

// Reads at most maxPoints values. Stops silently after the tenth token that is
// not a number; values read before it are kept and fError says why.
// Only regular files are read, and only the bytes they held when opened: a
// directory, a device or a FIFO gives a message and no data. Reading stops one
// value past the longest waveform of any baseband option (such a file cannot
// loop) with a message saying so.
TextFileData LoadTextFile(const Arg& fileName,
                          double maxPoints = std::numeric_limits<double>::infinity());

}  // namespace engine
