#include <gtest/gtest.h>

#include <complex>
#include <string>
#include <vector>

#include "common/app_records.h"
#include "instrument/playback.h"
#include "instrument/status.h"

namespace instrument {
namespace {

using Commands = std::vector<std::string>;

TEST(KestrelPlayCommandsC, StartSettingsGiveTheEighteenCommandsWithTheirLeadingSpaces) {
    const common::SigGenSettingsRecord s;  // the application's start values
    const Commands expected = {
        " :source:rad:arb:state off",
        " :source:rad:arb:wav \"arbi:Jitter\" ",
        " :source:freq:fix 1000000000Hz",
        " :source:power:level:immediate:amplitude 0dbm",
        " :source:rad:arb:clock:srate 100000000Hz",
        " :source:dm:bbfilter 40MHz",
        " :source:rad:ARB:rscaling 95",
        ":source:DM:IQAT:AUTO off",
        ":source:DM:IQAT 10",
        " :pow:alc:state on",
        " :source:rad:arb:marker:rfblank off",
        " :source:rad:arb:marker:polarity Pos",
        " :source:rad:arb:mpol:mark3 Pos",
        " :source:rad:arb:mpol:mark4 Pos",
        " :source:rad:arb:clock:ref int",
        " :source:rad:arb:state on",
        " :output:state on",
        " :OUTPUT:MOD ON",
    };
    EXPECT_EQ(KestrelPlayCommands_c("Jitter", s), expected);
}

TEST(KestrelPlayCommandsC, NumbersAreWrittenAsTheHostWritesThemAndChoicesFollowTheRecord) {
    common::SigGenSettingsRecord s;
    s.Frequency = 2.4e9;
    s.Amplitude = -3.5;
    s.SamplingRate = 12345678.9;
    s.BBfilter = 3;
    s.Scaling = 37.13;
    s.ModAtten = 40;
    s.ModAttenAuto = 1;  // not read: the attenuation is always set by value
    s.ALC = 0;
    s.RFblanking = 1;
    s.ArbRefSource = 1;
    s.MarkerPolarity = 1;
    const Commands c = KestrelPlayCommands_c("MY_WAVE", s);
    ASSERT_EQ(c.size(), 18u);
    EXPECT_EQ(c[1], " :source:rad:arb:wav \"arbi:MY_WAVE\" ");
    EXPECT_EQ(c[2], " :source:freq:fix 2400000000Hz");
    EXPECT_EQ(c[3], " :source:power:level:immediate:amplitude -3.5dbm");
    EXPECT_EQ(c[4], " :source:rad:arb:clock:srate 12345678.9Hz");
    EXPECT_EQ(c[5], " :source:dm:bbfilter Through");
    EXPECT_EQ(c[6], " :source:rad:ARB:rscaling 37.13");
    EXPECT_EQ(c[7], ":source:DM:IQAT:AUTO off");
    EXPECT_EQ(c[8], ":source:DM:IQAT 40");
    EXPECT_EQ(c[9], " :pow:alc:state off");
    EXPECT_EQ(c[10], " :source:rad:arb:marker:rfblank on");
    EXPECT_EQ(c[11], " :source:rad:arb:marker:polarity Neg");
    EXPECT_EQ(c[12], " :source:rad:arb:mpol:mark3 Neg");
    EXPECT_EQ(c[13], " :source:rad:arb:mpol:mark4 Neg");
    EXPECT_EQ(c[14], " :source:rad:arb:clock:ref ext");

    // Integers in full; other values with four decimals (five significant
    // digits below 1).
    s.BBfilter = 1;
    s.Frequency = 2400000000.123456;
    EXPECT_EQ(KestrelPlayCommands_c("X", s)[2], " :source:freq:fix 2400000000.1235Hz");
    s.Amplitude = 0.123456;
    EXPECT_EQ(KestrelPlayCommands_c("X", s)[5], " :source:dm:bbfilter 2.1MHz");
    EXPECT_EQ(KestrelPlayCommands_c("X", s)[3],
              " :source:power:level:immediate:amplitude 0.12346dbm");
    // Values the dialog never produces still give a command the instrument takes.
    s.BBfilter = 7;
    EXPECT_EQ(KestrelPlayCommands_c("X", s)[5], " :source:dm:bbfilter 40MHz");
}

TEST(KestrelPlayCommands, EarlierGenerationGetsElevenCommandsWithItsReconstructionFilter) {
    KestrelPlaySettings s;
    s.Frequency = 2.4e9;
    s.RFblanking = 1;
    s.MarkerPolarity = 1;
    s.ArbRefSource = 1;
    s.ReconFilter = 1;
    const Commands expected = {
        " :source:rad:arb:state off",
        " :source:rad:arb:wav \"arbi:OLD\" ",
        " :source:freq:fix 2400000000Hz",
        " :source:power:level:immediate:amplitude 0dbm",
        " :source:rad:arb:clock:srate 100000000Hz",
        " :source:rad:arb:rfilter 250.0khz",
        " :source:rad:arb:marker:rfblank on",
        " :source:rad:arb:marker:polarity Neg",
        " :source:rad:arb:clock:ref ext",
        " :source:rad:arb:state on",
        " :output:state on",
    };
    EXPECT_EQ(KestrelPlayCommands("OLD", s), expected);
    const char* filters[] = {"250.0khz", "2.5Mhz", "8Mhz", "through"};
    for (int k = 1; k <= 4; ++k) {
        s.ReconFilter = k;
        EXPECT_EQ(KestrelPlayCommands("OLD", s)[5],
                  std::string(" :source:rad:arb:rfilter ") + filters[k - 1]);
    }
    s.ReconFilter = 0;
    EXPECT_EQ(KestrelPlayCommands("OLD", s)[5], " :source:rad:arb:rfilter through");
}

TEST(KestrelStopCommandsC, RfOutputThenModulationThenArbOff) {
    EXPECT_EQ(KestrelStopCommands_c(),
              (Commands{" :output:state off", " :OUTPUT:MOD OFF", " :source:rad:arb:state off"}));
}

TEST(Rs232Estimate, BoundaryValuesAndTheOneDecimalShown) {
    EXPECT_EQ(rs232Minutes(100000, 9600), 6.25);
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
    EXPECT_EQ(iqRow({}).numel(), 0u);
}

}  // namespace
}  // namespace instrument
