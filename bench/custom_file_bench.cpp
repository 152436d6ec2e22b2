// Reading speed of the custom jitter file: 10 million values, reported as
// bytes of file text per second.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>

#include "engine/custom_file.h"

namespace {

// The count written to the sample file and expected back from every load; a load that returns
// another count marks the run as an error.
constexpr int kValues = 10'000'000;

const std::string& sampleFile() {
    // The static lambda writes the file only on the first call, so every iteration loads the same
    // file and main can remove it afterwards; the process id in the name keeps runs that overlap
    // from sharing a file.
    static const std::string path = [] {
        const auto p = std::filesystem::temp_directory_path() /
                       ("pw-bench-custom-" + std::to_string(::getpid()) + ".txt");
        std::FILE* f = std::fopen(p.c_str(), "w");
        for (int i = 0; i < kValues; ++i) {
            std::fprintf(f, "%.9g\n", std::sin(2 * M_PI * i / 1000.0) * 0.5);
        }
        std::fclose(f);
        return p.string();
    }();
    return path;
}

void BM_LoadTextFile(benchmark::State& state) {
    const std::string& path = sampleFile();
    // The size is taken once, before timing, so that throughput is reported as file text bytes per
    // second.
    const auto bytes = static_cast<int64_t>(std::filesystem::file_size(path));
    for (auto _ : state) {
        auto r = engine::LoadTextFile(path);
        if (r.actualCount != kValues) {
            state.SkipWithError("wrong count");
        }
        benchmark::DoNotOptimize(r.userData.data());
    }
    state.SetBytesProcessed(state.iterations() * bytes);
    state.counters["values"] = kValues;
}
BENCHMARK(BM_LoadTextFile)->Unit(benchmark::kMillisecond)->MinTime(2);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::filesystem::remove(sampleFile());
    return 0;
}
