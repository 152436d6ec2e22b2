/*
 * Computes the spectrum and waterfall plot data with FFTW. Plans are made and destroyed only under
 * the program's planner lock, after the library's thread support is set up once, and only
 * execution runs outside it. The spectrum transforms all samples at once and stores powers
 * relative to the peak in shownBin order. The waterfall transforms zero-padded slices in parallel
 * with one shared plan. decadeLimits turns either plot's level extremes into axis limits.
 */
#include "UI/plots/data/frequency_data.h"

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <mutex>
#include <stdexcept>

#include "numeric/fourier.h"
#include "numeric/parallel.h"

namespace ui::plotdata {
namespace {

// FFTW's planner is shared by the whole process: it is made thread-safe
// once, before the first plan, and the threads of a plan are set under the
// lock that every plan of the program is made under.
std::mutex& plannerLock() {
    return numeric::fftwPlannerLock();
}

void initFftwThreads() {
    static std::once_flag once;
    std::call_once(once, [] {
        const std::lock_guard lock(plannerLock());  // no plan is being made meanwhile
        fftw_init_threads();
        fftw_make_planner_thread_safe();
    });
}

struct FftwFree {
    void operator()(void* p) const { fftw_free(p); }
};
using FftwBuffer = std::unique_ptr<std::complex<double>[], FftwFree>;

// fftw_malloc gives the alignment FFTW expects and must be paired with fftw_free, which the
// deleter does; a null result becomes bad_alloc.
FftwBuffer fftwBuffer(std::size_t n) {
    auto* p = static_cast<std::complex<double>*>(fftw_malloc(n * sizeof(std::complex<double>)));
    if (p == nullptr) {
        throw std::bad_alloc();
    }
    return FftwBuffer(p);
}

struct PlanFree {
    void operator()(fftw_plan_s* p) const {
        std::lock_guard lock(plannerLock());
        fftw_destroy_plan(p);
    }
};
using Plan = std::unique_ptr<fftw_plan_s, PlanFree>;

// In-place forward transform of n points on `buffer`, planned without
// measuring (the plans are used once) with `threads` threads.
Plan forwardPlan(std::complex<double>* buffer, std::size_t n, int threads) {
    // fftw_plan_dft_1d takes its length as an int, so longer transforms are refused before
    // planning.
    if (n > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
        throw std::length_error("transform longer than the FFT library takes");
    }
    initFftwThreads();
    std::lock_guard lock(plannerLock());
    // The thread count is a global planner setting, so it is set under the lock right before
    // planning and no other thread's value can come in between.
    fftw_plan_with_nthreads(threads);
    auto* data = reinterpret_cast<fftw_complex*>(buffer);
    // FFTW_ESTIMATE planning leaves the array untouched, so data copied in before planning
    // survives.
    Plan plan(fftw_plan_dft_1d(static_cast<int>(n), data, data, FFTW_FORWARD, FFTW_ESTIMATE));
    if (!plan) {
        throw std::runtime_error("FFT plan could not be made");
    }
    return plan;
}

// 10 ceil(top / 10) and 10 floor(bottom / 10), the bottom raised to top -
// 100 when lower. An axis needs a range: a flat spectrum (an impulse, an
// all-zero waveform), whose bottom would equal its top, and one without any
// finite level show 100 dB below the top.
std::pair<double, double> decadeLimits(double maxLevel, double minLevel) {
    if (!std::isfinite(maxLevel)) {
        return {0, -100};
    }
    const double top = 10 * std::ceil(maxLevel / 10);
    double bottom = 10 * std::floor(minLevel / 10);
    // The negated test also catches a NaN or minus-infinity bottom. Example: max -3 and min -37
    // give 0 and -40; min -250 gives -100; max 0 and min 0 give -100.
    if (!(bottom >= top - 100) || !(bottom < top)) {
        bottom = top - 100;
    }
    return {top, bottom};
}

}  // namespace

std::size_t shownBin(std::size_t pos, std::size_t n) {
    const std::size_t h = (n + 1) / 2;  // round(N/2), halves away from zero
    // Example N = 10, h = 5: positions 0 to 9 show bins 4 to 9, then 0 to 3; N = 5 shows bins 2,
    // 3, 4, 0, 1.
    return pos <= n - h ? h - 1 + pos : pos - (n - h) - 1;
}

double FrequencyAxis::at(std::size_t i) const {
    // The last point is returned as fmax itself so rounding cannot move the axis end; 3 points
    // with fmax 0.5 give -0.5, 0, 0.5.
    if (points <= 1) {
        return -fmax;
    }
    if (i + 1 == points) {
        return fmax;
    }
    return -fmax + 2 * fmax * static_cast<double>(i) / static_cast<double>(points - 1);
}

FrequencyAxis frequencyAxis(double sampleRate, std::size_t points) {
    FrequencyAxis a;
    a.unit = DetermineFrequencyUnits(sampleRate);
    a.fmax = sampleRate / (2 * a.unit.factor);
    a.points = points;
    return a;
}

SpectrumData computeSpectrum(const PlotSamples& x, double sampleRate) {
    SpectrumData d;
    d.sampleRate = sampleRate > 0 ? sampleRate : 1;
    // Without samples the axis has 10 points, one per value of the fixed test spectrum below.
    const std::size_t n = x.empty() ? 10 : x.size();
    d.axis = frequencyAxis(d.sampleRate, n);

    // Power per bin, in the order shown.
    std::vector<double> testPower;
    BigVector<std::complex<double>> buffer;
    if (x.empty()) {
        for (double v : {0.001, 0.01, 0.1, 0.5, 1.0, 1.0, 0.5, 0.1, 0.01, 0.001}) {
            testPower.push_back(v * v);
        }
    } else {
        buffer.resize(n);
        const std::size_t pieces = pieceCount(n);
        numeric::parallelFor(pieces, [&](std::size_t p) {
            for (std::size_t i = pieceBegin(n, p); i < pieceBegin(n, p + 1); ++i) {
                buffer[i] = x[i];
            }
        });
        // The copy comes first and the plan leaves it intact; afterwards the buffer holds the
        // transform in FFTW's bin order.
        const Plan plan =
            forwardPlan(buffer.data(), n, static_cast<int>(numeric::numericThreads()));
        fftw_execute(plan.get());
    }
    auto power = [&](std::size_t pos) {
        if (buffer.empty()) {
            return testPower[pos];
        }
        const std::complex<double> v = buffer[shownBin(pos, n)];
        return v.real() * v.real() + v.imag() * v.imag();
    };

    const std::size_t pieces = pieceCount(n);
    std::vector<std::pair<double, double>> extremes(pieces);
    numeric::parallelFor(pieces, [&](std::size_t p) {
        double lo = INFINITY, hi = 0;
        for (std::size_t i = pieceBegin(n, p); i < pieceBegin(n, p + 1); ++i) {
            const double pw = power(i);
            lo = std::min(lo, pw);
            hi = std::max(hi, pw);
        }
        extremes[p] = {lo, hi};
    });
    double lo = INFINITY, hi = 0;
    for (const auto& [a, b] : extremes) {
        lo = std::min(lo, a);
        hi = std::max(hi, b);
    }
    // Zero powers are lifted: by 1e-20 when every bin is 0, else by 1e-20 of
    // the largest power.
    const double lift = lo != 0 ? 0.0 : (hi == 0 ? 1e-20 : 1e-20 * hi);
    // Example: powers 0, 2 and 8 give lift 8e-20 and are stored as 1e-20, 0.25 and 1; an all-zero
    // transform stores 1 everywhere.
    const double peak = hi + lift;
    d.power.resize(n);
    numeric::parallelFor(pieces, [&](std::size_t p) {
        for (std::size_t i = pieceBegin(n, p); i < pieceBegin(n, p + 1); ++i) {
            d.power[i] = static_cast<float>((power(i) + lift) / peak);
        }
    });
    d.levelMin = 10 * std::log10(lo + lift) - 10 * std::log10(peak);
    // Powers are relative to the peak, so the top level is 0 dB; a flat spectrum has levelMin 0 as
    // well and its bottom drops to -100.
    std::tie(d.yTop, d.yBottom) = decadeLimits(0.0, d.levelMin);
    return d;
}

double SpectrumData::levelAt(std::size_t i) const {
    return 10 * std::log10(static_cast<double>(power[i]));
}

double WaterfallData::timeAt(std::size_t slice) const {
    return static_cast<double>(slice) * sliceTime * timeUnit.factor;
}

WaterfallData computeWaterfall(const PlotSamples& x, double sampleRate, double sliceTime,
                               std::size_t maxColumns) {
    WaterfallData d;
    d.sampleRate = sampleRate > 0 ? sampleRate : 1;
    const double minSlice = 10 / d.sampleRate;
    // Example: at 1e6 samples/s, a missing or shorter slice time becomes 1e-5 s.
    d.sliceTime = sliceTime > 0 ? std::max(sliceTime, minSlice) : minSlice;

    if (x.empty()) {
        // A fixed test surface: a peak that widens and sinks from slice to
        // slice, over 10 bins and 5 slices.
        d.sliceLength = 10;
        d.slices = 5;
        d.axis = frequencyAxis(d.sampleRate, d.sliceLength);
        d.timeUnit = DetermineTimeUnits(d.sliceTime * static_cast<double>(d.slices));
        d.columns = d.sliceLength;
        for (std::size_t s = 0; s < d.slices; ++s) {
            for (std::size_t b = 0; b < d.columns; ++b) {
                // A bump centred between bins 4 and 5 on a -60 dB floor, 50 dB high at slice 0 and
                // 5 dB lower and half a width wider per slice; bins 4 and 5 of slice 0 reach about
                // -21 dB.
                const double w =
                    (static_cast<double>(b) - 4.5) / (1.0 + 0.5 * static_cast<double>(s));
                d.level.push_back(static_cast<float>(-60 + (50 - 5.0 * static_cast<double>(s)) *
                                                               std::exp(-w * w)));
            }
        }
    } else {
        const std::size_t n = x.size();
        // Example: 0.5 s at 20 samples/s gives 10 samples, and 25 samples make 3 slices, the last
        // being 5 samples and 5 zeros.
        d.sliceLength = static_cast<std::size_t>(std::ceil(d.sliceTime * d.sampleRate));
        d.slices = (n + d.sliceLength - 1) / d.sliceLength;
        d.axis = frequencyAxis(d.sampleRate, d.sliceLength);
        d.timeUnit = DetermineTimeUnits(static_cast<double>(n) / d.sampleRate);
        const std::size_t ls = d.sliceLength;
        d.columns = maxColumns == 0 ? ls : std::min(ls, maxColumns);
        d.level.assign(d.slices * d.columns, 0.0f);

        // Slices are shared among the threads, each transforming into a
        // buffer of its own with the one plan (same alignment: fftw_malloc).
        const std::size_t workers = std::min<std::size_t>(numeric::numericThreads(), d.slices);
        std::vector<FftwBuffer> buffers;
        for (std::size_t w = 0; w < workers; ++w) {
            buffers.push_back(fftwBuffer(ls));
        }
        // One single-thread plan serves all workers, as the parallelism is across slices;
        // fftw_execute_dft runs it on each worker's buffer, which shares the alignment of the
        // buffer it was planned on.
        const Plan plan = forwardPlan(buffers[0].get(), ls, 1);
        std::vector<std::pair<double, double>> extremes(workers, {INFINITY, -INFINITY});
        numeric::parallelFor(workers, [&](std::size_t w) {
            std::complex<double>* buf = buffers[w].get();
            auto& [lo, hi] = extremes[w];
            std::vector<double> binLevel(ls);
            // Worker w takes slices w, w + workers, ..., writing only its own rows of `level` and
            // its own extremes, so no lock is needed.
            for (std::size_t s = w; s < d.slices; s += workers) {
                const std::size_t first = s * ls;
                for (std::size_t i = 0; i < ls; ++i) {
                    buf[i] = first + i < n ? x[first + i] : std::complex<double>(0, 0);
                }
                auto* data = reinterpret_cast<fftw_complex*>(buf);
                fftw_execute_dft(plan.get(), data, data);
                for (std::size_t pos = 0; pos < ls; ++pos) {
                    const double re = buf[shownBin(pos, ls)].real();
                    const double lv = 10 * std::log10(re * re);
                    binLevel[pos] = lv;
                    lo = std::min(lo, lv);
                    hi = std::max(hi, lv);
                }
                float* out = &d.level[s * d.columns];
                for (std::size_t c = 0; c < d.columns; ++c) {
                    // columns never exceeds Ls, so every range is non-empty; Ls 10 on 4 columns
                    // gives bins [0,2), [2,5), [5,7), [7,10).
                    const std::size_t b0 = c * ls / d.columns, b1 = (c + 1) * ls / d.columns;
                    out[c] = static_cast<float>(*std::max_element(&binLevel[b0], &binLevel[b1]));
                }
            }
        });
        d.levelMin = INFINITY;
        d.levelMax = -INFINITY;
        for (const auto& [lo, hi] : extremes) {
            d.levelMin = std::min(d.levelMin, lo);
            d.levelMax = std::max(d.levelMax, hi);
        }
    }
    if (x.empty()) {
        d.levelMin = *std::min_element(d.level.begin(), d.level.end());
        d.levelMax = *std::max_element(d.level.begin(), d.level.end());
    }
    for (std::size_t c = 0; c < d.columns; ++c) {
        const std::size_t b0 = c * d.sliceLength / d.columns;
        const std::size_t b1 = (c + 1) * d.sliceLength / d.columns - 1;
        d.columnFrequency.push_back((d.axis.at(b0) + d.axis.at(b1)) / 2);
    }
    // Minus-infinity levels (real part exactly 0) reach decadeLimits unchanged, which falls back
    // to 100 dB below the top.
    std::tie(d.zTop, d.zBottom) = decadeLimits(d.levelMax, d.levelMin);
    return d;
}

}  // namespace ui::plotdata
