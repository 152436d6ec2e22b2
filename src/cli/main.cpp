// phase-wobble: the headless command-line front end.
#include <CLI/CLI.hpp>

#include <cmath>
#include <cstdio>
#include <string>

#include "engine/masks.h"
#include "engine/sample_rate.h"
#include "engine/text_formats.h"

namespace {

void printRateRow(const char* label, double rateHz, double mode) {
    const auto choice = engine::CalculateSampleRate(rateHz, mode);
    // The synthesis plays the whole number of cycles nearest the rate the
    // search worked with (rates above half the top sample rate are limited).
    const double searched = std::fmin(std::fmax(rateHz, 1.0), engine::kSrMax / 2);
    const double cycles = std::round(searched * choice->length / choice->sampleRate);
    const double trueRate = cycles * choice->sampleRate / choice->length;
    std::printf("%-14s %12s %14.0f %10.0f %10.0f %14.6g%s\n", label,
                engine::formatFrequency(rateHz).c_str(), choice->sampleRate, choice->length, cycles,
                trueRate - rateHz, searched != rateHz ? "  (rate limited)" : "");
}

// The sample rate and length the search chooses for the default user jitter
// and every mask point.
void printRateTable() {
    std::printf("%-14s %12s %14s %10s %10s %14s\n", "jitter", "rate", "sample rate/Hz", "length",
                "cycles", "error/Hz");
    printRateRow("user default", 1e6, 4);
    const char* names[] = {"OC-48", "OC-192", "OC-768"};
    for (int standard = 0; standard < 3; ++standard) {
        for (std::size_t i = 0; i < engine::kMaskTable.size(); ++i) {
            const auto& p = engine::kMaskTable[i];
            const double rate = standard == 0 ? p.oc48Hz : standard == 1 ? p.oc192Hz : p.oc768Hz;
            const std::string label = std::string(names[standard]) + " #" + std::to_string(i + 1);
            printRateRow(label.c_str(), rate, 1);
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"Phase Wobble: jitter tolerance test waveforms for vector signal generators"};
    app.require_subcommand(1);
    auto* rates = app.add_subcommand(
        "rates",
        "Print the sample rate and length chosen for the default jitter and each mask point");
    rates->callback(printRateTable);
    CLI11_PARSE(app, argc, argv);
    return 0;
}
