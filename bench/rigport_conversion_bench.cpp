// Conversion of a waveform into the instruments' file formats, beside a plain
// copy of as many bytes as the conversion writes. 64 M samples of a
// unit-circle waveform with two marker rows, as the host hands them over
// (doubles); the conversion includes the normalisation pass. The input is 32
// bytes a sample against 4 (Heron) or 5 (Nightjar) written, so the read of
// the inputs (BM_ReadInputs) is the floor, not the copy.
//
//   bench_rigport_conversion --benchmark_counters_tabular=true
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "rigport/signal_generator.h"

namespace {

constexpr std::size_t kSamples = std::size_t{1} << 26;  // 64 M

struct Waveform {
    std::vector<double> i, q, markers;
    Waveform() : i(kSamples), q(kSamples), markers(2 * kSamples) {
        for (std::size_t k = 0; k < kSamples; ++k) {
            const double phase = 0.7 * std::sin(2e-5 * static_cast<double>(k));
            i[k] = std::cos(phase);
            q[k] = std::sin(phase);
            markers[2 * k] = k % 64 < 32 ? 1.0 : 0.0;
            markers[2 * k + 1] = k % 1000 == 0 ? 1.0 : 0.0;
        }
    }
};

const Waveform& waveform() {
    static const Waveform w;
    return w;
}

// Output buffers written once before timing, so that page faults are not
// counted against either side.
template <class T>
std::vector<T> touched(std::size_t n) {
    std::vector<T> v(n);
    std::memset(v.data(), 1, n * sizeof(T));
    return v;
}

void BM_CopyHeronBytes(benchmark::State& state) {
    const std::size_t bytes = 4 * kSamples;  // I and Q words
    std::vector<char> from = touched<char>(bytes);
    std::vector<char> to = touched<char>(bytes);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), bytes);
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

void BM_Heron(benchmark::State& state) {
    const Waveform& w = waveform();
    std::vector<std::uint16_t> iw = touched<std::uint16_t>(kSamples);
    std::vector<std::uint16_t> qw = touched<std::uint16_t>(kSamples);
    const rigport::MarkerMatrix markers{w.markers, 2, kSamples};
    for (auto _ : state) {
        const double peak = rigport::peakMagnitude(w.i, w.q);
        rigport::encodeHeron(w.i, w.q, peak, 1.0, markers, iw, qw);
        benchmark::DoNotOptimize(iw.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * 4 * kSamples));
}

void BM_CopyNightjarBytes(benchmark::State& state) {
    const std::size_t bytes = 5 * kSamples;  // I/Q pairs and marker bytes
    std::vector<char> from = touched<char>(bytes);
    std::vector<char> to = touched<char>(bytes);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), bytes);
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

void BM_Nightjar(benchmark::State& state) {
    const Waveform& w = waveform();
    std::vector<std::uint16_t> iq = touched<std::uint16_t>(2 * kSamples);
    std::vector<std::uint8_t> mk = touched<std::uint8_t>(kSamples);
    const rigport::MarkerMatrix markers{w.markers, 2, kSamples};
    for (auto _ : state) {
        const double peak = rigport::peakMagnitude(w.i, w.q);
        rigport::encodeNightjar(w.i, w.q, peak, 1.0, markers, iq, mk);
        benchmark::DoNotOptimize(iq.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * 5 * kSamples));
}

// The normalisation pass alone: one read of I and Q.
void BM_Peak(benchmark::State& state) {
    const Waveform& w = waveform();
    for (auto _ : state) {
        benchmark::DoNotOptimize(rigport::peakMagnitude(w.i, w.q));
    }
}

// The floor set by memory: a read of every input byte a conversion reads
// (I and Q twice, for the peak and for the words, and the markers once).
void BM_ReadInputs(benchmark::State& state) {
    const Waveform& w = waveform();
    for (auto _ : state) {
        benchmark::DoNotOptimize(rigport::peakMagnitude(w.i, w.q));
        benchmark::DoNotOptimize(rigport::peakMagnitude(w.i, w.q));
        benchmark::DoNotOptimize(rigport::peakMagnitude(w.markers, {}));
    }
}

}  // namespace

BENCHMARK(BM_CopyHeronBytes)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Heron)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CopyNightjarBytes)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Nightjar)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Peak)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadInputs)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
