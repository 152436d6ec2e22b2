#include "engine/sample_rate.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numeric>
#include <random>

namespace engine {
namespace {

TEST(CalculateSampleRate, DefaultUserRateIsExact) {
    const auto c = CalculateSampleRate(1e6, 1.0);
    ASSERT_TRUE(c);
    EXPECT_EQ(c->sampleRate, 100'000'000);
    EXPECT_EQ(c->length, 10'000);
    const auto fit = sinePQ(kWsMin, kWsMax, kWsInc, 1e6, 1e8);
    EXPECT_EQ(fit.cycles, 100);
    EXPECT_EQ(fit.points, 10'000);
    EXPECT_EQ(fit.errorHz, 0);
}

TEST(CalculateSampleRate, EmptyRateGivesEmptyResult) {
    EXPECT_FALSE(CalculateSampleRate(std::nullopt, 1.0));
    EXPECT_FALSE(CalculateSampleRate(std::nullopt));
}

TEST(CalculateSampleRate, RandomOnlyModeIsFixed) {
    for (double f : {0.0, 1.0, 1e6, 3e7}) {
        const auto c = CalculateSampleRate(f, 5.0);
        EXPECT_EQ(c->sampleRate, 1e8) << f;
        EXPECT_EQ(c->length, 50'000) << f;
    }
}

TEST(CalculateSampleRate, DivisorIsTheSmallestWhosePeriodFits) {
    // 1e8 / 500 is exactly the longest waveform: no division yet.
    EXPECT_EQ(CalculateSampleRate(500.0)->sampleRate, 1e8);
    // round(1e8 / 500.001) is still 200 000.
    EXPECT_EQ(CalculateSampleRate(500.001)->sampleRate, 1e8);
    // 200 004 samples per cycle: one step down.
    EXPECT_EQ(CalculateSampleRate(499.99)->sampleRate, 5e7);
    EXPECT_EQ(CalculateSampleRate(400.0)->sampleRate, 5e7);
    EXPECT_EQ(CalculateSampleRate(250.0)->sampleRate, 5e7);
    EXPECT_EQ(CalculateSampleRate(200.0)->sampleRate, 2e7);
    EXPECT_EQ(CalculateSampleRate(5.0)->sampleRate, 1e6);
    // Below 5 Hz even the last divisor leaves a cycle longer than the search
    // allows; the search then settles on one cycle in the longest waveform.
    const auto slow = CalculateSampleRate(1.0);
    EXPECT_EQ(slow->sampleRate, 1e6);
    EXPECT_EQ(slow->length, 200'000);
}

TEST(CalculateSampleRate, RateAndModeAreClamped) {
    // A NaN rate falls to the lowest rate, an infinite one to half the top rate.
    EXPECT_EQ(CalculateSampleRate(std::numeric_limits<double>::quiet_NaN())->sampleRate, 1e6);
    const auto top = CalculateSampleRate(std::numeric_limits<double>::infinity());
    EXPECT_EQ(top->sampleRate, 1e8);
    EXPECT_EQ(top->length, 10'000);
    // Modes round and clamp to 1..5; 4.6 and 7 reach the random-only mode.
    EXPECT_EQ(CalculateSampleRate(1e6, 7.0)->length, 50'000);
    EXPECT_EQ(CalculateSampleRate(1e6, 4.6)->length, 50'000);
    EXPECT_EQ(CalculateSampleRate(1e6, -3.0)->length, 10'000);
    EXPECT_EQ(CalculateSampleRate(1e6, std::numeric_limits<double>::quiet_NaN())->length, 10'000);
}

TEST(CalculateSampleRate, ExactModeMakesTheSampleRateAMultipleOfTheRate) {
    // 1 234 567 Hz has no fraction within the search limits.
    const double f = 1'234'567;
    ASSERT_GT(std::fabs(sinePQ(kWsMin, kWsMax, kWsInc, f, 1e8).errorHz), 1e-4);
    const auto exact = CalculateSampleRate(f, 4.0);
    EXPECT_EQ(exact->sampleRate, 81 * f);  // floor(1e8 / f) = 81 samples per cycle
    EXPECT_EQ(exact->length, 81 * 124);    // 124 cycles reach 10 000 samples, even
    // The other modes keep the approximate search result.
    const auto approx = CalculateSampleRate(f, 1.0);
    EXPECT_EQ(approx->sampleRate, 1e8);
}

TEST(CalculateSampleRate, ExactModeDoublesAnOddLength) {
    // 4 347 826 Hz: 23 samples per cycle; 435 cycles make 10 005, which is odd.
    const double f = 4'347'826;
    const auto c = CalculateSampleRate(f, 4.0);
    EXPECT_EQ(c->sampleRate, 23 * f);
    EXPECT_EQ(c->length, 2 * 10'005);
}

TEST(CalculateSampleRate, ExactModeInvariantsOverRandomRates) {
    std::mt19937_64 gen(20261208);
    std::uniform_real_distribution<double> logRate(0, std::log10(4e7));
    int exactConstructions = 0;
    for (int n = 0; n < 2000; ++n) {
        // Below 5 Hz no cycle fits the longest loop at the lowest sample rate.
        const double f = std::round(std::pow(10, logRate(gen)));
        if (f < 5) {
            continue;
        }
        const auto c = CalculateSampleRate(f, 4.0);
        SCOPED_TRACE(f);
        EXPECT_EQ(std::fmod(c->length, 2), 0);
        EXPECT_GE(c->length, kWsMin);
        // The loop holds a whole number of cycles to within 1e-4 Hz.
        const double cycles = std::round(f * c->length / c->sampleRate);
        EXPECT_GE(cycles, 1);
        EXPECT_LE(std::fabs(cycles * c->sampleRate / c->length - f), 1e-4);
        if (c->sampleRate != 1e8 / 1 && std::fmod(c->sampleRate, f) == 0 &&
            std::fmod(c->length, c->sampleRate / f) == 0) {
            ++exactConstructions;
        }
    }
    EXPECT_GT(exactConstructions, 100);
}

// The search result over many rates: an even loop between the limits, the
// error it reports is the error of its ratio, and no fraction with a smaller
// or equal denominator approximates the rate more closely.
TEST(SinePQ, ResultIsABestApproximationWithinTheLimits) {
    std::mt19937_64 gen(42);
    std::uniform_real_distribution<double> logRate(0, std::log10(5e7));
    for (int n = 0; n < 300; ++n) {
        double f = std::pow(10, logRate(gen));
        if (n % 3 == 0) {
            f = std::round(f);
        }
        const auto c = CalculateSampleRate(f, 1.0);
        const double sr = c->sampleRate;
        const auto fit = sinePQ(kWsMin, kWsMax, kWsInc, f, sr);
        SCOPED_TRACE(testing::Message() << "f=" << f << " sr=" << sr);
        EXPECT_EQ(fit.points, c->length);
        EXPECT_EQ(std::fmod(fit.points, 2), 0);
        EXPECT_GE(fit.points, kWsMin);
        EXPECT_LE(fit.points, kWsMax);
        EXPECT_GE(fit.cycles, 1);
        EXPECT_EQ(fit.cycles, std::round(fit.cycles));

        const double target = sr / f > kWsMax ? sr / kWsMax : f;
        EXPECT_DOUBLE_EQ(fit.errorHz, sr * fit.cycles / fit.points - target);

        // Reduced denominator of the ratio in units of two samples.
        const auto p = static_cast<long long>(fit.cycles);
        const auto q = static_cast<long long>(fit.points / 2);
        const long long qReduced = q / std::gcd(p, q);
        const double b = target / (sr / 2);
        const double chosen = std::fabs(b - static_cast<double>(p) / static_cast<double>(q));
        for (long long d = 1; d <= qReduced; ++d) {
            const double num = std::round(b * static_cast<double>(d));
            const double err = std::fabs(b - num / static_cast<double>(d));
            ASSERT_GE(err, chosen * (1 - 1e-9) - 1e-15) << "closer fraction " << num << "/" << d;
        }
    }
}

TEST(SinePQ, LimitsAreRoundedToTheStep) {
    // Step 4: minimum 10 002 rounds to 10 004, so the loop is a multiple of 4 from there.
    const auto fit = sinePQ(10'002, 40'000, 4, 1e6, 1e8);
    EXPECT_EQ(std::fmod(fit.points, 4), 0);
    EXPECT_GE(fit.points, 10'004);
    // A zero step counts as one sample; a maximum below the minimum is lifted above it.
    const auto tight = sinePQ(100, 50, 0, 3.0, 1000.0);
    EXPECT_GE(tight.points, 100);
    EXPECT_LE(tight.points, 101);
}

TEST(SinePQ, DegenerateInputsDoNotCrash) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    for (double f : {0.0, -5.0, nan, inf, 1e-300}) {
        for (double sr : {0.0, 1e8, nan, -1.0}) {
            const auto fit = sinePQ(kWsMin, kWsMax, kWsInc, f, sr);
            EXPECT_GE(fit.points, kWsMin) << f << " " << sr;
            EXPECT_LE(fit.points, kWsMax) << f << " " << sr;
        }
    }
    // A zero rate is lifted to one cycle in the longest loop.
    const auto zero = sinePQ(kWsMin, kWsMax, kWsInc, 0, 1e8);
    EXPECT_EQ(zero.cycles, 1);
    EXPECT_EQ(zero.points, kWsMax);
}

}  // namespace
}  // namespace engine
