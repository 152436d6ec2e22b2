// Mean and standard deviation, summed in a fixed order.
//
// Data are cut into blocks of kMomentBlock values from the first one; each
// block's mean and sum of squared deviations are computed on their own and
// the blocks are combined in order (Chan, Golub and LeVeque). The result
// does not depend on the number of threads, and code that streams the data
// block by block gets exactly the same numbers.
#pragma once

#include <cstddef>
#include <span>

namespace numeric {

inline constexpr std::size_t kMomentBlock = 16384;

struct Moments {
    double count = 0;
    double mean = 0;
    double m2 = 0;  // sum of squared deviations from the mean

    // Moments of one block of data (two passes over it).
    static Moments of(std::span<const double> x);
    // Adds the moments of the data that follow.
    void merge(const Moments& next);
    // Standard deviation normalised by count - 1 (0 for a single value, NaN
    // for none).
    double standardDeviation() const;
};

// Moments of x, block by block as described above; large inputs use all
// cores.
Moments moments(std::span<const double> x);

// Standard deviation of x normalised by n - 1.
double standardDeviation(std::span<const double> x);

}  // namespace numeric
