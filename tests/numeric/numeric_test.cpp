/*
 * Checks the numeric library against slower reference calculations, mostly done in long double
 * through the C library. The math routines are compared over random arguments and at points where
 * exact results are expected. The normal generator is held to a bit-exact stream that does not
 * change with thread count, start position or block size. The FIR, statistics, parallel loop,
 * allocator and FFT tests compare results against direct formulas or known spectra. ThreadCount
 * lets a test fix the worker count for one scope and then puts the default back.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <complex>
#include <cstdint>
#include <numbers>
#include <numeric>
#include <random>
#include <stdexcept>
#include <vector>

#include "numeric/dmath.h"
#include "numeric/fir.h"
#include "numeric/fourier.h"
#include "numeric/numeric_allocator.h"
#include "numeric/parallel.h"
#include "numeric/random.h"
#include "numeric/statistics.h"
#include "numeric/vecmath.h"

namespace numeric {
namespace {

// Long double pi, used to build reference phases for sincos2pi and for the Box-Muller check, so
// the references carry more precision than the double results they judge.
constexpr long double kPiL = 3.141592653589793238462643383279502884L;

// Restores the default thread count when a test ends.
class ThreadCount {
  public:
    // Sets the worker count for the lifetime of the object. Tests open a block around it so the
    // count applies only to the calls inside. The destructor passes 0, which picks the default and
    // always gives at least one thread.
    explicit ThreadCount(unsigned n) { setNumericThreads(n); }
    ~ThreadCount() { setNumericThreads(0); }
};

// 200000 arguments, with odd i drawn from ±20000 to stress range reduction and even i from ±4. The
// bound is absolute, because sine and cosine stay within ±1.
TEST(DMath, SinCosMatchesLongDoubleWithinTwoUlpOverThePhaseRange) {
    std::mt19937_64 g(7);
    std::uniform_real_distribution<double> wide(-20000, 20000), narrow(-4, 4);
    for (int i = 0; i < 200000; ++i) {
        const double x = (i % 2 != 0) ? wide(g) : narrow(g);
        const auto sc = dmath::sincos(x);
        ASSERT_NEAR(sc.s, static_cast<double>(sinl(x)), 2.3e-16) << x;
        ASSERT_NEAR(sc.c, static_cast<double>(cosl(x)), 2.3e-16) << x;
    }
    // Exact values at 0 and the signs of the quadrants.
    EXPECT_EQ(dmath::sincos(0.0).s, 0.0);
    EXPECT_EQ(dmath::sincos(0.0).c, 1.0);
    // Quadrant checks in radians: 2 lies between π/2 and π, so sin > 0 and cos < 0; -2 gives sin <
    // 0; 4 lies in the third quadrant, so sin < 0; 5 lies in the fourth, so cos > 0.
    EXPECT_GT(dmath::sincos(2.0).s, 0);
    EXPECT_LT(dmath::sincos(2.0).c, 0);
    EXPECT_LT(dmath::sincos(-2.0).s, 0);
    EXPECT_LT(dmath::sincos(4.0).s, 0);
    EXPECT_GT(dmath::sincos(5.0).c, 0);
}

// sincos2pi takes its argument in turns, and the reference multiplies by 2π in long double. At
// quarter turns the results must be exact rather than merely close.
TEST(DMath, SinCosOfTurnsIsExactAtQuarterTurns) {
    std::mt19937_64 g(8);
    std::uniform_real_distribution<double> turns(-3, 3);
    for (int i = 0; i < 200000; ++i) {
        const double t = turns(g);
        const auto sc = dmath::sincos2pi(t);
        ASSERT_NEAR(sc.s, static_cast<double>(sinl(2 * kPiL * t)), 2.3e-16) << t;
        ASSERT_NEAR(sc.c, static_cast<double>(cosl(2 * kPiL * t)), 2.3e-16) << t;
    }
    // Exact equality at these points requires the whole-turn part to be removed without rounding.
    // For example, 7.0 turns must come back as cos exactly 1.
    EXPECT_EQ(dmath::sincos2pi(0.25).s, 1.0);
    EXPECT_EQ(dmath::sincos2pi(0.5).s, 0.0);
    EXPECT_EQ(dmath::sincos2pi(0.5).c, -1.0);
    EXPECT_EQ(dmath::sincos2pi(-0.25).s, -1.0);
    EXPECT_EQ(dmath::sincos2pi(7.0).c, 1.0);
}

TEST(DMath, LogAndExpMatchLongDoubleWithinTwoUlp) {
    std::mt19937_64 g(9);
    std::uniform_real_distribution<double> unit(0, 1), arg(-700, 700);
    for (int i = 0; i < 200000; ++i) {
        // The mantissa lies in [0.5, 1.5) and the exponent runs from -150 to 49 as i cycles. This
        // covers tiny, ordinary and large inputs, including values on both sides of 1.
        const double u = std::ldexp(unit(g) + 0.5, static_cast<int>(i % 200) - 150);
        const double l = static_cast<double>(logl(u));
        // The bound is relative to max(1, |log|), which makes it absolute near u = 1, where log
        // passes through zero.
        ASSERT_LE(std::fabs(dmath::log(u) - l), 2.3e-16 * std::max(1.0, std::fabs(l))) << u;
        // Odd i test exp over ±700, close to the double overflow limit. Even i use ±1, so the
        // bound 2.3e-16·e is relative in both cases.
        const double x = (i % 2 != 0) ? arg(g) : arg(g) / 700;
        const double e = static_cast<double>(expl(x));
        ASSERT_LE(std::fabs(dmath::exp(x) - e), 2.3e-16 * e) << x;
    }
    EXPECT_EQ(dmath::log(1.0), 0.0);
    EXPECT_EQ(dmath::exp(0.0), 1.0);
    // 0x1p-52 is 2^-52, so the exact log is -52·ln 2.
    EXPECT_NEAR(dmath::log(0x1p-52), -52 * std::log(2.0), 1e-13);
}

TEST(VecMath, ExpMinusJMatchesTheLibraryEvenOutsideTheReducedRange) {
    // expMinusJ writes cos φ − j·sin φ. The inputs include huge phases up to -1e9, a NaN at index
    // 6, and 5000 phases from -900 in steps of 0.37.
    std::vector<double> phi = {0.0, 1.0, -2.5, 1e4, 3e6, -1e9, std::nan("")};
    for (int i = 0; i < 5000; ++i) {
        phi.push_back(0.37 * i - 900);
    }
    std::vector<std::complex<double>> out(phi.size());
    expMinusJ(phi.data(), out.data(), phi.size());
    for (std::size_t i = 0; i + 1 < phi.size(); ++i) {
        // Index 6 holds the NaN, which is checked on its own below.
        if (i == 6) {
            continue;
        }
        // Both are within about one unit in the last place of the exact value.
        const double tol = 3.4e-16;
        EXPECT_NEAR(out[i].real(), std::cos(phi[i]), tol) << phi[i];
        EXPECT_NEAR(out[i].imag(), -std::sin(phi[i]), tol) << phi[i];
    }
    EXPECT_TRUE(std::isnan(out[6].real()));
    // At φ = 0 the result is exactly (1, 0), and the imaginary part must be +0 rather than the -0
    // that a plain negation of sin 0 would give.
    EXPECT_EQ(out[0], std::complex<double>(1.0, 0.0));
    EXPECT_FALSE(std::signbit(out[0].imag()));
}

TEST(NormalRandom, SameSeedSameNumbersAnyPieceAnyThreadCount) {
    NormalRandom a(99991), b(99991), c(99992);
    // The length 200001 is odd, so the last Box-Muller pair is only half used.
    std::vector<double> va(200001), vb(200001), vc(200001);
    {
        ThreadCount one(1);
        a.fill(va);
    }
    {
        ThreadCount three(3);
        b.fill(vb);
    }
    // c runs with the default thread count. Its different seed must change the numbers, while a
    // and b must match even though they ran with 1 and 3 threads.
    c.fill(vc);
    EXPECT_EQ(va, vb);
    EXPECT_NE(va, vc);
    // position() counts the values drawn so far, here all 200001 from fill.
    EXPECT_EQ(a.position(), 200001u);

    // Any stretch, at odd and even positions, and one by one.
    for (std::uint64_t pos : {0u, 1u, 2u, 12345u, 131071u}) {
        std::vector<double> part(777);
        // generateAt reads any stretch without moving the generator. Odd start positions begin on
        // the second member of a pair.
        a.generateAt(pos, part);
        EXPECT_TRUE(std::equal(part.begin(), part.end(), va.begin() + static_cast<long>(pos)))
            << pos;
    }
    NormalRandom d(99991);
    // Position 99 is odd, so the first next() returns the sine half of pair 49, followed by the
    // cosine half of pair 50.
    d.setPosition(99);
    EXPECT_EQ(d.next(), va[99]);
    EXPECT_EQ(d.next(), va[100]);
    // Reseeding resets the position to 0.
    d.seed(99991);
    EXPECT_EQ(d.position(), 0u);
    EXPECT_EQ(d.next(), va[0]);
}

// The first pair of seed 0, rebuilt from the definition with the C
// library in long double: SplitMix64 words 0 and 1, then Box-Muller.
TEST(NormalRandom, FollowsTheDocumentedDefinition) {
    auto mix = [](std::uint64_t z) {
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
        return z ^ (z >> 31);
    };
    for (std::uint64_t seed : {0u, 99991u, 2147483648u}) {
        NormalRandom r(seed);
        for (std::uint64_t pair = 0; pair < 50; ++pair) {
            // Word k of SplitMix64 mixes seed + k·increment, so pair p uses words 2p+1 and 2p+2.
            const std::uint64_t w1 = mix(seed + (2 * pair + 1) * 0x9E3779B97F4A7C15u);
            const std::uint64_t w2 = mix(seed + (2 * pair + 2) * 0x9E3779B97F4A7C15u);
            // w >> 12 keeps the top 52 bits, and ldexp(-52) maps them onto [0, 1) in steps of
            // 2^-52. Taking 1 minus that puts u1 in (0, 1], so log never sees zero.
            const long double u1 = 1.0L - std::ldexp(static_cast<long double>(w1 >> 12), -52);
            const long double u2 = std::ldexp(static_cast<long double>(w2 >> 12), -52);
            const long double radius = sqrtl(-2 * logl(u1));
            const double z0 = r.next();
            const double z1 = r.next();
            // The cosine term is the first value of each pair and the sine term the second.
            EXPECT_NEAR(z0, static_cast<double>(radius * cosl(2 * kPiL * u2)), 2e-15);
            EXPECT_NEAR(z1, static_cast<double>(radius * sinl(2 * kPiL * u2)), 2e-15);
        }
    }
}

// Pinned bits: the same on every machine and compiler. A change here means
// every saved seed gives another waveform.
TEST(NormalRandom, PinnedBitsForSeed99991) {
    NormalRandom r(99991);
    std::vector<double> v(4);
    // The four values are compared bit for bit against exact hexadecimal float literals, so any
    // change in the algorithm or its rounding shows up here.
    r.fill(v);
    EXPECT_EQ(v[0], 0x1.e94e45e98f537p-3);
    EXPECT_EQ(v[1], -0x1.9c5cb2829f4a6p-1);
    EXPECT_EQ(v[2], 0x1.0754305a31f52p+0);
    EXPECT_EQ(v[3], 0x1.3bd1f372438f2p-1);
}

TEST(NormalRandom, HasStandardNormalStatistics) {
    NormalRandom r(5);
    std::vector<double> v(1'000'000);
    r.fill(v);
    const Moments m = moments(v);
    const double n = static_cast<double>(v.size());
    // With n = 1e6 the standard error of the mean is 1/√n = 0.001, so the bound is five of those,
    // 0.005.
    EXPECT_NEAR(m.mean, 0.0, 5 / std::sqrt(n));
    // The sample standard deviation has a standard error of about 1/√(2n) ≈ 0.00071, and the bound
    // is five times that.
    EXPECT_NEAR(m.standardDeviation(), 1.0, 5 / std::sqrt(2 * n));
    // Tail weights of the normal law: P(|z| > 1) = 0.3173, P(|z| > 3) = 0.0027.
    const auto beyond = [&](double a) {
        return static_cast<double>(
                   std::count_if(v.begin(), v.end(), [a](double z) { return std::fabs(z) > a; })) /
               n;
    };
    EXPECT_NEAR(beyond(1), 0.3173, 0.003);
    EXPECT_NEAR(beyond(3), 0.0027, 0.0003);
    // Neighbours are uncorrelated (the pair members included).
    double lag1 = 0;
    // Sum of lag-1 products. For independent standard normals their mean has a standard deviation
    // of 1/√n, so correlation between pair members would show here too.
    for (std::size_t i = 1; i < v.size(); ++i) {
        lag1 += v[i] * v[i - 1];
    }
    EXPECT_NEAR(lag1 / n, 0.0, 5 / std::sqrt(n));
}

TEST(Statistics, StandardDeviationIsAccurateWithALargeOffset) {
    std::mt19937_64 g(3);
    std::normal_distribution<double> noise(0, 2);
    std::vector<double> x(100'003);
    for (double& v : x) {
        // An offset of 1e8 with a spread of 2 makes a one-pass sum of squares lose most of its
        // digits, so the routine must handle the offset.
        v = 1e8 + noise(g);
    }
    // Two-pass reference in long double: the mean first, then squared deviations from it.
    long double mean = 0;
    for (double v : x) {
        mean += v;
    }
    mean /= x.size();
    long double ss = 0;
    for (double v : x) {
        ss += (v - mean) * (v - mean);
    }
    // Divides by n − 1, the sample standard deviation.
    const double expected = static_cast<double>(sqrtl(ss / (x.size() - 1)));
    EXPECT_NEAR(standardDeviation(x), expected, 1e-9 * expected);

    // Block by block gives the same bits as the whole.
    Moments blocks;
    // The data are split into kMomentBlock pieces, with a short last piece, and merged in order.
    // Bit equality shows that standardDeviation combines the same blocks in the same order.
    for (std::size_t b = 0; b < x.size(); b += kMomentBlock) {
        blocks.merge(Moments::of(
            std::span<const double>(x).subspan(b, std::min(kMomentBlock, x.size() - b))));
    }
    EXPECT_EQ(blocks.standardDeviation(), standardDeviation(x));
    // The same bits with one thread show that the result does not depend on the worker count.
    ThreadCount one(1);
    EXPECT_EQ(standardDeviation(x), blocks.standardDeviation());
}

TEST(Statistics, DegenerateSizes) {
    EXPECT_EQ(standardDeviation(std::vector<double>{4.0}), 0.0);
    EXPECT_TRUE(std::isnan(standardDeviation(std::vector<double>{})));
    // For {1, 2, 3, 4} the mean is 2.5 and the squared deviations sum to 2.25 + 0.25 + 0.25 + 2.25
    // = 5. Dividing by n − 1 = 3 gives √(5/3).
    EXPECT_NEAR(standardDeviation(std::vector<double>{1, 2, 3, 4}), std::sqrt(5.0 / 3.0), 1e-15);
}

// y[i] = sum_j h[j] x[i - j] with x before the start taken as 0.
std::vector<double> directForm(const std::vector<double>& h, const std::vector<double>& x) {
    std::vector<double> y(x.size());
    for (std::size_t i = 0; i < x.size(); ++i) {
        double acc = 0;
        for (std::size_t j = 0; j < h.size(); ++j) {
            // The i >= j guard keeps the index from wrapping below zero and treats samples before
            // the start as 0. For example, h = {0.5, 0.5} and x = {1, 3, 5} give y = {0.5, 2, 4}.
            acc += i >= j ? h[j] * x[i - j] : 0.0;
        }
        y[i] = acc;
    }
    return y;
}

TEST(Fir, EqualsTheDirectFormFormula) {
    std::mt19937_64 g(11);
    std::normal_distribution<double> d;
    for (std::size_t taps : {1u, 2u, 7u, 40u, 41u}) {
        // The lengths include 0 and 1, so empty and single-sample inputs are covered for every tap
        // count.
        for (std::size_t n : {0u, 1u, 5u, 33u, 1000u, 70001u}) {
            std::vector<double> h(taps), x(n);
            for (double& v : h) {
                v = d(g);
            }
            for (double& v : x) {
                v = d(g);
            }
            const std::vector<double> y = firFilter(h, x);
            const std::vector<double> ref = directForm(h, x);
            ASSERT_EQ(y.size(), n);
            for (std::size_t i = 0; i < n; ++i) {
                // Same sums in the same order: equal to rounding noise at most.
                ASSERT_NEAR(y[i], ref[i], 1e-13) << taps << " " << n << " " << i;
            }
        }
    }
}

TEST(Fir, SteadyStateChecksItsSizes) {
    const std::vector<double> h = {0.5, 0.5}, x = {1, 3, 5};
    std::vector<double> out(2);
    // Only full windows are produced, giving x.size() − taps + 1 = 2 outputs: (1+3)/2 = 2 and
    // (3+5)/2 = 4.
    firSteadyState(h, x, out);
    EXPECT_EQ(out, (std::vector<double>{2, 4}));
    std::vector<double> wrong(3);
    // An output span of the wrong length and an empty tap list are both rejected with
    // invalid_argument.
    EXPECT_THROW(firSteadyState(h, x, wrong), std::invalid_argument);
    EXPECT_THROW(firSteadyState({}, x, out), std::invalid_argument);
}

TEST(ParallelFor, RunsEveryIndexOnceAndPassesErrorsOn) {
    ThreadCount two(2);
    // The counters are atomic because outer indices run on different workers.
    std::vector<std::atomic<int>> hits(1000);
    parallelFor(hits.size(), [&](std::size_t i) {
        // A nested call runs on the same thread.
        parallelFor(2, [&](std::size_t) { hits[i].fetch_add(1); });
    });
    // Each outer index runs its nested loop of 2 once, so every counter must end at exactly 2.
    EXPECT_TRUE(std::all_of(hits.begin(), hits.end(), [](const auto& h) { return h.load() == 2; }));
    // An exception thrown for one index reaches the caller with its own type.
    EXPECT_THROW(parallelFor(100,
                             [](std::size_t i) {
                                 if (i == 57) {
                                     throw std::runtime_error("piece 57");
                                 }
                             }),
                 std::runtime_error);
    // The failed loop leaves the configured count in place.
    EXPECT_EQ(numericThreads(), 2u);
    setNumericThreads(0);
    EXPECT_GE(numericThreads(), 1u);
}

TEST(NumericAllocator, LargeBlocksAreHugePageAligned) {
    // 3 << 20 doubles take 24 MiB, and their start must be aligned to 2 MiB (2 << 20).
    std::vector<double, NumericAllocator<double>> big(3 << 20);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(big.data()) % (2 << 20), 0u);
    std::fill(big.begin(), big.end(), 1.5);
    // 1.5 · 3145728 is exactly representable, and every partial sum is too, so the sum can be
    // compared with EXPECT_EQ.
    EXPECT_EQ(std::accumulate(big.begin(), big.end(), 0.0), 1.5 * (3 << 20));
    // Values given explicitly are stored.
    std::vector<std::complex<double>, NumericAllocator<std::complex<double>>> small(5, {1, 2});
    EXPECT_EQ(small[4], std::complex<double>(1, 2));
}

TEST(Fourier, ToneLandsInItsBinAndTheInverseGivesTheInputBack) {
    const std::size_t n = 12;  // not a power of two
    std::vector<std::complex<double>> x(n);
    for (std::size_t k = 0; k < n; ++k) {
        // A unit tone at bin 3 of 12. The unnormalised forward transform puts n = 12 in bin 3 and
        // zero everywhere else.
        x[k] = std::polar(1.0, 2 * std::numbers::pi * 3 * static_cast<double>(k) / n);
    }
    const auto X = fft(x);
    for (std::size_t k = 0; k < n; ++k) {
        EXPECT_NEAR(std::abs(X[k]), k == 3 ? 12.0 : 0.0, 1e-12) << k;
    }
    // ifft scales by 1/n, so it returns the input within 1e-14.
    const auto back = ifft(X);
    for (std::size_t k = 0; k < n; ++k) {
        EXPECT_NEAR(std::abs(back[k] - x[k]), 0, 1e-14);
    }
    // Padding: 4 points of an impulse give a flat spectrum.
    const std::vector<std::complex<double>> impulse{1.0};
    // The second argument zero-pads to 4 points, and the DFT of a unit impulse is exactly 1 in
    // every bin.
    for (const auto& v : fft(impulse, 4)) {
        EXPECT_EQ(v, std::complex<double>(1.0));
    }
    EXPECT_TRUE(fft({}).empty());
}

}  // namespace
}  // namespace numeric
