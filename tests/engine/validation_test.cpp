/*
 * Exercises JitterEngine's parameter validation. Each setter clamps or rounds its input, refuses
 * it with an error code while leaving parameters() unchanged, or ignores it when the current mode
 * or shape does not use it. Rate, deviation, length and sample rate are coupled, so expectations
 * are computed with CheckUI, CheckRate and CalculateSampleRate instead of repeating their
 * arithmetic. ValidatorSteps gives each test a fresh engine plus helpers for mode and manual
 * set-up, and CustomFileSteps adds the custom-file shape and a temporary directory of value files.
 * Call order matters, because automatic set-up, mode, shape and baseband option change how later
 * setters act.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <limits>
#include <numbers>

#include "engine/parameters.h"
#include "engine/sample_rate.h"
#include "support/temp_dir.h"

namespace engine {
namespace {

using pw_test::TempDir;

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Number of jitter cycles the stored user rate makes in the waveform.
double cycles(const JitterEngine& e) {
    // Hz per cycle is sample rate over waveform size. For example, 1e8 over 10 000 samples gives
    // 10 kHz per cycle, so a whole result means the loop holds whole jitter periods.
    return e.GetCustomJitterRate() / (e.GetSampleRate() / e.GetWaveformSize());
}

// The requested deviation comes back unchanged when it fits; otherwise the limit comes back
// truncated, as 30.87 at 1 MHz shows with two decimals.
TEST(CheckUI, LimitsTheDeviationTruncatedToItsDecimals) {
    EXPECT_EQ(CheckUI(1, 1e6, 1e8), 1);
    EXPECT_EQ(CheckUI(50, 1e6, 1e8), 30.87);
    // 0.15127... at 40 MHz keeps three decimals.
    EXPECT_EQ(CheckUI(50, 4e7, 1e8), 0.151);
    // Above what the sample rate can carry only the floor remains.
    EXPECT_EQ(CheckUI(1, 1e8, 1e8), 0.000005);
}

// Zero, signed zero, infinity and NaN for either the rate or the sample rate must still give a
// number between the 0.000005 floor and the requested 1.
TEST(CheckUI, StaysFiniteForAnyRateAndSampleRate) {
    for (double rate : {0.0, -0.0, -1.0, 1e-300, 1.0, 4e7, kInf, -kInf, kNaN}) {
        for (double sr : {0.0, 1e5, 1e8, kInf, kNaN}) {
            const double x = CheckUI(1, rate, sr);
            EXPECT_TRUE(std::isfinite(x)) << rate << " " << sr;
            EXPECT_GE(x, 0.000005) << rate << " " << sr;
            EXPECT_LE(x, 1) << rate << " " << sr;
        }
    }
}

// A rate too high for the deviation comes down to a multiple of 10 kHz: 5e7 at a sample rate of
// 1e8 gives 19.25 MHz, while 1 MHz fits as asked.
TEST(CheckRate, LimitsTheRateInStepsOf10kHz) {
    EXPECT_EQ(CheckRate(1, 5e7, 1e8), 19'250'000);
    EXPECT_EQ(CheckRate(1, 1e6, 1e8), 1e6);
    // Never below 1 Hz, whatever the deviation.
    EXPECT_EQ(CheckRate(1600, 1e6, 1e5), 1);
    // Even an infinite deviation ends at the 1 Hz floor rather than at zero or NaN.
    EXPECT_EQ(CheckRate(kInf, 1e6, 1e8), 1);
}

// Each test starts from a default-constructed engine. An ASSERT inside a helper returns only from
// the helper, so the test body still runs after a failed switch.
class ValidatorSteps : public testing::Test {
  protected:
    JitterEngine e;

    // The read-back check requires an exact match, so callers pass whole mode numbers.
    void mask(double mode) {
        ASSERT_EQ(e.SetJitterMode(mode), 0);
        ASSERT_EQ(e.GetJitterMode(), mode);
    }
    // Zero turns automatic set-up off so length and sample rate can be set by hand; in a mask mode
    // the request has no effect.
    void manual() { ASSERT_EQ(e.SetAutoSigGenSetupEnable(0.0), 0); }
};

// In mode 2 only the Oc192 setter acts. It clamps 7 to point 4, which sets 4 MHz and 0.15 UI and
// re-derives sample rate and length through CalculateSampleRate.
TEST_F(ValidatorSteps, MaskPointsOnlyInTheirOwnMode) {
    mask(2);
    EXPECT_EQ(e.SetOc192JitterRate(7.0), 0);
    EXPECT_EQ(e.GetOc192JitterRate(), 4);
    EXPECT_EQ(e.GetJitterRate(), 4e6);
    EXPECT_EQ(e.GetJitterPkPk(), 0.15);
    const auto choice = CalculateSampleRate(4e6, 1.0);
    EXPECT_EQ(e.GetSampleRate(), choice->sampleRate);
    EXPECT_EQ(e.GetWaveformSize(), choice->length);

    // The other two mask setters still return success, but they change nothing outside their own
    // mode.
    Parameters before = e.parameters();
    EXPECT_EQ(e.SetOc48JitterRate(3.0), 0);
    EXPECT_EQ(e.SetOc768JitterRate(3.0), 0);
    EXPECT_EQ(e.parameters(), before);

    mask(1);
    // In mode 1 the Oc48 index is clamped: 0 gives point 1 (500 Hz, 15 UI) and infinity gives
    // point 5 (20 MHz).
    EXPECT_EQ(e.SetOc48JitterRate(0.0), 0);
    EXPECT_EQ(e.GetOc48JitterRate(), 1);
    EXPECT_EQ(e.GetJitterRate(), 500);
    EXPECT_EQ(e.GetJitterPkPk(), 15);
    EXPECT_EQ(e.SetOc48JitterRate(kInf), 0);
    EXPECT_EQ(e.GetOc48JitterRate(), 5);
    EXPECT_EQ(e.GetJitterRate(), 2e7);
    before = e.parameters();
    EXPECT_EQ(e.SetOc192JitterRate(2.0), 0);
    EXPECT_EQ(e.parameters(), before);

    mask(3);
    // 4.4 lands on the point that gives 16 MHz.
    EXPECT_EQ(e.SetOc768JitterRate(4.4), 0);
    EXPECT_EQ(e.GetJitterRate(), 16e6);
    // The user mode ignores all three.
    mask(4);
    before = e.parameters();
    EXPECT_EQ(e.SetOc48JitterRate(2.0), 0);
    EXPECT_EQ(e.SetOc192JitterRate(2.0), 0);
    EXPECT_EQ(e.SetOc768JitterRate(2.0), 0);
    EXPECT_EQ(e.parameters(), before);
}

// 2.6 rounds to mode 3. Entering a mask forces automatic set-up back on and loads 8 kHz and 15 UI.
TEST_F(ValidatorSteps, ModeIsRoundedAndAMaskTurnsAutomaticOn) {
    manual();
    EXPECT_EQ(e.SetJitterMode(2.6), 0);
    EXPECT_EQ(e.GetJitterMode(), 3);
    EXPECT_EQ(e.GetAutoSigGenSetupEnable(), 1);
    EXPECT_EQ(e.GetJitterRate(), 8000);
    EXPECT_EQ(e.GetJitterPkPk(), 15);
    // In a mask automatic configuration cannot be turned off.
    EXPECT_EQ(e.SetAutoSigGenSetupEnable(0.0), 0);
    EXPECT_EQ(e.GetAutoSigGenSetupEnable(), 1);
    // Minus infinity clamps to the lowest mode, 1.
    EXPECT_EQ(e.SetJitterMode(-kInf), 0);
    EXPECT_EQ(e.GetJitterMode(), 1);

    // With periodic jitter off a mode change returns success but alters nothing.
    ASSERT_EQ(e.SetPeriodicEnable(0.0), 0);
    const Parameters before = e.parameters();
    EXPECT_EQ(e.SetJitterMode(2.0), 0);
    EXPECT_EQ(e.parameters(), before);
}

// Shape codes 1, 2, 3, 5 and 6 are kept, while 7 and the fractional 2.5 both fall back to 4.
TEST_F(ValidatorSteps, ShapesAndExponentialRate) {
    EXPECT_EQ(e.SetCustomJitterType(7.0), 0);
    EXPECT_EQ(e.GetCustomJitterType(), 4);
    for (double t : {6.0, 5.0, 3.0, 1.0, 2.0}) {
        EXPECT_EQ(e.SetCustomJitterType(t), 0);
        EXPECT_EQ(e.GetCustomJitterType(), t);
    }
    EXPECT_EQ(e.SetCustomJitterType(2.5), 0);
    EXPECT_EQ(e.GetCustomJitterType(), 4);

    // Only the user-defined exponential shape takes an exponential rate.
    EXPECT_EQ(e.SetExponetialRate(9.0), 0);
    // Under shape 4 the call succeeds but the stored rate stays at 5.
    EXPECT_EQ(e.GetExponentialRate(), 5);
    ASSERT_EQ(e.SetCustomJitterType(2.0), 0);
    EXPECT_EQ(e.SetExponetialRate(9.0), 0);
    EXPECT_EQ(e.GetExponentialRate(), 9);
    // Under shape 2 the rate is clamped to the range 0.00001 to 1000.
    EXPECT_EQ(e.SetExponetialRate(-kInf), 0);
    EXPECT_EQ(e.GetExponentialRate(), 0.00001);
    EXPECT_EQ(e.SetExponetialRate(1e300), 0);
    EXPECT_EQ(e.GetExponentialRate(), 1000);
    // In a mask mode the exponential rate keeps its value.
    mask(1);
    EXPECT_EQ(e.SetExponetialRate(9.0), 0);
    EXPECT_EQ(e.GetExponentialRate(), 1000);
}

TEST_F(ValidatorSteps, UserDeviationInAnyUnit) {
    // Under unit 2 the value is cut to five decimals (3.14159) and divided by pi to give the
    // stored UI.
    EXPECT_EQ(e.SetCustomJitterPkPk(3.14159265, 2.0), 0);
    // Rounded to five decimals before the conversion to UI.
    EXPECT_DOUBLE_EQ(e.parameters().jitterCustomPkPk, 3.14159 / std::numbers::pi);
    EXPECT_NEAR(e.parameters().jitterCustomPkPk, 0.9999992, 1e-7);
    EXPECT_EQ(e.GetCustomJitterPkPk().second, 2);
    // An empty or NaN unit keeps the stored one.
    EXPECT_EQ(e.SetCustomJitterPkPk(1.5, Arg{}), 0);
    EXPECT_DOUBLE_EQ(e.parameters().jitterCustomPkPk, 1.5 / std::numbers::pi);
    EXPECT_EQ(e.SetCustomJitterPkPk(90.0, kNaN), 0);
    EXPECT_EQ(e.GetCustomJitterPkPk().second, 2);
    // 3.4 rounds to unit 3, under which 90 becomes 0.5 UI.
    EXPECT_EQ(e.SetCustomJitterPkPk(90.0, 3.4), 0);
    EXPECT_EQ(e.parameters().jitterCustomPkPk, 0.5);
    // Minus infinity gives the 0.000005 floor, and an infinite unit clamps to 3.
    EXPECT_EQ(e.SetCustomJitterPkPk(-kInf, kInf), 0);
    EXPECT_EQ(e.parameters().jitterCustomPkPk, 0.000005);
    EXPECT_EQ(e.GetCustomJitterPkPk().second, 3);

    // A large deviation lowers the rate to what the sample rate carries.
    EXPECT_EQ(e.SetCustomJitterPkPk(1e300, 1.0), 0);
    // 1e300 in unit 1 is capped at 1600 UI, and the user rate drops to 10 kHz to carry it.
    EXPECT_EQ(e.parameters().jitterCustomPkPk, 1600);
    EXPECT_EQ(e.GetCustomJitterRate(), 10'000);

    mask(2);
    const Parameters before = e.parameters();
    // In a mask mode the user deviation is refused with its step code, through both the setter and
    // CheckJitterParameters, and nothing changes.
    EXPECT_EQ(e.SetCustomJitterPkPk(0.5, 1.0), kCustomPkPk);
    EXPECT_EQ(e.CheckJitterParameters(kCustomPkPkUi, 0.5, 1.0), kCustomPkPkUi);
    EXPECT_EQ(e.parameters(), before);
}

// With automatic set-up off, lowering the sample rate to 10 MHz re-checks the stored 20 UI and
// replaces it with the CheckUI limit for the current rate.
TEST_F(ValidatorSteps, DeviationIsClippedWhenTheSampleRateFalls) {
    ASSERT_EQ(e.SetCustomJitterPkPk(20.0, 1.0), 0);
    manual();
    EXPECT_EQ(e.SetSampleRate(1e7), 0);
    const double limit = CheckUI(1600, e.GetCustomJitterRate(), 1e7);
    EXPECT_LT(limit, 20);
    EXPECT_EQ(e.parameters().jitterCustomPkPk, limit);
}

// The seed rounds half up and is clamped to the range 0 to 2^31. The random deviation is clamped
// to the range 0.000001 to 160.
TEST_F(ValidatorSteps, RandomSettings) {
    EXPECT_EQ(e.SetRandomSeed(-5.0), 0);
    EXPECT_EQ(e.GetRandomSeed(), 0);
    EXPECT_EQ(e.SetRandomSeed(2.5), 0);
    EXPECT_EQ(e.GetRandomSeed(), 3);
    EXPECT_EQ(e.SetRandomSeed(1e20), 0);
    EXPECT_EQ(e.GetRandomSeed(), 2147483648.0);
    EXPECT_EQ(e.SetRandomPkPk(kInf), 0);
    EXPECT_EQ(e.GetRandomPkPk(), 160);
    EXPECT_EQ(e.SetRandomPkPk(0.0), 0);
    EXPECT_EQ(e.GetRandomPkPk(), 0.000001);

    // Random jitter alone: the fixed setting, or the manual length.
    ASSERT_EQ(e.SetPeriodicEnable(0.0), 0);
    // With periodic jitter off and random jitter on, the fixed pair of 100 MHz and 50 000 samples
    // is used.
    EXPECT_EQ(e.GetSampleRate(), 1e8);
    EXPECT_EQ(e.GetWaveformSize(), 50'000);
    EXPECT_EQ(e.SetAutoSigGenSetupEnable(0.0), 0);
    EXPECT_EQ(e.GetAutoSigGenSetupEnable(), 1);  // both off: nothing to configure
    ASSERT_EQ(e.SetRandomEnable(1.0), 0);
    manual();
    // A manual length is rounded up to even (777 777 becomes 777 778), and the user rate is
    // snapped so the loop holds whole cycles.
    EXPECT_EQ(e.SetWaveformSize(777'777.0), 0);
    EXPECT_EQ(e.GetWaveformSize(), 777'778);
    EXPECT_EQ(e.GetSampleRate(), 1e8);
    EXPECT_NEAR(cycles(e), std::round(cycles(e)), 1e-6);
    // Turning random off while periodic is off restores automatic set-up and the fixed length.
    EXPECT_EQ(e.SetRandomEnable(0.0), 0);
    EXPECT_EQ(e.GetAutoSigGenSetupEnable(), 1);
    EXPECT_EQ(e.GetWaveformSize(), 50'000);
}

// Manual lengths round up to even and are clamped to the range 1000 to 8 000 000 samples.
TEST_F(ValidatorSteps, ManualLengthAndSampleRate) {
    manual();
    EXPECT_EQ(e.SetWaveformSize(12'345.0), 0);
    EXPECT_EQ(e.GetWaveformSize(), 12'346);
    EXPECT_EQ(e.SetWaveformSize(500.0), 0);
    EXPECT_EQ(e.GetWaveformSize(), 1000);
    EXPECT_EQ(e.SetWaveformSize(kInf), 0);
    EXPECT_EQ(e.GetWaveformSize(), 8e6);
    EXPECT_EQ(e.SetWaveformSize(-kInf), 0);
    EXPECT_EQ(e.GetWaveformSize(), 1000);

    EXPECT_EQ(e.SetWaveformSize(10'000.0), 0);
    // The sample rate is rounded to whole hertz and clamped to the range 100 kHz to 100 MHz.
    EXPECT_EQ(e.SetSampleRate(12'345'678.4), 0);
    EXPECT_EQ(e.GetSampleRate(), 12'345'678);
    // The rate becomes a whole number of cycles in the loop.
    EXPECT_NEAR(cycles(e), std::round(cycles(e)), 1e-9);
    EXPECT_EQ(e.SetSampleRate(1e12), 0);
    EXPECT_EQ(e.GetSampleRate(), 1e8);
    EXPECT_EQ(e.SetSampleRate(-kInf), 0);
    EXPECT_EQ(e.GetSampleRate(), 1e5);
    // Above half the sample rate: the loop's sample count caps the cycles.
    EXPECT_EQ(e.GetCustomJitterRate(), 1e5);
    // The deviation then falls to the CheckUI floor.
    EXPECT_EQ(e.parameters().jitterCustomPkPk, 0.000005);
}

TEST_F(ValidatorSteps, SnappedUserRateStaysWithin1HzAnd40MHz) {
    manual();
    // 1e8 / 1002 Hz per cycle: the nearest whole count would give 40.02 MHz.
    ASSERT_EQ(e.SetCustomJitterPkPk(0.01, 1.0), 0);
    ASSERT_EQ(e.SetWaveformSize(1002.0), 0);
    // 4e7 is 400.8 cycles. The rate snaps to 400 cycles rather than the nearest 401, which would
    // exceed 40 MHz.
    ASSERT_EQ(e.SetCustomJitterRate(4e7), 0);
    EXPECT_LE(e.GetCustomJitterRate(), 4e7);
    EXPECT_EQ(std::round(cycles(e)), 400);

    // 1e5 / 125 000 = 0.8 Hz per cycle: one cycle would be 0.8 Hz.
    ASSERT_EQ(e.SetWaveformSize(125'000.0), 0);
    ASSERT_EQ(e.SetSampleRate(1e5), 0);
    // 1 Hz is 1.25 cycles, and one cycle (0.8 Hz) would be below the floor, so two cycles at 1.6
    // Hz are chosen.
    ASSERT_EQ(e.SetCustomJitterRate(1.0), 0);
    EXPECT_GE(e.GetCustomJitterRate(), 1);
    EXPECT_NEAR(e.GetCustomJitterRate(), 1.6, 1e-12);
}

// In automatic set-up the rate is only rounded to whole hertz and clamped to the range 1 Hz to 40
// MHz, then sample rate and length come from CalculateSampleRate.
TEST_F(ValidatorSteps, AutomaticUserRateIsExact) {
    ASSERT_EQ(e.SetCustomJitterRate(1'234'567.4), 0);
    EXPECT_EQ(e.GetCustomJitterRate(), 1'234'567);
    const auto choice = CalculateSampleRate(1'234'567.0, 4.0);
    EXPECT_EQ(e.GetSampleRate(), choice->sampleRate);
    EXPECT_EQ(e.GetWaveformSize(), choice->length);
    ASSERT_EQ(e.SetCustomJitterRate(kInf), 0);
    EXPECT_EQ(e.GetCustomJitterRate(), 4e7);
    ASSERT_EQ(e.SetCustomJitterRate(-1e300), 0);
    EXPECT_EQ(e.GetCustomJitterRate(), 1);
}

TEST_F(ValidatorSteps, StepsSixAndSevenSetTheMaskValuesDirectly) {
    // Validator-only steps: they leave the mask table on purpose.
    mask(1);
    // The kJitterRate step writes the mask rate directly, rounded and clamped to 40 MHz, and
    // re-derives the sample rate. The Oc48 index stays at 1.
    EXPECT_EQ(e.CheckJitterParameters(kJitterRate, 123'456.0), 0);
    EXPECT_EQ(e.GetJitterRate(), 123'456);
    EXPECT_EQ(e.GetSampleRate(), CalculateSampleRate(123'456.0, 1.0)->sampleRate);
    EXPECT_EQ(e.CheckJitterParameters(kJitterRate, kInf), 0);
    EXPECT_EQ(e.GetJitterRate(), 4e7);
    // The kJitterPkPk step clamps the mask deviation to the range 0.00001 to 1600.
    EXPECT_EQ(e.CheckJitterParameters(kJitterPkPk, 0.0), 0);
    EXPECT_EQ(e.GetJitterPkPk(), 0.00001);
    EXPECT_EQ(e.CheckJitterParameters(kJitterPkPk, 1e9), 0);
    EXPECT_EQ(e.GetJitterPkPk(), 1600);
    EXPECT_EQ(e.GetOc48JitterRate(), 1);

    // In mode 4 both steps return 0 and change nothing.
    mask(4);
    const Parameters before = e.parameters();
    EXPECT_EQ(e.CheckJitterParameters(kJitterRate, 5.0), 0);
    EXPECT_EQ(e.CheckJitterParameters(kJitterPkPk, 5.0), 0);
    EXPECT_EQ(e.parameters(), before);
}

TEST_F(ValidatorSteps, StepElevenRoundsToFiveDecimalsAndKeepsAnEmptyUnit) {
    ASSERT_EQ(e.SetCustomJitterPkPk(90.0, 3.0), 0);
    // An empty unit keeps unit 3, and 0.1234567 is rounded to five decimals.
    EXPECT_EQ(e.CheckJitterParameters(kCustomPkPkUi, 0.1234567, Arg{}), 0);
    EXPECT_EQ(e.parameters().jitterCustomPkPk, 0.12346);
    EXPECT_EQ(e.parameters().jitterPkPkUnits, 3);
    // 0 is raised to 0.00001, and 1.6 rounds to unit 2.
    EXPECT_EQ(e.CheckJitterParameters(kCustomPkPkUi, 0.0, 1.6), 0);
    EXPECT_EQ(e.parameters().jitterCustomPkPk, 0.00001);
    EXPECT_EQ(e.parameters().jitterPkPkUnits, 2);
}

// Every test here starts in shape 1, where the file setters act.
class CustomFileSteps : public ValidatorSteps {
  protected:
    void SetUp() override {
        ASSERT_EQ(e.SetCustomJitterType(1.0), 0);
        ASSERT_EQ(e.GetCustomJitterType(), 1);
    }

    // Checks the coupling: the length holds whole file periods, is even, lies between 1000 and
    // maxWaveformSize(), and the rate is one pass over the file values at the sample rate.
    void expectWholeFilePeriods() {
        const double size = e.GetCustomFileSize();
        EXPECT_EQ(std::fmod(e.GetWaveformSize(), size), 0) << e.GetWaveformSize() << " " << size;
        EXPECT_EQ(std::fmod(e.GetWaveformSize(), 2), 0) << e.GetWaveformSize();
        EXPECT_GE(e.GetWaveformSize(), 1000);
        EXPECT_LE(e.GetWaveformSize(), e.maxWaveformSize());
        EXPECT_EQ(e.GetCustomJitterRate(), e.GetSampleRate() / size);
    }

    TempDir dir{"validation"};
};

TEST_F(CustomFileSteps, FileNameSetsSizeAndLength) {
    // 5001 values are odd, so two periods make the first even length, 10 002.
    const auto name = dir.values("odd.txt", 5001);
    EXPECT_EQ(e.SetCustomFileName(name), 0);
    EXPECT_EQ(e.GetCustomFileName(), name);
    EXPECT_EQ(e.GetCustomFileSize(), 5001);
    EXPECT_EQ(e.GetWaveformSize(), 10'002);
    EXPECT_EQ(e.GetSampleRate(), 1e8);
    expectWholeFilePeriods();

    manual();
    EXPECT_EQ(e.SetCustomFileName(dir.values("seven.txt", 7)), 0);
    EXPECT_EQ(e.GetWaveformSize(), 2002);  // 143 periods make 1001, doubled
    expectWholeFilePeriods();

    // An empty name clears the file without re-coupling.
    EXPECT_EQ(e.SetCustomFileName(std::string()), 0);
    EXPECT_EQ(e.GetCustomFileName(), "");
    // The size returns to 1000, but the length is not re-derived, so 2002 stays.
    EXPECT_EQ(e.GetCustomFileSize(), 1000);
    EXPECT_EQ(e.GetWaveformSize(), 2002);
}

// Each unreadable name returns kCustomFileName, keeps every parameter, and leaves the reader's
// text in customFileMessage().
TEST_F(CustomFileSteps, UnreadableNamesChangeNothing) {
    const Parameters before = e.parameters();
    const std::string fifo = (dir.path() / "fifo").string();
    // A named pipe is not a regular file, so the reader must refuse it.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const struct {
        Arg name;
        const char* message;  // what the reader said
    } cases[] = {
        {(dir.path() / "missing.txt").string(), "No such file or directory"},
        {dir.path().string(), "Is a directory"},
        {fifo, "not a regular file (a FIFO)"},
        {std::string("/dev/zero"), "not a regular file (a character device)"},
        {3.0, "Invalid filename specified for custom data"},
        {kNaN, "Invalid filename specified for custom data"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(e.SetCustomFileName(c.name), kCustomFileName) << c.message;
        EXPECT_EQ(e.parameters(), before);
        EXPECT_NE(e.customFileMessage().find(c.message), std::string::npos)
            << e.customFileMessage();
    }
    // A good file clears the message left by the failures.
    const auto good = dir.values("good.txt", 10);
    EXPECT_EQ(e.SetCustomFileName(good), 0);
    EXPECT_EQ(e.customFileMessage(), "");
}

// A file that opens but holds bad data is still stored. The three numbers read set the size, yet
// the error code is returned.
TEST_F(CustomFileSteps, ReaderErrorsAreReportedAfterStoring) {
    const auto bad = dir.write("bad.txt", "1 x 2 3");
    EXPECT_EQ(e.SetCustomFileName(bad), kCustomFileName);
    EXPECT_EQ(e.GetCustomFileName(), bad);
    EXPECT_EQ(e.GetCustomFileSize(), 3);
    EXPECT_EQ(e.customFileMessage(), "File contains non numeric data");
    expectWholeFilePeriods();

    // An empty file is stored too, and the size falls back to 1000.
    const auto empty = dir.write("empty.txt", "");
    EXPECT_EQ(e.SetCustomFileName(empty), kCustomFileName);
    EXPECT_EQ(e.GetCustomFileName(), empty);
    EXPECT_EQ(e.GetCustomFileSize(), 1000);
}

// Under shape 4 the file setters return 0 but change nothing.
TEST_F(CustomFileSteps, OnlyInTheCustomFileConfiguration) {
    const auto name = dir.values("five.txt", 5);
    ASSERT_EQ(e.SetCustomJitterType(4.0), 0);
    Parameters before = e.parameters();
    EXPECT_EQ(e.SetCustomFileName(name), 0);
    EXPECT_EQ(e.SetCustomFileSize(5.0), 0);
    EXPECT_EQ(e.SetCustomFileSize(-1.0), 0);
    EXPECT_EQ(e.parameters(), before);
}

TEST_F(CustomFileSteps, SizeMustBeAWholePositiveCountThatFits) {
    manual();
    ASSERT_EQ(e.SetCustomFileSize(5001.0), 0);
    expectWholeFilePeriods();
    const Parameters before = e.parameters();
    // 0, negative, fractional, infinite, and loops longer than 8 000 000 samples.
    for (double size : {0.0, -3.0, 2.5, 1e-300, kInf, -kInf, 1e7, 4'000'001.0}) {
        EXPECT_EQ(e.SetCustomFileSize(size), kCustomFileSize) << size;
        EXPECT_EQ(e.parameters(), before) << size;
    }
    // An even size needs no doubling, so 4 000 000 values give a 4 000 000-sample loop.
    EXPECT_EQ(e.SetCustomFileSize(4'000'000.0), 0);
    EXPECT_EQ(e.GetWaveformSize(), 4e6);
    expectWholeFilePeriods();

    // With option "002" the same odd size doubles to 8 000 002 and is accepted.
    e.setBasebandOption("002");
    EXPECT_EQ(e.SetCustomFileSize(4'000'001.0), 0);
    EXPECT_EQ(e.GetWaveformSize(), 8'000'002);
    expectWholeFilePeriods();
}

TEST_F(CustomFileSteps, ManualLengthIsBoundedAndWhole) {
    manual();
    ASSERT_EQ(e.SetCustomFileSize(5001.0), 0);
    // A huge or infinite length comes down to the most whole even periods that fit: 799 × 10 002 =
    // 7 991 598, since 800 periods would exceed 8 000 000.
    EXPECT_EQ(e.SetWaveformSize(1e300), 0);
    EXPECT_EQ(e.GetWaveformSize(), 799 * 10'002);
    expectWholeFilePeriods();
    EXPECT_EQ(e.SetWaveformSize(kInf), 0);
    EXPECT_EQ(e.GetWaveformSize(), 799 * 10'002);
    EXPECT_EQ(e.SetWaveformSize(7'999'999.0), 0);  // 1600 periods, just over
    EXPECT_EQ(e.GetWaveformSize(), 799 * 10'002);
    EXPECT_EQ(e.SetWaveformSize(25'000.0), 0);  // 5 periods, doubled
    EXPECT_EQ(e.GetWaveformSize(), 50'010);
    // Minus infinity gives the shortest length, one even period.
    EXPECT_EQ(e.SetWaveformSize(-kInf), 0);
    EXPECT_EQ(e.GetWaveformSize(), 10'002);

    // Rounding down to whole periods never goes below the shortest length.
    ASSERT_EQ(e.SetCustomFileSize(800.0), 0);
    // 1100 rounds down to one period of 800, which is below 1000, so two periods (1600) are used.
    EXPECT_EQ(e.SetWaveformSize(1100.0), 0);
    EXPECT_EQ(e.GetWaveformSize(), 1600);
    expectWholeFilePeriods();

    // The sample-rate step keeps the length within the maximum too: eight
    // periods of 999 999 become three of 2 666 667, odd, doubled, too long.
    ASSERT_EQ(e.SetCustomFileSize(999'999.0), 0);
    ASSERT_EQ(e.SetWaveformSize(7'999'992.0), 0);
    EXPECT_EQ(e.GetWaveformSize(), 7'999'992);
    // 7 999 992 over 2 666 667 is three periods, but 8 000 001 is odd and doubling it is too long,
    // so two periods (5 333 334) remain.
    EXPECT_EQ(e.SetCustomFileSize(2'666'667.0), 0);
    EXPECT_EQ(e.GetWaveformSize(), 5'333'334);
    expectWholeFilePeriods();
}

// Automatic set-up plays one sample per value, so the user's rate is kept
// (down to a 1 Hz sample rate) unless it needs more than 100 MHz.
TEST_F(CustomFileSteps, AutomaticSampleRateIsOneSamplePerValueAtTheUserRate) {
    // Each row gives the file size, the requested user rate, then the expected sample rate, kept
    // rate and length.
    const struct {
        double size, rate;
        double sampleRate, keptRate, length;
    } cases[] = {
        {1000, 10, 1e4, 10, 10'000},    // 10 Hz stays 10 Hz at 10 kHz
        {900, 10, 9000, 10, 10'800},    // 900 -> 1800 -> six loops of it
        {5001, 3, 15'003, 3, 10'002},   // two periods, even
        {1, 1, 1, 1, 10'000},           // the slowest: 1 Hz
        {1000, 1e6, 1e8, 1e5, 10'000},  // more than 100 MHz: the rate comes down
    };
    for (const auto& c : cases) {
        // The rate is set under shape 4, then shape 1 is chosen, so the size step recouples from
        // that rate.
        ASSERT_EQ(e.SetCustomJitterType(4.0), 0);
        ASSERT_EQ(e.SetCustomJitterRate(c.rate), 0);
        ASSERT_EQ(e.SetCustomJitterType(1.0), 0);
        ASSERT_EQ(e.SetCustomFileSize(c.size), 0);
        EXPECT_EQ(e.GetSampleRate(), c.sampleRate) << c.size << " " << c.rate;
        EXPECT_EQ(e.GetCustomJitterRate(), c.keptRate) << c.size << " " << c.rate;
        EXPECT_EQ(e.GetWaveformSize(), c.length) << c.size << " " << c.rate;
        expectWholeFilePeriods();
    }
    // A new deviation keeps the rate (the sample rate follows it).
    ASSERT_EQ(e.SetCustomFileSize(1000.0), 0);
    ASSERT_EQ(e.SetCustomJitterRate(10.0), 0);
    // A new deviation leaves the file rate and sample rate unchanged.
    EXPECT_EQ(e.SetCustomJitterPkPk(0.5, 1.0), 0);
    EXPECT_EQ(e.GetCustomJitterRate(), 10);
    EXPECT_EQ(e.GetSampleRate(), 1e4);
    EXPECT_EQ(e.parameters().jitterCustomPkPk, 0.5);
}

TEST_F(CustomFileSteps, ManualSampleRateKeepsTheFileRateWithin1HzAnd40MHz) {
    // The custom-file construction left the rate at 100 kHz (1e8 / 1000).
    ASSERT_EQ(e.SetCustomFileName(dir.values("one.txt", 1)), 0);
    EXPECT_EQ(e.GetSampleRate(), 1e5);
    manual();
    // One value at 100 MHz would make a 100 MHz file rate, over 40 MHz, so the sample rate is
    // lowered to 40 MHz.
    EXPECT_EQ(e.SetSampleRate(1e8), 0);
    EXPECT_EQ(e.GetSampleRate(), 4e7);
    expectWholeFilePeriods();

    // A long file needs at least one sample per value each second.
    manual();
    ASSERT_EQ(e.SetCustomFileSize(3'000'000.0), 0);
    EXPECT_EQ(e.SetSampleRate(1e5), 0);
    // 3 000 000 values at 100 kHz would loop slower than 1 Hz, so the sample rate rises to 3 MHz
    // for exactly 1 Hz.
    EXPECT_EQ(e.GetSampleRate(), 3e6);
    EXPECT_EQ(e.GetCustomJitterRate(), 1);
    expectWholeFilePeriods();
}

TEST_F(CustomFileSteps, SmallerBasebandOptionBringsTheLengthDown) {
    e.setBasebandOption("602");
    manual();
    ASSERT_EQ(e.SetCustomFileSize(5001.0), 0);
    ASSERT_EQ(e.SetWaveformSize(6e7), 0);
    EXPECT_GT(e.GetWaveformSize(), 8e6);
    // Under option "001" the next sample-rate step must bring a length set above 8 000 000 back
    // within the smaller maximum.
    e.setBasebandOption("001");
    EXPECT_EQ(e.SetSampleRate(1e8), 0);
    expectWholeFilePeriods();

    ASSERT_EQ(e.SetCustomJitterType(4.0), 0);
    e.setBasebandOption("602");
    ASSERT_EQ(e.SetWaveformSize(6e7), 0);
    e.setBasebandOption("001");
    EXPECT_EQ(e.SetSampleRate(1e8), 0);
    // Under shape 4 the same step simply clamps the length to 8 000 000.
    EXPECT_EQ(e.GetWaveformSize(), 8e6);
}

TEST_F(CustomFileSteps, FileTooLongForTheOptionIsRefused) {
    // 4 000 001 values loop in 8 000 002 samples: one too many for option 001.
    const auto name = dir.values("long.txt", 4'000'001);
    const Parameters before = e.parameters();
    // Under the default option the whole file is refused and no parameter changes.
    EXPECT_EQ(e.SetCustomFileName(name), kCustomFileName);
    EXPECT_EQ(e.parameters(), before);

    // With option "002" the same file is accepted and doubled to 8 000 002 samples.
    e.setBasebandOption("002");
    EXPECT_EQ(e.SetCustomFileName(name), 0);
    EXPECT_EQ(e.GetCustomFileSize(), 4'000'001);
    EXPECT_EQ(e.GetWaveformSize(), 8'000'002);
    expectWholeFilePeriods();
}

}  // namespace
}  // namespace engine
