#include "engine/synthesis.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <numbers>
#include <numeric>
#include <optional>
#include <utility>

#include "engine/custom_file.h"
#include "numeric/fir.h"
#include "numeric/parallel.h"
#include "numeric/statistics.h"
#include "numeric/vecmath.h"

namespace engine {
namespace {

constexpr double kPi = std::numbers::pi;

// Samples per piece of work. Equal to the statistics block, so that the
// standard deviations computed piece by piece are those of the whole vectors.
constexpr std::size_t kChunk = numeric::kMomentBlock;

// Random jitter filter: raised cosine, num_taps 32 at 1.25 samples per
// symbol (40 taps), roll-off 0.35.
constexpr double kRjNumTaps = 32;
constexpr double kRjOsr = 1.25;
constexpr double kRjAlpha = 0.35;

// Phase offset of the random-only waveform, and the constant carrier sample.
constexpr double kRandomOnlyPhase = 0.707;
constexpr double kCarrier = 0.707;

// Decay of the exponential shape over one jitter cycle.

std::size_t chunkCount(std::size_t n) {
    return (n + kChunk - 1) / kChunk;
}

// Per-thread scratch arrays of at least `size` values, kept between calls.
struct Scratch {
    std::vector<double> a, b;
};
Scratch& scratch(std::size_t size = kChunk) {
    thread_local Scratch s;
    if (s.a.size() < size) {
        s.a.resize(size);
        s.b.resize(size);
    }
    return s;
}

// Fills out[0, len) with x[(first + i) mod n], i in [0, len), where
// fillRun(pos, count, out) provides x[pos, pos + count) for pos in [0, n).
void fillCircular(std::int64_t first, std::size_t len, std::size_t n,
                  const std::function<void(std::size_t, std::size_t, double*)>& fillRun,
                  double* out) {
    const auto sn = static_cast<std::int64_t>(n);
    std::size_t pos = static_cast<std::size_t>(((first % sn) + sn) % sn);
    while (len > 0) {
        const std::size_t run = std::min(len, n - pos);
        fillRun(pos, run, out);
        out += run;
        len -= run;
        pos = 0;
    }
}

// The periodic jitter phase phi(k), k = 0 .. n-1, piece by piece.
//
// Every shape with `cycles` whole cycles in a loop of W samples depends on k
// only through m = (cycles * k) mod W, computed exactly in integers:
// mod(k, r) / r with r = W / cycles is m / W. So the phase repeats every
// W / gcd(W, cycles) samples and is computed without rounding trouble at the
// cycle boundaries. The custom shape repeats with the length of its data.
class PeriodicPhase {
  public:
    static PeriodicPhase shape(double type, std::size_t w, double cycles, double amplitude) {
        PeriodicPhase p;
        p.type_ = (type == kShapeExponential || type == kShapeSawtooth || type == kShapeSquare ||
                   type == kShapeTriangle)
                      ? static_cast<int>(type)
                      : kShapeSine;
        p.w_ = w;
        p.amplitude_ = amplitude;
        const double reduced = std::fmod(cycles, static_cast<double>(w));  // exact
        p.step_ = std::isfinite(reduced)
                      ? static_cast<std::uint64_t>(reduced < 0 ? reduced + static_cast<double>(w)
                                                               : reduced)
                      : 0;
        if (p.step_ == 0) {
            // No cycle in the loop: no phase (the formulas would give 0 for
            // the sine and non-numbers for the exponential).
            p.period_ = 1;
            p.table_.assign(1, 0.0);
            return p;
        }
        p.period_ = w / std::gcd(w, p.step_);
        if (p.type_ == kShapeExponential) {
            // Largest m is W - gcd: the smallest value of the decay.
            const double mMax = static_cast<double>(w - w / p.period_);
            double lowest = 0;
            const double arg = -(kExponentialDecay * mMax) / static_cast<double>(w);
            numeric::expArray(&arg, &lowest, 1);
            p.expLow_ = lowest;
        }
        if (p.period_ <= kTableMax) {
            // One period, computed once; phi(k) is table[k mod period].
            p.table_.resize(p.period_);
            numeric::parallelFor(chunkCount(p.period_), [&](std::size_t c) {
                const std::size_t k0 = c * kChunk;
                p.compute(k0, std::min(kChunk, p.period_ - k0), p.table_.data() + k0);
            });
        }
        return p;
    }

