// phase-wobble sweep: the tolerance sweep of a mask or a points file on an
// instrument, with the user's check command (or the user at the terminal)
// giving the verdict at each point, and the results written as they come.
#pragma once

#include <string>
#include <vector>

#include "sweep/sweep.h"

namespace CLI {
class App;
}

namespace cli {

struct SweepOptions {
    std::string mask;        // oc48, oc192, oc768
    std::string pointsFile;  // CSV of rate and peak-to-peak
    double marginPct = 0;
    bool search = false;
    double resolutionPct = 5;
    double dwellSeconds = 1;
    std::string check;             // the check command line
    std::vector<std::string> out;  // results files: .json is JSON, anything else CSV
    std::string random;            // random jitter pk-pk (text as the field takes it)
};

// The sweep's own options (not the settings or connection ones).
void addSweepOptions(CLI::App* cmd, SweepOptions& o);

// The sweep's settings from the options: std::invalid_argument for options
// that contradict each other (exit 2), std::runtime_error for a points file
// that cannot be read or parsed (exit 1), each quoting what was given.
sweep::Settings sweepSettings(const SweepOptions& o);

// Runs the sweep with SIGINT and SIGTERM stopping it cleanly, writes the
// results files after every row and at the end, prints one progress line a
// row (unless quiet) and the summary (or the JSON results with json).
// Returns the exit status; the failure's line is on standard error.
int runSweepCommand(const SweepOptions& o, const sweep::Settings& settings,
                    const sweep::Setup& setup, const std::string& resource, bool quiet, bool json);

}  // namespace cli
