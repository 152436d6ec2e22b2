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
};

// Reads at most maxPoints values. Stops silently after the tenth token that is
// not a number; values read before it are kept and fError says why.
TextFileData LoadTextFile(const Arg& fileName,
                          double maxPoints = std::numeric_limits<double>::infinity());

}  // namespace engine
