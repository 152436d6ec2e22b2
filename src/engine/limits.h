// Limits of the jitter parameter record: what the validator clamps values to
// and therefore what a record can hold. The validator and the checks of a
// stored record (a loaded parameter file) both use these, so they agree.
#pragma once

namespace engine {

// Sample rate, Hz.
inline constexpr double kClkMax = 100'000'000;  // highest
inline constexpr double kClkMin = 100'000;      // lowest set by hand

// Waveform length, samples: at least kLenMin, a multiple of kLenInc, at most
// what the baseband generator option holds.
inline constexpr double kLenMin = 1000;
inline constexpr double kLenInc = 2;
inline constexpr double kLenMaxStandard = 8'000'000;
inline constexpr double kLenMaxOption002 = 32'000'000;
inline constexpr double kLenMaxOption602 = 64'000'000;
inline constexpr double kLenMaxAnyOption = kLenMaxOption602;

// Jitter rate set directly or as the user rate, Hz.
inline constexpr double kRateMin = 1;
inline constexpr double kRateMax = kClkMax / 2.5;

// In the automatic custom-file configuration the sample rate is the file's
// size times the user rate, below the rates one may set by hand: a file of
// one value repeated at the lowest rate plays at 1 Hz.
inline constexpr double kFileClkMin = 1 * kRateMin;

// Peak-to-peak deviations, UI.
inline constexpr double kPkPkMax = 1600;
inline constexpr double kMaskPkPkMin = 0.00001;
inline constexpr double kUserPkPkMin = 0.000005;
inline constexpr double kRandomPkPkMin = 0.000001;
inline constexpr double kRandomPkPkMax = 160;

inline constexpr double kSeedMax = 2147483648.0;
inline constexpr double kExpRateMin = 0.00001;
inline constexpr double kExpRateMax = 1000;

// Mask point indexes: the OC-48 one is set to 1..5, the OC-192 and OC-768
// ones to 1..4; a stored record may hold 5 in any of them (the table's last
// row, which those two reach only through a loaded file).
inline constexpr double kOc48PointMax = 5;
inline constexpr double kOcPointMax = 4;
inline constexpr double kStoredPointMax = 5;

}  // namespace engine
