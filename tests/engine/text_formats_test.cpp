/*
 * Checks the text parsers and formatters for plain numbers, frequencies and unit-tagged
 * deviations. parseNumber signals bad text with an empty result, while ParseFrequency, ParseUi and
 * ParseRandomUi return NaN. Fixed cases pin the accepted syntax and which unit letter wins. A
 * seeded random loop then formats values and parses them back, so the two directions must agree.
 */
#include "engine/text_formats.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace engine {
namespace {

// Overflow to infinity (1e999) is refused, but an exponent that underflows to zero is accepted.
// Hex, commas, doubled signs and trailing text all fail.
TEST(ParseNumber, AcceptsOnlyFiniteDecimalNumbers) {
    EXPECT_EQ(parseNumber(" 1.5 "), 1.5);
    EXPECT_EQ(parseNumber("+2e3"), 2000);
    EXPECT_EQ(parseNumber("-.25"), -0.25);
    EXPECT_EQ(parseNumber("5."), 5);
    EXPECT_EQ(parseNumber("1e-400"), 0);  // underflow is a (tiny) number
    for (const char* bad : {"", "  ", "nan", "NaN", "inf", "-Infinity", "1e999", "-1e999", "1,5",
                            "1.5x", "x1", "++1", "+-1", "0x10", "1 2"}) {
        EXPECT_FALSE(parseNumber(bad)) << bad;
    }
}

// A unit letter scales the number, case does not matter ("mhz"), and a bare number is taken as
// hertz.
TEST(ParseFrequency, UnitLettersInPriorityOrder) {
    EXPECT_EQ(ParseFrequency("1.5 MHz"), 1'500'000);
    EXPECT_EQ(ParseFrequency("10k"), 10'000);
    EXPECT_EQ(ParseFrequency("2 GHz"), 2'000'000'000);
    EXPECT_EQ(ParseFrequency("500 Hz"), 500);
    EXPECT_EQ(ParseFrequency("250"), 250);
    EXPECT_EQ(ParseFrequency("   1.25 mhz"), 1'250'000);
    EXPECT_EQ(ParseFrequency("3 kHz"), 3000);  // K wins over the later H
    EXPECT_TRUE(std::isnan(ParseFrequency("abc")));
    EXPECT_TRUE(std::isnan(ParseFrequency("")));
    EXPECT_TRUE(std::isnan(ParseFrequency("inf")));
    EXPECT_TRUE(std::isnan(ParseFrequency("nan MHz")));
    EXPECT_TRUE(std::isnan(ParseFrequency("1e999 Hz")));
    // A unit with no number in front of it also gives NaN.
    EXPECT_TRUE(std::isnan(ParseFrequency("MHz")));
}

TEST(ParseUi, ValueAndUnit) {
    const auto ui = ParseUi("0.5 UI");
    EXPECT_EQ(ui.x, 0.5);
    EXPECT_EQ(ui.u, kUnitUi);
    const auto rad = ParseUi("3.14 rad");
    EXPECT_EQ(rad.x, 3.14);
    EXPECT_EQ(rad.u, kUnitRad);
    const auto deg = ParseUi(" 90 deg ");
    EXPECT_EQ(deg.x, 90);
    EXPECT_EQ(deg.u, kUnitDeg);
    const auto bare = ParseUi("0.2");
    EXPECT_EQ(bare.x, 0.2);
    // With no unit letter the unit field is zero.
    EXPECT_FALSE(bare.u);
    // "Rad" holds a D, but R is looked for first.
    EXPECT_EQ(ParseUi("1Rad").u, kUnitRad);
    const auto junk = ParseUi("lots");
    EXPECT_TRUE(std::isnan(junk.x));
    EXPECT_FALSE(junk.u);
}

TEST(ParseRandomUi, OptionalUiSuffix) {
    EXPECT_EQ(ParseRandomUi("0.01 UI"), 0.01);
    EXPECT_EQ(ParseRandomUi("0.01"), 0.01);
    EXPECT_EQ(ParseRandomUi(" 2 ui"), 2);
    // Only a UI suffix or no suffix is allowed; any other unit makes the whole result NaN.
    EXPECT_TRUE(std::isnan(ParseRandomUi("0.01 rad")));
}

// In the shown cases the unit is chosen so the number stays at or above one, and up to six
// decimals are printed with trailing zeros dropped. A zero prints as "0.0" from formatUi and
// formatExpRate, but as "0 Hz" from formatFrequency.
TEST(Formats, DisplayTexts) {
    EXPECT_EQ(formatFrequency(1'000'000), "1 MHz");
    EXPECT_EQ(formatFrequency(1500), "1.5 kHz");
    EXPECT_EQ(formatFrequency(999.5), "999.5 Hz");
    EXPECT_EQ(formatFrequency(20'000'000), "20 MHz");
    EXPECT_EQ(formatFrequency(2.5e9), "2.5 GHz");
    EXPECT_EQ(formatFrequency(0), "0 Hz");
    EXPECT_EQ(formatFrequency(1234.5678), "1.234568 kHz");
    EXPECT_EQ(formatUi(0.15, kUnitUi), "0.15 UI");
    EXPECT_EQ(formatUi(3.14159265, kUnitRad), "3.141593 Rad");
    EXPECT_EQ(formatUi(0, kUnitDeg), "0.0 Deg");
    // A negative deviation prints as zero.
    EXPECT_EQ(formatUi(-1, kUnitUi), "0.0 UI");
    EXPECT_EQ(formatUi(4e-7, kUnitUi), "0.0 UI");  // rounds to zero at six decimals
    // A unit code outside the three constants prints with the UI label.
    EXPECT_EQ(formatUi(1600, 7), "1600 UI");
    EXPECT_EQ(formatExpRate(5), "5");
    EXPECT_EQ(formatExpRate(0), "0.0");
    EXPECT_EQ(formatExpRate(0.00001), "0.00001");
}

TEST(Formats, RoundTripThroughTheParsers) {
    std::mt19937_64 gen(7);
    std::uniform_real_distribution<double> logValue(0, 10);
    for (int i = 0; i < 5000; ++i) {
        // Whole hertz survive the six decimals of any unit up to MHz.
        const double hz = std::round(std::pow(10, logValue(gen) * 0.76));
        EXPECT_EQ(ParseFrequency(formatFrequency(hz)), hz) << formatFrequency(hz);

        // The exponent runs from -3 to 3, so deviations span 0.001 to 1000, rounded to six
        // decimals so that printing loses nothing.
        const double ui = std::round(std::pow(10, logValue(gen) * 0.6 - 3) * 1e6) / 1e6;
        for (int u : {kUnitUi, kUnitRad, kUnitDeg}) {
            const auto back = ParseUi(formatUi(ui, u));
            // The tolerance is relative, so small and large values are held to the same precision.
            EXPECT_NEAR(back.x, ui, 1e-9 * ui) << formatUi(ui, u);
            EXPECT_EQ(back.u, u);
        }
        // value() throws on an empty result, so output that parseNumber rejects fails the test.
        EXPECT_NEAR(parseNumber(formatExpRate(ui)).value(), ui, 1e-9 * ui);
    }
}

}  // namespace
}  // namespace engine
