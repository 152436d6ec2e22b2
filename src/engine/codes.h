// The codes of the jitter parameter record's choices and the fixed factors
// of the synthesis, by name. The record keeps them as the numbers below
// (parameter files store them so).
#pragma once

#include <numbers>

namespace engine {

// jitterMode: a point of a SONET jitter-tolerance mask, or the user's jitter.
inline constexpr int kModeOc48 = 1;
inline constexpr int kModeOc192 = 2;
inline constexpr int kModeOc768 = 3;
inline constexpr int kModeUser = 4;

// jitterType: the shape of the user's periodic jitter.
inline constexpr int kShapeCustomFile = 1;  // the values of a text file
inline constexpr int kShapeExponential = 2;
inline constexpr int kShapeSawtooth = 3;
inline constexpr int kShapeSine = 4;
inline constexpr int kShapeSquare = 5;
inline constexpr int kShapeTriangle = 6;

// jitterPkPkUnits: the unit the user's deviation is entered and shown in.
// The record keeps it in UI peak to peak, which is pi radians or 180
// degrees peak.
inline constexpr int kUnitUi = 1;
inline constexpr int kUnitRad = 2;
inline constexpr int kUnitDeg = 3;

// Radians or degrees per UI for a unit; 1 for UI (and any other value).
constexpr double unitsPerUi(double unit) {
    return unit == kUnitRad ? std::numbers::pi : unit == kUnitDeg ? 180.0 : 1.0;
}

// The exponential shape decays by e^-10 over one cycle.
inline constexpr double kExponentialDecay = 10;

// Modes of the sample-rate search (CalculateSampleRate).
inline constexpr int kSearchNearest = 1;     // the closest whole-cycle ratio (the mask points)
inline constexpr int kSearchExact = 4;       // the user's rate exactly, by moving the sample rate
inline constexpr int kSearchRandomOnly = 5;  // random jitter alone: the top rate, a fixed length

// The sample rate a jitter needs, per hertz of rate x (pi UI / 2 + 1), its
// phase modulation's bandwidth: Nyquist's two with 1 % to spare.
inline constexpr double kSamplesPerBandwidth = 2.02;

// ARB scaling of a waveform, in percent: what a waveform with little
// jitter gets, what the constant carrier (no jitter at all) gets, and the
// most the square shape's steps get.
inline constexpr double kScalingMax = 90;
inline constexpr double kScalingCarrier = 80;
inline constexpr double kScalingSquareMax = 70;

}  // namespace engine
