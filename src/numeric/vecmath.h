// Element-wise functions over arrays, vectorised, with the bit-reproducible
// results of numeric/dmath.h.
#pragma once

#include <complex>
#include <cstddef>

namespace numeric {

// out[i] = cos(phi[i]) - j sin(phi[i]), that is exp(-j phi[i]). Arguments
// beyond dmath::kSinCosMaxArg in magnitude go through the C library.
void expMinusJ(const double* phi, std::complex<double>* out, std::size_t n);

// out[i] = sin(2 pi t[i]) (t in turns).
void sin2pi(const double* t, double* out, std::size_t n);

// out[i] = e^x[i], for arguments in -708 .. 709.
void expArray(const double* x, double* out, std::size_t n);

}  // namespace numeric
