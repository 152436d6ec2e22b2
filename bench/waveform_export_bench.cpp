// Waveform export at the largest waveform the instruments hold (64 M
// samples): the Emberline, Special Save MAT and Save Wave writers against a
// plain write of the same number of bytes. Every writer makes its file
// durable (fsync) before renaming it into place, so the plain write is shown
// both without and with fsync.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <filesystem>
#include <numbers>
#include <stdexcept>
#include <vector>

#include "common/waveform_export.h"
#include "engine/parameters.h"
#include "engine/synthesis.h"

namespace {

constexpr std::size_t kSamples = 64'000'000;

// The engine's own waveform at 64 M samples (manual length, 602 option);
// a unit-circle tone when the engine does not give that length.
const engine::Waveform& waveform() {
    // The static lambda builds the waveform on the first call, before any timing loop. All writers
    // then share it, so synthesis time is never measured.
    static const engine::Waveform w = [] {
        engine::JitterEngine e;
        e.setBasebandOption("602");
        e.SetAutoSigGenSetupEnable(0.0);
        e.SetWaveformSize(static_cast<double>(kSamples));
        // The engine may not take this size. The size is read back, and any other value leads to
        // the fallback tone.
        if (e.GetWaveformSize() == static_cast<double>(kSamples)) {
            auto made = engine::CreateJitterWaveform(e).x;
            // The synthesised length is checked as well, so every benchmark writes exactly
            // kSamples samples.
            if (made.size() == kSamples) {
                std::fprintf(stderr, "waveform: engine synthesis, %zu samples\n", made.size());
                return made;
            }
        }
        engine::Waveform tone(kSamples, std::complex<double>{});
        for (std::size_t k = 0; k < kSamples; ++k) {
            // At 0.01 cycles a sample the tone repeats every 100 samples; for example, k = 25
            // gives phase pi/2, the sample (0, 1).
            tone[k] = std::polar(1.0, 2 * std::numbers::pi * 0.01 * static_cast<double>(k));
        }
        // The stderr line tells which of the two waveforms the timings belong to.
        std::fprintf(stderr, "waveform: unit-circle tone, %zu samples\n", tone.size());
        return tone;
    }();
    return w;
}

std::string outPath(const char* name) {
    return (std::filesystem::temp_directory_path() / name).string();
}

// Throughput is iterations times bytes. The file is removed after the loop, so each benchmark
// overwrites its own file until then.
void finish(benchmark::State& state, std::size_t bytes, const std::string& path) {
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
    state.counters["MB"] = static_cast<double>(bytes) / 1e6;
    std::filesystem::remove(path);
}

void BM_Emberline(benchmark::State& state) {
    const auto& w = waveform();
    const std::string path = outPath("pw-bench-emberline");
    for (auto _ : state) {
        // A return other than 1 marks the run as an error, but the remaining iterations still run.
        if (common::saveEmberlineWaveform(w, path) != 1) {
            state.SkipWithError("write failed");
        }
    }
    // Four bytes a sample are counted, the same figure as kEmberlineBytes, so this run compares
    // with the plain write of that size.
    finish(state, 4 * w.size(), path);
}

void BM_SpecialSaveMat(benchmark::State& state) {
    const auto& w = waveform();
    const std::string path = outPath("pw-bench-special.mat");
    // range(0) of 0 selects the complex column; any other value selects the I/Q columns.
    const auto layout = state.range(0) == 0 ? common::SamplesLayout::ComplexColumn
                                            : common::SamplesLayout::IQColumns;
    state.SetLabel(state.range(0) == 0 ? "MAT: N x 1 complex" : "ASCII: N x 2 real");
    for (auto _ : state) {
        common::writeSamplesFile(path, w, layout);
    }
    // Sixteen bytes a sample (two doubles) are counted for both layouts, matching kMatBytes.
    finish(state, 16 * w.size(), path);
}

void BM_SaveWave(benchmark::State& state) {
    const auto& w = waveform();
    const std::string path = outPath("pw-bench-wave.txt");
    for (auto _ : state) {
        common::saveWave(path, w, 100e6);
    }
    finish(state, 16 * w.size(), path);
}

// Writes `bytes` bytes of the waveform's memory in 1 MiB pieces; with
// range(1) != 0 also fsyncs before closing.
void BM_PlainWrite(benchmark::State& state) {
    const auto& w = waveform();
    // range(0) is the byte count and range(1) the fsync switch, as registered below.
    const auto bytes = static_cast<std::size_t>(state.range(0));
    const bool sync = state.range(1) != 0;
    state.SetLabel(sync ? "write + fsync" : "write");
    // Both registered byte counts (4 or 16 times kSamples) lie within the waveform's 16 bytes a
    // sample.
    const char* data = reinterpret_cast<const char*>(w.data());
    const std::string path = outPath("pw-bench-plain");
    for (auto _ : state) {
        // O_TRUNC makes each iteration write into an empty file.
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0) {
            state.SkipWithError("open failed");
            break;
        }
        for (std::size_t off = 0; off < bytes;) {
            // The last piece is shorter; for example, 256,000,000 bytes make 244 full pieces and
            // one of 147,456 bytes.
            const std::size_t len = std::min<std::size_t>(1 << 20, bytes - off);
            const ssize_t n = ::write(fd, data + off, len);
            if (n <= 0) {
                state.SkipWithError("write failed");
                break;
            }
            // A short write advances only by what was written, and the loop writes the rest.
            off += static_cast<std::size_t>(n);
        }
        if (sync) {
            ::fsync(fd);
        }
        ::close(fd);
    }
    finish(state, bytes, path);
}

constexpr std::int64_t kEmberlineBytes = 4 * static_cast<std::int64_t>(kSamples);
constexpr std::int64_t kMatBytes = 16 * static_cast<std::int64_t>(kSamples);

BENCHMARK(BM_Emberline)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);
// The plain writes at Emberline size follow that writer, and the ones at MAT size follow the MAT
// and wave writers, so each pair prints side by side.
BENCHMARK(BM_PlainWrite)
    ->Args({kEmberlineBytes, 0})
    ->Args({kEmberlineBytes, 1})
    ->Iterations(3)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SpecialSaveMat)
    ->Arg(0)
    ->Arg(1)
    ->Iterations(3)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveWave)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainWrite)
    ->Args({kMatBytes, 0})
    ->Args({kMatBytes, 1})
    ->Iterations(3)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
