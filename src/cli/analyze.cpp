/*
 * Runs the analyze command: it gets a waveform either by calculation through the settings loader
 * or from an exported file, decides which sample rate to check it at, passes samples and settings
 * to engine::checkJitterWaveform, and prints the result as an aligned table or as one JSON object.
 * The sample rate comes from the file when the file holds one, then from --rate, then from the
 * settings. Mismatches with the settings only produce warnings on standard error, but a --rate
 * that contradicts the file's own rate is a usage error. Only UsageError is caught here; every
 * other exception leaves runAnalyze for its caller.
 */
#include "cli/analyze.h"

#include <CLI/CLI.hpp>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>

#include "cli/commands.h"
#include "common/waveform_import.h"
#include "engine/jitter_check.h"
#include "engine/text_formats.h"
#include "host/clock.h"
#include "host/numbers.h"

namespace cli {
namespace {

constexpr const char* kProgram = "phase-wobble";
// Loops longer than this get a progress line.
constexpr std::size_t kLongLoop = std::size_t{1} << 22;

// Options that contradict what the file says.
struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

std::string hz(double v) {
    return host::num2str(v) + " Hz";
}

void warn(const std::string& line) {
    std::cerr << kProgram << ": warning: " << line << '\n';
}

// Maps the baseband filter setting to text: 1 gives "2.1 MHz", 3 gives "through", and every other
// value falls through to "40 MHz".
const char* filterText(double bbFilter) {
    return bbFilter == 1 ? "2.1 MHz" : bbFilter == 3 ? "through" : "40 MHz";
}

// JSON has no NaN or infinity, so a non-finite figure is written as null rather than as an invalid
// number.
nlohmann::ordered_json number(double v) {
    return std::isfinite(v) ? nlohmann::ordered_json(v) : nlohmann::ordered_json(nullptr);
}

// Builds the result part of the JSON object: one nested object per measurement group, then every
// check row under "checks", and under "warnings" the keys of only the rows whose verdict is Warn.
// ordered_json keeps the keys in the order written here.
nlohmann::ordered_json toJson(const engine::JitterCheck& r) {
    using nlohmann::ordered_json;
    const auto& p = r.periodic;
    const auto& rj = r.random;
    const auto& s = r.seam;
    const auto& q = r.quantisation;
    const auto& b = r.bandwidth;
    ordered_json checks = ordered_json::array();
    ordered_json warnings = ordered_json::array();
    for (const engine::CheckRow& row : r.rows) {
        checks.push_back({{"key", row.key},
                          {"figure", row.figure},
                          {"measured", row.measured},
                          {"requested", row.requested},
                          {"tolerance", row.tolerance},
                          {"verdict", engine::verdictText(row.verdict)},
                          {"note", row.note}});
        if (row.verdict == engine::Verdict::Warn) {
            warnings.push_back(row.key);
        }
    }
    return {
        {"periodic",
         {{"requested", p.requested},
          {"shape", p.shape},
          {"requestedRateHz", number(p.requestedRateHz)},
          {"requestedPkPkUi", number(p.requestedPkPkUi)},
          {"expectedCycles", number(p.expectedCycles)},
          {"expectedBin", p.expectedBin},
          {"patternLength", p.patternLength},
          {"repeats", p.repeats},
          {"separation", engine::separationText(p.separation)},
          {"peakBin", p.peakBin},
          {"rateHz", number(p.rateHz)},
          {"pkPkUi", number(p.pkPkUi)},
          {"fundamentalPkPkUi", number(p.fundamentalPkPkUi)},
          {"ratio", number(p.ratio)}}},
        {"random",
         {{"requested", rj.requested},
          {"requestedRmsUi", number(rj.requestedRmsUi)},
          {"rmsUi", number(rj.rmsUi)},
          {"pkPkUi", number(rj.pkPkUi)},
          {"ratio", number(rj.ratio)}}},
        {"seam",
         {{"stepUi", number(s.stepUi)},
          {"expectedStepUi", number(s.expectedStepUi)},
          {"typicalStepUi", number(s.typicalStepUi)},
          {"largestStepUi", number(s.largestStepUi)},
          {"windings", s.windings},
          {"carrierOffsetHz", number(s.carrierOffsetHz)}}},
        {"amplitude",
         {{"maxMagnitude", number(r.amplitude.maxMagnitude)},
          {"minMagnitude", number(r.amplitude.minMagnitude)},
          {"iqPeak", number(r.amplitude.iqPeak)}}},
        {"quantisation",
         {{"bits", q.bits},
          {"scalingPercent", number(q.scalingPercent)},
          {"rmsUi", number(q.rmsUi)},
          {"peakUi", number(q.peakUi)},
          {"lsbUi", number(q.lsbUi)},
          {"jitterRmsUi", number(q.jitterRmsUi)}}},
        {"bandwidth",
         {{"deviationHz", number(b.deviationHz)},
          {"requestedDeviationHz", number(b.requestedDeviationHz)},
          {"jitterRateHz", number(b.jitterRateHz)},
          {"carsonHz", number(b.carsonHz)},
          {"filterHz", number(b.filterHz)}}},
        {"checks", checks},
        {"warnings", warnings},
        {"pass", r.pass()},
    };
}

// Prints a header with the sample count, the rate both formatted and in Hz, and the source text,
// then one line per row with its verdict, figure and measured value. Indented lines follow for the
// request and tolerance and for the note. The closing line counts only Warn verdicts.
void printTable(const engine::JitterCheck& r, const std::string& source) {
    std::printf("waveform  %zu samples at %s (%s), %s\n", r.samples,
                engine::formatFrequency(r.sampleRate).c_str(), hz(r.sampleRate).c_str(),
                source.c_str());
    std::printf("\n");
    std::size_t warnings = 0;
    for (const engine::CheckRow& row : r.rows) {
        warnings += row.verdict == engine::Verdict::Warn ? 1 : 0;
        std::printf("%-4s  %-45s %s\n", engine::verdictText(row.verdict), row.figure.c_str(),
                    row.measured.c_str());
        std::string detail;
        if (!row.requested.empty()) {
            detail = "asked for " + row.requested;
        }
        if (!row.tolerance.empty()) {
            // With both strings set the detail reads "asked for X; tolerance Y"; with no request
            // the separator is left out and it reads "tolerance Y".
            detail += (detail.empty() ? "" : "; ") + std::string("tolerance ") + row.tolerance;
        }
        if (!detail.empty()) {
            std::printf("      %s\n", detail.c_str());
        }
        if (!row.note.empty()) {
            std::printf("      %s\n", row.note.c_str());
        }
    }
    std::printf("\n");
    if (warnings == 0) {
        std::printf("every check passes\n");
    } else {
        std::printf("%zu of %zu checks warn\n", warnings, r.rows.size());
    }
}

}  // namespace

// needs(wave) makes CLI11 reject --rate without --wave. --dac-bits accepts only 14 or 16, and its
// default of 16 from AnalyzeOptions appears in the help.
void addAnalyzeOptions(CLI::App* cmd, AnalyzeOptions& o) {
    auto* wave =
        cmd->add_option("--wave", o.wave,
                        "Check this waveform file (exported as ascii, mat, emberline or wave) "
                        "instead of calculating the waveform; the settings options say what it "
                        "was made from")
            ->check(CLI::ExistingFile);
    cmd->add_option("--rate", o.rate,
                    "Sample rate of the --wave file in Hz, for formats that do not hold it "
                    "(default: the settings' sample rate)")
        ->check(CLI::PositiveNumber)
        ->needs(wave);
    cmd->add_option("--dac-bits", o.dacBits,
                    "DAC word size for the quantisation check: 14 for the older instrument "
                    "generation (model B), 16 for the current one (C, D)")
        ->check(CLI::IsMember({14, 16}))
        ->capture_default_str();
}

int runAnalyze(const AnalyzeOptions& o, bool json, const SettingsLoader& load) {
    try {
        const bool fromFile = !o.wave.empty();
        // The loader is asked to calculate a waveform only when no file is given; checking a file
        // needs just the parameter and signal generator records.
        AnalyzeSettings settings = load(!fromFile);
        const engine::Parameters& params = settings.parameters;
        engine::Waveform samples;
        double rate = params.sampleRate;
        std::string source = "calculated from the settings";
        std::string rateFrom = "settings";
        std::string format;
        if (fromFile) {
            common::WaveformFile file = common::readWaveformFile(o.wave);
            samples = std::move(file.samples);
            format = file.format;
            source = "read from " + format + " file '" + o.wave + "'";
            // Rate precedence, for example: the file holds 1e6 Hz and --rate 2e6 gives a
            // UsageError; a file without a rate plus --rate 2e6 checks at 2e6 from "--rate"; with
            // neither, the settings' rate is used and rateFrom stays "settings".
            if (file.sampleRate) {
                // An o.rate of 0 means the option was not given, so only an explicit, different
                // value conflicts with the file.
                if (o.rate > 0 && o.rate != *file.sampleRate) {
                    throw UsageError("--rate " + host::num2str(o.rate) + " contradicts the " +
                                     hz(*file.sampleRate) + " the file '" + o.wave + "' holds");
                }
                rate = *file.sampleRate;
                rateFrom = "file";
            } else if (o.rate > 0) {
                rate = o.rate;
                rateFrom = "--rate";
            }
            source += " (sample rate from the " + rateFrom + ")";
            // ProjectedLength is a double, so the count is converted to compare. A mismatch is
            // only reported: the check still runs on the file's samples.
            if (static_cast<double>(samples.size()) != params.ProjectedLength) {
                warn("the file holds " + std::to_string(samples.size()) +
                     " samples, the settings make " + host::num2str(params.ProjectedLength) +
                     ": the figures asked for assume the settings the file was made with");
            }
            if (rate != params.sampleRate) {
                warn("the file's sample rate " + hz(rate) + " is not the settings' " +
                     hz(params.sampleRate));
            }
        } else {
            samples = std::move(settings.waveform);
        }
        // Checked for both sources, because the generator plays at SigGenSettings.SamplingRate,
        // which can differ from the rate being checked.
        if (settings.sigGen.SamplingRate != rate) {
            warn("the signal generator settings play the waveform at " +
                 hz(settings.sigGen.SamplingRate) + ", not at the " + hz(rate) + " checked");
        }

        engine::JitterCheckSettings check;
        check.sampleRate = rate;
        check.parameters = params;
        check.basebandFilter = settings.sigGen.BBfilter;
        check.dacBits = o.dacBits;
        check.arbScaling = settings.sigGen.Scaling;
        if (samples.size() > kLongLoop && !json) {
            std::cerr << kProgram << ": checking " << samples.size() << " samples\n";
        }
        // The stopwatch brackets only the check, so checkSeconds leaves out loading, reading the
        // file and printing.
        const host::Stopwatch watch;
        const engine::JitterCheck result = engine::checkJitterWaveform(samples, check);
        const double seconds = watch.elapsedSeconds();

        if (json) {
            nlohmann::ordered_json out = {
                {"source", fromFile ? "file" : "calculated"},
                {"file", o.wave},
                {"format", format},
                {"samples", result.samples},
                {"sampleRate", result.sampleRate},
                {"sampleRateFrom", rateFrom},
                {"dacBits", o.dacBits},
                {"arbScaling", settings.sigGen.Scaling},
                {"basebandFilter", filterText(settings.sigGen.BBfilter)},
                {"checkSeconds", seconds},
            };
            // The header keys come first in the object. update appends the result's keys and would
            // replace any key of the same name, but no header key occurs in toJson's output.
            out.update(toJson(result));
            std::printf("%s\n", out.dump().c_str());
        } else {
            printTable(result, source + "; " + std::to_string(o.dacBits) +
                                   "-bit DAC words, ARB scaling " +
                                   host::num2str(settings.sigGen.Scaling) + " %, " +
                                   filterText(settings.sigGen.BBfilter) + " baseband filter");
        }
        return 0;
    } catch (const UsageError& e) {
        std::cerr << kProgram << ": " << e.what() << " (see '" << kProgram << " analyze --help')\n";
        return kExitUsage;
    }
}

}  // namespace cli
