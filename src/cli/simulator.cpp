/*
 * Finds the simulator program and replaces this process with it. simulatorPlaces lists the
 * candidate paths. runSimulator builds the argument vector and executes the first candidate that
 * is an executable regular file. If none is, it names every path it looked at.
 */
#include "cli/simulator.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>
#include <string>
#include <system_error>

#include "cli/commands.h"

namespace cli {
namespace {

constexpr const char* kSimulator = "phase-wobble-sim";
// How the simulator names itself in its messages and --help when started here.
constexpr const char* kCalledAs = "phase-wobble sim";

bool isProgram(const std::filesystem::path& p) {
    std::error_code ec;
    return std::filesystem::is_regular_file(p, ec) && ::access(p.c_str(), X_OK) == 0;
}

}  // namespace

std::vector<std::filesystem::path> simulatorPlaces() {
    std::vector<std::filesystem::path> places;
    std::error_code ec;
    // /proc/self/exe exists only on Linux; where the read fails, only the build's path is tried.
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!ec) {
        places.push_back(self.parent_path() / kSimulator);
    }
#ifdef PW_SIM_PROGRAM
    places.emplace_back(PW_SIM_PROGRAM);
#endif
    return places;
}

int runSimulator(int argc, char** argv) {
    std::vector<char*> args;
    args.push_back(const_cast<char*>(kCalledAs));
    // argv[0] becomes kCalledAs and argv[1] ("sim") is dropped, so "phase-wobble sim -x" starts
    // the simulator with just "-x".
    for (int i = 2; i < argc; ++i) {
        args.push_back(argv[i]);
    }
    args.push_back(nullptr);

    std::string looked;
    for (const std::filesystem::path& place : simulatorPlaces()) {
        looked += (looked.empty() ? "" : ", ") + place.string();
        if (isProgram(place)) {
            ::execv(place.c_str(), args.data());
            std::cerr << "phase-wobble: cannot start the simulated signal generator "
                      << place.string() << ": " << std::strerror(errno) << '\n';
            return kExitFailure;
        }
    }
    std::cerr << "phase-wobble: the simulated signal generator program " << kSimulator
              << " was not found (looked for " << looked
              << "); build the phase-wobble-sim target or install it beside phase-wobble\n";
    return kExitFailure;
}

}  // namespace cli
