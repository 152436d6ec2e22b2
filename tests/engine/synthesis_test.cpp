/*
 * Tests the jitter waveform synthesis by rebuilding each result independently. Plain reference
 * versions of the phase formulas, the circular FIR filter and the standard deviation, plus a
 * receiver-side demodulator that unwraps atan2 phase, are compared with CreateJitterWaveform,
 * FilterAndNormalizeRandomJitter, circfilt, filter_RaisedCosine and applyDacRes. Records come from
 * user() and are installed on a fresh engine by make(), so each test sets type, loop length, rate
 * and amplitude directly. Random tests reseed a NormalRandom and expect identical noise for any
 * thread count set through ThreadCount. Custom-file tests write text files into a temporary folder
 * and point the engine at them.
 */
#include "engine/synthesis.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <filesystem>
#include <numbers>
#include <numeric>
#include <ostream>
#include <string>
#include <vector>

#include "numeric/parallel.h"
#include "numeric/random.h"
#include "support/temp_dir.h"

namespace engine {
namespace {

using pw_test::TempDir;
constexpr double kPi = std::numbers::pi;
using Complex = std::complex<double>;

// ---- Plain reference implementations of the formulas -------------------

// mod(k, r) for r > 0, with round-off next to a multiple of r taken as 0.
double refMod(double k, double r) {
    // q counts whole periods. The relative 1e-9 tolerance snaps a value such as 99.9999999999 to
    // an exact multiple, so a sample landing on a cycle start gives 0 instead of almost r.
    const double q = k / r;
    if (std::fabs(q - std::round(q)) < 1e-9 * std::max(1.0, q)) {
        return 0;
    }
    return k - std::floor(q) * r;
}

// phi(k) of the user shapes, straight from the formulas, for k = 0 ..
// count-1 (ws samples unless told).
std::vector<double> refPhase(int type, double ws, double sr, double jRate, double jPkPk,
                             std::size_t count = 0) {
    // res is the loop's frequency spacing. For example, 1e8 / 10000 = 1e4 Hz, so a 1e6 Hz rate
    // rounds to 100 cycles and r = 100 samples per cycle.
    const double res = sr / ws;
    const double cycles = std::round(jRate / res);
    const double r = ws / cycles;
    // A count beyond ws evaluates the formula past the loop end; the seam check uses this to get
    // the step from sample ws-1 to ws.
    const std::size_t n = count != 0 ? count : static_cast<std::size_t>(ws);
    std::vector<double> phi(n);
    for (std::size_t i = 0; i < n; ++i) {
        const double k = static_cast<double>(i);
        const double m = refMod(k, r);
        switch (type) {
            case 2:
                // Exponential decay over each cycle; it is shifted and rescaled after the loop.
                phi[i] = std::exp(-(10 / r) * m);
                break;
            case 3:
                // Sawtooth rising from -pi jPkPk at each cycle start towards +pi jPkPk.
                phi[i] = kPi * jPkPk * (2 / r) * (m - r / 2);
                break;
            case 5: {
                // t is a triangle between -1 and 1, and the square keeps only its sign. The 1e-9
                // dead band makes the points where the triangle crosses 0 give phase 0.
                const double t = (4 / r) * std::fabs(m - r / 2) - 1;
                phi[i] = kPi * jPkPk * ((t > 1e-9) - (t < -1e-9));
                break;
            }
            case 6:
                phi[i] = kPi * jPkPk * ((4 / r) * std::fabs(m - r / 2) - 1);
                break;
            default:
                // The sine serves type 4 and every type not listed above.
                phi[i] = kPi * jPkPk * std::sin(2 * kPi * cycles * k / ws);
        }
    }
    // The exponential is shifted to start at 0 and divided by its maximum, giving a swing of
    // exactly pi jPkPk centred on 0.
    if (type == 2) {
        const double lo = *std::min_element(phi.begin(), phi.end());
        for (double& v : phi) {
            v -= lo;
        }
        const double hi = *std::max_element(phi.begin(), phi.end());
        for (double& v : phi) {
            v = kPi * jPkPk * (v / hi - 0.5);
        }
    }
    return phi;
}

// The MATLAB-style steps: prepend the last L-1 samples, FIR filter from a
// zero state, keep the last n outputs, rotate by floor(L/2).
std::vector<double> refCircfilt(const std::vector<double>& x, const std::vector<double>& h) {
    const std::size_t n = x.size(), L = h.size(), delay = L / 2;
    // The buffer starts with the last L-1 samples, so the first output that is kept already has a
    // full wrap-around history.
    std::vector<double> tmp(x.end() - static_cast<long>(L - 1), x.end());
    tmp.insert(tmp.end(), x.begin(), x.end());
    std::vector<double> f(tmp.size());
    for (std::size_t i = 0; i < tmp.size(); ++i) {
        double acc = 0;
        for (std::size_t j = 0; j < L && j <= i; ++j) {
            acc += h[j] * tmp[i - j];
        }
        f[i] = acc;
    }
    // Dropping the first L-1 outputs leaves n outputs, each a full circular convolution.
    std::vector<double> kept(f.begin() + static_cast<long>(L - 1), f.end());
    std::vector<double> y(n);
    for (std::size_t k = 0; k < n; ++k) {
        // Rotating by delay = L/2 removes the filter's delay, for example 20 samples for 40 taps.
        y[k] = kept[(k + delay) % n];
    }
    return y;
}

double refStd(const std::vector<double>& x) {
    double mean = 0;
    for (double v : x) {
        mean += v;
    }
    mean /= static_cast<double>(x.size());
    double ss = 0;
    for (double v : x) {
        ss += (v - mean) * (v - mean);
    }
    // Sample standard deviation with the n-1 divisor.
    return std::sqrt(ss / static_cast<double>(x.size() - 1));
}

// ---- The receiver's view -----------------------------------------------

// Phase of every sample, atan2(Q, I), unwrapped.
std::vector<double> demodulate(const Waveform& x) {
    std::vector<double> phase(x.size());
    double offset = 0;
    for (std::size_t k = 0; k < x.size(); ++k) {
        const double p = std::atan2(x[k].imag(), x[k].real());
        if (k > 0) {
            const double step = p + offset - phase[k - 1];
            // Whole turns are added so each step between neighbours stays within ±pi. The true
            // phase comes back only while real steps stay below pi, which is why the tests keep
            // amplitudes small.
            offset -= 2 * kPi * std::round(step / (2 * kPi));
        }
        phase[k] = p + offset;
    }
    return phase;
}

double peakToPeak(const std::vector<double>& v) {
    const auto [lo, hi] = std::minmax_element(v.begin(), v.end());
    return *hi - *lo;
}

// Jitter cycles in the loop: sign changes of the phase around its mean,
// counted around the loop, halved.
double cyclesSeen(const std::vector<double>& phase) {
    const double mean = std::accumulate(phase.begin(), phase.end(), 0.0) / phase.size();
    int last = 0, changes = 0, first = 0;
    for (double p : phase) {
        const double d = p - mean;
        // Samples within 1e-9 of the mean are skipped, so a sample sitting on the mean does not
        // count as a crossing.
        const int sign = d > 1e-9 ? 1 : d < -1e-9 ? -1 : 0;
        if (sign == 0) {
            continue;
        }
        if (first == 0) {
            first = sign;
        } else if (sign != last) {
            ++changes;
        }
        last = sign;
    }
    // The loop repeats, so a change from the last sign back to the first counts too; two changes
    // make one cycle.
    changes += (last != first) ? 1 : 0;
    return changes / 2.0;
}

double wrap(double a) {
    // Folds an angle into a single turn around 0, so a step across the seam compares with ordinary
    // steps.
    return a - 2 * kPi * std::round(a / (2 * kPi));
}

void expectUnitMagnitude(const Waveform& x) {
    for (std::size_t k = 0; k < x.size(); ++k) {
        ASSERT_NEAR(std::abs(x[k]), 1.0, 1e-15) << k;
    }
}

// x equals exp(-j phi) sample by sample.
void expectPhase(const Waveform& x, const std::vector<double>& phi, double tol) {
    ASSERT_EQ(x.size(), phi.size());
    for (std::size_t k = 0; k < x.size(); ++k) {
        // Sample k must be cos phi - j sin phi, that is exp(-j phi). Demodulated phase is
        // therefore minus phi, which is why the random test negates it.
        ASSERT_NEAR(x[k].real(), std::cos(phi[k]), tol) << k;
        ASSERT_NEAR(x[k].imag(), -std::sin(phi[k]), tol) << k;
    }
}

// A user-defined record in the manual configuration.
Parameters user(double type, double ws, double rate, double pkpk) {
    // Mode 4 with autoSigGenConfig 0 keeps the given sample rate and loop length; the tests then
    // expect exactly ws samples out.
    Parameters p;
    p.jitterMode = 4;
    p.jitterType = type;
    p.autoSigGenConfig = 0;
    p.sampleRate = 1e8;
    p.ProjectedLength = ws;
    p.jitterCustomRate = rate;
    p.jitterCustomPkPk = pkpk;
    return p;
}

JitterWaveform make(const Parameters& p) {
    // A fresh engine for each call keeps the results independent of the application-wide engine
    // and of one another.
    JitterEngine e;
    e.replaceParameters(p);
    return CreateJitterWaveform(e);
}

// Sets the numeric thread count for its own lifetime; the destructor passes 0 back.
class ThreadCount {
  public:
    explicit ThreadCount(unsigned n) { numeric::setNumericThreads(n); }
    ~ThreadCount() { numeric::setNumericThreads(0); }
};

// ---- Periodic jitter ---------------------------------------------------

TEST(CreateJitterWaveform, DefaultsAreAOneUiSineAsTheReceiverSeesIt) {
    JitterEngine e;
    const double sr = e.GetSampleRate(), ws = e.GetWaveformSize();
    const JitterWaveform w = CreateJitterWaveform(e);
    ASSERT_EQ(w.x.size(), static_cast<std::size_t>(ws));
    EXPECT_EQ(w.x[0], Complex(1, 0));
    // w.s is the scaling the engine picks from the deviation; the 1 UI default gives 90.
    EXPECT_EQ(w.s, 90);
    EXPECT_TRUE(w.jErr.empty());
    expectUnitMagnitude(w.x);

    const std::vector<double> phase = demodulate(w.x);
    // 1 UI swings pi each way, so peak to peak is 2 pi.
    EXPECT_NEAR(peakToPeak(phase), 2 * kPi, 1e-9);
    // Half the sign changes is the cycle count, and times the bin spacing sr/ws it gives back the
    // rate exactly: 100 cycles × 1e4 Hz = 1e6.
    EXPECT_EQ(cyclesSeen(phase) * sr / ws, e.GetCustomJitterRate());
    expectPhase(w.x, refPhase(4, ws, sr, e.GetCustomJitterRate(), 1), 1e-12);

    // Seamless loop: the step from the last sample to the first is the
    // step the sine makes there, the mirror of the step from 0 to 1.
    const double across = wrap(phase.front() - phase.back());
    EXPECT_NEAR(across, phase[1] - phase[0], 1e-12);
}

TEST(CreateJitterWaveform, ApplicationWideEngine) {
    const JitterWaveform w = CreateJitterWaveform();
    EXPECT_EQ(w.x.size(), static_cast<std::size_t>(GetWaveformSize()));
    EXPECT_EQ(w.x[0], Complex(1, 0));
}

struct ShapeCase {
    int type;
    double rate;   // cycles = rate / 10 kHz in a 10 000-sample loop at 100 MHz
    double swing;  // peak-to-peak phase in units of pi * jPkPk
};

void PrintTo(const ShapeCase& c, std::ostream* os) {
    *os << "type " << c.type << " at " << c.rate << " Hz";
}

class Shapes : public testing::TestWithParam<ShapeCase> {};

TEST_P(Shapes, FollowTheFormulasAndSwingAsExpected) {
    const ShapeCase c = GetParam();
    const double pkpk = 0.4;  // small enough for every step to unwrap
    const JitterWaveform w = make(user(c.type, 10000, c.rate, pkpk));
    ASSERT_EQ(w.x.size(), 10000u);
    expectUnitMagnitude(w.x);
    expectPhase(w.x, refPhase(c.type, 10000, 1e8, c.rate, pkpk), 1e-12);

    const std::vector<double> phase = demodulate(w.x);
    const double cycles = std::round(c.rate / 1e4);
    // The sampled sawtooth stops one step short of its top.
    const double shortfall =
        c.type == 3 ? 2 * kPi * pkpk * std::gcd(10000, static_cast<int>(cycles)) / 10000 : 0;
    EXPECT_NEAR(peakToPeak(phase), c.swing * kPi * pkpk - shortfall, 1e-9);
    if (c.type != 2 && c.type != 3) {  // symmetric shapes cross their mean twice a cycle
        EXPECT_EQ(cyclesSeen(phase), cycles);
    }
    // Seamless: the step from the last sample to the first is the step the
    // formula makes from sample ws-1 to sample ws.
    const std::vector<double> on = refPhase(c.type, 10000, 1e8, c.rate, pkpk, 10001);
    // The demodulated phase is minus phi, so the step across the seam is the negated formula step.
    EXPECT_NEAR(wrap(phase.front() - phase.back()), -(on[10000] - on[9999]), 1e-9);
}

INSTANTIATE_TEST_SUITE_P(
    AllShapes, Shapes,
    testing::Values(ShapeCase{4, 1e6, 2}, ShapeCase{2, 1e6, 1}, ShapeCase{3, 1e6, 2},
                    ShapeCase{5, 1e6, 2}, ShapeCase{6, 1e6, 2},
                    // 3 cycles: 3333.3 samples a cycle, the pattern never repeats in the loop.
                    ShapeCase{4, 3e4, 2}, ShapeCase{2, 3e4, 1}, ShapeCase{3, 3e4, 2},
                    ShapeCase{6, 3e4, 2}),
    [](const auto& info) {
        // Test names such as type4_100cycles come from the rate divided by the 1e4 Hz bin spacing.
        return "type" + std::to_string(info.param.type) + "_" +
               std::to_string(static_cast<int>(info.param.rate / 1e4)) + "cycles";
    });

TEST(CreateJitterWaveform, SquareIsZeroExactlyWhereTheTriangleIs) {
    const JitterWaveform w = make(user(5, 10000, 1e6, 0.5));
    // 100 samples a cycle: the triangle is 0 at 25 and 75.
    EXPECT_EQ(w.x[25], Complex(1, 0));
    EXPECT_EQ(w.x[75], Complex(1, 0));
    // At sample 10 the triangle is 0.6, so phi = +pi/2 and the argument is -pi/2; at 50 the
    // triangle is -1 and the sign flips.
    EXPECT_NEAR(std::arg(w.x[10]), -kPi * 0.5, 1e-15);
    EXPECT_NEAR(std::arg(w.x[50]), kPi * 0.5, 1e-15);
    // A square wave of 0.5 UI gets scaling 70.
    EXPECT_EQ(w.s, 70);
}

TEST(CreateJitterWaveform, LongPeriodWithoutRepetitionMatchesTheFormula) {
    // 1001 cycles in 2^20 + 2 samples: no shorter period, no table.
    const double ws = 1048578;
    // The rate is chosen so that exactly 1001 cycles fit in ws samples: 1001 × sr / ws.
    const double rate = 1001 * 1e8 / ws;
    const JitterWaveform w = make(user(4, ws, rate, 3));
    ASSERT_EQ(w.x.size(), 1048578u);
    const double cycles = 1001;
    // A stride of 97 keeps the check quick while still touching the whole million-sample loop.
    for (std::size_t k = 0; k < w.x.size(); k += 97) {
        const double phi = kPi * 3 * std::sin(2 * kPi * cycles * k / ws);
        // The plain formula's own argument rounding reaches 1e-12 here.
        ASSERT_NEAR(w.x[k].real(), std::cos(phi), 1e-11) << k;
        ASSERT_NEAR(w.x[k].imag(), -std::sin(phi), 1e-11) << k;
    }
    // One thread must give bit-identical samples, so the way the work is split changes no
    // rounding.
    ThreadCount one(1);
    const JitterWaveform again = make(user(4, ws, rate, 3));
    EXPECT_TRUE(again.x == w.x);
}

TEST(CreateJitterWaveform, MaskModeUsesTheMaskRateAndAmplitude) {
    JitterEngine e;
    ASSERT_EQ(e.SetJitterMode(2.0), 0);  // OC-192, point 1: 2 kHz, 15 UI
    const JitterWaveform w = CreateJitterWaveform(e);
    const double sr = e.GetSampleRate(), ws = e.GetWaveformSize();
    ASSERT_EQ(w.x.size(), static_cast<std::size_t>(ws));
    const std::vector<double> phase = demodulate(w.x);
    // 15 UI peak to peak is 2 pi × 15 radians of phase.
    EXPECT_NEAR(peakToPeak(phase), 2 * kPi * 15, 1e-6);
    // The mask rate need not fall on a bin, so the cycle count only has to match within half a
    // bin.
    EXPECT_NEAR(cyclesSeen(phase) * sr / ws, e.GetJitterRate(), sr / ws / 2);
    EXPECT_EQ(w.s, 75);
}

TEST(CreateJitterWaveform, ScalingFollowsTheDeviation) {
    struct Case {
        double type, pkpk, expected;
    };
    // Scaling steps down as pk-pk grows: 90 at 1, 80 just above 1 and up to 10, 75 at 10.5, 65 at
    // 101 and 60 at 351. The square and triangle rows show these types reach 70 at smaller
    // amounts.
    for (const Case& c : {Case{4, 1, 90}, Case{4, 1.00001, 80}, Case{4, 2, 80}, Case{4, 10, 80},
                          Case{4, 10.5, 75}, Case{6, 41, 70}, Case{4, 101, 65}, Case{4, 351, 60},
                          Case{5, 0.5, 70}, Case{5, 2, 70}, Case{5, 200, 65}}) {
        EXPECT_EQ(make(user(c.type, 1000, 1e5, c.pkpk)).s, c.expected) << c.type << " " << c.pkpk;
    }
}

TEST(CreateJitterWaveform, NoJitterGivesTheConstantCarrier) {
    Parameters p = user(4, 1000, 1e5, 1);
    p.jitterPeriodicEnable = 0;
    const JitterWaveform w = make(p);
    ASSERT_EQ(w.x.size(), 1000u);
    // With periodic and random jitter both off, every sample is the constant 0.707 + 0.707j rather
    // than 1 + 0j.
    EXPECT_TRUE(std::all_of(w.x.begin(), w.x.end(),
                            [](const Complex& v) { return v == Complex(0.707, 0.707); }));
    EXPECT_EQ(w.s, 80);
}

TEST(CreateJitterWaveform, NoWholeCycleGivesNoPhaseRatherThanNonNumbers) {
    // 1 Hz in a 10 000-sample loop at 100 MHz rounds to 0 cycles.
    for (double type : {2.0, 3.0, 4.0, 5.0, 6.0}) {
        // Zero cycles makes r infinite; the engine must still emit phase 0 on every sample for
        // each shape.
        const JitterWaveform w = make(user(type, 10000, 1, 1));
        ASSERT_EQ(w.x.size(), 10000u);
        EXPECT_TRUE(std::all_of(w.x.begin(), w.x.end(), [](const Complex& v) {
            return v == Complex(1, 0);
        })) << type;
    }
}

// ---- Random jitter -----------------------------------------------------

std::vector<double> noiseFor(double seed, std::size_t n) {
    // Same seed and length as the engine uses, so this is the noise the engine draws.
    numeric::NormalRandom g(static_cast<std::uint64_t>(seed));
    return FilterAndNormalizeRandomJitter(n, g);
}

TEST(RandomJitter, RandomOnlyPhaseIsTheOffsetPlusScaledNoise) {
    Parameters p = user(4, 20000, 1e5, 1);
    p.jitterPeriodicEnable = 0;
    p.jitterRandomEnable = 1;
    p.jitterRandomPkPk = 0.01;
    p.jitterRandomSeed = 4242;
    const JitterWaveform w = make(p);
    ASSERT_EQ(w.x.size(), 20000u);
    EXPECT_EQ(w.s, 90);
    expectUnitMagnitude(w.x);

    const std::vector<double> noise = noiseFor(4242, 20000);
    std::vector<double> phi(noise.size());
    for (std::size_t k = 0; k < phi.size(); ++k) {
        // Random-only phase is a constant 0.707 plus the unit-deviation noise scaled by 2 pi
        // rPkPk.
        phi[k] = 0.707 + 2 * kPi * 0.01 * noise[k];
    }
    expectPhase(w.x, phi, 1e-14);

    // The receiver sees an rms phase of 2 pi rPkPk around the offset.
    std::vector<double> phase = demodulate(w.x);
    for (double& v : phase) {
        // Negating undoes the exp(-j phi) sign, so the mean sits at +0.707.
        v = -v;
    }
    const double mean = std::accumulate(phase.begin(), phase.end(), 0.0) / phase.size();
    EXPECT_NEAR(mean, 0.707, 0.01);
    EXPECT_NEAR(refStd(phase) / (2 * kPi * 0.01), 1.0, 0.05);
    // The loop is seamless: the step across the end is an ordinary one.
    double largest = 0;
    for (std::size_t k = 1; k < phase.size(); ++k) {
        largest = std::max(largest, std::fabs(phase[k] - phase[k - 1]));
    }
    // A seam would show up as a jump larger than every step inside the loop.
    EXPECT_LT(std::fabs(wrap(phase.front() - phase.back())), largest);
}

TEST(RandomJitter, SameSeedSameWaveformAnyThreadCount) {
    Parameters p = user(4, 100000, 1e6, 0.3);  // seven pieces of work
    p.jitterRandomEnable = 1;
    p.jitterRandomPkPk = 0.2;
    p.jitterRandomSeed = 77;
    JitterWaveform one, two, three;
    {
        ThreadCount t(1);
        one = make(p);
    }
    {
        ThreadCount t(2);
        two = make(p);
    }
    {
        ThreadCount t(3);
        three = make(p);
    }
    EXPECT_TRUE(one.x == two.x);
    EXPECT_TRUE(one.x == three.x);
    EXPECT_TRUE(make(p).x == one.x);  // and on every call
    p.jitterRandomSeed = 78;
    EXPECT_FALSE(make(p).x == one.x);
}

TEST(RandomJitter, AddsToThePeriodicPhaseAndLowersTheScaling) {
    Parameters p = user(6, 10000, 1e6, 2);
    p.jitterRandomEnable = 1;
    p.jitterRandomPkPk = 0.2;
    p.jitterRandomSeed = 5;
    numeric::NormalRandom generator(12345);  // reseeded by the call
    JitterEngine e;
    e.replaceParameters(p);
    const JitterWaveform w = CreateJitterWaveform(e, generator);
    EXPECT_EQ(w.s, 50);  // min(80, 50)
    // The call reseeds the given generator with jitterRandomSeed and then draws exactly one value
    // per sample.
    EXPECT_EQ(generator.seedValue(), 5u);
    EXPECT_EQ(generator.position(), 10000u);

    const std::vector<double> periodic = refPhase(6, 10000, 1e8, 1e6, 2);
    const std::vector<double> noise = noiseFor(5, 10000);
    std::vector<double> phi(noise.size());
    for (std::size_t k = 0; k < phi.size(); ++k) {
        // Random phase adds to the periodic triangle before the exponential.
        phi[k] = periodic[k] + 2 * kPi * 0.2 * noise[k];
    }
    expectPhase(w.x, phi, 1e-12);
}

TEST(RandomJitter, ScalingFollowsTheAmount) {
    struct Case {
        double rpkpk, expected;
    };
    // Scaling falls as rPkPk grows: 90 at 0.01, 80 at 0.011, down to 50 from 0.2 to 1, and 40 at
    // 2.
    for (const Case& c : {Case{0.01, 90}, Case{0.011, 80}, Case{0.06, 70}, Case{0.08, 60},
                          Case{0.2, 50}, Case{1, 50}, Case{2, 40}}) {
        Parameters p = user(4, 1000, 1e5, 1);
        p.jitterPeriodicEnable = 0;
        p.jitterRandomEnable = 1;
        p.jitterRandomPkPk = c.rpkpk;
        EXPECT_EQ(make(p).s, c.expected) << c.rpkpk;
    }
}

TEST(FilterAndNormalizeRandomJitter, IsFilteredNoiseWithTheRawDeviation) {
    const std::size_t n = 40000;
    // Both generators share seed 31, so b's raw draw is exactly the noise that a's call filters.
    numeric::NormalRandom a(31), b(31);
    const std::vector<double> y = FilterAndNormalizeRandomJitter(n, a);
    EXPECT_EQ(a.position(), n);

    std::vector<double> x(n);
    b.fill(x);
    const std::vector<double> filtered = refCircfilt(x, filter_RaisedCosine(32, 1.25, 0.35));
    // The filtered noise is rescaled by this ratio, so the filter reshapes the spectrum but keeps
    // the raw draw's deviation.
    const double ratio = refStd(x) / refStd(filtered);
    ASSERT_EQ(y.size(), n);
    for (std::size_t k = 0; k < n; ++k) {
        ASSERT_NEAR(y[k], filtered[k] * ratio, 1e-13) << k;
    }
    EXPECT_NEAR(refStd(y), refStd(x), 1e-12);

    // The application-wide generator continues where it stands.
    numeric::normalRandom().seed(31);
    EXPECT_EQ(FilterAndNormalizeRandomJitter(n), y);
    EXPECT_EQ(numeric::normalRandom().position(), n);
}

TEST(FilterAndNormalizeRandomJitter, CorrelationIsThatOfTheFilter) {
    // Filtered white noise has the autocorrelation of the taps.
    const std::vector<double> y = noiseFor(9, 200000);
    const std::vector<double> h = filter_RaisedCosine(32, 1.25, 0.35);
    for (std::size_t lag : {1u, 2u, 3u}) {
        double taps = 0, tapsEnergy = 0;
        for (std::size_t j = 0; j < h.size(); ++j) {
            tapsEnergy += h[j] * h[j];
            // Autocorrelation of the taps at this lag, divided later by their energy.
            taps += j + lag < h.size() ? h[j] * h[j + lag] : 0.0;
        }
        double sum = 0, energy = 0;
        for (std::size_t k = lag; k < y.size(); ++k) {
            energy += y[k] * y[k];
            sum += y[k] * y[k - lag];
        }
        EXPECT_NEAR(sum / energy, taps / tapsEnergy, 0.02) << lag;
    }
}

// ---- Filters -----------------------------------------------------------

TEST(Circfilt, EqualsTheWrapAroundFirWithTheDelayRemoved) {
    numeric::NormalRandom g(3);
    std::vector<double> x(1000);
    g.fill(x);
    for (const std::vector<double>& h :
         {filter_RaisedCosine(32, 1.25, 0.35), std::vector<double>{0.2, 0.5, 0.3},
          std::vector<double>{1, -1}}) {
        const std::vector<double> y = circfilt(x, h);
        const std::vector<double> ref = refCircfilt(x, h);
        ASSERT_EQ(y.size(), x.size());
        for (std::size_t k = 0; k < y.size(); ++k) {
            ASSERT_NEAR(y[k], ref[k], 1e-14) << h.size() << " " << k;
        }
    }
    // A single tap has delay 0, so the output equals the input; empty input gives empty output.
    EXPECT_EQ(circfilt(x, std::vector<double>{1.0}), x);
    EXPECT_TRUE(circfilt({}, std::vector<double>{1.0}).empty());
}

TEST(Circfilt, InputShorterThanTheFilterWrapsAgain) {
    const std::vector<double> x = {1, 2, 3};
    const std::vector<double> h = {1, 10, 100, 1000, 10000};  // delay 2
    const std::vector<double> y = circfilt(x, h);
    for (std::size_t k = 0; k < 3; ++k) {
        double expected = 0;
        for (std::size_t j = 0; j < h.size(); ++j) {
            // The index is (k + delay - j) mod 3, with 15 added so it stays non-negative for j up
            // to 4.
            expected += h[j] * x[(k + 2 + 3 * 5 - j) % 3];
        }
        EXPECT_EQ(y[k], expected) << k;
    }
}

// 32 symbols at 1.25 samples per symbol give 40 taps, symmetric about 19.5. Taps 19 and 20 tie,
// and max_element returns the first of them.
TEST(FilterRaisedCosine, FortyTapsOfUnitGain) {
    const std::vector<double> h = filter_RaisedCosine(32, 1.25, 0.35);
    ASSERT_EQ(h.size(), 40u);
    EXPECT_NEAR(std::accumulate(h.begin(), h.end(), 0.0), 1.0, 1e-15);
    for (std::size_t i = 0; i < 20; ++i) {
        EXPECT_DOUBLE_EQ(h[i], h[39 - i]);
    }
    EXPECT_EQ(std::max_element(h.begin(), h.end()) - h.begin(), 19);
    // One tap from the formula, before normalisation: t = 0.5 / 1.25.
    const double t = 0.4;
    const double raw =
        std::sin(kPi * t) * std::cos(0.35 * kPi * t) / (kPi * t * (1 - (0.7 * t) * (0.7 * t)));
    double rawSum = 0;
    for (int i = 0; i < 40; ++i) {
        const double ti = (i - 19.5) / 1.25;
        rawSum += std::sin(kPi * ti) * std::cos(0.35 * kPi * ti) /
                  (kPi * ti * (1 - (0.7 * ti) * (0.7 * ti)));
    }
    EXPECT_NEAR(h[20], raw / rawSum, 1e-15);
}

TEST(FilterRaisedCosine, SingularPointsStayFinite) {
    // L = 3 at one sample a symbol: t = -1, 0, 1; with alpha 0.5, (2 alpha t)^2 = 1.
    const std::vector<double> h = filter_RaisedCosine(3, 1, 0.5);
    ASSERT_EQ(h.size(), 3u);
    for (double v : h) {
        EXPECT_TRUE(std::isfinite(v));
    }
    // The side taps at t = ±1 must come out near zero, leaving the centre tap with nearly all of
    // the unit gain.
    EXPECT_NEAR(h[1], 1.0, 1e-12);
    // Zero length gives no taps.
    EXPECT_TRUE(filter_RaisedCosine(0, 1.25, 0.35).empty());
}

TEST(ApplyDacRes, QuantisesToTheGridOfTheDac) {
    const JitterWaveform w = make(user(4, 1000, 1e5, 0.3));
    // A resolution of 2 bits returns the input unchanged.
    const Waveform same = applyDacRes(w.x, 2);
    EXPECT_TRUE(same == w.x);

    const Waveform q8 = applyDacRes(w.x, 8);
    double peak = 0;
    for (const Complex& v : w.x) {
        peak = std::max({peak, std::fabs(v.real()), std::fabs(v.imag())});
    }
    // 8 bits give 127 levels on each side of zero, scaled to the largest component magnitude. Each
    // component lands on a multiple of peak/127, within half a step of the input.
    const double scale = 127 / peak;
    for (std::size_t k = 0; k < w.x.size(); ++k) {
        const double re = q8[k].real() * scale, im = q8[k].imag() * scale;
        ASSERT_NEAR(re, std::round(re), 1e-9) << k;
        ASSERT_NEAR(im, std::round(im), 1e-9) << k;
        ASSERT_LE(std::fabs(q8[k].real() - w.x[k].real()), 0.5 / scale + 1e-15);
        ASSERT_LE(std::fabs(q8[k].imag() - w.x[k].imag()), 0.5 / scale + 1e-15);
    }
    // Beyond 32 bits the DAC has 32.
    EXPECT_TRUE(applyDacRes(w.x, 40) == applyDacRes(w.x, 32));
    // Even 32 bits still moves some samples onto its grid.
    EXPECT_FALSE(applyDacRes(w.x, 32) == w.x);
    // Rounding is half away from zero (peak 127: one step per unit).
    const std::vector<Complex> halves = {{127, 0}, {0.5, -1.5}, {2.5, -2.5}};
    // The first value sets the peak to 127, so one step is one unit, and 0.5, 1.5 and 2.5 round
    // away from zero to 1, 2 and 3.
    const Waveform rounded = applyDacRes(halves, 8);
    EXPECT_EQ(rounded[1], Complex(1, -2));
    EXPECT_EQ(rounded[2], Complex(3, -3));
}

TEST(ApplyDacRes, AllZeroWaveStaysZero) {
    const std::vector<Complex> zeros(10, Complex(0, 0));
    // The peak here is 0, and the output must still be all zeros.
    const Waveform q = applyDacRes(zeros, 16);
    EXPECT_TRUE(
        std::all_of(q.begin(), q.end(), [](const Complex& v) { return v == Complex(0, 0); }));
}

// ---- Custom jitter file ------------------------------------------------

class CustomFileWaveform : public testing::Test {
  protected:
    // Each test gets its own temporary folder, removed when the fixture is destroyed.
    TempDir dir{"synthesis"};
    JitterEngine e;

