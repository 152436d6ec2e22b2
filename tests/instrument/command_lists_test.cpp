/*
 * Tests three instrument helpers: the RS-232 download estimate and its question, recognising the
 * no-error entry of an error queue, and building a one-row complex value from IQ samples.
 */
#include <gtest/gtest.h>

#include <complex>
#include <string>
#include <vector>

#include "common/app_records.h"
#include "instrument/playback.h"
#include "instrument/status.h"

namespace instrument {
namespace {

TEST(Rs232Estimate, BoundaryValuesAndTheOneDecimalShown) {
    // The estimate grows with size and shrinks with rate. For example, 12000 bytes at 9600 give
    // 0.75, 100000 bytes give 6.25, and a third argument of 3 triples the result.
    EXPECT_EQ(rs232Minutes(100000, 9600), 6.25);
    // The question shows one decimal: 6.25 appears as 6.3, 0.75 as 0.8 and 12.04 as 12.0.
    EXPECT_EQ(rs232Question(6.25),
              "This download will take approximately 6.3 minutes. Do you want to continue?");
    EXPECT_EQ(rs232Minutes(12000, 9600), 0.75);  // exactly: not above the limit
    EXPECT_FALSE(rs232Minutes(12000, 9600) > kRs232QuietMinutes);
    EXPECT_NEAR(rs232Minutes(40000, 115200), 0.2083, 1e-4);
    EXPECT_EQ(rs232Minutes(12000, 9600, 3), 2.25);
    EXPECT_EQ(rs232Question(0.75),
              "This download will take approximately 0.8 minutes. Do you want to continue?");
    EXPECT_EQ(rs232Question(12.04),
              "This download will take approximately 12.0 minutes. Do you want to continue?");
}

TEST(ErrorQueueEntries, OnlyCodeZeroEndsTheQueue) {
    const struct {
        const char* entry;
        bool none;
    } cases[] = {
        {"0,\"No error\"", true},
        {"+0,\"No error\"", true},
        {" 0 , \"No error\"", true},
        {"0", true},
        {"-113,\"Undefined header\"", false},
        {"-350,\"Queue overflow\"", false},
        {"10,\"x\"", false},
        {"garbage", false},
        {"", false},
        {"0x,\"\"", false},
    };
    for (const auto& c : cases) {
        // Only a code of zero ends the queue, with an optional plus sign and spaces, with or
        // without text. Empty or unparsable entries do not end it.
        EXPECT_EQ(isNoErrorEntry(c.entry), c.none) << c.entry;
    }
}

TEST(IqRow, OneComplexRowOfTheSamples) {
    const std::vector<std::complex<double>> x = {{1, -1}, {0.5, 0.25}, {0, 0}};
    const host::Value v = iqRow(x);
    EXPECT_EQ(v.rows(), 1u);
    EXPECT_EQ(v.cols(), 3u);
    EXPECT_TRUE(v.isComplex());
    EXPECT_EQ(v.toDoubles(), (std::vector<double>{1, 0.5, 0}));
    EXPECT_EQ(v.imagToDoubles(), (std::vector<double>{-1, 0.25, 0}));
    // An empty sample list gives a value with no elements.
    EXPECT_EQ(iqRow({}).numel(), 0u);
}

}  // namespace
}  // namespace instrument
