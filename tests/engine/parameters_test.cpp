/*
 * Unit tests for the jitter parameter record and the engine that holds it. Each test builds a
 * JitterEngine, then either calls a setter or edits a copy of its Parameters and installs it with
 * replaceParameters. It then reads the values back through the getters and compares the whole
 * record. The checks cover the defaults, unit conversion of the custom peak-to-peak, the mask
 * lookup tables, the baseband option that caps the waveform size, the free functions bound to the
 * application-wide engine, and how empty, NaN or text arguments leave the record unchanged.
 */
#include "engine/parameters.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

namespace engine {
namespace {

// A quiet NaN is passed where a number is missing; the tests expect setters to reject it exactly
// like an empty Arg.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Compares the whole record with a value-initialised Parameters, then reads each field through its
// getter, so a getter that converts or derives its value is checked against the default too.
TEST(Parameters, FreshEngineHoldsEveryDefault) {
    JitterEngine e;
    const Parameters& p = e.parameters();
    EXPECT_EQ(p, Parameters{});
    EXPECT_EQ(p.ParameterFileFormat_ID, "Jitter - Format 1.2");
    EXPECT_EQ(e.GetPeriodicEnable(), 1);
    EXPECT_EQ(e.GetJitterMode(), 4);
    EXPECT_EQ(e.GetOc48JitterRate(), 1);
    EXPECT_EQ(e.GetOc192JitterRate(), 1);
    EXPECT_EQ(e.GetOc768JitterRate(), 1);
    EXPECT_EQ(e.GetJitterRate(), 1e6);
    EXPECT_EQ(e.GetJitterPkPk(), 1);
    EXPECT_EQ(e.GetCustomJitterType(), 4);
    EXPECT_EQ(e.GetCustomJitterRate(), 1e6);
    EXPECT_EQ(e.GetCustomJitterPkPk(), (std::pair<double, double>{1, 1}));
    EXPECT_EQ(e.GetCustomFileName(), "");
    EXPECT_EQ(e.GetCustomFileSize(), 1000);
    EXPECT_EQ(e.GetRandomEnable(), 0);
    EXPECT_EQ(e.GetRandomPkPk(), 0.01);
    EXPECT_EQ(e.GetRandomSeed(), 99991);
    EXPECT_EQ(e.GetAutoSigGenSetupEnable(), 1);
    // The defaults step ends with the sample-rate step, which keeps these.
    EXPECT_EQ(e.GetSampleRate(), 1e8);
    EXPECT_EQ(e.GetWaveformSize(), 10000);
    EXPECT_EQ(e.GetExponentialRate(), 5);
    EXPECT_EQ(p.OverSampling, 10);
    EXPECT_EQ(p.MirrorSpectrum, 0);
    EXPECT_EQ(p.format, 0);
    EXPECT_EQ(p.LastPath, "");
}

// The stored pk-pk stays 0.5 while only the unit changes, and the getter converts on the way out.
// Unit 1 returns 0.5 as stored, unit 2 returns 0.5 times pi, and unit 3 returns 0.5 times 180 =
// 90. The second element of the pair echoes the unit.
TEST(Parameters, CustomPkPkIsShownInItsUnit) {
    JitterEngine e;
    Parameters p = e.parameters();
    p.jitterCustomPkPk = 0.5;
    for (const auto& [unit, shown] :
         {std::pair{1.0, 0.5}, {2.0, 0.5 * std::numbers::pi}, {3.0, 90.0}}) {
        p.jitterPkPkUnits = unit;
        // replaceParameters installs the whole copy, so each pass differs from the last only in
        // jitterPkPkUnits.
        e.replaceParameters(p);
        const auto [value, u] = e.GetCustomJitterPkPk();
        EXPECT_DOUBLE_EQ(value, shown) << unit;
        EXPECT_EQ(u, unit);
    }
}

// The mask lookups map a point index to an amplitude. Index 1 gives 15, 2 and 3 give 1.5, and
// every other index tried, including 0 and NaN, falls to 0.15.
TEST(Parameters, MaskLookups) {
    EXPECT_EQ(GetOcJitterPkPkS(1), "15 UI");
    EXPECT_EQ(GetOcJitterPkPkS(2), "1.5 UI");
    EXPECT_EQ(GetOcJitterPkPkS(3), "1.5 UI");
    EXPECT_EQ(GetOcJitterPkPkS(4), "0.15 UI");
    EXPECT_EQ(GetOcJitterPkPkS(5), "0.15 UI");
    EXPECT_EQ(GetOcJitterPkPkS(kNaN), "0.15 UI");
    EXPECT_EQ(GetOcJitterPkPk(1), 15);
    EXPECT_EQ(GetOcJitterPkPk(3), 1.5);
    EXPECT_EQ(GetOcJitterPkPk(0), 0.15);

    // The frequency functions read the stored index; a fifth row only comes
    // from a loaded record.
    JitterEngine e;
    Parameters p = e.parameters();
    // Indices 2, 5 and 4 pick rows of the three mask tables; the expected frequencies are those
    // rows' entries, and row 5 of OC-192 can only be set this way.
    p.jitterOc48Rate = 2;
    p.jitterOc192Rate = 5;
    p.jitterOc768Rate = 4;
    e.replaceParameters(p);
    EXPECT_EQ(e.GetOc48JitterRateFreq(), 5'000);
    EXPECT_EQ(e.GetOc192JitterRateFreq(), 80'000'000);
    EXPECT_EQ(e.GetOc768JitterRateFreq(), 16'000'000);
}

// The option string picks the longest allowed waveform. Strings starting with 002 give 32e6 and
// strings starting with 602 give 64e6. Everything else tried, including "02", the empty string and
// " 002" with a leading space, keeps the 8e6 of the default "001".
TEST(Parameters, BasebandOptionSetsTheLongestWaveform) {
    JitterEngine e;
    EXPECT_EQ(e.ReadBBGOptionParameter(), "001");
    EXPECT_EQ(e.maxWaveformSize(), 8e6);
    for (const auto& [option, size] : {std::pair<const char*, double>{"002", 32e6},
                                       {"0021", 32e6},
                                       {"602", 64e6},
                                       {"602b", 64e6},
                                       {"001", 8e6},
                                       {"02", 8e6},
                                       {"", 8e6},
                                       {"abc", 8e6},
                                       {" 002", 8e6}}) {
        e.setBasebandOption(option);
        EXPECT_EQ(e.ReadBBGOptionParameter(), option);
        EXPECT_EQ(e.maxWaveformSize(), size) << option;
    }

    // A source (the application's connection record) is asked on every read
    // until the option is told again.
    std::string configured = "602";
    // Once a source is installed, each read calls it, so changing the captured string changes the
    // next result without another set call.
    e.setBasebandOptionSource([&configured] { return configured; });
    EXPECT_EQ(e.maxWaveformSize(), 64e6);
    configured = "002";
    EXPECT_EQ(e.ReadBBGOptionParameter(), "002");
    e.SetAutoSigGenSetupEnable(0.0);
    // With automatic setup off, SetWaveformSize limits 1e9 to the 32e6 ceiling the source now
    // reports.
    e.SetWaveformSize(1e9);
    EXPECT_EQ(e.GetWaveformSize(), 32e6);
    // Setting an option directly replaces the source, so later reads ignore the captured string.
    e.setBasebandOption("001");
    EXPECT_EQ(e.maxWaveformSize(), 8e6);
}

// The free functions act on the single engine from jitterEngine(). CheckJitterParameters(0, 0)
// resets it first, so state left by other tests does not leak in, and again at the end to hand
// defaults on.
TEST(Parameters, ExportedFunctionsUseTheApplicationEngine) {
    JitterEngine& app = jitterEngine();
    ASSERT_EQ(CheckJitterParameters(0.0, 0.0), 0);
    EXPECT_EQ(SetJitterMode(2.0), 0);
    EXPECT_EQ(GetJitterMode(), 2);
    EXPECT_EQ(app.GetJitterMode(), 2);
    EXPECT_EQ(SetOc192JitterRate(3.0), 0);
    EXPECT_EQ(GetOc192JitterRate(), 3);
    // Mode 2 selects OC-192, and row 3 of its table is 400 kHz. In that mode GetJitterRate and
    // GetJitterPkPk report the selected mask point rather than the custom values.
    EXPECT_EQ(GetOc192JitterRateFreq(), 400'000);
    EXPECT_EQ(GetJitterRate(), 400'000);
    EXPECT_EQ(GetJitterPkPk(), 1.5);
    // Called with a single argument, SetCustomJitterPkPk returns the kCustomPkPk status instead of
    // 0.
    EXPECT_EQ(SetCustomJitterPkPk(0.5), kCustomPkPk);
    EXPECT_EQ(SetPeriodicEnable(0.0), 0);
    EXPECT_EQ(GetPeriodicEnable(), 0);
    EXPECT_EQ(SetRandomEnable(1.0), 0);
    EXPECT_EQ(GetRandomEnable(), 1);
    EXPECT_EQ(SetRandomSeed(-5.0), 0);
    // A negative seed is stored as 0.
    EXPECT_EQ(GetRandomSeed(), 0);
    EXPECT_EQ(SetRandomPkPk(0.2), 0);
    EXPECT_EQ(GetRandomPkPk(), 0.2);
    EXPECT_EQ(app.parameters().jitterRandomPkPk, 0.2);
    EXPECT_EQ(ReadBBGOptionParameter(), app.ReadBBGOptionParameter());

    ASSERT_EQ(CheckJitterParameters(0.0, 0.0), 0);
    // After the reset the whole record equals the defaults again, undoing every setter above.
    EXPECT_EQ(app.parameters(), Parameters{});
    EXPECT_EQ(GetSampleRate(), 1e8);
    EXPECT_EQ(GetWaveformSize(), 10000);
    EXPECT_EQ(SetCustomJitterType(1.0), 0);
    EXPECT_EQ(GetCustomJitterType(), 1);
    EXPECT_EQ(SetCustomFileName(std::string()), 0);
    EXPECT_EQ(GetCustomFileName(), "");
    EXPECT_EQ(SetCustomFileSize(2000.0), 0);
    EXPECT_EQ(GetCustomFileSize(), 2000);
    EXPECT_EQ(SetAutoSigGenSetupEnable(0.0), 0);
    EXPECT_EQ(GetAutoSigGenSetupEnable(), 0);
    EXPECT_EQ(SetSampleRate(2e7), 0);
    EXPECT_EQ(GetSampleRate(), 2e7);
    // With automatic setup off, changing the sample rate to 2e7 makes the custom rate read 1e4
    // instead of its 1e6 default.
    EXPECT_EQ(GetCustomJitterRate(), 1e4);
    EXPECT_EQ(SetWaveformSize(30'000.0), 0);
    EXPECT_EQ(GetWaveformSize(), 30'000);
    EXPECT_EQ(SetCustomJitterType(2.0), 0);
    EXPECT_EQ(SetExponetialRate(7.0), 0);
    EXPECT_EQ(GetExponentialRate(), 7);
    EXPECT_EQ(SetCustomJitterRate(1234.4), 0);
    // The second element is the unit, still the default 1.
    EXPECT_EQ(GetCustomJitterPkPk().second, 1);
    // The OC-48 and OC-768 rows are still 1, so their frequencies are the first table entries, 500
    // Hz and 8 kHz.
    EXPECT_EQ(GetOc48JitterRateFreq(), 500);
    EXPECT_EQ(GetOc768JitterRateFreq(), 8000);
    EXPECT_EQ(GetOc48JitterRate(), 1);
    EXPECT_EQ(GetOc768JitterRate(), 1);
    CheckJitterParameters(0.0, 0.0);
}

// Automatic setup is switched off before the snapshot, so the snapshot already holds its effect.
// Each later call must return kStatusEmptyValue and leave the record exactly equal to the
// snapshot.
TEST(Parameters, EmptyOrNaNValuesChangeNothing) {
    JitterEngine e;
    e.SetAutoSigGenSetupEnable(0.0);
    const Parameters before = e.parameters();
    for (const Arg& empty : {Arg{}, Arg{std::string()}, Arg{kNaN}}) {
        EXPECT_EQ(e.SetCustomJitterRate(empty), kStatusEmptyValue);
        EXPECT_EQ(e.SetSampleRate(empty), kStatusEmptyValue);
        EXPECT_EQ(e.SetPeriodicEnable(empty), kStatusEmptyValue);
        EXPECT_EQ(e.CheckJitterParameters(empty, 3.0), kStatusEmptyValue);
        // Even the defaults step needs a value.
        EXPECT_EQ(e.CheckJitterParameters(0.0, empty), kStatusEmptyValue);
        EXPECT_EQ(e.parameters(), before);
    }
    // A parameter number given as text is no parameter number.
    EXPECT_EQ(e.CheckJitterParameters(std::string("9"), 5.0), kStatusEmptyValue);
    EXPECT_EQ(e.parameters(), before);
}

// Text where a number belongs returns the status named after that parameter rather than
// kStatusEmptyValue, and still changes nothing. Even the digit string "1" is rejected as a seed.
TEST(Parameters, TextWhereANumberBelongsFailsTheStep) {
    JitterEngine e;
    const Parameters before = e.parameters();
    EXPECT_EQ(e.SetCustomJitterRate(std::string("1 MHz")), kCustomRate);
    EXPECT_EQ(e.SetSampleRate(std::string("x")), kSampleRate);
    EXPECT_EQ(e.SetRandomSeed(std::string("1")), kRandomSeed);
    EXPECT_EQ(e.SetCustomJitterPkPk(0.5, std::string("rad")), kCustomPkPk);
    EXPECT_EQ(e.parameters(), before);
}

// Zero, out-of-range, negative, fractional and infinite parameter numbers all make
// CheckJitterParameters reset the whole record and return 0. Each case starts from a fresh engine
// dirtied by two setters, and the ASSERT_NE proves the reset had something to undo.
TEST(Parameters, OtherNumbersRestoreTheDefaults) {
    for (const Arg& pNum :
         {Arg{0.0}, Arg{21.0}, Arg{-3.0}, Arg{3.5}, Arg{std::numeric_limits<double>::infinity()}}) {
        JitterEngine e;
        e.SetJitterMode(1.0);
        e.SetRandomEnable(1.0);
        ASSERT_NE(e.parameters(), Parameters{});
        // The value is not used, so text does not stop it either.
        EXPECT_EQ(e.CheckJitterParameters(pNum, std::string("any")), 0);
        EXPECT_EQ(e.parameters(), Parameters{});
    }
}

}  // namespace
}  // namespace engine
