// Direct-form FIR filtering.
//
// Every output is the sum over the taps in tap order,
//     y[k] = h[0] x[k] + h[1] x[k-1] + ... + h[L-1] x[k-L+1],
// accumulated from zero in exactly that order, whatever the vector width.
#pragma once

#include <span>
#include <vector>

namespace numeric {

// FIR filter of x with taps h from a zero initial state (input before the
// first sample counts as 0); the result has the length of x.
std::vector<double> firFilter(std::span<const double> h, std::span<const double> x);

// The outputs that need no initial state: out[k] = sum_j h[j] x[k + L-1 - j]
// for k in [0, x.size() - L + 1), L = h.size() >= 1. out must have that size.
// Serial; callers split large jobs.
void firSteadyState(std::span<const double> h, std::span<const double> x, std::span<double> out);

}  // namespace numeric
