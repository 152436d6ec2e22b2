// Speed of the jitter self-check (engine::checkJitterWaveform) at 1, 8 and 64
// million samples.
//
// Every case exists twice:
//   cold/<case>/<n>  one call (run it alone in a fresh process to see what a
//                    command-line user sees: first touch of the memory);
//   warm/<case>/<n>  repeated calls, median of the repetitions.
// The waveform is made once before the timing (1 UI sine jitter at 1 MHz and
// 0.01 UI random jitter, 100 MHz sample rate: the pattern repeats every 100
// samples), as the command line has it after calculating or reading it.
// Cases:
//   check         the figures and verdicts (what `phase-wobble analyze` does)
//   check_series  the same keeping the TIE and its spectrum for a plot window
//                 (a full-length Fourier transform; 1 and 8 M only)
// Counter: peak_rss_MiB (of the process so far, the waveform's 16 n bytes
// included). bench/run_jitter_check_bench.sh runs them beside the numpy peer.
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "engine/jitter_check.h"
#include "engine/parameters.h"
#include "engine/synthesis.h"

namespace {

constexpr double kSampleRate = 1e8;

engine::Parameters record(std::int64_t n) {
    engine::Parameters p;
    p.jitterMode = 4;
    p.jitterType = 4;
    p.autoSigGenConfig = 0;
    p.sampleRate = kSampleRate;
    p.ProjectedLength = static_cast<double>(n);
    p.jitterCustomRate = 1e6;
    p.jitterCustomPkPk = 1;
    p.jitterRandomEnable = 1;
    p.jitterRandomPkPk = 0.01;
    p.jitterRandomSeed = 99991;
    return p;
}

// One waveform a size, made when first asked for.
const engine::JitterWaveform& waveform(std::int64_t n) {
    static std::map<std::int64_t, std::unique_ptr<engine::JitterWaveform>> made;
    auto& w = made[n];
    if (!w) {
        engine::JitterEngine e;
        e.replaceParameters(record(n));
        w = std::make_unique<engine::JitterWaveform>(engine::CreateJitterWaveform(e));
    }
    return *w;
}

void check(benchmark::State& state, std::int64_t n, bool series) {
    const engine::JitterWaveform& w = waveform(n);
    engine::JitterCheckSettings s;
    s.sampleRate = kSampleRate;
    s.parameters = record(n);
    s.arbScaling = w.s;
    s.keepTie = s.keepSpectrum = series;
    for (auto _ : state) {
        const engine::JitterCheck r = engine::checkJitterWaveform(w.x, s);
        if (!r.pass()) {
            state.SkipWithError("the check of a correct waveform warns");
        }
        benchmark::DoNotOptimize(r.random.rmsUi);
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["peak_rss_MiB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
    state.SetItemsProcessed(state.iterations() * n);
}

void registerAll() {
    for (const bool series : {false, true}) {
        for (std::int64_t n : {1'000'000, 8'000'000, 64'000'000}) {
            if (series && n > 8'000'000) {
                continue;
            }
            const std::string suffix =
                std::string(series ? "check_series" : "check") + "/" + std::to_string(n);
            auto run = [n, series](benchmark::State& s) { check(s, n, series); };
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