    static PeriodicPhase custom(std::vector<double> phase) {
        PeriodicPhase p;
        p.period_ = phase.size();
        p.table_ = std::move(phase);
        return p;
    }

    std::size_t period() const { return period_; }

    // phi[i] = phi(k0 + i), i in [0, count), count <= kChunk.
    void fill(std::size_t k0, std::size_t count, double* phi) const {
        if (table_.empty()) {
            compute(k0, count, phi);
            return;
        }
        std::size_t idx = k0 % period_;
        while (count > 0) {
            const std::size_t run = std::min(count, period_ - idx);
            std::copy_n(table_.data() + idx, run, phi);
            phi += run;
            count -= run;
            idx = 0;
        }
    }

  private:
    // Longest period kept as a table (8 MiB).
    static constexpr std::size_t kTableMax = std::size_t{1} << 20;

    // The shape formulas for samples k0 .. k0+count-1, count <= kChunk.
    void compute(std::size_t k0, std::size_t count, double* phi) const {
        double* m = scratch().b.data();
        cycleIndex(k0, count, m);
        const double w = static_cast<double>(w_);
        const double a = amplitude_;
        switch (type_) {
            case kShapeSine:
                for (std::size_t i = 0; i < count; ++i) {
                    m[i] /= w;
                }
                numeric::sin2pi(m, phi, count);
                for (std::size_t i = 0; i < count; ++i) {
                    phi[i] = a * phi[i];
                }
                break;
            case kShapeExponential: {
                for (std::size_t i = 0; i < count; ++i) {
                    m[i] = -(kExponentialDecay * m[i]) / w;
                }
                numeric::expArray(m, phi, count);
                const double low = expLow_;
                const double range = 1.0 - low;
                for (std::size_t i = 0; i < count; ++i) {
                    phi[i] = a * ((phi[i] - low) / range - 0.5);
                }
                break;
            }
            case kShapeSawtooth:  // (2 / r) (mod(k, r) - r / 2) = (2m - W) / W
                for (std::size_t i = 0; i < count; ++i) {
                    phi[i] = a * ((2.0 * m[i] - w) / w);
                }
                break;
            case kShapeTriangle:  // (4 / r) |mod(k, r) - r / 2| - 1 = (|4m - 2W| - W) / W
                for (std::size_t i = 0; i < count; ++i) {
                    phi[i] = a * ((std::fabs(4.0 * m[i] - 2.0 * w) - w) / w);
                }
                break;
            case kShapeSquare:  // sign of the triangle, 0 exactly where it is 0
                for (std::size_t i = 0; i < count; ++i) {
                    const double t = std::fabs(4.0 * m[i] - 2.0 * w) - w;  // exact integer
                    phi[i] = a * static_cast<double>((t > 0) - (t < 0));
                }
                break;
            default:
                break;
        }
    }

    // m[i] = (step * (k0 + i)) mod W as doubles (exact below 2^53).
    void cycleIndex(std::size_t k0, std::size_t count, double* m) const {
        const auto w = static_cast<std::uint64_t>(w_);
        auto idx = static_cast<std::uint64_t>((static_cast<unsigned __int128>(step_) * k0) %
                                              static_cast<unsigned __int128>(w));
        for (std::size_t i = 0; i < count; ++i) {
            m[i] = static_cast<double>(idx);
            idx += step_;
            idx = idx >= w ? idx - w : idx;
        }
    }

