// The samples a plot reads: a span of the waveform, optionally seen through
// the quantisation of a signed DAC (as engine::applyDacRes computes it), so
// that a plot of a 64 M sample waveform needs no quantised copy of it.
#pragma once

#include <cmath>
#include <complex>
#include <cstddef>
#include <span>

namespace ui::plotdata {

class PlotSamples {
  public:
    PlotSamples() = default;
    // dacBits <= 2 (or an all-zero or non-finite waveform) leaves the samples
    // as they are; otherwise each part is rounded to the grid of a DAC of
    // min(32, dacBits) bits whose full scale is the largest |I| or |Q|.
    explicit PlotSamples(std::span<const std::complex<double>> x, double dacBits = 0);

    std::size_t size() const { return x_.size(); }
    bool empty() const { return x_.empty(); }
    bool quantised() const { return scale_ != 0; }
    // Sample i as the plot shows it.
    std::complex<double> operator[](std::size_t i) const {
        const std::complex<double> v = x_[i];
        if (scale_ == 0) {
            return v;
        }
        return {std::round(v.real() * scale_) / scale_, std::round(v.imag() * scale_) / scale_};
    }
    std::span<const std::complex<double>> raw() const { return x_; }

  private:
    std::span<const std::complex<double>> x_;
    double scale_ = 0;  // DAC codes per unit; 0 = not quantised
};

// Cuts [0, n) into pieces of about a million samples for host::parallelFor;
// piece p is [pieceBegin(n, p), pieceBegin(n, p + 1)).
std::size_t pieceCount(std::size_t n);
std::size_t pieceBegin(std::size_t n, std::size_t piece);

}  // namespace ui::plotdata
