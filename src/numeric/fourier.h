// Discrete Fourier transform through FFTW.
#pragma once

#include <complex>
#include <cstddef>
#include <mutex>
#include <span>
#include <vector>

namespace numeric {

// X(k) = sum over n of x(n) e^(-2 pi i k n / N), N = `n` points: the input is
// cut or padded with zeros to N; N = 0 means the input's length.
std::vector<std::complex<double>> fft(std::span<const std::complex<double>> x, std::size_t n = 0);
// Inverse, scaled by 1/N so that ifft(fft(x)) == x.
std::vector<std::complex<double>> ifft(std::span<const std::complex<double>> x, std::size_t n = 0);

// Transform of a real sequence, its non-negative half: X(k) for k = 0 .. N/2,
// N = x.size().
std::vector<std::complex<double>> rfft(std::span<const double> x);

// The one lock of FFTW's planner for the whole process: every plan made or
// destroyed anywhere in the program (and any change of the planner's thread
// count) holds it, since the planner's state is shared and not thread-safe.
std::mutex& fftwPlannerLock();

}  // namespace numeric
