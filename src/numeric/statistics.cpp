/*
 * Computes the mean and the sum of squared deviations in a fixed summation order. laneSum and
 * laneSquaredDeviations spread a block over eight interleaved accumulators, combined by a fixed
 * tree. Moments::of makes one block's moments in two passes, and merge folds a following block in
 * with the pairwise update. moments cuts the input into kMomentBlock blocks and computes them in
 * parallel into their own slots. It then merges them in order on the calling thread, so the thread
 * count never changes the result.
 */
#include "numeric/statistics.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "numeric/clones.h"
#include "numeric/parallel.h"

namespace numeric {
namespace {

constexpr std::size_t kLanes = 8;

// Combines the lane sums in a fixed order.
double sumLanes(const double (&lane)[kLanes]) {
    return ((lane[0] + lane[1]) + (lane[2] + lane[3])) +
           ((lane[4] + lane[5]) + (lane[6] + lane[7]));
}

// Sums in kLanes interleaved partial sums: fast, and the same order on every
// machine.
PW_NUMERIC_CLONES
double laneSum(const double* x, std::size_t n) {
    double lane[kLanes] = {};
    std::size_t i = 0;
    for (; i + kLanes <= n; i += kLanes) {
        for (std::size_t l = 0; l < kLanes; ++l) {
            lane[l] += x[i + l];
        }
    }
    // The tail of fewer than kLanes values goes into lanes 0, 1, ... in turn; for example, n = 19
    // puts x[16], x[17] and x[18] into lanes 0 to 2.
    for (std::size_t l = 0; i < n; ++i, ++l) {
        lane[l] += x[i];
    }
    return sumLanes(lane);
}

PW_NUMERIC_CLONES
double laneSquaredDeviations(const double* x, std::size_t n, double mean) {
    double lane[kLanes] = {};
    std::size_t i = 0;
    for (; i + kLanes <= n; i += kLanes) {
        for (std::size_t l = 0; l < kLanes; ++l) {
            const double d = x[i + l] - mean;
            lane[l] += d * d;
        }
    }
    for (std::size_t l = 0; i < n; ++i, ++l) {
        const double d = x[i] - mean;
        lane[l] += d * d;
    }
    return sumLanes(lane);
}

}  // namespace

Moments Moments::of(std::span<const double> x) {
    if (x.empty()) {
        return {};
    }
    const double n = static_cast<double>(x.size());
    // The mean comes first and the deviations from it second; this second pass avoids the
    // cancellation of summing squares directly.
    const double mean = laneSum(x.data(), x.size()) / n;
    return {n, mean, laneSquaredDeviations(x.data(), x.size(), mean)};
}

void Moments::merge(const Moments& next) {
    // An empty side changes nothing. Without these checks, n could be 0 and the divisions below
    // would give NaN.
    if (next.count == 0) {
        return;
    }
    if (count == 0) {
        *this = next;
        return;
    }
    const double n = count + next.count;
    const double delta = next.mean - mean;
    // Example: counts 2 and 2 with means 1 and 3 give delta 2 and mean 2, and m2 grows by next.m2
    // + 4 * (2 * 2 / 4), that is next.m2 + 4.
    mean += delta * (next.count / n);
    m2 += next.m2 + delta * delta * (count * next.count / n);
    count = n;
}

double Moments::standardDeviation() const {
    if (count == 0) {
        return std::numeric_limits<double>::quiet_NaN();
    }
    // One value has m2 0 and count - 1 = 0, so this returns 0 rather than 0/0.
    if (count == 1) {
        return 0.0;
    }
    return std::sqrt(m2 / (count - 1));
}

Moments moments(std::span<const double> x) {
    const std::size_t blocks = (x.size() + kMomentBlock - 1) / kMomentBlock;
    // Each block writes only its own slot, so the tasks need no locking. An empty x gives no
    // blocks and an empty total, whose deviation is NaN.
    std::vector<Moments> partial(blocks);
    // A few blocks per task keeps the scheduling cost small.
    constexpr std::size_t kBlocksPerTask = 16;
    parallelFor((blocks + kBlocksPerTask - 1) / kBlocksPerTask, [&](std::size_t task) {
        // For example, 40 blocks give 3 tasks, covering blocks 0-15, 16-31 and 32-39.
        const std::size_t end = std::min(blocks, (task + 1) * kBlocksPerTask);
        for (std::size_t b = task * kBlocksPerTask; b < end; ++b) {
            partial[b] = Moments::of(
                x.subspan(b * kMomentBlock, std::min(kMomentBlock, x.size() - b * kMomentBlock)));
        }
    });
    Moments total;
    // The blocks are merged in block order on this thread, which fixes the rounding whatever
    // thread computed each slot.
    for (const Moments& m : partial) {
        total.merge(m);
    }
    return total;
}

double standardDeviation(std::span<const double> x) {
    return moments(x).standardDeviation();
}

}  // namespace numeric
