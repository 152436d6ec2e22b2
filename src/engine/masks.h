// SONET jitter-tolerance mask points: jitter frequency per standard and the
// peak-to-peak amplitude, by mask point index (1-based; 5 stands for any index
// past the table).
#pragma once

#include <array>
#include <cmath>

#include "engine/codes.h"
#include "engine/limits.h"
#include "engine/parameters.h"

namespace engine {

struct MaskPoint {
    double oc48Hz;
    double oc192Hz;
    double oc768Hz;
    double pkPkUi;
};

inline constexpr std::array<MaskPoint, 5> kMaskTable{{
    {500, 2'000, 8'000, 15},
    {5'000, 20'000, 20'000, 1.5},
    {100'000, 400'000, 400'000, 1.5},
    {1'000'000, 4'000'000, 16'000'000, 0.15},
    {20'000'000, 80'000'000, 320'000'000, 0.15},
}};

// Row of the table for an index; 1..4 select their rows, anything else the fifth.
inline const MaskPoint& maskPoint(double index) {
    for (int i = 1; i <= 4; ++i) {
        if (index == i) {
            return kMaskTable[static_cast<std::size_t>(i - 1)];
        }
    }
    return kMaskTable[4];
}

// One standard's mask: its name, the record field holding its selected
// point, the highest index that field is set to, and its column of the table.
struct Mask {
    const char* name;
    double Parameters::*index;
    double pointMax;
    double MaskPoint::*frequency;
};

// The masks of the modes kModeOc48, kModeOc192 and kModeOc768, in that order.
inline constexpr std::array<Mask, 3> kMasks{{
    {"OC-48", &Parameters::jitterOc48Rate, kOc48PointMax, &MaskPoint::oc48Hz},
    {"OC-192", &Parameters::jitterOc192Rate, kOcPointMax, &MaskPoint::oc192Hz},
    {"OC-768", &Parameters::jitterOc768Rate, kOcPointMax, &MaskPoint::oc768Hz},
}};

// The mask of a mask mode (kModeOc48 .. kModeOc768).
inline const Mask& maskOfMode(int mode) {
    return kMasks[static_cast<std::size_t>(mode - kModeOc48)];
}

}  // namespace engine
