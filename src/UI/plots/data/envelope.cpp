/*
 * Reduces long traces to a few points per pixel column for drawing, and picks the sample range a
 * view needs. Both envelope functions give each parallelFor task a group of 64 columns. Each task
 * writes only its own columns' two slots in a shared array and marks them as used. A serial pass
 * then collects the marked slots, so the output is in column order whatever the thread count.
 */
#include "UI/plots/data/envelope.h"

#include <algorithm>
#include <cmath>

#include "numeric/parallel.h"

namespace ui::plotdata {

std::vector<EnvelopePoint> minMaxEnvelope(std::span<const float> y, std::size_t first,
                                          std::size_t last, std::size_t columns) {
    // A `last` beyond the data is cut to its end, and an empty or reversed range gives no points.
    last = std::min(last, y.size());
    std::vector<EnvelopePoint> out;
    if (first >= last) {
        return out;
    }
    const std::size_t count = last - first;
    columns = std::max<std::size_t>(columns, 1);
    // With at most two samples per column the reduction could not save anything, so every finite
    // sample is kept.
    if (count <= 2 * columns) {
        out.reserve(count);
        for (std::size_t k = first; k < last; ++k) {
            if (std::isfinite(y[k])) {
                out.push_back({k, y[k]});
            }
        }
        return out;
    }
    std::vector<EnvelopePoint> pairs(2 * columns);
    std::vector<char> used(2 * columns, 0);  // not vector<bool>: written by threads
    // Columns in pieces of 64 for the threads.
    const std::size_t pieces = (columns + 63) / 64;
    numeric::parallelFor(pieces, [&](std::size_t p) {
        for (std::size_t c = p * 64; c < std::min(columns, p * 64 + 64); ++c) {
            // Integer division spreads the samples over the columns. Example: 10 samples on 4
            // columns start at first + 0, 2, 5 and 7 and end at first + 10.
            const std::size_t b = first + c * count / columns;
            const std::size_t e = first + (c + 1) * count / columns;
            // `e` means no finite value seen yet; strict comparisons keep the first of equal
            // extremes.
            std::size_t lo = e, hi = e;
            for (std::size_t k = b; k < e; ++k) {
                const float v = y[k];
                if (!std::isfinite(v)) {
                    continue;
                }
                if (lo == e || v < y[lo]) {
                    lo = k;
                }
                if (hi == e || v > y[hi]) {
                    hi = k;
                }
            }
            if (lo == e) {
                continue;
            }
            // The two extremes go out in index order so the line passes through them as they
            // occur.
            const std::size_t a = std::min(lo, hi), z = std::max(lo, hi);
            pairs[2 * c] = {a, y[a]};
            pairs[2 * c + 1] = {z, y[z]};
            used[2 * c] = true;
            used[2 * c + 1] = a != z;
        }
    });
    out.reserve(2 * columns);
    for (std::size_t k = 0; k < pairs.size(); ++k) {
        if (used[k]) {
            out.push_back(pairs[k]);
        }
    }
    return out;
}

std::vector<EnvelopePoint> logPeakEnvelope(std::span<const float> y, double df, double fLo,
                                           double fHi, std::size_t columns) {
    std::vector<EnvelopePoint> out;
    // The negated comparisons also reject NaN arguments.
    if (y.size() < 2 || !(df > 0) || !(fLo > 0) || !(fHi > fLo)) {
        return out;
    }
    columns = std::max<std::size_t>(columns, 1);
    const double top = static_cast<double>(y.size());
    // First line of column c (c = 0 .. columns): lines below fLo x (fHi/fLo)^(c/columns)
    // belong to the columns before; the ends reach one line beyond the axis.
    const double ratio = std::log(fHi / fLo);
    std::vector<std::size_t> start(columns + 1);
    for (std::size_t c = 0; c <= columns; ++c) {
        const double f = fLo * std::exp(ratio * double(c) / double(columns));
        // Line k lies at k x df, so column c starts at the first line not below its edge
        // frequency, kept within [1, size]. Example: df 1, fLo 10, fHi 1000, 2 columns give starts
        // 10, 100, 1000 before the widening below.
        start[c] = static_cast<std::size_t>(std::clamp(std::ceil(f / df), 1.0, top));
    }
    start[0] = std::max<std::size_t>(1, start[0] - 1);
    start[columns] = std::min(y.size(), start[columns] + 1);
    std::vector<EnvelopePoint> peaks(2 * columns);
    std::vector<char> used(2 * columns, 0);  // not vector<bool>: written by threads
    const std::size_t pieces = (columns + 63) / 64;
    numeric::parallelFor(pieces, [&](std::size_t p) {
        for (std::size_t c = p * 64; c < std::min(columns, p * 64 + 64); ++c) {
            // Clamping can make a later start smaller; the max keeps `e - b` from wrapping around.
            const std::size_t b = start[c], e = std::max(start[c], start[c + 1]);
            // A column of at most two lines keeps each one, in its own slot and in order.
            if (e - b <= 2) {
                for (std::size_t k = b; k < e; ++k) {
                    if (std::isfinite(y[k])) {
                        peaks[2 * c + (k - b)] = {k, y[k]};
                        used[2 * c + (k - b)] = true;
                    }
                }
                continue;
            }
            std::size_t hi = e;
            for (std::size_t k = b; k < e; ++k) {
                if (std::isfinite(y[k]) && (hi == e || y[k] > y[hi])) {
                    hi = k;
                }
            }
            if (hi != e) {
                peaks[2 * c] = {hi, y[hi]};
                used[2 * c] = true;
            }
        }
    });
    for (std::size_t k = 0; k < peaks.size(); ++k) {
        if (used[k]) {
            out.push_back(peaks[k]);
        }
    }
    return out;
}

std::pair<std::size_t, std::size_t> visibleRange(double lo, double hi, double x0, double dx,
                                                 std::size_t n) {
    if (n == 0 || !(dx > 0)) {
        return {0, n};
    }
    // `b` is exclusive, hence + 2. Example: x0 0, dx 1, lo 2.5, hi 5.5 give [1, 8), one sample
    // either side of indices 2 to 6.
    const double a = std::floor((lo - x0) / dx) - 1;
    const double b = std::ceil((hi - x0) / dx) + 2;
    const double top = static_cast<double>(n);
    const auto clampIndex = [&](double v) {
        return static_cast<std::size_t>(std::clamp(v, 0.0, top));
    };
    return {clampIndex(a), clampIndex(b)};
}

}  // namespace ui::plotdata
