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
    std::string out;
    std::string err;
};

Parsed parse(std::vector<std::string> args) {
    args.insert(args.begin(), "phase-wobble-sim");
    std::vector<char*> argv;
    for (auto& a : args) {
        argv.push_back(a.data());
    }
    Parsed p;
    std::ostringstream out, err;
    p.exit = parseOptions(static_cast<int>(argv.size()), argv.data(), "phase-wobble-sim", p.options,
                          out, err);
    p.out = out.str();
    p.err = err.str();
    return p;
}

TEST(ProgramOptions, ValuesWithTheirUnitsAndTheLastOfARepeatedOption) {
    const Parsed p = parse({"--model", "T7702C", "--memory", "16k", "--output-queue", "2M",
                            "--idle-timeout", "1.5", "--port", "0", "--port", "6000", "--no-vxi11",
                            "--max-frequency", "3e9", "--firmware", "C.01"});
    ASSERT_FALSE(p.exit) << p.err;
    EXPECT_EQ(p.options.model, "T7702C");
    EXPECT_EQ(p.options.memory, 16u << 10);
    EXPECT_EQ(p.options.outputQueue, 2u << 20);
    EXPECT_EQ(p.options.idleTimeout, std::chrono::milliseconds(1500));
    EXPECT_EQ(p.options.port, 6000);
    EXPECT_FALSE(p.options.vxi11);
    EXPECT_TRUE(p.options.socket);
    EXPECT_EQ(p.options.maxFrequency, 3e9);
    EXPECT_EQ(p.options.firmware, "C.01");
    EXPECT_FALSE(p.options.serialNumber);
}

TEST(ProgramOptions, HelpAndVersionEndTheProgramAndUsageErrorsQuoteTheInput) {
    struct Case {
        std::vector<std::string> args;
        int exit;
        std::string said;  // on standard output for 0, on standard error for 2
    };
    const Case cases[] = {
        {{"--help"}, 0, "Usage: phase-wobble-sim [options]\n"},
        {{"--version"}, 0, "phase-wobble-sim " PW_VERSION "\n"},
        {{"--model", "T1000A"}, 2, "model 'T1000A' is not B, C or D"},
        {{"--model"}, 2, "--model"},
        {{"--port", "70000"}, 2, "70000"},
        {{"--memory", "0"}, 2, "Value 0 not in range 1 to 999999999"},
        {{"--output-queue", "1G"}, 2, "not in range 1 to 999999999"},
        {{"--memory", "16x"}, 2, "x unit not recognized"},
        {{"--max-frequency", "nan"}, 2, "'nan' is not a frequency in Hz"},
        {{"--idle-timeout", "-1"}, 2, "'-1' is not an idle time-out (0 to 1000000 seconds)"},
        {{"--socket"}, 2, "--socket"},
    };
    for (const Case& c : cases) {
        const Parsed p = parse(c.args);
        EXPECT_EQ(p.exit, c.exit) << c.args[0];
        const std::string& said = c.exit == 0 ? p.out : p.err;
        EXPECT_NE(said.find(c.said), std::string::npos) << said;
        if (c.exit == 2) {
            EXPECT_TRUE(said.ends_with("\nTry 'phase-wobble-sim --help'.\n")) << said;
        }
    }
}

}  // namespace
}  // namespace sim
