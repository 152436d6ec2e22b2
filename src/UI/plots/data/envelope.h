// Min/max envelope of a long line for drawing: the samples of each pixel
// column are replaced by their smallest and largest value, in the order in
// which they occur, so every peak stays visible however many samples share a
// pixel. Recomputed from the full data for every view (zoom).
#pragma once

#include <cstddef>
#include <span>
#include <vector>

namespace ui::plotdata {

struct EnvelopePoint {
    std::size_t index;  // sample index in the full data
    float value;
};

// The points that draw y[first, last) on `columns` pixel columns: every
// sample when there are at most 2 x columns of them, else two per column
// (one when a column's extremes are the same sample). Non-finite values are
// left out of a column's extremes.
std::vector<EnvelopePoint> minMaxEnvelope(std::span<const float> y, std::size_t first,
                                          std::size_t last, std::size_t columns);

// The points that draw the lines y[k] at k x df (k >= 1) on a logarithmic
// frequency axis from fLo to fHi (0 < fLo < fHi) over `columns` pixel
// columns: every line of a column that holds at most two, else its largest
// (a peak detector: no line is lost, however many share a column), one line
// beyond each end so the trace reaches the edges. Non-finite values are left
// out.
std::vector<EnvelopePoint> logPeakEnvelope(std::span<const float> y, double df, double fLo,
                                           double fHi, std::size_t columns);

// Sample indices [first, last) that cover the axis range [lo, hi] of a line
// whose sample k lies at x0 + k * dx (dx > 0), one sample beyond each side so
// the line reaches the edges; clamped to [0, n).
std::pair<std::size_t, std::size_t> visibleRange(double lo, double hi, double x0, double dx,
                                                 std::size_t n);

}  // namespace ui::plotdata
