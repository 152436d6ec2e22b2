/*
 * Checks the command-line parsing of parseOptions. Accepted values, including unit suffixes, land
 * in ProgramOptions. Each informational or bad argument yields an exit code, with its text on the
 * matching stream.
 */
#include "sim/program.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace sim {
namespace {

struct Parsed {
    std::optional<int> exit;
    ProgramOptions options;
    std::ostringstream out, err;
};

// Prepends the program name as argv[0], as a real command line has, and points argv into the
// strings of args, which outlive the call. An empty exit means the program would go on to run.
void parse(std::vector<std::string> args, Parsed& p) {
    args.insert(args.begin(), "phase-wobble-sim");
    std::vector<char*> argv;
    for (auto& a : args) {
        argv.push_back(a.data());
    }
    p.exit = parseOptions(static_cast<int>(argv.size()), argv.data(), "phase-wobble-sim", p.options,
                          p.out, p.err);
}

TEST(ProgramOptions, ValuesWithUnitsTheLastOfARepeatedOptionAndUsageErrors) {
    Parsed p;
    // 16k is 16 << 10 = 16384 bytes and 2M is 2 << 20. The time-out of 1.5 seconds becomes 1500
    // ms, and of the two --port values the later 6000 wins.
    parse({"--memory", "16k", "--output-queue", "2M", "--idle-timeout", "1.5", "--port", "0",
           "--port", "6000", "--no-vxi11", "--firmware", "C.01"},
          p);
    ASSERT_FALSE(p.exit) << p.err.str();
    const ProgramOptions& o = p.options;
    EXPECT_EQ(std::tuple(o.memory, o.outputQueue, o.idleTimeout, o.port, o.vxi11, o.firmware),
              std::tuple(16u << 10, 2u << 20, std::chrono::milliseconds(1500), 6000, false,
                         std::string("C.01")));

    struct Case {
        std::vector<std::string> args;
        int exit;
        std::string said;  // on standard output for 0, on standard error for 2
    };
    // --output-queue 1G is 1 << 30 = 1073741824, which is above the upper bound of 999999999.
    for (const Case& c : std::initializer_list<Case>{
             {{"--help"}, 0, "Usage: phase-wobble-sim [options]\n"},
             {{"--version"}, 0, "phase-wobble-sim " PW_VERSION "\n"},
             {{"--model", "T1000A"}, 2, "model 'T1000A' is not B, C or D"},
             {{"--port", "70000"}, 2, "70000"},
             {{"--memory", "0"}, 2, "Value 0 not in range 1 to 999999999"},
             {{"--output-queue", "1G"}, 2, "not in range 1 to 999999999"},
             {{"--memory", "16x"}, 2, "x unit not recognized"},
             {{"--max-frequency", "nan"}, 2, "'nan' is not a frequency in Hz"},
             {{"--idle-timeout", "-1"}, 2, "'-1' is not an idle time-out (0 to 1000000 seconds)"},
             {{"--socket"}, 2, "--socket"}}) {
        Parsed q;
        parse(c.args, q);
        EXPECT_EQ(q.exit, c.exit) << c.args[0];
        const std::string said = (c.exit == 0 ? q.out : q.err).str();
        EXPECT_NE(said.find(c.said), std::string::npos) << said;
        // Every usage error, whatever its text, ends with the same hint line.
        EXPECT_TRUE(c.exit == 0 || said.ends_with("\nTry 'phase-wobble-sim --help'.\n")) << said;
    }
}

}  // namespace
}  // namespace sim
