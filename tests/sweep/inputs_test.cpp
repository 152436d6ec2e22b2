// What the sweep reads from the user: the check command split as a shell
// splits a simple command, and the points of a CSV file with their units.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "sweep/check_command.h"
#include "sweep/points.h"

namespace {

using Words = std::vector<std::string>;

TEST(CheckCommand, SplitsLikeAShellWithoutExpanding) {
    const struct {
        const char* line;
        Words words;
    } cases[] = {
        {"  ./check.sh   --limit 1e-12 ", {"./check.sh", "--limit", "1e-12"}},
        {"sh -c 'exit $PW_POINT'", {"sh", "-c", "exit $PW_POINT"}},
        {R"(a "b c" d\ e 'f\g')", {"a", "b c", "d e", R"(f\g)"}},
        {R"("say \"hi\" \\ \n" x""y '')", {R"(say "hi" \ \n)", "xy", ""}},
        {"*.txt > out | wc", {"*.txt", ">", "out", "|", "wc"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(sweep::splitCommand(c.line), c.words) << c.line;
    }
    for (const char* bad : {"", "   ", "a 'b", "a \"b"}) {
        EXPECT_THROW(sweep::splitCommand(bad), std::invalid_argument) << bad;
    }
}

TEST(PointsFile, ReadsRatesAndDeviationsWithTheirUnits) {
    const std::string text =
        "Rate, Peak-to-peak\r\n"
        "# a user's mask\r\n"
        "\r\n"
        "500 Hz, 15 UI\r\n"
        "20k;1.5\r\n"
        "1 MHz\t180 deg\n"
        "2e6, 3.14159265358979 rad\n";
    const std::vector<sweep::Point> points = sweep::parsePoints(text, "mask.csv");
    const std::vector<std::pair<double, double>> expected = {
        {500, 15}, {20'000, 1.5}, {1e6, 1}, {2e6, 1}};
    ASSERT_EQ(points.size(), expected.size());
    for (std::size_t i = 0; i < points.size(); ++i) {
        EXPECT_EQ(points[i].rateHz, expected[i].first) << i;
        EXPECT_NEAR(points[i].pkPkUi, expected[i].second, 1e-12) << i;
    }
    // OC-192 and OC-768 stop where the generator's rates stop.
    EXPECT_EQ(sweep::maskPoints("OC-48").size(), 5u);
    EXPECT_EQ(sweep::maskPoints("oc768").back().rateHz, 16e6);
}

}  // namespace
