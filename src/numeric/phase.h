// Phase of complex samples, vectorised, with the bit-reproducible arithmetic
// of numeric/dmath.h (fdlibm's arctangent, branch-free).
#pragma once

#include <complex>
#include <cstddef>

namespace numeric {

// out[i] = arg(x[i]) / (2 pi): the phase in turns, in [-1/2, 1/2]; 0 for a
// zero sample. Absolute error below 2e-16 turns.
void phaseTurns(const std::complex<double>* x, double* out, std::size_t n);

struct RoundingError {
    double sumSquares = 0;  // of the phase errors, radians
    double largest = 0;     // largest magnitude
};
// Phase error of complex values as a DAC holds them after two roundings
// (halves away from zero) of each part: words w = round(x toWords), then
// values round(w scale). The error is arg(value conj(x)).
RoundingError roundedPhaseError(const std::complex<double>* x, std::size_t n, double toWords,
                                double scale);

}  // namespace numeric
