// Elementary functions built from IEEE-754 basic operations only (add,
// subtract, multiply, divide, square root) and bit manipulation, so that the
// same argument gives the same bits on every machine, compiler and vector
// width. The code is branch-free where it matters so that loops over arrays
// vectorise. Polynomials and reduction constants are those of fdlibm (Sun
// Microsystems, 1993); accuracy is about one unit in the last place.
//
// Compile users with -ffp-contract=off: a fused multiply-add that one build
// makes and another does not would change the last bits.
#pragma once

#include <bit>
#include <cstdint>

namespace numeric::dmath {

struct SinCos {
    double s;
    double c;
};

// Nearest integer (ties to even) of x as a double, for |x| < 2^51.
inline double roundToInt(double x) {
    constexpr double kShift = 0x1.8p52;
    return (x + kShift) - kShift;
}

// Low bits of the nearest integer of x, for |x| < 2^51.
inline std::uint64_t roundToIntBits(double x) {
    constexpr double kShift = 0x1.8p52;
    return std::bit_cast<std::uint64_t>(x + kShift);
}

// sin and cos of r for |r| <= pi/4.
inline SinCos sincosKernel(double r) {
    constexpr double S1 = -1.66666666666666324348e-01;
    constexpr double S2 = 8.33333333332248946124e-03;
    constexpr double S3 = -1.98412698298579493134e-04;
    constexpr double S4 = 2.75573137070700676789e-06;
    constexpr double S5 = -2.50507602534068634195e-08;
    constexpr double S6 = 1.58969099521155010221e-10;
    constexpr double C1 = 4.16666666666666019037e-02;
    constexpr double C2 = -1.38888888888741095749e-03;
    constexpr double C3 = 2.48015872894767294178e-05;
    constexpr double C4 = -2.75573143513906633035e-07;
    constexpr double C5 = 2.08757232129817482790e-09;
    constexpr double C6 = -1.13596475577881948265e-11;

    const double z = r * r;
    const double w = z * z;
    const double v = z * r;
    const double rs = S2 + z * (S3 + z * (S4 + z * (S5 + z * S6)));
    const double sinr = r + v * (S1 + z * rs);
    const double rc = z * (C1 + z * (C2 + z * C3)) + w * w * (C4 + z * (C5 + z * C6));
    const double hz = 0.5 * z;
    const double one_hz = 1.0 - hz;
    const double cosr = one_hz + (((1.0 - one_hz) - hz) + z * rc);
    return {sinr, cosr};
}

// sin and cos of (r + q * pi/2) from the kernel values of r.
inline SinCos applyQuadrant(SinCos k, std::uint64_t q) {
    const bool swap = (q & 1) != 0;
    const double s = swap ? k.c : k.s;
    const double c = swap ? k.s : k.c;
    return {(q & 2) != 0 ? -s : s, ((q + 1) & 2) != 0 ? -c : c};
}

// Largest |x| that sincos reduces exactly enough (2^20 * pi/2).
inline constexpr double kSinCosMaxArg = 1647099.0;

// sin and cos of x (radians) for |x| <= kSinCosMaxArg; absolute error below
// 2e-16 there.
inline SinCos sincos(double x) {
    constexpr double kTwoOverPi = 6.36619772367581382433e-01;
    // pi/2 split in three parts of 33 bits: n * part is exact for |n| < 2^20.
    constexpr double kPio2_1 = 1.57079632673412561417e+00;
    constexpr double kPio2_2 = 6.07710050630396597660e-11;
    constexpr double kPio2_3 = 2.02226624871116645580e-21;
    const double scaled = x * kTwoOverPi;
    const double n = roundToInt(scaled);
    const std::uint64_t q = roundToIntBits(scaled);
    const double r = ((x - n * kPio2_1) - n * kPio2_2) - n * kPio2_3;
    return applyQuadrant(sincosKernel(r), q);
}

// sin and cos of 2 * pi * t (t in turns) for |t| < 2^49. The reduction to a
// quarter turn is exact, so the result is accurate for any t.
inline SinCos sincos2pi(double t) {
    constexpr double kPio2 = 1.57079632679489661923e+00;
    const double t4 = 4.0 * t;
    const double n = roundToInt(t4);
    const std::uint64_t q = roundToIntBits(t4);
    return applyQuadrant(sincosKernel((t4 - n) * kPio2), q);
}

// Natural logarithm of a positive normal x.
inline double log(double x) {
    constexpr double kLn2Hi = 6.93147180369123816490e-01;
    constexpr double kLn2Lo = 1.90821492927058770002e-10;
    constexpr double Lg1 = 6.666666666666735130e-01;
    constexpr double Lg2 = 3.999999999940941908e-01;
    constexpr double Lg3 = 2.857142874366239149e-01;
    constexpr double Lg4 = 2.222219843214978396e-01;
    constexpr double Lg5 = 1.818357216161805012e-01;
    constexpr double Lg6 = 1.531383769920937332e-01;
    constexpr double Lg7 = 1.479819860511658591e-01;

    // x = 2^k * m with m in [sqrt(2)/2, sqrt(2)).
    const std::uint64_t bits = std::bit_cast<std::uint64_t>(x);
    std::uint64_t hx = (bits >> 32) + (0x3ff00000 - 0x3fe6a09e);
    const std::int64_t k = static_cast<std::int64_t>(hx >> 20) - 0x3ff;
    hx = (hx & 0x000fffff) + 0x3fe6a09e;
    const double m = std::bit_cast<double>((hx << 32) | (bits & 0xffffffffu));
    // k as a double without an integer conversion (k + 2^52 has the bits of
    // 2^52 plus k in its mantissa).
    const double dk = std::bit_cast<double>(std::uint64_t{0x4330000000000000} +
                                            static_cast<std::uint64_t>(k + 2048)) -
                      (0x1p52 + 2048.0);

    const double f = m - 1.0;
    const double hfsq = 0.5 * f * f;
    const double s = f / (2.0 + f);
    const double z = s * s;
    const double w = z * z;
    const double t1 = w * (Lg2 + w * (Lg4 + w * Lg6));
    const double t2 = z * (Lg1 + w * (Lg3 + w * (Lg5 + w * Lg7)));
    const double R = t2 + t1;
    return dk * kLn2Hi - ((hfsq - (s * (hfsq + R) + dk * kLn2Lo)) - f);
}

// e^x for -708 <= x <= 709 (normal results).
inline double exp(double x) {
    constexpr double kInvLn2 = 1.44269504088896338700e+00;
    constexpr double kLn2Hi = 6.93147180369123816490e-01;
    constexpr double kLn2Lo = 1.90821492927058770002e-10;
    constexpr double P1 = 1.66666666666666019037e-01;
    constexpr double P2 = -2.77777777770155933842e-03;
    constexpr double P3 = 6.61375632143793436117e-05;
    constexpr double P4 = -1.65339022054652515390e-06;
    constexpr double P5 = 4.13813679705723846039e-08;

    const double scaled = x * kInvLn2;
    const double k = roundToInt(scaled);
    // k in the exponent field: the low bits of the shifted sum hold 2^51 + k.
    const std::uint64_t kBits = (roundToIntBits(scaled) - (std::uint64_t{1} << 51)) << 52;
    const double hi = x - k * kLn2Hi;
    const double lo = k * kLn2Lo;
    const double r = hi - lo;
    const double t = r * r;
    const double c = r - t * (P1 + t * (P2 + t * (P3 + t * (P4 + t * P5))));
    const double y = 1.0 - ((lo - (r * c) / (2.0 - c)) - hi);
    return std::bit_cast<double>(std::bit_cast<std::uint64_t>(y) + kBits);
}

}  // namespace numeric::dmath
