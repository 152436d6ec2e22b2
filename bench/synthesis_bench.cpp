// Speed and memory of the jitter waveform synthesis at 1, 8 and 64 million
// samples, beside the floor: filling a freshly allocated buffer of the same
// size.
//
// Every case exists twice:
//   cold/<case>/<n>  one call (run it alone in a fresh process to see what a
//                    command-line user sees: first touch of the memory);
//   warm/<case>/<n>  repeated calls, median of the repetitions.
// Cases:
//   fill1, fill2      a fresh buffer of n complex samples filled with one
//                     value by one thread / by all threads (the floor)
//   sine              1 UI sine jitter at 1 MHz, 100 MHz sample rate (the
//                     pattern repeats every 100 samples)
//   sine_longperiod   the same with one cycle more, so that no shorter period
//                     exists (every sample computed)
//   sine_rj           sine jitter plus random jitter 0.01 UI, seed 99991
// Counters: peak_rss_MiB (of the process so far) and rss_per_result (peak
// resident memory over the 16 n bytes of the result).
// bench/run_synthesis_bench.sh runs all of them beside the numpy peer.
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <algorithm>
#include <complex>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/parameters.h"
#include "engine/synthesis.h"
#include "numeric/parallel.h"

namespace {

constexpr double kSampleRate = 1e8;

double peakRssMiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;  // kB on Linux
}

void setCounters(benchmark::State& state, std::int64_t n) {
    const double rss = peakRssMiB();
    state.counters["peak_rss_MiB"] = rss;
    state.counters["rss_per_result"] = rss * 1024 * 1024 / (16.0 * static_cast<double>(n));
    state.SetItemsProcessed(state.iterations() * n);
}

engine::Parameters record(std::int64_t n, bool longPeriod, bool random) {
    engine::Parameters p;
    p.jitterMode = 4;
    p.jitterType = 4;
    p.autoSigGenConfig = 0;
    p.sampleRate = kSampleRate;
    p.ProjectedLength = static_cast<double>(n);
    const double cycles = static_cast<double>(n / 100 + (longPeriod ? 1 : 0));
    p.jitterCustomRate = cycles * kSampleRate / static_cast<double>(n);
    p.jitterCustomPkPk = 1;
    p.jitterRandomEnable = random ? 1 : 0;
    p.jitterRandomPkPk = 0.01;
    p.jitterRandomSeed = 99991;
    return p;
}

void fill(benchmark::State& state, std::int64_t count, bool allThreads) {
    const auto n = static_cast<std::size_t>(count);
    for (auto _ : state) {
        engine::Waveform buffer(n);  // fresh, not yet touched
        const std::complex<double> value(0.707, 0.707);
        if (allThreads) {
            constexpr std::size_t kBlock = 1 << 18;
            numeric::parallelFor((n + kBlock - 1) / kBlock, [&](std::size_t b) {
                std::fill_n(buffer.data() + b * kBlock, std::min(kBlock, n - b * kBlock), value);
            });
        } else {
            std::fill_n(buffer.data(), n, value);
        }
        benchmark::DoNotOptimize(buffer.data());
        benchmark::ClobberMemory();
    }
    setCounters(state, count);
}

void synthesise(benchmark::State& state, std::int64_t n, bool longPeriod, bool random) {
    engine::JitterEngine engine;
    engine.replaceParameters(record(n, longPeriod, random));
    for (auto _ : state) {
        engine::JitterWaveform w = engine::CreateJitterWaveform(engine);
        if (w.x.size() != static_cast<std::size_t>(n)) {
            state.SkipWithError("wrong length");
        }
        benchmark::DoNotOptimize(w.x.data());
        benchmark::ClobberMemory();
    }
    setCounters(state, n);
}

void registerAll() {
    struct Case {
        const char* name;
        void (*run)(benchmark::State&, std::int64_t);
    };
    const Case cases[] = {
        {"fill1", [](benchmark::State& s, std::int64_t n) { fill(s, n, false); }},
        {"fill2", [](benchmark::State& s, std::int64_t n) { fill(s, n, true); }},
        {"sine", [](benchmark::State& s, std::int64_t n) { synthesise(s, n, false, false); }},
        {"sine_longperiod",
         [](benchmark::State& s, std::int64_t n) { synthesise(s, n, true, false); }},
        {"sine_rj", [](benchmark::State& s, std::int64_t n) { synthesise(s, n, false, true); }},
    };
    for (const Case& c : cases) {
        for (std::int64_t n : {1'000'000, 8'000'000, 64'000'000}) {
            const std::string suffix = std::string(c.name) + "/" + std::to_string(n);
            auto run = [c, n](benchmark::State& s) { c.run(s, n); };
            benchmark::RegisterBenchmark(("cold/" + suffix).c_str(), run)
                ->Iterations(1)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
            benchmark::RegisterBenchmark(("warm/" + suffix).c_str(), run)
                ->Repetitions(5)
                ->ReportAggregatesOnly(true)
                ->MinTime(0.3)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    registerAll();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
