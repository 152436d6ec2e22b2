// "phase-wobble sim": the simulated signal generator is a program of its own,
// phase-wobble-sim, which the command line starts in its own place.
#pragma once

#include <filesystem>
#include <vector>

namespace cli {

// Where phase-wobble-sim is looked for, in order: beside this program, then
// where the build puts it.
std::vector<std::filesystem::path> simulatorPlaces();

// Replaces this process by phase-wobble-sim with the arguments after "sim"
// (argv[1]), so that signals, standard input and output and the exit status
// are the simulator's own. Returns only when it cannot be started, with the
// reason on standard error, as a failure exit code.
int runSimulator(int argc, char** argv);

}  // namespace cli
