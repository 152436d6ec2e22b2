/*
 * Produces normal samples as a pure function of seed and index. Each pair index maps to two
 * counter words hashed by mix64, and normalPairs turns them into two samples with the Box-Muller
 * step. generateSerial handles a run that starts or ends halfway through a pair. NormalRandom
 * splits large requests into even-sized pieces run through parallelFor, so the output does not
 * depend on how the stream is cut. next and fill advance position_; generateAt leaves it alone.
 */
#include "numeric/random.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>

#include "numeric/clones.h"
#include "numeric/dmath.h"
#include "numeric/parallel.h"

namespace numeric {
namespace {

constexpr std::uint64_t kGamma = 0x9E3779B97F4A7C15u;

inline std::uint64_t mix64(std::uint64_t z) {
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
    return z ^ (z >> 31);
}

// Samples of the pairs pair0 .. pair0 + pairs - 1, interleaved into out.
PW_NUMERIC_CLONES
void normalPairs(std::uint64_t seed, std::uint64_t pair0, std::size_t pairs, double* out) {
    constexpr std::uint64_t kOne = 0x3FF0000000000000u;  // the bits of 1.0
    for (std::size_t i = 0; i < pairs; ++i) {
        // Pair p reads stream words 2p and 2p + 1, whose counters are (j + 1) * kGamma as below.
        const std::uint64_t word = 2 * (pair0 + i);
        const std::uint64_t w1 = mix64(seed + (word + 1) * kGamma);
        const std::uint64_t w2 = mix64(seed + (word + 2) * kGamma);
        // [1, 2) from 52 random mantissa bits, then exact shifts to the unit
        // interval; u1 = 2 - [1, 2) is never 0.
        const double u1 = 2.0 - std::bit_cast<double>(kOne | (w1 >> 12));
        const double u2 = std::bit_cast<double>(kOne | (w2 >> 12)) - 1.0;
        const double radius = std::sqrt(-2.0 * dmath::log(u1));
        const dmath::SinCos sc = dmath::sincos2pi(u2);
        out[2 * i] = radius * sc.c;
        out[2 * i + 1] = radius * sc.s;
    }
}

// Serial generation of samples position .. position + n - 1.
void generateSerial(std::uint64_t seed, std::uint64_t position, double* out, std::size_t n) {
    if (n == 0) {
        return;
    }
    std::array<double, 2> pair{};
    // For example, position 5 with n 4: sample 5 is the second half of pair 2. Then position 6
    // with n 3 writes pair 3 into out[0..1], and the first half of pair 4 into out[2].
    if (position % 2 != 0) {  // second half of a pair
        normalPairs(seed, position / 2, 1, pair.data());
        *out++ = pair[1];
        ++position;
        --n;
    }
    const std::size_t pairs = n / 2;
    normalPairs(seed, position / 2, pairs, out);
    if (n % 2 != 0) {
        normalPairs(seed, position / 2 + pairs, 1, pair.data());
        out[n - 1] = pair[0];
    }
}

}  // namespace

double NormalRandom::next() {
    double x = 0;
    // One sample computes its whole pair and discards the other half.
    generateSerial(seed_, position_, &x, 1);
    ++position_;
    return x;
}

void NormalRandom::fill(std::span<double> out) {
    generateAt(position_, out);
    position_ += out.size();
}

void NormalRandom::generateAt(std::uint64_t position, std::span<double> out) const {
    // Because kPiece is even, every piece has the same parity as position. Samples depend only on
    // their index, so each piece matches the serial result.
    constexpr std::size_t kPiece = 1 << 16;  // even, so pieces start on whole pairs
    const std::size_t pieces = (out.size() + kPiece - 1) / kPiece;
    // Pieces write disjoint ranges of out; an empty out gives zero pieces and no work.
    parallelFor(pieces, [&](std::size_t p) {
        const std::size_t begin = p * kPiece;
        const std::size_t len = std::min(kPiece, out.size() - begin);
        generateSerial(seed_, position + begin, out.data() + begin, len);
    });
}

NormalRandom& normalRandom() {
    // Built on first use with seed 0; one instance serves the whole process.
    static NormalRandom generator;
    return generator;
}

}  // namespace numeric
