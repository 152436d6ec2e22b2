/*
 * Computes FIR outputs with one kernel that both entry points share. firSteadyState checks the
 * sizes and calls it once on the caller's data. firFilter puts L-1 zeros in front of the input and
 * runs the kernel over pieces of 65 536 outputs in parallel, each piece writing only its own slice
 * of y. Every output is summed in tap order from zero, so tiling and splitting leave the bits as
 * they are.
 */
#include "numeric/fir.h"

#include <algorithm>
#include <cstddef>
#include <stdexcept>

#include "numeric/clones.h"
#include "numeric/parallel.h"

namespace numeric {
namespace {

// out[k] = sum_j h[j] * x[k + taps - 1 - j], k in [0, n). A tile of outputs
// stays in registers while the taps are applied in order.
PW_NUMERIC_CLONES
void firKernel(const double* h, std::size_t taps, const double* x, double* out, std::size_t n) {
    constexpr std::size_t kTile = 32;
    std::size_t k = 0;
    // Tiles of 32 outputs, with the last loop taking the n mod 32 rest: n = 70 gives two tiles and
    // 6 single outputs.
    for (; k + kTile <= n; k += kTile) {
        double acc[kTile] = {};
        for (std::size_t j = 0; j < taps; ++j) {
            const double hj = h[j];
            const double* xs = x + k + taps - 1 - j;
            for (std::size_t t = 0; t < kTile; ++t) {
                acc[t] += hj * xs[t];
            }
        }
        for (std::size_t t = 0; t < kTile; ++t) {
            out[k + t] = acc[t];
        }
    }
    for (; k < n; ++k) {
        double acc = 0;
        for (std::size_t j = 0; j < taps; ++j) {
            acc += h[j] * x[k + taps - 1 - j];
        }
        out[k] = acc;
    }
}

}  // namespace

void firSteadyState(std::span<const double> h, std::span<const double> x, std::span<double> out) {
    // Example: 4 taps and 10 samples need an out of size 7.
    if (h.empty() || x.size() < h.size() || out.size() != x.size() - h.size() + 1) {
        throw std::invalid_argument("firSteadyState: sizes do not match");
    }
    firKernel(h.data(), h.size(), x.data(), out.data(), out.size());
}

std::vector<double> firFilter(std::span<const double> h, std::span<const double> x) {
    std::vector<double> y(x.size());
    if (h.empty() || x.empty()) {
        return y;
    }
    // The input with L - 1 zeros in front: the zero initial state.
    std::vector<double> padded(x.size() + h.size() - 1);
    std::copy(x.begin(), x.end(), padded.begin() + static_cast<std::ptrdiff_t>(h.size() - 1));
    constexpr std::size_t kPiece = 1 << 16;
    // Ceiling division: 70 000 samples give 2 pieces, the second 4 464 long.
    const std::size_t pieces = (x.size() + kPiece - 1) / kPiece;
    parallelFor(pieces, [&](std::size_t p) {
        const std::size_t begin = p * kPiece;
        const std::size_t len = std::min(kPiece, x.size() - begin);
        firKernel(h.data(), h.size(), padded.data() + begin, y.data() + begin, len);
    });
    return y;
}

}  // namespace numeric
