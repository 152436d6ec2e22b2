/*
 * Builds a PlotSamples view over a waveform. When a DAC of more than two bits is asked for, it
 * scans the samples in parallel pieces of 2^20 to find the largest |I| or |Q| and sets the scale
 * that maps that value to the top DAC code.
 */
#include "UI/plots/data/samples.h"

#include <algorithm>
#include <vector>

#include "numeric/parallel.h"

namespace ui::plotdata {
namespace {
constexpr std::size_t kPiece = std::size_t{1} << 20;
}

std::size_t pieceCount(std::size_t n) {
    // Rounds up, so n = 2^20 + 1 gives two pieces and n = 0 gives none.
    return (n + kPiece - 1) / kPiece;
}

std::size_t pieceBegin(std::size_t n, std::size_t piece) {
    return std::min(n, piece * kPiece);
}

PlotSamples::PlotSamples(std::span<const std::complex<double>> x, double dacBits) : x_(x) {
    if (!(dacBits > 2) || x.empty()) {
        return;
    }
    const std::size_t pieces = pieceCount(x.size());
    std::vector<double> peaks(pieces, 0.0);
    numeric::parallelFor(pieces, [&](std::size_t p) {
        double peak = 0;
        for (std::size_t i = pieceBegin(x.size(), p); i < pieceBegin(x.size(), p + 1); ++i) {
            peak = std::max({peak, std::fabs(x[i].real()), std::fabs(x[i].imag())});
        }
        peaks[p] = peak;
    });
    const double peak = *std::max_element(peaks.begin(), peaks.end());
    if (peak == 0 || !std::isfinite(peak)) {
        return;
    }
    // With 8 bits and a peak of 0.5 this is (2^7 - 1) / 0.5 = 254 codes per unit, so the peak
    // lands on code 127.
    scale_ = (std::pow(2.0, std::min(32.0, dacBits) - 1) - 1) / peak;
}

}  // namespace ui::plotdata
