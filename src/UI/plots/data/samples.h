// The samples a plot reads: a span of the waveform, optionally seen through
// the quantisation of a signed DAC (as engine::applyDacRes computes it), so
// that a plot of a 64 M sample waveform needs no quantised copy of it.
#pragma once

#include <cmath>
#include <complex>
#include <cstddef>
#include <span>
#include <vector>

#include "numeric/numeric_allocator.h"

namespace ui::plotdata {

// Large arrays that a plot keeps or fills whole: not zeroed first, and on
// huge pages (first touch of fresh memory is the slow part at 64 M samples).
template <class T>
using BigVector = std::vector<T, numeric::NumericAllocator<T>>;

// std::round (halves away from zero) in plain arithmetic that the compiler
// inlines and vectorises: adding and taking away 2^52 rounds |v| to the
// nearest integer (ties to even), a tie rounded down is moved up.
inline double roundHalfAway(double v) {
    const double a = std::fabs(v);
    if (!(a < 4503599627370496.0)) {
        return v;  // already a whole number, infinite or not a number
    }
    double r = (a + 4503599627370496.0) - 4503599627370496.0;
    if (a - r >= 0.5) {
        r += 1;
    }
    return std::copysign(r, v);
}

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
        return {roundHalfAway(v.real() * scale_) / scale_,
                roundHalfAway(v.imag() * scale_) / scale_};
    }
    std::span<const std::complex<double>> raw() const { return x_; }

  private:
    std::span<const std::complex<double>> x_;
    double scale_ = 0;  // DAC codes per unit; 0 = not quantised
};

// Cuts [0, n) into pieces of about a million samples for numeric::parallelFor;
// piece p is [pieceBegin(n, p), pieceBegin(n, p + 1)).
std::size_t pieceCount(std::size_t n);
std::size_t pieceBegin(std::size_t n, std::size_t piece);

}  // namespace ui::plotdata
