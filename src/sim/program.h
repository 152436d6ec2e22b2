// The simulated signal generator as a program: phase-wobble-sim's main, also
// run by the "sim" command of phase-wobble.
#pragma once

#include <string_view>

namespace sim {

// Parses the options (argv[0] is skipped), starts the front ends, prints
// their lines and "ready", and serves until SIGINT, SIGTERM or "quit" on
// standard input. `name` is how messages and --help call the program.
// Returns the exit code; --help, --version and bad options exit the process.
int runProgram(int argc, char** argv, std::string_view name);

}  // namespace sim
