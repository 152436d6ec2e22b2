/*
 * Checks the number text helpers. str2double accepts only one whole decimal number, allowing
 * spaces around it, Inf and comma thousands groups, and returns NaN otherwise. num2str keeps four
 * decimals for 3.14159265 and 123.456789 but five significant digits for -0.000123456.
 */
#include "host/numbers.h"

#include <gtest/gtest.h>

#include <cmath>

namespace host {
namespace {

TEST(Str2double, ReadsWholeDecimalTextsOnly) {
    EXPECT_EQ(str2double(" 12 "), 12);
    EXPECT_EQ(str2double("-1.5e3"), -1500);
    EXPECT_EQ(str2double("+.5"), 0.5);
    EXPECT_EQ(str2double("1,000,000.25"), 1000000.25);
    EXPECT_EQ(str2double("-Inf"), -INFINITY);
    EXPECT_EQ(str2double("1e999"), INFINITY);
    for (const char* bad : {"", "abc", "1.5.2", "12 kHz", "1,00", ",100", "0x10", "1+2i", "1e"}) {
        EXPECT_TRUE(std::isnan(str2double(bad))) << bad;
    }
}

TEST(Num2str, ShortNumberText) {
    EXPECT_EQ(num2str(5), "5");
    EXPECT_EQ(num2str(-0.0), "0");
    EXPECT_EQ(num2str(100000000), "100000000");
    EXPECT_EQ(num2str(2.5), "2.5");
    EXPECT_EQ(num2str(3.14159265), "3.1416");
    EXPECT_EQ(num2str(123.456789), "123.4568");
    EXPECT_EQ(num2str(-0.000123456), "-0.00012346");
    EXPECT_EQ(num2str(NAN), "NaN");
    EXPECT_EQ(num2str(-INFINITY), "-Inf");
}

}  // namespace
}  // namespace host
