/*
 * Checks that clock2str renders a six-element clock vector as a two-digit day, an upper-case month
 * abbreviation and the year, followed by an unpadded hour, minutes and seconds, with fractions of
 * a second truncated.
 */
#include "common/time_stamp.h"

#include <gtest/gtest.h>

#include <vector>

namespace common {
namespace {

TEST(Clock2str, FormatsDayMonthYearAndTime) {
    EXPECT_EQ(clock2str(host::ClockVector{2026, 12, 7, 9, 5, 3.7}), "07DEC2026 9:05:03");
    EXPECT_EQ(clock2str(host::ClockVector{2026, 1, 15, 14, 30, 59}), "15JAN2026 14:30:59");
    EXPECT_EQ(clock2str(host::ClockVector{1999, 6, 30, 0, 0, 0.999}), "30JUN1999 0:00:00");
}

TEST(Clock2str, RefusesAVectorThatIsNotAClock) {
    // A month outside 1..12, or fewer than six entries, throws invalid_argument.
    EXPECT_THROW(clock2str(std::vector<double>{2026, 13, 1, 0, 0, 0}), std::invalid_argument);
    EXPECT_THROW(clock2str(std::vector<double>{2026, 0, 1, 0, 0, 0}), std::invalid_argument);
    EXPECT_THROW(clock2str(std::vector<double>{2026, 1, 1}), std::invalid_argument);
}

}  // namespace
}  // namespace common
