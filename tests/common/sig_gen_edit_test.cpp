/*
 * Checks the text-entry helpers for the signal-generator settings record. Each helper parses text,
 * rounds and clamps it, and stores it, or it returns NotANumber and leaves the field unchanged.
 * The tests also cover title filtering and the unit chosen to show a frequency or sampling rate.
 */
#include "common/sig_gen_edit.h"

#include <gtest/gtest.h>

namespace common {
namespace {

TEST(TitleFilter, KeepsTheInstrumentsCharactersInUpperCase) {
    // Letters are upper-cased and blanks and dots are dropped. A title left empty becomes BLANK,
    // and a long one is cut to 20 characters.
    EXPECT_EQ(filterTitle("my wave-1.wfm"), "MYWAVE-1WFM");
    EXPECT_EQ(filterTitle("   ..."), "BLANK");
    EXPECT_EQ(filterTitle(""), "BLANK");
    EXPECT_EQ(filterTitle("a_$&#+-[]z9"), "A_$&#+-[]Z9");
    EXPECT_EQ(filterTitle("ABCDEFGHIJKLMNOPQRSTUVWXY"), "ABCDEFGHIJKLMNOPQRST");
    EXPECT_EQ(filterTitle("\"quoted\";*RST"), "QUOTEDRST");  // never breaks out of a SCPI string
    SigGenSettingsRecord s;
    // setTitle filters the same way, so the non-ASCII letter and the blank both disappear.
    setTitle(s, "é wave");
    EXPECT_EQ(s.Title, "WAVE");
}

TEST(FrequencyField, ValueTimesUnitClampedToTheInstrumentsRange) {
    SigGenSettingsRecord s;
    // Unit 4 multiplies by 1e9, so 50 becomes 50e9, which is clamped to 44e9. Unit 1 gives 50 Hz,
    // which is raised to the 100e3 floor.
    EXPECT_EQ(updateFrequency(s, "50", 4), EditResult::Applied);
    EXPECT_EQ(s.Frequency, 44e9);
    EXPECT_EQ(updateFrequency(s, "50", 1), EditResult::Applied);
    EXPECT_EQ(s.Frequency, 100e3);
    EXPECT_EQ(shownFrequency(s.Frequency).unit, 2);
    EXPECT_EQ(shownFrequency(s.Frequency).value, 100);
    EXPECT_EQ(updateFrequency(s, " 2.4 ", 4), EditResult::Applied);
    EXPECT_EQ(s.Frequency, 2.4e9);
    // Changing only the unit rescales the number shown: 5 kHz, then 5 MHz.
    EXPECT_EQ(updateFrequency(s, "5", 3), EditResult::Applied);
    EXPECT_EQ(s.Frequency, 5e6);
    // Not a number (nor inf/nan): the previous value stays.
    for (const char* bad : {"abc", "", "inf", "NaN", "1e999", "5 GHz"}) {
        // An overflowing exponent and trailing unit text also count as not a number.
        EXPECT_EQ(updateFrequency(s, bad, 4), EditResult::NotANumber) << bad;
        EXPECT_EQ(s.Frequency, 5e6) << bad;
    }
    // The shown unit is the largest whose multiplier does not exceed the value: 999 stays at 1,
    // 1000 moves to 2, 1e6 to 3 and 1e9 to 4.
    EXPECT_EQ(shownFrequency(999).unit, 1);
    EXPECT_EQ(shownFrequency(1000).unit, 2);
    EXPECT_EQ(shownFrequency(999999).unit, 2);
    EXPECT_EQ(shownFrequency(1e6).unit, 3);
    EXPECT_EQ(shownFrequency(1e9).unit, 4);
    EXPECT_EQ(shownFrequency(44e9).value, 44);
}

TEST(SamplingRateField, ValueTimesUnitClampedToOneHertzToOneHundredMegahertz) {
    SigGenSettingsRecord s;
    // 200 at unit 3 is clamped to 100e6, and 0.5 at unit 1 is raised to 1 Hz.
    EXPECT_EQ(updateSamplingRate(s, "200", 3), EditResult::Applied);
    EXPECT_EQ(s.SamplingRate, 100e6);
    EXPECT_EQ(updateSamplingRate(s, "0.5", 1), EditResult::Applied);
    EXPECT_EQ(s.SamplingRate, 1);
    EXPECT_EQ(updateSamplingRate(s, "12.5", 2), EditResult::Applied);
    EXPECT_EQ(s.SamplingRate, 12500);
    EXPECT_EQ(updateSamplingRate(s, "x", 2), EditResult::NotANumber);
    EXPECT_EQ(s.SamplingRate, 12500);
    EXPECT_EQ(shownSamplingRate(5e6).unit, 3);
    EXPECT_EQ(shownSamplingRate(5e6).value, 5);
    EXPECT_EQ(shownSamplingRate(1e9).unit, 3);  // the dialog has no GHz
    EXPECT_EQ(shownSamplingRate(12500).unit, 2);
}

TEST(ScalingAndAttenuationFields, RoundHalvesAwayFromZeroThenClamp) {
    SigGenSettingsRecord s;
    const struct {
        const char* text;
        double scaling;
    } scaling[] = {{"99.996", 100}, {"0", 1}, {"37.125", 37.13}, {"-37.125", 1}, {"150", 100}};
    // Rounds to two decimals, halves away from zero, then clamps to 1..100. For example, -37.125
    // becomes -37.13, which the clamp lifts to 1.
    for (const auto& c : scaling) {
        EXPECT_EQ(setScaling(s, c.text), EditResult::Applied);
        EXPECT_DOUBLE_EQ(s.Scaling, c.scaling) << c.text;
    }
    EXPECT_EQ(setScaling(s, "lots"), EditResult::NotANumber);
    EXPECT_DOUBLE_EQ(s.Scaling, 100);

    const struct {
        const char* text;
        double atten;
    } atten[] = {{"12.5", 13}, {"55", 40}, {"-3", 0}, {"0.49", 0}};
    // Rounds to whole dB and clamps to 0..40, so 12.5 gives 13.
    for (const auto& c : atten) {
        EXPECT_EQ(setModAtten(s, c.text), EditResult::Applied);
        EXPECT_EQ(s.ModAtten, c.atten) << c.text;
    }
    EXPECT_EQ(setModAtten(s, "-"), EditResult::NotANumber);
    EXPECT_EQ(s.ModAtten, 0);
}

TEST(AmplitudeFields, MainWindowClampsToTwentyFiveInTenthsThePanelToTwentyInWholeDb) {
    SigGenSettingsRecord s;
    const struct {
        const char* text;
        double dbm;
    } main[] = {{"30", 25}, {"-140", -136}, {"3.14", 3.1}, {"-0.05", -0.1}, {"24.96", 25}};
    // Keeps tenths within -136..25: -0.05 rounds away from zero to -0.1.
    for (const auto& c : main) {
        EXPECT_EQ(setAmplitude(s, c.text), EditResult::Applied);
        EXPECT_DOUBLE_EQ(s.Amplitude, c.dbm) << c.text;
    }
    EXPECT_EQ(setAmplitude(s, "loud"), EditResult::NotANumber);
    EXPECT_DOUBLE_EQ(s.Amplitude, 25);

    // The panel rounds to whole dB under a ceiling of 20, so 22.4 gives 20 and -10.5 gives -11.
    EXPECT_EQ(setPanelAmplitude(s, "22.4"), EditResult::Applied);
    EXPECT_EQ(s.Amplitude, 20);
    EXPECT_EQ(setPanelAmplitude(s, "-10.5"), EditResult::Applied);
    EXPECT_EQ(s.Amplitude, -11);
    EXPECT_EQ(setPanelAmplitude(s, "inf"), EditResult::NotANumber);
    EXPECT_EQ(s.Amplitude, -11);
}

}  // namespace
}  // namespace common
