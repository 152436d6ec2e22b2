// The seedable normal random generator.
//
// Engine: SplitMix64 (Steele, Lea and Flood, 2014) used as a counter-based
// generator: the 64-bit word number j of the stream for seed s is
// mix64(s + (j + 1) * 0x9E3779B97F4A7C15), with Stafford's "Mix13" finaliser.
// Transform: the Box-Muller method. Sample 2p and 2p + 1 come from the words
// 2p and 2p + 1 (u1 in (0, 1], u2 in [0, 1), 52 random bits each):
//     sample 2p     = sqrt(-2 ln u1) * cos(2 pi u2)
//     sample 2p + 1 = sqrt(-2 ln u1) * sin(2 pi u2)
// with the logarithm, sine and cosine of numeric/dmath.h. Every step is
// defined to the bit, so a seed gives the same numbers on every machine and
// compiler, and any stretch of the stream can be computed on its own (in
// parallel, in pieces) with the same result.
#pragma once

#include <cstdint>
#include <span>

namespace numeric {

class NormalRandom {
  public:
    explicit NormalRandom(std::uint64_t seed = 0) { this->seed(seed); }

    // Puts the generator into the fixed state of seed: position 0 of its
    // stream.
    void seed(std::uint64_t seed) {
        seed_ = seed;
        position_ = 0;
    }
    std::uint64_t seedValue() const { return seed_; }

    // Index of the next sample in the stream.
    std::uint64_t position() const { return position_; }
    void setPosition(std::uint64_t position) { position_ = position; }

    // The next sample.
    double next();
    // The next out.size() samples.
    void fill(std::span<double> out);
    // Samples position .. position + out.size() - 1 of the stream; the state
    // does not change. Large requests use all cores.
    void generateAt(std::uint64_t position, std::span<double> out) const;

  private:
    std::uint64_t seed_ = 0;
    std::uint64_t position_ = 0;
};

// The application-wide generator (the host's normal random generator).
NormalRandom& normalRandom();

}  // namespace numeric
