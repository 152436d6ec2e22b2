// The simulated signal generator as a program: phase-wobble-sim's main, also
// run by the "sim" command of phase-wobble.
#pragma once

#include <chrono>
#include <cstddef>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>

#include "sim/front_end.h"

namespace sim {

struct ProgramOptions {
    std::string model = "C";
    std::optional<std::string> firmware;
    std::optional<std::string> serialNumber;
    std::optional<std::size_t> memory;
    std::optional<double> maxFrequency;
    std::optional<std::size_t> outputQueue;
    std::chrono::milliseconds idleTimeout = kDefaultIdleTimeout;
    std::string address = "127.0.0.1";
    int port = 5025;
    bool socket = true;
    int vxi11Port = 0;
    bool vxi11 = true;
    bool rpcbind = true;
    bool replaceRegistration = false;
    bool serial = true;
    std::string serialLink;
    std::string stateFile;
    bool verbose = false;
};

// Reads the options (argv[0] is the program). Nothing when the program is to
// run; otherwise its exit code: 0 after --help or --version (printed on
// `out`), 2 after a usage error (explained on `err`). `name` is how messages
// and --help call the program.
std::optional<int> parseOptions(int argc, char** argv, std::string_view name,
                                ProgramOptions& options, std::ostream& out, std::ostream& err);

// Parses the options, starts the front ends, prints their lines and "ready",
// and serves until SIGINT, SIGTERM or "quit" on standard input. Returns the
// exit code.
int runProgram(int argc, char** argv, std::string_view name);

}  // namespace sim
