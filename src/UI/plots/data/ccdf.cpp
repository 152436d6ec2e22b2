#include "UI/plots/data/ccdf.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "numeric/parallel.h"

namespace ui::plotdata {
namespace {

// Evenly spaced values from a to b inclusive, both ends exact.
double evenly(double a, double b, std::size_t i, std::size_t n) {
    return i + 1 == n ? b : a + (b - a) * static_cast<double>(i) / static_cast<double>(n - 1);
}

struct PowerSummary {
    double total = 0;
    double min = INFINITY;
    double max = 0;
    bool complex = false;
};

}  // namespace

CcdfData computeCcdf(const PlotSamples& samples) {
    CcdfData d;
    const std::vector<std::complex<double>> test =
        samples.empty() ? ccdfTestSignal() : std::vector<std::complex<double>>{};
    const PlotSamples x = samples.empty() ? PlotSamples(test) : samples;
    const std::size_t n = x.size();

    // Powers: their sum (per piece, added in piece order so that the result
    // does not depend on the number of threads), extremes, and whether any
    // sample is complex.
    const std::size_t pieces = pieceCount(n);
    std::vector<PowerSummary> part(pieces);
    numeric::parallelFor(pieces, [&](std::size_t p) {
        PowerSummary s;
        for (std::size_t i = pieceBegin(n, p); i < pieceBegin(n, p + 1); ++i) {
            const std::complex<double> v = x[i];
            const double pw = v.real() * v.real() + v.imag() * v.imag();
            s.total += pw;
            s.min = std::min(s.min, pw);
            s.max = std::max(s.max, pw);
            s.complex = s.complex || v.imag() != 0;
        }
        part[p] = s;
    });
    PowerSummary all;
    for (const auto& s : part) {
        all.total += s.total;
        all.min = std::min(all.min, s.min);
        all.max = std::max(all.max, s.max);
        all.complex = all.complex || s.complex;
    }
    d.real = !all.complex;
    // Zero powers are lifted so that no logarithm of zero is taken.
    const double lift = all.min == 0 ? 1e-300 : 0.0;
    double total = all.total + lift * static_cast<double>(n);
    if (total == 0) {
        total = 1e-300;
    }
    const double average =
        10 * std::log10(total / static_cast<double>(std::max<std::size_t>(n, 1)));
    auto level = [&](double pw) { return 10 * std::log10(pw + lift) - average; };

    double u = n > 0 ? std::max(level(all.max), 20.0) : 20.0;
    if (u > 20) {
        u *= 1.01;
    }
    d.xMax = u;
    for (int i = 0; i < kCcdfThresholds; ++i) {
        d.threshold[i] = evenly(0, u, i, kCcdfThresholds);
    }

    // Each sample goes to the bin of the highest threshold it reaches; the
    // counts then add up from the top, so count(i) = count(i + 1) + the
    // values between t(i) and t(i + 1): the sorted-tail counting without the
    // sort of all N values. The bin is found by comparing the power with the
    // power of each threshold; only a power within a billionth of one (far
    // more than the rounding of either side) takes the logarithm of the
    // definition to decide.
    std::array<double, kCcdfThresholds> thresholdPower;
    for (int i = 0; i < kCcdfThresholds; ++i) {
        thresholdPower[i] = std::pow(10.0, (d.threshold[i] + average) / 10) - lift;
    }
    constexpr double kNear = 1e-9;
    const double floorPower = thresholdPower[0] * (1 - kNear);
    const double step = u / (kCcdfThresholds - 1);
    auto exactBin = [&](double pw) {
        const double lv = level(pw);
        if (!(lv >= d.threshold[0])) {
            return -1;
        }
        int k = static_cast<int>(std::min(lv / step, double{kCcdfThresholds - 1}));
        while (k + 1 < kCcdfThresholds && lv >= d.threshold[k + 1]) {
            ++k;
        }
        while (k > 0 && lv < d.threshold[k]) {
            --k;
        }
        return k;
    };
    std::vector<std::array<std::size_t, kCcdfThresholds>> hist(pieces);
    numeric::parallelFor(pieces, [&](std::size_t p) {
        auto& h = hist[p];
        h.fill(0);
        for (std::size_t i = pieceBegin(n, p); i < pieceBegin(n, p + 1); ++i) {
            const std::complex<double> v = x[i];
            const double pw = v.real() * v.real() + v.imag() * v.imag();
            if (pw < floorPower) {
                continue;
            }
            int k = static_cast<int>(
                        std::upper_bound(thresholdPower.begin(), thresholdPower.end(), pw) -
                        thresholdPower.begin()) -
                    1;
            const bool near =
                (k >= 0 && pw <= thresholdPower[k] * (1 + kNear)) ||
                (k + 1 < kCcdfThresholds && pw >= thresholdPower[k + 1] * (1 - kNear));
            if (near) {
                k = exactBin(pw);
            }
            if (k >= 0) {
                ++h[k];
            }
        }
    });
    std::size_t count = 0;
    for (int k = kCcdfThresholds - 1; k >= 0; --k) {
        for (const auto& h : hist) {
            count += h[k];
        }
        d.percent[k] =
            static_cast<double>(count) * 100 / static_cast<double>(std::max<std::size_t>(n, 1));
    }

    for (int i = 0; i < kCcdfThresholds; ++i) {
        const double t = d.threshold[i];
        d.reference[i] = d.real ? 100 * std::erfc(std::pow(10.0, t / 20) / std::numbers::sqrt2)
                                : 100 * std::exp(-std::pow(10.0, t / 10));
    }

    // Bottom of the percent axis: the smallest percentage; a zero one is
    // replaced by the smallest non-zero one (every percentage lifted by
    // 1e-300 so the log axis can take them), and the bottom is at most 0.001.
    double low = *std::min_element(d.percent.begin(), d.percent.end());
    if (low == 0) {
        double smallest = INFINITY;
        for (double& pc : d.percent) {
            if (pc > 0) {
                smallest = std::min(smallest, pc);
            }
            pc += 1e-300;
        }
        low = std::isfinite(smallest) ? smallest : 0.001;  // no sample reached t = 0
    }
    d.yMin = std::min(low, 0.001);
    return d;
}

std::vector<std::complex<double>> ccdfTestSignal() {
    constexpr std::size_t kN = 1000;
    constexpr double pi = std::numbers::pi;
    std::vector<std::complex<double>> x(kN);
    for (std::size_t i = 0; i < kN; ++i) {
        const double a = 1.5 + std::cos(evenly(-pi, pi, i, kN));
        const double theta = evenly(-10 * pi, 10 * pi, i, kN);
        x[i] = {a * std::cos(theta), a * std::sin(theta)};
    }
    return x;
}

}  // namespace ui::plotdata
