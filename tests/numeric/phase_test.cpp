/*
 * Checks phaseTurns, which gives a complex sample's phase in turns, and roundedPhaseError, which
 * measures how far rounding a sample to integer words moves its phase, against long double
 * references. The last test checks that rfft returns the first n/2 + 1 bins of the full complex
 * fft.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <random>
#include <vector>

#include "numeric/fourier.h"
#include "numeric/phase.h"

namespace numeric {
namespace {

// Long double 2π, used to convert atan2l results to turns and to wrap phase differences.
constexpr long double kTwoPiL = 6.283185307179586476925286766559005768L;

TEST(Phase, TurnsMatchLongDoubleArctangentEverywhere) {
    std::mt19937_64 g(11);
    std::uniform_real_distribution<double> angle(-3.5, 3.5), magnitude(1e-3, 1e3);
    // Special points are placed first: zero, the four axes, the diagonals and near-axis values
    // with 1e-300 components, which lie just off -0.25 and 0.5 turns.
    std::vector<std::complex<double>> x = {{0, 0}, {1, 0},   {-1, 0},      {0, 1},       {0, -1},
                                           {1, 1}, {-1, -1}, {1e-300, -1}, {-1, 1e-300}, {3, 4}};
    for (int i = 0; i < 100000; ++i) {
        x.push_back(std::polar(magnitude(g), angle(g)));
    }
    std::vector<double> turns(x.size());
    phaseTurns(x.data(), turns.data(), x.size());
    EXPECT_EQ(turns[0], 0.0);  // a zero sample has phase 0
    // (-1, 0) has a phase of π, which is 0.5 turns, and (0, 1) has π/2, which is 0.25 turns.
    EXPECT_EQ(turns[2], 0.5);
    EXPECT_EQ(turns[3], 0.25);
    // The loop starts at 1 because the zero sample, whose atan2 reference would also be 0, is
    // checked above. The bound is absolute in turns.
    for (std::size_t i = 1; i < x.size(); ++i) {
        const long double ref = atan2l(x[i].imag(), x[i].real()) / kTwoPiL;
        ASSERT_NEAR(turns[i], static_cast<double>(ref), 2e-16) << x[i];
    }
}

TEST(Phase, RoundedPhaseErrorIsThatOfTheRoundedValues) {
    std::mt19937_64 g(12);
    std::uniform_real_distribution<double> angle(-3.2, 3.2);
    struct Case {
        double toWords;
        double scale;
        double tiny;  // magnitude of a few samples so small their words jump far
    };
    // Two full-scale word sizes with scales below 1, plus one case with tiny samples. For the tiny
    // case, 3e-5 · 32767 ≈ 0.98, so those samples round to 0 or ±1 and their phase jumps far.
    for (const Case c : {Case{32767, 0.9, 0}, Case{8191, 0.75, 0}, Case{32767, 1, 3e-5}}) {
        std::vector<std::complex<double>> x(5000);
        for (std::size_t i = 0; i < x.size(); ++i) {
            // Every 500th sample, starting at index 7, gets the tiny magnitude, but only when the
            // case sets one.
            x[i] = std::polar(i % 500 == 7 && c.tiny > 0 ? c.tiny : 1.0, angle(g));
        }
        long double sum = 0, largest = 0;
        for (const auto& v : x) {
            // Rounds to nearest with halves away from zero, the same way for both signs. It is
            // applied once after scaling to words and again after the gain.
            auto rnd = [](long double w) { return w < 0 ? -roundl(-w) : roundl(w); };
            const long double re = rnd(rnd(v.real() * c.toWords) * c.scale);
            const long double im = rnd(rnd(v.imag() * c.toWords) * c.scale);
            // A sample that rounds to (0, 0) adds nothing to either the sum or the largest error.
            if (re == 0 && im == 0) {
                continue;  // no phase: counted as no error
            }
            long double e = atan2l(im, re) - atan2l(v.imag(), v.real());
            // Wraps the difference into [-π, π]. For example, e = 6.2 gives e/2π ≈ 0.987, which
            // rounds to 1, leaving e ≈ -0.083.
            e -= kTwoPiL * roundl(e / kTwoPiL);
            sum += e * e;
            largest = std::max(largest, fabsl(e));
        }
        const RoundingError r = roundedPhaseError(x.data(), x.size(), c.toWords, c.scale);
        // The bounds are relative, 1e-9 of the reference values.
        EXPECT_NEAR(r.sumSquares, static_cast<double>(sum), 1e-9 * static_cast<double>(sum));
        EXPECT_NEAR(r.largest, static_cast<double>(largest), 1e-9 * static_cast<double>(largest));
    }
}

TEST(Fourier, RealTransformIsTheFirstHalfOfTheComplexOne) {
    for (std::size_t n : {1u, 2u, 7u, 64u, 1001u}) {
        std::vector<double> x(n);
        std::vector<std::complex<double>> xc(n);
        for (std::size_t k = 0; k < n; ++k) {
            x[k] = std::sin(0.3 * static_cast<double>(k)) + 0.1 * static_cast<double>(k % 5);
            xc[k] = x[k];
        }
        const auto half = rfft(x);
        const auto full = fft(xc);
        // For n = 7 there are 7/2 + 1 = 4 bins, and for n = 1 there is 1.
        ASSERT_EQ(half.size(), n / 2 + 1);
        for (std::size_t k = 0; k < half.size(); ++k) {
            // The tolerance grows with n because the rounding error of the transform grows with
            // its length.
            EXPECT_NEAR(std::abs(half[k] - full[k]), 0.0, 1e-12 * static_cast<double>(n)) << n;
        }
    }
    // An empty input still gives 0/2 + 1 = 1 bin.
    EXPECT_TRUE(rfft(std::vector<double>{}).size() == 1);
}

}  // namespace
}  // namespace numeric
