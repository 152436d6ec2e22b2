// Jitter waveform synthesis: one seamless loop of a unit-magnitude complex
// baseband signal whose phase carries the periodic jitter and/or filtered
// Gaussian random jitter of the parameter record.
#pragma once

#include <complex>
#include <cstddef>
#include <span>
#include <string>
#include <vector>

#include "engine/codes.h"
#include "engine/parameters.h"
#include "numeric/numeric_allocator.h"
#include "numeric/random.h"

namespace engine {

// Waveform samples: I the real part, Q the imaginary part. Note that
// resize() and the size constructor leave new samples unset (see
// numeric::NumericAllocator); use assign() or the (size, value) constructor for
// a filled vector.
using Waveform = std::vector<std::complex<double>, numeric::NumericAllocator<std::complex<double>>>;

struct JitterWaveform {
    Waveform x;              // one loop of ProjectedLength samples
    double s = kScalingMax;  // ARB scaling in percent (40 .. 90)
    std::string jErr;        // message of the custom-file reader, empty when none
    // Values the custom file gave (0 when the shape is not from a file, or
    // when the file gave none and the loop has no periodic jitter).
    std::size_t customValues = 0;
};

// The waveform of the application-wide parameter record; random jitter comes
// from the application-wide generator, reseeded from the record.
JitterWaveform CreateJitterWaveform();
// The same for a given engine. With the custom-file shape it may change the
// engine's record: a file whose number of values differs from the stored
// size is stored through SetCustomFileSize.
JitterWaveform CreateJitterWaveform(JitterEngine& engine);
JitterWaveform CreateJitterWaveform(JitterEngine& engine, numeric::NormalRandom& generator);

// n samples of Gaussian noise from the generator (continuing from its
// position), filtered by the raised-cosine filter and scaled back to the
// standard deviation of the raw noise. The generator advances by n.
std::vector<double> FilterAndNormalizeRandomJitter(std::size_t n);
std::vector<double> FilterAndNormalizeRandomJitter(std::size_t n, numeric::NormalRandom& generator);

// Raised-cosine impulse response of num_taps * osr taps with roll-off alpha,
// normalised to unit DC gain.
std::vector<double> filter_RaisedCosine(double num_taps, double osr, double alpha);

// Circular FIR filtering of x with taps h, the filter delay floor(L/2)
// removed: y[k] = sum_j h[j] x[(k + floor(L/2) - j) mod n].
std::vector<double> circfilt(std::span<const double> x, std::span<const double> h);

// wave quantised as a signed DAC of numBits bits (at most 32) holds it; real
// and imaginary parts are rounded separately. numBits <= 2 returns wave.
Waveform applyDacRes(std::span<const std::complex<double>> wave, double numBits);

}  // namespace engine
