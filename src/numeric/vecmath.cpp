/*
 * Applies dmath functions element-wise over arrays. expMinusJ checks each 4096-element piece of
 * phases against dmath's reduction limit. It uses the dmath kernel when every element fits, and
 * otherwise falls back to the C library's cos and sin for the whole piece. sin2pi and expArray
 * call dmath on each element without checks.
 */
#include "numeric/vecmath.h"

#include <algorithm>
#include <cmath>

#include "numeric/clones.h"
#include "numeric/dmath.h"

namespace numeric {
namespace {

PW_NUMERIC_CLONES
bool allReducible(const double* x, std::size_t n) {
    bool ok = true;
    for (std::size_t i = 0; i < n; ++i) {
        // &= instead of an early return keeps the loop branch-free. A NaN compares false here and
        // sends its piece to the fallback.
        ok &= std::fabs(x[i]) <= dmath::kSinCosMaxArg;
    }
    return ok;
}

PW_NUMERIC_CLONES
void expMinusJKernel(const double* phi, double* out, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        const dmath::SinCos sc = dmath::sincos(phi[i]);
        out[2 * i] = sc.c;
        out[2 * i + 1] = 0.0 - sc.s;  // +0 for a zero phase, as cos - j sin gives
    }
}

}  // namespace

void expMinusJ(const double* phi, std::complex<double>* out, std::size_t n) {
    // Work in pieces so that the range check reads cached data.
    constexpr std::size_t kPiece = 4096;
    // std::complex<double> is laid out as two doubles, real then imaginary, so out[i] occupies
    // o[2i] and o[2i + 1].
    auto* o = reinterpret_cast<double*>(out);
    for (std::size_t start = 0; start < n; start += kPiece) {
        const std::size_t len = std::min(kPiece, n - start);
        // One out-of-range element sends the whole piece, including its in-range elements, to the
        // C library.
        if (allReducible(phi + start, len)) {
            expMinusJKernel(phi + start, o + 2 * start, len);
        } else {
            for (std::size_t i = start; i < start + len; ++i) {
                // 0.0 - sin follows the same sign rule as the kernel, so a zero phase gives +0 in
                // both paths.
                out[i] = {std::cos(phi[i]), 0.0 - std::sin(phi[i])};
            }
        }
    }
}

PW_NUMERIC_CLONES
void sin2pi(const double* t, double* out, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        out[i] = dmath::sincos2pi(t[i]).s;
    }
}

PW_NUMERIC_CLONES
void expArray(const double* x, double* out, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        out[i] = dmath::exp(x[i]);
    }
}

}  // namespace numeric