    int type_ = kShapeSine;
    std::size_t w_ = 1;
    std::uint64_t step_ = 0;
    std::size_t period_ = 1;
    double amplitude_ = 0;
    double expLow_ = 0;
    std::vector<double> table_;
};

// Standard deviations of the raw and the filtered noise.
struct NoiseStats {
    double s1 = 0;
    double s2 = 0;
    // The scaling that gives the filtered noise the deviation of the raw
    // noise; 1 when the filtered noise has none (a single sample).
    double ratio() const { return s2 != 0 ? s1 / s2 : 1.0; }
};

// Computes circfilt(randn(n), h) piece by piece without holding the noise:
// each piece generates its stretch of noise with the filter's margin around
// it. sink(k0, y, count) receives the filtered samples k0 .. k0+count-1.
NoiseStats filteredNoise(std::size_t n, const numeric::NormalRandom& generator,
                         std::span<const double> h,
                         const std::function<void(std::size_t, const double*, std::size_t)>& sink) {
    const std::size_t taps = h.size();
    const std::size_t delay = taps / 2;
    const std::size_t chunks = chunkCount(n);
    std::vector<numeric::Moments> raw(chunks), filtered(chunks);
    const std::uint64_t origin = generator.position();
    auto generateRun = [&](std::size_t pos, std::size_t count, double* out) {
        generator.generateAt(origin + pos, {out, count});
    };
    numeric::parallelFor(chunks, [&](std::size_t c) {
        Scratch& s = scratch(kChunk + taps - 1);
        const std::size_t k0 = c * kChunk;
        const std::size_t count = std::min(kChunk, n - k0);
        double* noise = s.a.data();  // noise at k0 + delay - (taps - 1) ..
        double* y = s.b.data();
        fillCircular(static_cast<std::int64_t>(k0 + delay) - static_cast<std::int64_t>(taps - 1),
                     count + taps - 1, n, generateRun, noise);
        raw[c] = numeric::Moments::of({noise + (taps - 1 - delay), count});
        numeric::firSteadyState(h, {noise, count + taps - 1}, {y, count});
        filtered[c] = numeric::Moments::of({y, count});
        sink(k0, y, count);
    });
    numeric::Moments mx, my;
    for (std::size_t c = 0; c < chunks; ++c) {
        mx.merge(raw[c]);
        my.merge(filtered[c]);
    }
    return {mx.standardDeviation(), my.standardDeviation()};
}

const std::vector<double>& randomJitterTaps() {
    static const std::vector<double> h = filter_RaisedCosine(kRjNumTaps, kRjOsr, kRjAlpha);
    return h;
}

// out[k] = out[k mod period] for k >= period, from the first period already
// in place.
void replicatePeriod(std::complex<double>* out, std::size_t n, std::size_t period) {
    // Grow the pattern to a tile of whole periods that is worth copying.
    constexpr std::size_t kMinTile = 1 << 15;
    std::size_t tile = period;
    while (tile < kMinTile && 2 * tile <= n) {
        std::memcpy(out + tile, out, tile * sizeof(*out));
        tile *= 2;
    }
    if (tile >= n) {
        return;
    }
    constexpr std::size_t kBlock = 1 << 18;
    const std::size_t rest = n - tile;
    numeric::parallelFor((rest + kBlock - 1) / kBlock, [&](std::size_t b) {
        std::size_t pos = tile + b * kBlock;
        const std::size_t end = std::min(n, pos + kBlock);
        while (pos < end) {
            const std::size_t src = pos % tile;
            const std::size_t len = std::min(end - pos, tile - src);
            std::memcpy(out + pos, out + src, len * sizeof(*out));
            pos += len;
        }
    });
}

// Samples 0 .. count-1 of exp(-j phi) for the periodic phase alone.
void periodicSamples(const PeriodicPhase& phase, std::complex<double>* out, std::size_t count) {
    numeric::parallelFor(chunkCount(count), [&](std::size_t c) {
        const std::size_t k0 = c * kChunk;
        const std::size_t len = std::min(kChunk, count - k0);
        double* phi = scratch().a.data();
        phase.fill(k0, len, phi);
        numeric::expMinusJ(phi, out + k0, len);
    });
}

// ARB scaling by deviation: the scaling of the first row whose deviation
// the jitter's exceeds, kScalingMax below them all.
struct ScalingStep {
    double above;    // UI
    double scaling;  // percent
};
constexpr ScalingStep kPeriodicScaling[] = {{350, 60}, {100, 65}, {40, 70}, {10, 75}, {1, 80}};
constexpr ScalingStep kRandomScaling[] = {{1, 40}, {0.1, 50}, {0.07, 60}, {0.05, 70}, {0.01, 80}};

template <std::size_t N>
double scalingFor(double pkPk, const ScalingStep (&steps)[N]) {
    for (const ScalingStep& step : steps) {
        if (pkPk > step.above) {
            return step.scaling;
        }
    }
    return kScalingMax;
}

double periodicScaling(double jPkPk, double jType) {
    const double pS = scalingFor(jPkPk, kPeriodicScaling);
    return jType == kShapeSquare ? std::min(pS, kScalingSquareMax) : pS;
}

double randomScaling(double rPkPk) {
    return scalingFor(rPkPk, kRandomScaling);
}

// Number of samples of a loop of ws samples (validated records hold whole
// numbers; anything else is rounded, and no length gives no samples).
std::size_t sampleCount(double ws) {
    if (!(ws >= 1) || !std::isfinite(ws)) {
        return 0;
    }
    return static_cast<std::size_t>(std::llround(ws));
}

std::uint64_t seedValue(double rseed) {
    if (!(rseed > 0)) {
        return 0;
    }
    return static_cast<std::uint64_t>(std::min(std::round(rseed), 9.0e18));
}

// The record as the synthesis reads it, through the Get functions.
struct SynthesisInput {
    double sampleRate = 0;
    double length = 0;  // samples; a custom file of another size changes it
    bool periodic = false;
    double jRate = 0;
    double jPkPk = 0;  // UI
    double jType = kShapeSine;
    std::string jName;
    bool random = false;
    double rPkPk = 0;
    double rseed = 0;
};

SynthesisInput readRecord(const JitterEngine& engine) {
    SynthesisInput in;
    in.sampleRate = engine.GetSampleRate();
    in.length = engine.GetWaveformSize();
    in.periodic = engine.GetPeriodicEnable() == 1;
    if (engine.GetJitterMode() == kModeUser) {
        in.jRate = engine.GetCustomJitterRate();
        in.jPkPk = engine.parameters().jitterCustomPkPk;  // in UI
        in.jType = engine.GetCustomJitterType();
        in.jName = engine.GetCustomFileName();
    } else {
        in.jRate = engine.GetJitterRate();
        in.jPkPk = engine.GetJitterPkPk();
    }
    in.random = engine.GetRandomEnable() == 1;
    in.rPkPk = engine.GetRandomPkPk();
    in.rseed = engine.GetRandomSeed();
    return in;
}

// The custom file's values scaled to a peak of `amplitude`, as the periodic
// phase; nothing when the file gave none. A file whose size differs from the
// stored one is stored (which re-couples the record) and the length read
// again. The reader's message and the count go into `result`.
std::optional<PeriodicPhase> customFilePhase(JitterEngine& engine, SynthesisInput& in,
                                             double amplitude, JitterWaveform& result) {
    const double storedSize = engine.GetCustomFileSize();
    TextFileData file = LoadTextFile(Arg(in.jName));
    result.jErr = file.fError;
    result.customValues = file.actualCount;
    if (file.actualCount == 0) {
        return std::nullopt;
    }
    std::vector<double>& data = file.userData;
    const auto [lo, hi] = std::minmax_element(data.begin(), data.end());
    const double scale = std::max(std::fabs(*hi), std::fabs(*lo));
    for (double& v : data) {
        v = amplitude * (scale != 0 ? v / scale : v);
    }
    if (static_cast<double>(file.actualCount) != storedSize) {
        engine.SetCustomFileSize(static_cast<double>(file.actualCount));
        in.length = engine.GetWaveformSize();
    }
    return PeriodicPhase::custom(std::move(data));
}

// The periodic jitter's phase: the custom file's values, or the shape with a
// whole number of cycles in the loop (the nearest to the rate). Nothing when
// there is none.
std::optional<PeriodicPhase> periodicPhase(JitterEngine& engine, SynthesisInput& in,
                                           JitterWaveform& result) {
    const double amplitude = kPi * in.jPkPk;
    if (in.jType == kShapeCustomFile) {
        return customFilePhase(engine, in, amplitude, result);
    }
    const double res = in.sampleRate / in.length;
    const double cycles = std::round(in.jRate / res);
    const std::size_t n = sampleCount(in.length);
    if (n == 0) {
        return std::nullopt;
    }
    return PeriodicPhase::shape(in.jType, n, cycles, amplitude);
}

// x = exp(-j phi) with phi = (the periodic phase, or the random-only offset
// without one) + 2 pi rPkPk times the filtered noise of the seed.
void randomJitterSamples(Waveform& x, const PeriodicPhase* periodic, double rPkPk, double rseed,
                         numeric::NormalRandom& generator) {
    const std::size_t n = x.size();
    generator.seed(seedValue(rseed));
    // Pass 1: the filtered noise, parked in the real parts of x.
    auto* parked = reinterpret_cast<double*>(x.data());
    const NoiseStats stats = filteredNoise(n, generator, randomJitterTaps(),
                                           [&](std::size_t k0, const double* y, std::size_t count) {
                                               for (std::size_t i = 0; i < count; ++i) {
                                                   parked[2 * (k0 + i)] = y[i];
                                               }
                                           });
    generator.setPosition(generator.position() + n);
    const double ratio = stats.ratio();
    const double c = 2 * kPi * rPkPk;
    // Pass 2: phi = (periodic phase or the offset) + 2 pi rPkPk noise.
    numeric::parallelFor(chunkCount(n), [&](std::size_t chunk) {
        const std::size_t k0 = chunk * kChunk;
        const std::size_t count = std::min(kChunk, n - k0);
        double* phi = scratch().a.data();
        if (periodic != nullptr) {
            periodic->fill(k0, count, phi);
        } else {
            std::fill(phi, phi + count, kRandomOnlyPhase);
        }
        for (std::size_t i = 0; i < count; ++i) {
            phi[i] = phi[i] + c * (parked[2 * (k0 + i)] * ratio);
        }
        numeric::expMinusJ(phi, x.data() + k0, count);
    });
}

// x = exp(-j phi) of the periodic phase alone: one period computed, the
// rest copied when the loop holds at least two.
void periodicOnlySamples(Waveform& x, const PeriodicPhase& periodic) {
    const std::size_t n = x.size();
    const std::size_t period = periodic.period();
    if (period <= n / 2) {
        periodicSamples(periodic, x.data(), period);
        replicatePeriod(x.data(), n, period);
    } else {
        periodicSamples(periodic, x.data(), n);
    }
}

// No jitter: the constant carrier.
void carrierSamples(Waveform& x) {
    const std::size_t n = x.size();
    const std::complex<double> carrier(kCarrier, kCarrier);
    numeric::parallelFor(chunkCount(n), [&](std::size_t chunk) {
        const std::size_t k0 = chunk * kChunk;
        std::fill_n(x.data() + k0, std::min(kChunk, n - k0), carrier);
    });
}

}  // namespace

JitterWaveform CreateJitterWaveform() {
    return CreateJitterWaveform(jitterEngine());
}

JitterWaveform CreateJitterWaveform(JitterEngine& engine) {
    return CreateJitterWaveform(engine, numeric::normalRandom());
}

JitterWaveform CreateJitterWaveform(JitterEngine& engine, numeric::NormalRandom& generator) {
    SynthesisInput in = readRecord(engine);
    JitterWaveform result;
    double pS = kScalingMax;
    double rS = kScalingMax;
    std::optional<PeriodicPhase> periodic;
    if (in.periodic) {
        periodic = periodicPhase(engine, in, result);
        pS = periodicScaling(in.jPkPk, in.jType);
    }

    Waveform& x = result.x;
    x.resize(sampleCount(in.length));  // every sample is written below
    if (in.random) {
        randomJitterSamples(x, periodic ? &*periodic : nullptr, in.rPkPk, in.rseed, generator);
        rS = randomScaling(in.rPkPk);
    } else if (periodic) {
        periodicOnlySamples(x, *periodic);
    } else {
        carrierSamples(x);
        pS = kScalingCarrier;
    }
    result.s = std::min(pS, rS);
    return result;
}

std::vector<double> FilterAndNormalizeRandomJitter(std::size_t n) {
    return FilterAndNormalizeRandomJitter(n, numeric::normalRandom());
}

std::vector<double> FilterAndNormalizeRandomJitter(std::size_t n,
                                                   numeric::NormalRandom& generator) {
    std::vector<double> y(n);
    const NoiseStats stats = filteredNoise(
        n, generator, randomJitterTaps(),
        [&](std::size_t k0, const double* part, std::size_t count) {
            std::copy(part, part + count, y.begin() + static_cast<std::ptrdiff_t>(k0));
        });
    generator.setPosition(generator.position() + n);
    const double ratio = stats.ratio();
    for (double& v : y) {
        v *= ratio;
    }
    return y;
}

std::vector<double> filter_RaisedCosine(double num_taps, double osr, double alpha) {
    const double length = num_taps * osr;
    if (!(length >= 1) || !std::isfinite(length) || !(osr != 0)) {
        return {};
    }
    // t = (-(L-1)/2 : 1 : (L-1)/2) / osr
    const double first = -(length - 1) / 2;
    const auto count = static_cast<std::size_t>(std::floor(length - 1 + 1e-10)) + 1;
    std::vector<double> h(count);
    for (std::size_t i = 0; i < count; ++i) {
        double t = (first + static_cast<double>(i)) / osr;
        if (t == 0) {
            t = 1e-300;
        }
        double twoAlphaTSq = (2 * alpha * t) * (2 * alpha * t);
        if (twoAlphaTSq == 1) {
            twoAlphaTSq = 0.99999999999999;
        }
        h[i] = std::sin(kPi * t) * std::cos(alpha * kPi * t) / (kPi * t * (1 - twoAlphaTSq));
    }
    const double sum = std::accumulate(h.begin(), h.end(), 0.0);
    for (double& v : h) {
        v /= sum;
    }
    return h;
}

std::vector<double> circfilt(std::span<const double> x, std::span<const double> h) {
    const std::size_t n = x.size();
    std::vector<double> y(n, 0.0);
    if (n == 0 || h.empty()) {
        return y;
    }
    const std::size_t taps = h.size();
    const std::size_t delay = taps / 2;
    auto copyRun = [&](std::size_t pos, std::size_t count, double* out) {
        std::copy_n(x.data() + pos, count, out);
    };
    numeric::parallelFor(chunkCount(n), [&](std::size_t c) {
        const std::size_t k0 = c * kChunk;
        const std::size_t count = std::min(kChunk, n - k0);
        std::vector<double> window(count + taps - 1);
        fillCircular(static_cast<std::int64_t>(k0 + delay) - static_cast<std::int64_t>(taps - 1),
                     window.size(), n, copyRun, window.data());
        numeric::firSteadyState(h, window, {y.data() + k0, count});
    });
    return y;
}

Waveform applyDacRes(std::span<const std::complex<double>> wave, double numBits) {
    Waveform out(wave.begin(), wave.end());
    if (numBits <= 2 || wave.empty()) {
        return out;
    }
    numBits = std::min(32.0, numBits);
    double peak = 0;
    for (const auto& v : wave) {
        peak = std::max({peak, std::fabs(v.real()), std::fabs(v.imag())});
    }
    if (peak == 0 || !std::isfinite(peak)) {
        return out;  // nothing to scale (all zeros), or no finite scale
    }
    const double scale = (std::pow(2.0, numBits - 1) - 1) / peak;
    for (auto& v : out) {
        v = {std::round(v.real() * scale) / scale, std::round(v.imag() * scale) / scale};
    }
    return out;
}

}  // namespace engine
