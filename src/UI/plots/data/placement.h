// Where the plot windows open: rectangles as (left, bottom, width, height)
// in pixels with the origin at the bottom left of the screen, relative to
// the owner window when there is one.
#pragma once

#include <optional>

namespace ui::plotdata {

struct PlotRect {
    double left = 0, bottom = 0, width = 0, height = 0;
    bool operator==(const PlotRect&) const = default;
};

enum class PlotKind { CCDF, Spectrum, Waterfall, IQTime, Eye, Scatter, JitterCheck };

// Without an owner: CCDF, eye and scatter (150, 150, 340, 340); spectrum
// (50, 480, 300, 300); waterfall (100, 100, 300, 300); I/Q (200, 100, 340,
// 340). With an owner of size W x H, the window is 0.8 W x 0.8 H and
// - CCDF, eye, scatter: left + 0.1 of the new width, bottom - 0.1 of the new height;
// - spectrum: left + 0.1 W, bottom + 0.18 H;
// - waterfall: left + 0.2 of the new width, bottom - 0.2 of the new height;
// - I/Q: left + 0.15 of the new width, bottom - 0.15 of the new height.
// The jitter check holds two plots and a table, so it is larger: without an
// owner (100, 80, 1100, 840); with one max(1.25 W, 1100) x max(1.3 H, 820), its
// top at the owner's top and its left at the owner's left + 0.05 W.
PlotRect plotPlacement(PlotKind kind, const std::optional<PlotRect>& owner);

// The axes box of the CCDF, spectrum and I/Q windows in normalised units of
// the window: the default box (0.13, 0.11, 0.775, 0.815) with its left edge
// x 1.2, bottom edge x 1.4 and height / 1.1.
PlotRect shiftedAxesBox();

}  // namespace ui::plotdata