    // User mode, custom-file shape, manual configuration, the given file.
    // 0.4 UI keeps the jump at the end of a ramp below pi for the receiver.
    void select(const std::string& file) {
        ASSERT_EQ(e.SetAutoSigGenSetupEnable(0.0), 0);
        ASSERT_EQ(e.SetCustomJitterType(1.0), 0);
        ASSERT_EQ(e.SetCustomJitterPkPk(0.4), 0);
        ASSERT_EQ(e.SetCustomFileName(file), 0);
    }

    static std::string ramp(std::size_t count, double step) {
        std::string text;
        for (std::size_t i = 0; i < count; ++i) {
            // The values are centred: step × (i - count/2). For example, count 250 and step 0.5
            // give -62.5 up to 62.
            text += std::to_string(step * (static_cast<double>(i) - count / 2.0)) + "\n";
        }
        return text;
    }
};

TEST_F(CustomFileWaveform, ValuesScaledToUnitPeakAndRepeated) {
    select(dir.write("ramp.txt", ramp(250, 0.5)));
    const double ws = e.GetWaveformSize();
    ASSERT_EQ(e.GetCustomFileSize(), 250);
    const double pkpk = e.parameters().jitterCustomPkPk;
    const JitterWaveform w = CreateJitterWaveform(e);
    EXPECT_TRUE(w.jErr.empty());
    ASSERT_EQ(w.x.size(), static_cast<std::size_t>(ws));
    std::vector<double> phi(w.x.size());
    for (std::size_t k = 0; k < phi.size(); ++k) {
        // Values -62.5 .. 62; the largest magnitude, 62.5, becomes 1.
        const double v = 0.5 * (static_cast<double>(k % 250) - 125);
        phi[k] = kPi * pkpk * (v / 62.5);
    }
    expectPhase(w.x, phi, 1e-12);
    // The swing runs from -pi pkpk to pi pkpk × 62/62.5, because the ramp stops one step below
    // +62.5.
    EXPECT_NEAR(peakToPeak(demodulate(w.x)), kPi * pkpk * (1 + 62.0 / 62.5), 1e-9);
}

TEST_F(CustomFileWaveform, ANewLengthIsStoredAndTheLoopFollowsIt) {
    const std::string file = dir.write("shape.txt", ramp(250, 1));
    select(file);
    ASSERT_EQ(e.GetCustomFileSize(), 250);
    // Rewriting the file after it was chosen checks that generation reads it again and stores the
    // new count.
    dir.write("shape.txt", ramp(400, 1));  // the file changed since it was chosen
    const JitterWaveform w = CreateJitterWaveform(e);
    EXPECT_EQ(e.GetCustomFileSize(), 400);
    const double ws = e.GetWaveformSize();
    // The loop length must be a whole multiple of 400, so the file pattern repeats without a seam.
    EXPECT_EQ(std::fmod(ws, 400), 0);
    ASSERT_EQ(w.x.size(), static_cast<std::size_t>(ws));
    // Every sample must equal the one 400 samples earlier.
    for (std::size_t k = 400; k < w.x.size(); ++k) {
        ASSERT_EQ(w.x[k], w.x[k - 400]) << k;
    }
}

TEST_F(CustomFileWaveform, UnreadableFileLeavesTheCarrierOrTheRandomJitter) {
    const std::string file = dir.write("gone.txt", ramp(100, 1));
    select(file);
    // The file is removed after selection, so only generation finds it missing.
    std::filesystem::remove(file);
    const double ws = e.GetWaveformSize();
    JitterWaveform w = CreateJitterWaveform(e);
    EXPECT_FALSE(w.jErr.empty());
    ASSERT_EQ(w.x.size(), static_cast<std::size_t>(ws));
    // An unreadable file sets jErr and leaves the constant carrier with scaling 80.
    EXPECT_TRUE(std::all_of(w.x.begin(), w.x.end(),
                            [](const Complex& v) { return v == Complex(0.707, 0.707); }));
    EXPECT_EQ(w.s, 80);

    ASSERT_EQ(e.SetRandomEnable(1.0), 0);
    w = CreateJitterWaveform(e);
    EXPECT_FALSE(w.jErr.empty());
    // Random jitter still applies on its own, using the engine's stored seed.
    const std::vector<double> noise = noiseFor(e.GetRandomSeed(), w.x.size());
    std::vector<double> phi(noise.size());
    for (std::size_t k = 0; k < phi.size(); ++k) {
        phi[k] = 0.707 + 2 * kPi * e.GetRandomPkPk() * noise[k];
    }
    expectPhase(w.x, phi, 1e-14);
}

TEST_F(CustomFileWaveform, AllZeroValuesGiveNoPhase) {
    // Eight zero values across two lines; with a largest magnitude of 0, every sample must come
    // out as phase 0.
    select(dir.write("zeros.txt", "0 0 0 0\n0 0 0 0\n"));
    const JitterWaveform w = CreateJitterWaveform(e);
    EXPECT_TRUE(w.jErr.empty());
    ASSERT_FALSE(w.x.empty());
    EXPECT_TRUE(
        std::all_of(w.x.begin(), w.x.end(), [](const Complex& v) { return v == Complex(1, 0); }));
}

TEST_F(CustomFileWaveform, NonNumericTokensAreReportedAndTheGoodValuesUsed) {
    const std::string file = dir.write("mixed.txt", ramp(200, 1));
    select(file);
    // After a trailing bad token, jErr names the problem while the 200 numbers before it are kept
    // and counted.
    dir.write("mixed.txt", ramp(200, 1) + "oops\n");
    const JitterWaveform w = CreateJitterWaveform(e);
    EXPECT_EQ(w.jErr, "File contains non numeric data");
    EXPECT_EQ(e.GetCustomFileSize(), 200);
    ASSERT_FALSE(w.x.empty());
    // The first value, -100, is the largest magnitude and scales to -1. That gives phi = -pi pkpk,
    // so the argument is +pi pkpk.
    EXPECT_NEAR(std::arg(w.x[0]), kPi * e.parameters().jitterCustomPkPk, 1e-12);
}

}  // namespace
}  // namespace engine
