// Choice of baseband sample rate and waveform length so that a periodic
// jitter completes a whole number of cycles in one waveform loop.
#pragma once

#include <optional>

namespace engine {

// Limits of the automatic search (separate from the manual record limits).
inline constexpr double kSrMax = 100'000'000.0;
inline constexpr double kSrDiv[] = {1, 2, 5, 10, 20, 50, 100};
inline constexpr double kWsMax = 200'000.0;
inline constexpr double kWsMin = 10'000.0;
inline constexpr double kWsInc = 2.0;

struct SampleRateChoice {
    double sampleRate = 0;  // Hz
    double length = 0;      // samples in one loop
};

struct RationalFit {
    double cycles = 0;   // jitter cycles in one loop
    double points = 0;   // samples in one loop
    double errorHz = 0;  // sampleRate * cycles / points - frequency
};

// Sample rate and length for jitter frequency f (Hz). mode 1..5 (codes.h);
// empty means 1, kSearchNearest. Mode 4, kSearchExact, makes the rate exact;
// mode 5, kSearchRandomOnly, is the fixed random-only setting.
// Returns empty when f is empty.
std::optional<SampleRateChoice> CalculateSampleRate(std::optional<double> f,
                                                    std::optional<double> mode = std::nullopt);

// Best ratio cycles/points approximating frequency/sampleRate with points a
// multiple of wsStep between wsMin and wsMax, by continued fractions.
RationalFit sinePQ(double wsMin, double wsMax, double wsStep, double frequency, double sampleRate);

}  // namespace engine
