/*
 * Tests LoadTextFile, which reads numbers separated by any run of separators from a text file and
 * returns the values, their count, whether the file opened and an error text. The cases cover
 * separator runs and trailing breaks, skipped non-numeric and non-finite tokens, the stop at the
 * tenth bad token, the maximum-points limit, paths that cannot or must not be opened, and inputs
 * large enough to cross the reader's chunk boundaries.
 */
#include "engine/custom_file.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <random>
#include <string>

#include "support/temp_dir.h"

namespace engine {
namespace {

class LoadTextFileTest : public testing::Test {
  protected:
    // Writes text into the fixture's temporary directory and returns the path, so each test hands
    // LoadTextFile a real file.
    std::string write(const std::string& text, const char* name = "data.txt") {
        return dir_.write(name, text);
    }

    pw_test::TempDir dir_{"custom"};
};

TEST_F(LoadTextFileTest, AnySeparatorRunWithOrWithoutTrailingBreak) {
    // The third text mixes leading spaces, doubled commas and semicolons, CRLF, a form feed and
    // blank trailing lines; all three must yield the same five values.
    for (const char* text : {"1,2;3\n4\t5", "1,2;3\n4\t5\n", "  1 ,, 2;;3\r\n4\f5 ;\n\n"}) {
        const auto r = LoadTextFile(write(text));
        EXPECT_EQ(r.userData, (std::vector<double>{1, 2, 3, 4, 5})) << text;
        EXPECT_EQ(r.actualCount, 5u);
        EXPECT_EQ(r.fError, "");
    }
}

TEST_F(LoadTextFileTest, NonNumericTokensAreSkippedAndReported) {
    auto r = LoadTextFile(write("1 x 2"));
    EXPECT_EQ(r.userData, (std::vector<double>{1, 2}));
    EXPECT_EQ(r.actualCount, 2u);
    EXPECT_EQ(r.fError, "File contains non numeric data");

    // Values that are not finite would spoil the whole waveform.
    r = LoadTextFile(write("nan 1 inf 2 -Inf 1e999 3e2"));
    // Of the seven tokens, nan, inf, -Inf and 1e999, which overflows to infinity, are dropped; 3e2
    // reads as 300.
    EXPECT_EQ(r.userData, (std::vector<double>{1, 2, 300}));
    EXPECT_EQ(r.fError, "File contains non numeric data");

    // A NUL byte makes its token unreadable, not the rest of the file.
    r = LoadTextFile(write(std::string("1\0 2 3", 6)));
    EXPECT_EQ(r.userData, (std::vector<double>{2, 3}));
    EXPECT_EQ(r.fError, "File contains non numeric data");
}

// Nine bad tokens are tolerated and reading goes on to 5 and 6; with a tenth, reading stops and
// keeps only the values before it.
TEST_F(LoadTextFileTest, ReadingStopsAtTheTenthBadToken) {
    const std::string nineBad = "1 a b c d e f g h i 5 6";
    auto r = LoadTextFile(write(nineBad));
    EXPECT_EQ(r.userData, (std::vector<double>{1, 5, 6}));

    const std::string tenBad = "1 a b c d e f g h i j 5 6";
    r = LoadTextFile(write(tenBad));
    EXPECT_EQ(r.userData, (std::vector<double>{1}));
    EXPECT_EQ(r.actualCount, 1u);
    EXPECT_EQ(r.fError, "File contains non numeric data");
}

TEST_F(LoadTextFileTest, MaxPointsLimitsTheCount) {
    const auto r = LoadTextFile(write("1 2 3 4 5"), 3);
    EXPECT_EQ(r.userData, (std::vector<double>{1, 2, 3}));
    EXPECT_EQ(r.actualCount, 3u);
    // A limit of zero reads nothing even though the file holds values.
    EXPECT_EQ(LoadTextFile(write("1 2"), 0).actualCount, 0u);
}

TEST_F(LoadTextFileTest, FailuresGiveAMessageAndNoData) {
    auto r = LoadTextFile(write(""));
    EXPECT_EQ(r.fError, "Empty file specified");
    EXPECT_EQ(r.actualCount, 0u);

    // The filename is an Arg: an empty Arg and an empty string both count as missing, a number as
    // invalid.
    EXPECT_EQ(LoadTextFile(Arg{}).fError, "No filename specified for custom data");
    EXPECT_EQ(LoadTextFile(std::string()).fError, "No filename specified for custom data");
    EXPECT_EQ(LoadTextFile(3.0).fError, "Invalid filename specified for custom data");

    r = LoadTextFile((dir_.path() / "missing.txt").string());
    EXPECT_EQ(r.actualCount, 0u);
    // The message names the file and carries the system's error text.
    EXPECT_NE(r.fError.find("missing.txt"), std::string::npos) << r.fError;
    EXPECT_NE(r.fError.find("No such file or directory"), std::string::npos) << r.fError;

    // Only regular files are read: a FIFO would block, /dev/zero never end.
    ASSERT_EQ(::mkfifo((dir_.path() / "fifo").c_str(), 0600), 0);
    // Each path is refused without reading, with opened false and a message naming what the path
    // is.
    for (const auto& [path, why] :
         {std::pair{dir_.path().string(), "Is a directory"},
          std::pair{(dir_.path() / "fifo").string(), "not a regular file (a FIFO)"},
          std::pair{std::string("/dev/zero"), "not a regular file (a character device)"}}) {
        r = LoadTextFile(path);
        EXPECT_EQ(r.actualCount, 0u);
        EXPECT_FALSE(r.opened);
        EXPECT_EQ(r.fError, "Cannot open '" + path + "': " + why);
    }

    // Only separators: nothing read, nothing wrong.
    r = LoadTextFile(write(" ;\n,\t"));
    EXPECT_EQ(r.actualCount, 0u);
    EXPECT_EQ(r.fError, "");
}

TEST_F(LoadTextFileTest, TokensAcrossReadChunksAreIntact) {
    // Well over the reader's chunk size, with numbers of varying width so
    // that chunk ends fall inside tokens.
    std::mt19937_64 gen(3);
    std::uniform_real_distribution<double> value(-1e3, 1e3);
    std::vector<double> expected;
    std::string text;
    char buf[64];
    // About 3.5 MB of text; %.17g prints each double with enough digits to read back exactly, and
    // expected holds the value after that round trip so the comparison can be exact.
    while (text.size() < 3'500'000) {
        const double v = value(gen);
        std::snprintf(buf, sizeof buf, "%.17g", v);
        expected.push_back(std::strtod(buf, nullptr));
        text += buf;
        // Every seventh value ends with CRLF, the others with a comma and a space, so both
        // separator kinds land at chunk ends.
        text += expected.size() % 7 == 0 ? "\r\n" : ", ";
    }
    const auto r = LoadTextFile(write(text));
    EXPECT_EQ(r.fError, "");
    ASSERT_EQ(r.actualCount, expected.size());
    EXPECT_EQ(r.userData, expected);
}

TEST_F(LoadTextFileTest, BinaryAndOverlongTokensAreBadTokens) {
    // Several megabytes without a separator are one bad token.
    auto r = LoadTextFile(write(std::string(5'000'000, 'A') + " 7"));
    EXPECT_EQ(r.userData, (std::vector<double>{7}));
    EXPECT_EQ(r.fError, "File contains non numeric data");

    std::mt19937 gen(11);
    std::string binary(2'000'000, '\0');
    for (char& c : binary) {
        c = static_cast<char>(gen());
    }
    r = LoadTextFile(write(binary));
    EXPECT_EQ(r.fError, "File contains non numeric data");
    // Whatever the random bytes happen to parse as, the count must match the values returned.
    EXPECT_EQ(r.actualCount, r.userData.size());
}

}  // namespace
}  // namespace engine
