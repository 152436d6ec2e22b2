#include "numeric/phase.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "numeric/clones.h"

namespace numeric {
namespace {

// atan(r) - r for |r| <= 7/16 (fdlibm's polynomial, written as r * (s1 + s2)
// so that the caller subtracts it with the constants' low parts).
inline double atanTail(double r) {
    constexpr double aT0 = 3.33333333333329318027e-01;
    constexpr double aT1 = -1.99999999998764832476e-01;
    constexpr double aT2 = 1.42857142725034663711e-01;
    constexpr double aT3 = -1.11111104054623557880e-01;
    constexpr double aT4 = 9.09088713343650656196e-02;
    constexpr double aT5 = -7.69187620504482999495e-02;
    constexpr double aT6 = 6.66107313738753120669e-02;
    constexpr double aT7 = -5.83357013379057348645e-02;
    constexpr double aT8 = 4.97687799461593236017e-02;
    constexpr double aT9 = -3.65315727442169155270e-02;
    constexpr double aT10 = 1.62858201153657823623e-02;
    const double z = r * r;
    const double w = z * z;
    const double s1 = z * (aT0 + w * (aT2 + w * (aT4 + w * (aT6 + w * (aT8 + w * aT10)))));
    const double s2 = w * (aT1 + w * (aT3 + w * (aT5 + w * (aT7 + w * aT9))));
    return r * (s1 + s2);
}

// atan2(y, x) / (2 pi) without branches: the smaller magnitude over the
// larger is reduced to |r| <= 7/16 around 0, atan(1/2) or atan(1) (one
// division for both steps), then unfolded into the octant of (x, y).
inline double atan2Turns(double y, double x) {
    constexpr double kAtanHalfHi = 4.63647609000806093515e-01;
    constexpr double kAtanHalfLo = 2.26987774529616870924e-17;
    constexpr double kAtanOneHi = 7.85398163397448278999e-01;
    constexpr double kAtanOneLo = 3.06161699786838301793e-17;
    constexpr double kPio2Hi = 1.57079632679489655800e+00;
    constexpr double kPio2Lo = 6.12323399573676603587e-17;
    constexpr double kPiHi = 3.14159265358979311600e+00;
    constexpr double kPiLo = 1.22464679914735317720e-16;
    constexpr double kInvTwoPi = 1.59154943091895335769e-01;

    const double ax = x < 0 ? -x : x;
    const double ay = y < 0 ? -y : y;
    const bool steep = ay > ax;
    const double big = steep ? ay : ax;
    const double small = steep ? ax : ay;
    const bool near0 = small <= 0.4375 * big;  // also a zero sample
    const bool nearHalf = small < 0.6875 * big;
    // near 0: small / big; near atan(1/2): (2t - 1) / (2 + t); near atan(1):
    // (t - 1) / (t + 1), t = small / big, all with one division.
    const double num = near0 ? small : (nearHalf ? 2.0 * small - big : small - big);
    const double den = near0 ? big : (nearHalf ? 2.0 * big + small : big + small);
    const double hi = near0 ? 0.0 : (nearHalf ? kAtanHalfHi : kAtanOneHi);
    const double lo = near0 ? 0.0 : (nearHalf ? kAtanHalfLo : kAtanOneLo);
    const double r = num / (den > 0 ? den : 1.0);  // 0 for a zero sample
    double a = hi - ((atanTail(r) - lo) - r);      // atan(small / big), 0 .. pi/4
    a = steep ? (kPio2Hi - a) + kPio2Lo : a;
    a = x < 0 ? (kPiHi - a) + kPiLo : a;
    a = y < 0 ? -a : a;
    return a * kInvTwoPi;
}

// Nearest integer, halves away from zero, for |v| < 2^31.
inline double roundHalfAway(double v) {
    const double t = static_cast<double>(static_cast<std::int32_t>(v));  // toward zero
    const double rest = v - t;
    return t + (rest >= 0.5 ? 1.0 : 0.0) - (rest <= -0.5 ? 1.0 : 0.0);
}

constexpr std::size_t kLanes = 8;

struct SquaredError {
    double e2;   // squared phase error, or 0 for a value left to the caller
    double far;  // 1 for such a value, else 0
};

// Squared phase error of one value while it is small (below 1/1024 rad,
// as it is for the words of any DAC but those of values near zero), from its
// sine: asin^2(s) = s^2 + s^4 / 3 + ..., s^2 = cross^2 / (|d|^2 |x|^2). A
// larger one is left to the caller.
inline SquaredError squaredError(double re, double im, double toWords, double scale) {
    const double dRe = roundHalfAway(roundHalfAway(re * toWords) * scale);
    const double dIm = roundHalfAway(roundHalfAway(im * toWords) * scale);
    const double cross = dIm * re - dRe * im;
    const double dot = dRe * re + dIm * im;
    const double limit = dot * (1.0 / 1024);
    const bool near = (dot > 0) & (cross < limit) & (-cross < limit);
    const double den = (dRe * dRe + dIm * dIm) * (re * re + im * im);
    const double s2 = cross * cross / (near ? den : 1.0);  // no division by zero
    return {near ? s2 + s2 * s2 / 3 : 0.0, near ? 0.0 : 1.0};
}

// Sums in kLanes interleaved lanes (a fixed order that vectorises); `far`
// counts the values left for the caller.
PW_NUMERIC_CLONES
RoundingError roundedErrorKernel(const double* parts, std::size_t n, double toWords, double scale,
                                 std::size_t& far) {
    double sum[kLanes] = {};
    double largest[kLanes] = {};
    double farCount[kLanes] = {};
    std::size_t i = 0;
    for (; i + kLanes <= n; i += kLanes) {
        for (std::size_t l = 0; l < kLanes; ++l) {
            const SquaredError e =
                squaredError(parts[2 * (i + l)], parts[2 * (i + l) + 1], toWords, scale);
            sum[l] += e.e2;
            largest[l] = e.e2 > largest[l] ? e.e2 : largest[l];
            farCount[l] += e.far;
        }
    }
    for (std::size_t l = 0; i < n; ++i, ++l) {
        const SquaredError e = squaredError(parts[2 * i], parts[2 * i + 1], toWords, scale);
        sum[l] += e.e2;
        largest[l] = e.e2 > largest[l] ? e.e2 : largest[l];
        farCount[l] += e.far;
    }
    RoundingError r;
    double count = 0;
    for (std::size_t l = 0; l < kLanes; ++l) {
        r.sumSquares += sum[l];
        r.largest = std::max(r.largest, largest[l]);
        count += farCount[l];
    }
    r.largest = std::sqrt(r.largest);
    far = static_cast<std::size_t>(count);
    return r;
}

}  // namespace

RoundingError roundedPhaseError(const std::complex<double>* x, std::size_t n, double toWords,
                                double scale) {
    const auto* parts = reinterpret_cast<const double*>(x);
    std::size_t far = 0;
    RoundingError r = roundedErrorKernel(parts, n, toWords, scale, far);
    if (far > 0) {
        // Values whose rounding moves them further (samples near zero):
        // their error through the arctangent.
        for (std::size_t i = 0; i < n; ++i) {
            const double re = parts[2 * i];
            const double im = parts[2 * i + 1];
            const double dRe = roundHalfAway(roundHalfAway(re * toWords) * scale);
            const double dIm = roundHalfAway(roundHalfAway(im * toWords) * scale);
            const double cross = dIm * re - dRe * im;
            const double dot = dRe * re + dIm * im;
            // (A value rounded to zero has no phase: it counts as no error.)
            const double limit = dot * (1.0 / 1024);
            if (!(dot > 0 && cross < limit && -cross < limit) && (cross != 0 || dot != 0)) {
                const double e = std::atan2(cross, dot);
                r.sumSquares += e * e;
                r.largest = std::max(r.largest, std::fabs(e));
            }
        }
    }
    return r;
}

PW_NUMERIC_CLONES
void phaseTurns(const std::complex<double>* x, double* out, std::size_t n) {
    const auto* parts = reinterpret_cast<const double*>(x);
    for (std::size_t i = 0; i < n; ++i) {
        out[i] = atan2Turns(parts[2 * i + 1], parts[2 * i]);
    }
}

}  // namespace numeric
