/*
 * Gives the opening rectangle of each plot window, either fixed or derived from the owner window,
 * and the shifted axes box used by some plots.
 */
#include "UI/plots/data/placement.h"

#include <algorithm>

namespace ui::plotdata {

PlotRect plotPlacement(PlotKind kind, const std::optional<PlotRect>& owner) {
    if (!owner) {
        switch (kind) {
            case PlotKind::Spectrum:
                return {50, 480, 300, 300};
            case PlotKind::Waterfall:
                return {100, 100, 300, 300};
            case PlotKind::IQTime:
                return {200, 100, 340, 340};
            case PlotKind::JitterCheck:
                return {100, 80, 1100, 840};
            default:
                return {150, 150, 340, 340};
        }
    }
    const PlotRect& o = *owner;
    if (kind == PlotKind::JitterCheck) {
        const double w = std::max(1.25 * o.width, 1100.0), h = std::max(1.3 * o.height, 820.0);
        // The origin is at the bottom left, so this bottom puts the window's top at the owner's
        // top. Example: an 800 x 600 owner at (100, 100) gives 1100 x 820 at (140, -120).
        return {o.left + 0.05 * o.width, o.bottom + o.height - h, w, h};
    }
    // The base is 0.8 of the owner's size at its lower left corner. The spectrum is moved by
    // fractions of the owner's size, and the other kinds by fractions of the new size.
    PlotRect r{o.left, o.bottom, 0.8 * o.width, 0.8 * o.height};
    switch (kind) {
        case PlotKind::Spectrum:
            r.left = o.left + 0.1 * o.width;
            r.bottom = o.bottom + 0.18 * o.height;
            break;
        case PlotKind::Waterfall:
            r.left += 0.2 * r.width;
            r.bottom -= 0.2 * r.height;
            break;
        case PlotKind::IQTime:
            r.left += 0.15 * r.width;
            r.bottom -= 0.15 * r.height;
            break;
        default:
            r.left += 0.1 * r.width;
            r.bottom -= 0.1 * r.height;
            break;
    }
    return r;
}

PlotRect shiftedAxesBox() {
    return {0.13 * 1.2, 0.11 * 1.4, 0.775, 0.815 / 1.1};
}

}  // namespace ui::plotdata
