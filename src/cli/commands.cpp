/*
 * Implements the command-line program. CommandLine declares the subcommands with CLI11, with
 * option structs shared among them, parses once and dispatches to one run function per command.
 * Each command builds a Session (engine, application records and a console UiService), applies the
 * parameter file and the --set assignments, and may calculate and export the waveform. The
 * instrument commands then connect and check that the instrument answers; most of them also empty
 * its error queue, run their sequence, read the queue back and call hwReturnLocal. Failures travel
 * as exceptions: Failure carries its own exit code, and reportingFailures turns any exception into
 * one line on standard error. The sim command never reaches this parser.
 */
#include "cli/commands.h"

#include <unistd.h>

#include <CLI/CLI.hpp>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "cli/analyze.h"
#include "cli/fields.h"
#include "cli/json.h"
#include "cli/resource.h"
#include "cli/simulator.h"
#include "cli/sweep_command.h"
#include "common/calculate.h"
#include "common/parameter_files.h"
#include "common/record_values.h"
#include "common/waveform_export.h"
#include "engine/masks.h"
#include "engine/sample_rate.h"
#include "engine/text.h"
#include "engine/text_formats.h"
#include "host/clock.h"
#include "host/last_error.h"
#include "host/numbers.h"
#include "host/ui_service.h"
#include "instrument/playback.h"
#include "instrument/status.h"
#include "instrument/wrappers.h"
#include "value/module_api.h"

namespace cli {
namespace {

constexpr const char* kProgram = "phase-wobble";

// A failure of the command: one line for standard error and the exit code.
struct Failure : std::runtime_error {
    // code is kExitUsage when the command line was wrong and kExitFailure when the work failed;
    // reportingFailures returns it as the exit status.
    Failure(int code, const std::string& message) : std::runtime_error(message), code(code) {}
    int code;
};

// Text for a message line: line breaks become blanks, other control
// characters (an instrument's reply may hold anything) question marks.
std::string oneLine(std::string text) {
    // The text is taken by value and rewritten in place: "A\r\nB" becomes "A  B", and a tab or DEL
    // byte becomes '?'. Bytes with the high bit set pass unchanged, because the unsigned
    // comparison only catches 0 to 0x1f.
    for (char& c : text) {
        if (c == '\n' || c == '\r') {
            c = ' ';
        } else if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
            c = '?';
        }
    }
    return text;
}

// Dialogs without a window: questions are answered by --yes, at the terminal
// when standard input is one, and otherwise as if the box were closed; error
// boxes are kept for the command's one line of failure.
class CliUi : public host::UiService {
  public:
    // assumeYes_ starts from --yes; answerOk can switch it on later, and nothing switches it off.
    explicit CliUi(bool assumeYes) : assumeYes_(assumeYes) {}

    // The user has answered the coming question already.
    void answerOk() { assumeYes_ = true; }

    std::string question(const std::string& text, const std::string& title,
                         const std::vector<std::string>& buttons,
                         const std::string& defaultButton) override {
        // With --yes the first button spelled exactly "OK" or "Yes" is returned. If the buttons
        // offer neither, the question falls through to the terminal rules below.
        if (assumeYes_) {
            for (const std::string& b : buttons) {
                if (b == "OK" || b == "Yes") {
                    return b;
                }
            }
        }
        // Without a terminal the question is only reported, and the answer is an empty string that
        // matches no button, so a caller comparing with "OK" sees a refusal.
        if (!isatty(STDIN_FILENO)) {
            std::cerr << kProgram << ": " << title << ": " << oneLine(text)
                      << " (no answer without a terminal; --yes answers OK)\n";
            return {};
        }
        std::string choices;
        for (const std::string& b : buttons) {
            choices += (choices.empty() ? "" : "/") + b;
        }
        std::cerr << title << ": " << text << " [" << choices << ", default " << defaultButton
                  << "] " << std::flush;
        std::string line;
        // End of input, such as a closed standard input, also answers with an empty string.
        if (!std::getline(std::cin, line)) {
            return {};
        }
        // Buttons match ignoring case, so "ok" returns "OK". An empty line takes the default
        // button; any other text returns an empty string.
        for (const std::string& b : buttons) {
            if (engine::equalsIgnoringCase(line, b)) {
                return b;
            }
        }
        return line.empty() ? defaultButton : std::string();
    }
    void message(const std::string& text, const std::string& title) override {
        std::cerr << kProgram << ": " << title << ": " << oneLine(text) << '\n';
    }
    // Error boxes are not printed here. Only the latest one is kept, so that a Failure can report
    // it as the command's single line of failure.
    void error(const std::string& text, const std::string& title) override {
        lastError_ = title + ": " + oneLine(text);
    }
    std::optional<std::vector<std::string>> input(const std::vector<std::string>&,
                                                  const std::string&,
                                                  const std::vector<std::string>&) override {
        // Input prompts and the two file pickers have no console form: they return nothing, as a
        // cancelled dialog would.
        return std::nullopt;
    }
    host::FileChoice openFile(const std::string&, const std::string&) override { return {}; }
    host::FileChoice saveFile(const std::string&, const std::string&) override { return {}; }
    // The pointer shape is only remembered, so code that saves and restores it gets back what it
    // set.
    std::string pointer() override { return pointer_; }
    void setPointer(const std::string& shape) override { pointer_ = shape; }
    // Console lines explain the error box that follows them (a parameter
    // file's faulty field, say): they join its line.
    void console(const std::string& line) override {
        // Notes build up for the whole session and are never cleared, so every console line
        // appears in the next lastError.
        notes_ += (notes_.empty() ? "" : "; ") + oneLine(line);
    }

    // The last error box with the console lines before it, as one line.
    std::string lastError() const {
        // For example, lastError_ "Load: bad value" with notes "field X" gives "Load: bad value
        // (field X)".
        return notes_.empty() ? lastError_ : lastError_ + " (" + notes_ + ")";
    }

  private:
    bool assumeYes_;
    std::string lastError_;
    std::string notes_;
    std::string pointer_ = "arrow";
};

// Shows on standard error that a long transfer is still running: the elapsed
// seconds, rewritten in place on a terminal, a line every 10 s otherwise.
class Ticker {
  public:
    Ticker(std::string label, bool enabled) : label_(std::move(label)) {
        if (enabled) {
            // The thread starts in the constructor body, after every member (tty_, the mutex, the
            // condition variable) has been initialised. When disabled there is no thread, and stop
            // only sets the flag.
            thread_ = std::thread([this] { run(); });
        }
    }
    // Stopping in the destructor means that leaving the enclosing scope, even through an
    // exception, ends the worker and joins it.
    ~Ticker() { stop(); }

    // stopped_ is set under the lock before the notify, so the worker either sees the flag in its
    // wait predicate or is woken from its wait. shown_ is read only after the join, when the
    // worker can no longer write it.
    void stop() {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            stopped_ = true;
        }
        wake_.notify_all();
        if (thread_.joinable()) {
            thread_.join();
        }
        // On a terminal the counter line was rewritten with '\r' and never ended, so a newline
        // closes it.
        if (shown_ && tty_) {
            std::cerr << '\n';
        }
    }

  private:
    // Deadlines are taken from one start time (start + 1 s, start + 2 s, ...), so the count does
    // not drift with the time spent printing. wait_until releases the mutex while it sleeps and
    // returns true only once stopped_ is set.
    void run() {
        const auto start = std::chrono::steady_clock::now();
        std::unique_lock<std::mutex> lock(mutex_);
        for (int second = 1;; ++second) {
            if (wake_.wait_until(lock, start + std::chrono::seconds(second),
                                 [this] { return stopped_; })) {
                return;
            }
            if (tty_) {
                std::cerr << '\r' << kProgram << ": " << label_ << " ... " << second << " s"
                          << std::flush;
                shown_ = true;
            } else if (second % 10 == 0) {
                std::cerr << kProgram << ": " << label_ << " ... " << second << " s\n";
            }
        }
    }

    std::string label_;
    bool tty_ = isatty(STDERR_FILENO) != 0;
    bool shown_ = false;
    bool stopped_ = false;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::thread thread_;
};

// ---- the sample-rate table ----------------------------------------------------

void printRateRow(const char* label, double rateHz, double mode) {
    // choice holds the sample rate and loop length that CalculateSampleRate picks for this rate
    // and search mode.
    const auto choice = engine::CalculateSampleRate(rateHz, mode);
    // The synthesis plays the whole number of cycles nearest the rate the
    // search worked with (rates above half the top sample rate are limited).
    const double searched = std::fmin(std::fmax(rateHz, 1.0), engine::kSrMax / 2);
    // Worked example: a 1000 Hz rate with a chosen sample rate of 1e6 Hz and a length of 1e4 gives
    // round(1000 × 1e4 / 1e6) = 10 cycles, a true rate of 10 × 1e6 / 1e4 = 1000 Hz and an error of
    // 0. The error is taken against the requested rate, so the clamp shows in limited rows.
    const double cycles = std::round(searched * choice->length / choice->sampleRate);
    const double trueRate = cycles * choice->sampleRate / choice->length;
    std::printf("%-14s %12s %14.0f %10.0f %10.0f %14.6g%s\n", label,
                engine::formatFrequency(rateHz).c_str(), choice->sampleRate, choice->length, cycles,
                trueRate - rateHz, searched != rateHz ? "  (rate limited)" : "");
}

void printRateTable() {
    std::printf("%-14s %12s %14s %10s %10s %14s\n", "jitter", "rate", "sample rate/Hz", "length",
                "cycles", "error/Hz");
    // The first row is the default custom rate with an exact search. The mask rows below use the
    // nearest search.
    printRateRow("user default", engine::Parameters{}.jitterCustomRate, engine::kSearchExact);
    // One row per mask for each table entry, labelled "name #1" upward. mask.frequency is a
    // pointer to the member of a table row that holds that mask's frequency.
    for (const engine::Mask& mask : engine::kMasks) {
        for (std::size_t i = 0; i < engine::kMaskTable.size(); ++i) {
            const std::string label = std::string(mask.name) + " #" + std::to_string(i + 1);
            printRateRow(label.c_str(), engine::kMaskTable[i].*mask.frequency,
                         engine::kSearchNearest);
        }
    }
}

// ---- options ------------------------------------------------------------------

struct CalcOptions {
    std::string params;
    // Kept in command-line order, because loadSettings applies the assignments in that order.
    std::vector<std::string> sets;
    std::string saveParams;
    std::vector<std::string> exports;
    // Registered only for calc, so every other command leaves it false.
    bool noCalc = false;
};

struct ConnectOptions {
    std::string resource;
    // The baud rate and handshake apply to serial resources; capture_default_str shows these
    // defaults in the help.
    double baud = 9600;
    std::string handshake = "Xon/Xoff";
};

struct CommonOptions {
    // One CommonOptions serves every command. --quiet and --yes are registered only for instrument
    // commands, so elsewhere they stay false.
    bool json = false;
    bool quiet = false;
    bool yes = false;
};

void addSettingOptions(CLI::App* cmd, CalcOptions& o) {
    // The parameter file must exist at parse time. allow_extra_args(false) makes each --set take
    // exactly one value, so every assignment needs its own --set.
    cmd->add_option("--params", o.params, "Start from this parameter file")
        ->check(CLI::ExistingFile);
    cmd->add_option("--set", o.sets,
                    "FIELD=VALUE of the jitter parameters, the signal generator settings or "
                    "BBGtype, applied in the order given (repeatable)")
        ->allow_extra_args(false);
}

void addCalcOptions(CLI::App* cmd, CalcOptions& o) {
    // refresh, analyze and sweep use only addSettingOptions; calc and download also get the two
    // file outputs.
    addSettingOptions(cmd, o);
    cmd->add_option("--save-params", o.saveParams,
                    "Write the parameters and settings as they stand to this parameter file");
    cmd->add_option("--export", o.exports,
                    "FORMAT:FILE, FORMAT ascii, mat, emberline or wave (repeatable)")
        ->allow_extra_args(false);
}

void addConnectOptions(CLI::App* cmd, ConnectOptions& o) {
    cmd->add_option("--connect", o.resource,
                    "VISA resource: GPIB0::19::INSTR, GPIB0::19::5::INSTR, ASRL1::INSTR, "
                    "TCPIP0::host::INSTR or TCPIP0::host::5025::SOCKET")
        ->required();
    cmd->add_option("--baud", o.baud, "Serial baud rate (ASRL resources)")->capture_default_str();
    cmd->add_option("--handshake", o.handshake, "Serial handshake: None, Xon/Xoff or RTS/CTS")
        ->capture_default_str();
}

void addCommonOptions(CLI::App* cmd, CommonOptions& o, bool instrument) {
    cmd->add_flag("--json", o.json, "Print one JSON object on standard output");
    if (instrument) {
        cmd->add_flag("--quiet", o.quiet, "No progress lines on standard error");
        cmd->add_flag("--yes", o.yes, "Answer OK to the question before a long serial download");
    }
}

// ---- the records of one command -------------------------------------------------

struct Session {
    engine::JitterEngine engine;
    common::AppRecords app;
    CliUi ui;
    // records is declared after engine and app, so in declaration order both are already built
    // when it is initialised from them.
    Records records{engine, app};
    bool calculated = false;
    std::size_t samples = 0;  // of the calculated waveform
    double calcSeconds = 0;
    std::string customFileMessage;

    // The signal generator settings start from the engine's sample rate before any parameter file
    // or --set changes them; bindBasebandOption is then applied to the records.
    explicit Session(bool assumeYes) : ui(assumeYes) {
        app.SigGenSettings = common::startSigGenSettings(engine.GetSampleRate());
        bindBasebandOption(records);
    }
};

struct Export {
    std::string format;
    std::string file;
};

// For example, "mat:out.mat" gives format "mat" and file "out.mat". "wave" with no colon fails
// because colon is npos, "ascii:" fails because nothing follows the colon, and an unknown format
// fails as well; each is a usage error.
std::vector<Export> parseExports(const std::vector<std::string>& specs) {
    std::vector<Export> out;
    for (const std::string& item : specs) {
        const auto colon = item.find(':');
        const std::string format = item.substr(0, colon);
        if (colon == std::string::npos || colon + 1 == item.size() ||
            (format != "ascii" && format != "mat" && format != "emberline" && format != "wave")) {
            throw Failure(kExitUsage,
                          "--export takes FORMAT:FILE with FORMAT ascii, mat, "
                          "emberline or wave, not '" +
                              item + "'");
        }
        out.push_back({format, item.substr(colon + 1)});
    }
    return out;
}

void warn(const std::string& line) {
    std::cerr << kProgram << ": warning: " << oneLine(line) << '\n';
}

void loadSettings(Session& s, const CalcOptions& o) {
    // The parameter file goes first and the --set items after it, so an assignment overrides what
    // the file holds. A failed load reports the UI's last error box when one was raised.
    if (!o.params.empty()) {
        auto file =
            common::readParameterFile(o.params, s.engine.parameters().ParameterFileFormat_ID, s.ui);
        if (!file) {
            throw Failure(kExitFailure, s.ui.lastError().empty()
                                            ? "cannot load the parameter file " + o.params
                                            : s.ui.lastError());
        }
        s.engine.replaceParameters(file->parameters);
        s.app.SigGenSettings = file->sigGenSettings;
        // If absolute() fails, ec is set and the path is stored as typed instead of throwing.
        std::error_code ec;
        const auto full = std::filesystem::absolute(o.params, ec);
        s.app.configuration.setField("LastParameterFilename",
                                     host::Value::text(ec ? o.params : full.string()));
    }
    // The fields set so far and what each holds, so that a later assignment
    // that changes one of them through the couplings is reported too.
    std::vector<std::pair<std::string, std::string>> held;
    for (const std::string& set : o.sets) {
        const SetResult r = applySetting(s.records, set);
        if (!r.ok()) {
            // Refused means the assignment itself was rejected, which is a usage error; any other
            // failure counts as the work failing.
            throw Failure(r.kind == SetResult::Kind::Refused ? kExitUsage : kExitFailure,
                          "--set " + r.error);
        }
        for (const std::string& note : r.notes) {
            warn(note);
        }
        // The name is the trimmed text before '='. Without '=', find gives npos and the whole item
        // is taken as the name.
        const std::string name(engine::trimmed(set.substr(0, set.find('='))));
        bool seen = false;
        // For example, with --set A=1 --set B=2, where setting B changes A through a coupling: on
        // the second pass A's stored text differs from "1", so a warning names the change and the
        // new text becomes the held value.
        for (auto& [field, value] : held) {
            const std::string now = storedText(s.records, field);
            if (field == name) {
                seen = true;
            } else if (now != value) {
                warn(field + " changed from " + value + " to " + now + " by --set " + set);
            }
            value = now;
        }
        if (!seen) {
            held.emplace_back(name, storedText(s.records, name));
        }
    }
}

void calculate(Session& s) {
    // The stopwatch times only calculateWithNotes; the checks below add nothing to calcSeconds.
    const host::Stopwatch watch;
    const common::CalculationNotes notes = common::calculateWithNotes(s.engine, s.app);
    s.customFileMessage = notes.customFileMessage;
    s.calcSeconds = watch.elapsedSeconds();
    s.calculated = true;
    s.samples = s.app.waveform.size();
    // For other jitter sources the notes are only kept as the message, with no check of the value
    // count.
    if (!customFileJitter(s.engine.parameters())) {
        return;
    }
    const std::string file = "custom jitter file '" + s.engine.GetCustomFileName() + "'";
    if (notes.customFileValues == 0) {
        // The loop would have no periodic jitter at all: not what was asked.
        throw Failure(kExitFailure,
                      file + " gave no values (" +
                          (s.customFileMessage.empty() ? std::string("it holds no numbers")
                                                       : oneLine(s.customFileMessage)) +
                          "): the waveform would have no periodic jitter");
    }
    // When values were read, a message from the file is only a warning, with the count of values
    // used.
    if (!s.customFileMessage.empty()) {
        warn(file + ": " + s.customFileMessage + " (" + std::to_string(notes.customFileValues) +
             " values read and used)");
    }
}

void writeFiles(Session& s, const CalcOptions& o, const std::vector<Export>& exports) {
    // The parameter file is saved first, and a failure there stops before any export. The exports
    // run in order; the first that fails ends the command, and files already written stay.
    if (!o.saveParams.empty() &&
        !common::saveParameters(o.saveParams, s.engine.parameters(), s.app.SigGenSettings, s.ui)) {
        throw Failure(kExitFailure, s.ui.lastError());
    }
    const common::Samples samples(s.app.waveform.data(), s.app.waveform.size());
    for (const Export& e : exports) {
        try {
            if (e.format == "ascii") {
                common::writeSamplesFile(e.file, samples, common::SamplesLayout::IQColumns);
            } else if (e.format == "mat") {
                common::writeSamplesFile(e.file, samples, common::SamplesLayout::ComplexColumn);
            } else if (e.format == "wave") {
                common::saveWave(e.file, samples, s.app.SigGenSettings.SamplingRate);
            } else if (common::saveEmberlineWaveform(samples, e.file) == 0) {
                throw std::runtime_error(host::lastError());
            }
        } catch (const std::exception& ex) {
            // Any export error, from any writer, becomes a single Failure naming the format and
            // the file, with the reason on one line.
            throw Failure(kExitFailure, "cannot export " + e.format + " to " + e.file + ": " +
                                            oneLine(ex.what()));
        }
    }
}

// The jitter and the records after the run.
Json summaryJson(const Session& s) {
    // The loop figures come from the engine even without a calculation. samples, calcSeconds and
    // customFileMessage appear only after one.
    const common::LoopSummary loop = common::summarizeLoop(s.engine);
    Json o = {
        {"calculated", s.calculated},
        {"sampleRate", jsonNumber(loop.sampleRate)},
        {"length", jsonNumber(loop.length)},
        {"cycles", jsonNumber(loop.cycles)},
        {"jitterFrequency", jsonNumber(loop.jitterFrequency)},
        {"scaling", jsonNumber(s.app.SigGenSettings.Scaling)},
        {"seconds", jsonNumber(loop.seconds)},
    };
    if (s.calculated) {
        o["samples"] = s.samples;
        o["calcSeconds"] = jsonNumber(s.calcSeconds);
        o["customFileMessage"] = s.customFileMessage;
    }
    o["parameters"] = jsonValue(common::toValue(s.engine.parameters()));
    o["SigGenSettings"] = jsonValue(common::toValue(s.app.SigGenSettings));
    o["BBGtype"] = s.app.configuration.field("BBGtype").toText();
    return o;
}

void printJson(const Json& j) {
    std::printf("%s\n", jsonText(j).c_str());
}

void printSummary(const Session& s) {
    const common::LoopSummary loop = common::summarizeLoop(s.engine);
    const auto& g = s.app.SigGenSettings;
    std::printf("sample rate   %s (%s Hz)\n", engine::formatFrequency(loop.sampleRate).c_str(),
                host::num2str(loop.sampleRate).c_str());
    std::printf("length        %s samples, %s s a loop\n", host::num2str(loop.length).c_str(),
                host::num2str(loop.seconds).c_str());
    // A cycle count of 0 is shown as no periodic jitter rather than as a zero frequency.
    if (loop.cycles > 0) {
        std::printf("jitter        %s cycles a loop: %s Hz\n", host::num2str(loop.cycles).c_str(),
                    host::num2str(loop.jitterFrequency).c_str());
    } else {
        std::printf("jitter        no periodic jitter\n");
    }
    // "%%" prints a literal percent sign; " (not calculated)" marks the scaling when no synthesis
    // ran.
    std::printf("scaling       %s %%%s\n", host::num2str(g.Scaling).c_str(),
                s.calculated ? "" : " (not calculated)");
    std::printf("signal        \"%s\" at %s Hz, %s dBm\n", g.Title.c_str(),
                host::num2str(g.Frequency).c_str(), host::num2str(g.Amplitude).c_str());
    if (s.calculated) {
        std::printf("calculated    %zu samples in %.1f ms\n", s.samples, 1000 * s.calcSeconds);
    }
}

// ---- instrument -------------------------------------------------------------------

struct Instrument {
    std::string resource;
    host::Value config;
};

Instrument connect(const ConnectOptions& o, const Session& s) {
    std::string error;
    // A resource that cannot become a connection is a usage error carrying the parser's message;
    // nothing has been sent yet.
    auto c = connectionFromResource(o.resource, {o.baud, o.handshake}, s.app.configuration, error);
    if (!c) {
        throw Failure(kExitUsage, error);
    }
    return {o.resource, std::move(c->record)};
}

// The model letter of an identification reply ("maker, model, ..."): the
// instrument generation that decides the memory format.
char modelLetter(const std::string& idn) {
    // For example, the reply "maker, AB12C, 0, 1" gives "AB12C" after trimming and upper-casing,
    // so 'C'. A reply without a comma, or with an empty model field, gives 0.
    const auto comma = idn.find(',');
    if (comma == std::string::npos) {
        return 0;
    }
    const std::string_view rest = std::string_view(idn).substr(comma + 1);
    const std::string model = engine::upperCase(engine::trimmed(rest.substr(0, rest.find(','))));
    return model.empty() ? 0 : model.back();
}

// Bytes of waveform and marker data a download of n samples sends.
double payloadBytes(char model, double n) {
    // For example, 1e6 samples give 4e6 bytes for a 'B' and 5e6 for a 'C' or 'D'; any other
    // letter, or 0, gives 0 bytes.
    switch (model) {
        case 'B':
            return 4 * n;  // I and Q files of 16-bit words
        case 'C':
        case 'D':
            return 5 * n;  // interleaved 16-bit I/Q and one marker byte a sample
        default:
            return 0;
    }
}

// What the instrument says it holds and plays, in its own replies.
std::vector<std::pair<std::string, std::string>> instrumentReport(const Instrument& in) {
    std::vector<std::pair<std::string, std::string>> replies;
    // A query that fails is recorded as "(failed: ...)" and does not stop the report. Each query
    // and its reply are kept in the order asked.
    auto ask = [&](const std::string& q) {
        const instrument::Result r = instrument::hwQuery(in.config, q);
        replies.emplace_back(q, r.ok() ? r.response : "(failed: " + oneLine(r.response) + ")");
        return r;
    };
    // *IDN? is always asked first, so the first reply is the identification. Its model letter
    // picks which memory catalogue is listed.
    const instrument::Result idn = ask("*IDN?");
    const char model = idn.ok() ? modelLetter(idn.response) : 0;
    ask(model == 'B' ? ":MMEMory:CATalog? \"ARBI:\"" : ":MMEMory:CATalog? \"WFM1:\"");
    for (const char* q :
         {":SOURce:RADio:ARB:WAVeform?", ":SOURce:RADio:ARB:STATe?", ":OUTPut:STATe?",
          ":OUTPut:MODulation:STATe?", ":SOURce:FREQuency:CW?",
          ":SOURce:POWer:LEVel:IMMediate:AMPLitude?", ":SOURce:RADio:ARB:CLOCk:SRATe?"}) {
        ask(q);
    }
    return replies;
}

// Checks that the instrument answers before a command's sequence starts: an
// instrument that cannot be reached fails here once, instead of once for
// every command of the sequence (each of which would wait for it again).
void reach(const Instrument& in, const std::string& what) {
    // Fails the command when the instrument does not answer, naming the sequence that was about to
    // run.
    const instrument::Result r = instrument::VerifyComm(in.config);
    if (!r.ok()) {
        throw Failure(kExitFailure, what + " failed: " + oneLine(r.response));
    }
}

std::string joined(const std::vector<std::string>& entries) {
    std::string text;
    for (const std::string& e : entries) {
        text += (text.empty() ? "" : "; ") + oneLine(e);
    }
    return text;
}

// Empties the error queue before a sequence, so that the errors read after
// it are the sequence's own; what was there is shown.
void clearOldErrors(const Instrument& in, const std::string& what) {
    // The queue is read before the sequence starts. If it cannot be read completely the command
    // fails before sending anything; entries that are found only produce a warning listing them.
    const instrument::ErrorQueue old = instrument::readErrorQueue(in.config);
    if (!old.complete()) {
        throw Failure(kExitFailure, what + " failed: cannot read the instrument's error queue: " +
                                        oneLine(old.problem));
    }
    if (!old.entries.empty()) {
        warn("the instrument's error queue held " + std::to_string(old.entries.size()) +
             (old.entries.size() == 1 ? " entry" : " entries") + " from before the " + what +
             " (now read and cleared): " + joined(old.entries));
    }
}

// The errors the instrument reports after a sequence: every entry is a
// failure of the command.
void failOnErrors(const instrument::ErrorQueue& errors, const std::string& what) {
    // A queue that was not read completely is also a failure, because success cannot be confirmed
    // without it.
    if (!errors.complete()) {
        throw Failure(kExitFailure, "cannot confirm the " + what +
                                        ": the instrument's error queue could not be read: " +
                                        oneLine(errors.problem));
    }
    if (!errors.entries.empty()) {
        throw Failure(kExitFailure, "the instrument reported " +
                                        std::to_string(errors.entries.size()) + " error" +
                                        (errors.entries.size() == 1 ? "" : "s") + " during the " +
                                        what + ": " + joined(errors.entries));
    }
}

void printErrors(const instrument::ErrorQueue& errors) {
    if (!errors.entries.empty()) {
        std::printf("the instrument reported errors:\n");
        for (const std::string& e : errors.entries) {
            std::printf("  %s\n", e.c_str());
        }
    }
}

Json repliesJson(const std::vector<std::pair<std::string, std::string>>& replies) {
    Json o = Json::object();
    for (const auto& [q, r] : replies) {
        o[q] = r;
    }
    return o;
}

void printReplies(const std::vector<std::pair<std::string, std::string>>& replies) {
    std::printf("the instrument reports:\n");
    for (const auto& [q, r] : replies) {
        std::printf("  %-42s %s\n", q.c_str(), r.c_str());
    }
}

Json resultJson(const instrument::Result& r) {
    return {{"status", jsonNumber(r.status)}, {"description", r.response}};
}

void progress(const CommonOptions& c, const std::string& line) {
    // --quiet silences only these progress lines; warnings and failures still go to standard
    // error.
    if (!c.quiet) {
        std::cerr << kProgram << ": " << line << '\n';
    }
}

// ---- the commands ---------------------------------------------------------------

int runCalc(const CalcOptions& o, const CommonOptions& c) {
    Session s(c.yes);
    // Exports are parsed before anything loads, so a malformed --export fails first. --no-calc
    // with exports is refused because there would be no samples, but --save-params still runs with
    // it.
    const std::vector<Export> exports = parseExports(o.exports);
    if (o.noCalc && !exports.empty()) {
        throw Failure(kExitUsage, "--export needs the waveform; it cannot go with --no-calc");
    }
    loadSettings(s, o);
    if (!o.noCalc) {
        calculate(s);
    }
    writeFiles(s, o, exports);
    if (c.json) {
        printJson(summaryJson(s));
    } else {
        printSummary(s);
    }
    return 0;
}

int runDownload(const CalcOptions& o, const ConnectOptions& co, const CommonOptions& c) {
    Session s(c.yes);
    // The exports are parsed before connecting, so a bad --export fails before the resource is
    // opened. After connecting come the settings, the calculation and the files, and only then any
    // traffic to the instrument.
    const std::vector<Export> exports = parseExports(o.exports);
    const Instrument in = connect(co, s);
    loadSettings(s, o);
    calculate(s);
    writeFiles(s, o, exports);

    const std::string title = s.app.SigGenSettings.Title;
    const double samples = static_cast<double>(s.samples);
    // The download reads the samples where they lie; the session lets them go.
    const auto wave = std::make_shared<const engine::Waveform>(std::move(s.app.waveform));
    s.app.waveform = {};
    host::Value iq = instrument::iqRow(*wave, wave);
    // A long serial transfer is asked about before any traffic.
    if (const auto question = instrument::downloadQuestion(iq, in.config)) {
        // Only an answer of exactly "OK" goes on. "Cancel", an empty answer or the lack of a
        // terminal ends the command before any traffic.
        if (s.ui.question(*question, instrument::kRs232Title, {"OK", "Cancel"}, "Cancel") != "OK") {
            throw Failure(kExitFailure,
                          std::string("download failed: ") + instrument::kDownloadCancelled);
        }
        s.ui.answerOk();  // the download asks the same question
    }
    // reach and clearOldErrors come after the question, so a cancelled download sends nothing to
    // the instrument.
    reach(in, "download");
    clearOldErrors(in, "download");
    progress(c, "downloading " + host::num2str(samples) + " samples as \"" + title + "\" to " +
                    in.resource);
    const host::Stopwatch watch;
    instrument::Result download;
    {
        // The ticker exists only inside this block: once the download returns, its destructor
        // stops and joins the thread before any more output. The ticker is off with --quiet.
        Ticker ticker("downloading", !c.quiet);
        download = instrument::KestrelDownLoadWrapSecure(std::move(iq), s.app.markers, title,
                                                         in.config, 1, s.ui);
    }
    const double downloadSeconds = watch.elapsedSeconds();
    if (!download.ok()) {
        throw Failure(kExitFailure, "download failed: " + oneLine(download.response));
    }
    progress(c, "setting up the instrument and switching it on");
    // The play sequence is sent only after the download succeeded, with the same title the
    // waveform was stored under.
    const instrument::Result play =
        instrument::KestrelPlay_c(title, s.app.SigGenSettings, in.config);
    if (!play.ok()) {
        throw Failure(kExitFailure, "instrument setup failed: " + oneLine(play.response));
    }
    // The report and the error queue are read before hwReturnLocal is called.
    const auto replies = instrumentReport(in);
    const instrument::ErrorQueue errors = instrument::readErrorQueue(in.config);
    instrument::hwReturnLocal(in.config);
    // replies.front() is the *IDN? entry, because instrumentReport asks that query first.
    const double bytes = payloadBytes(modelLetter(replies.front().second), samples);
    if (c.json) {
        Json o = summaryJson(s);
        o["resource"] = in.resource;
        o["download"] = resultJson(download);
        o["play"] = resultJson(play);
        o["bytesSent"] = jsonNumber(bytes);
        o["downloadSeconds"] = jsonNumber(downloadSeconds);
        o["replies"] = repliesJson(replies);
        o["errors"] = errors.entries;
        printJson(o);
    } else {
        printSummary(s);
        std::printf("downloaded    \"%s\" to %s: %s bytes in %.2f s\n", title.c_str(),
                    in.resource.c_str(), host::num2str(bytes).c_str(), downloadSeconds);
        // The transfer line is printed only when the queue was read completely and held nothing.
        if (errors.complete() && errors.entries.empty()) {
            std::printf("Waveform has been successfully transferred to the instrument\n");
        }
        printReplies(replies);
        printErrors(errors);
    }
    // stdout is flushed before failOnErrors may throw, so the report already printed comes out
    // ahead of the failure line on standard error.
    std::fflush(stdout);
    failOnErrors(errors, "download");
    return 0;
}

// Sends only the settings and the play sequence for the title held in SigGenSettings. No
// calculation or transfer takes place, so the instrument plays whatever waveform it stores under
// that name.
int runRefresh(const CalcOptions& o, const ConnectOptions& co, const CommonOptions& c) {
    Session s(c.yes);
    const Instrument in = connect(co, s);
    loadSettings(s, o);
    reach(in, "refresh");
    clearOldErrors(in, "refresh");
    const instrument::Result play =
        instrument::KestrelPlay_c(s.app.SigGenSettings.Title, s.app.SigGenSettings, in.config);
    if (!play.ok()) {
        throw Failure(kExitFailure, "instrument setup failed: " + oneLine(play.response));
    }
    const instrument::ErrorQueue errors = instrument::readErrorQueue(in.config);
    instrument::hwReturnLocal(in.config);
    if (c.json) {
        printJson({
            {"resource", in.resource},
            {"play", resultJson(play)},
            {"SigGenSettings", jsonValue(common::toValue(s.app.SigGenSettings))},
            {"errors", errors.entries},
        });
    } else {
        std::printf("settings sent to %s; playing \"%s\"\n", in.resource.c_str(),
                    s.app.SigGenSettings.Title.c_str());
        printErrors(errors);
    }
    std::fflush(stdout);
    failOnErrors(errors, "refresh");
    return 0;
}

int runStop(const ConnectOptions& co, const CommonOptions& c) {
    Session s(c.yes);
    const Instrument in = connect(co, s);
    reach(in, "stop");
    // There is no clearing of the error queue here. Success needs both the stop commands and every
    // switch reported off.
    const instrument::Result r = instrument::KestrelStop_c(in.config);
    // The instrument's own word that each switch is off.
    const std::vector<instrument::SwitchState> states = instrument::stopState(in.config);
    instrument::hwReturnLocal(in.config);
    std::string unconfirmed;
    Json replies = Json::object();
    for (const instrument::SwitchState& st : states) {
        // Every switch's reply goes into the JSON, with failed queries marked as such.
        replies[st.query] = st.answered ? st.reply : "(failed: " + oneLine(st.reply) + ")";
        if (!st.off) {
            unconfirmed += (unconfirmed.empty() ? "" : "; ") + st.name + " (" + st.query +
                           (st.answered ? " answered '" + oneLine(st.reply) + "'"
                                        : " failed: " + oneLine(st.reply)) +
                           ")";
        }
    }
    // The failure line can name both causes, e.g. "stop failed: the stop commands failed: X; not
    // confirmed off: ...". The JSON and the text report are printed only on success.
    if (!r.ok() || !unconfirmed.empty()) {
        std::string why = r.ok() ? "" : "the stop commands failed: " + oneLine(r.response);
        if (!unconfirmed.empty()) {
            why += (why.empty() ? "" : "; ") + std::string("not confirmed off: ") + unconfirmed;
        }
        throw Failure(kExitFailure, "stop failed: " + why);
    }
    if (c.json) {
        printJson({{"resource", in.resource}, {"stop", resultJson(r)}, {"replies", replies}});
    } else {
        std::printf("stopped %s: RF output, modulation and ARB off, as the instrument reports\n",
                    in.resource.c_str());
    }
    return 0;
}

int runPing(const ConnectOptions& co, const CommonOptions& c) {
    Session s(c.yes);
    const Instrument in = connect(co, s);
    // Makes one VerifyComm exchange and prints its reply as it came back; a failure exits with the
    // reply reduced to one line.
    const instrument::Result r = instrument::VerifyComm(in.config);
    if (!r.ok()) {
        throw Failure(kExitFailure, oneLine(r.response));
    }
    if (c.json) {
        printJson({{"resource", in.resource}, {"ping", resultJson(r)}});
    } else {
        std::printf("%s\n", r.response.c_str());
    }
    return 0;
}

int runQuery(const std::vector<std::string>& queries, const ConnectOptions& co,
             const CommonOptions& c) {
    Session s(c.yes);
    const Instrument in = connect(co, s);
    std::vector<std::pair<std::string, std::string>> replies;
    // The queries are sent in order. The first that fails ends the command before any reply is
    // printed; in text mode only the replies are printed, one per line.
    for (const std::string& q : queries) {
        const instrument::Result r = instrument::hwQuery(in.config, q);
        if (!r.ok()) {
            throw Failure(kExitFailure, "query " + q + " failed: " + oneLine(r.response));
        }
        replies.emplace_back(q, r.response);
    }
    instrument::hwReturnLocal(in.config);
    if (c.json) {
        printJson({{"resource", in.resource}, {"replies", repliesJson(replies)}});
    } else {
        for (const auto& [q, r] : replies) {
            std::printf("%s\n", r.c_str());
        }
    }
    return 0;
}

int runSweepCmd(const CalcOptions& calcOptions, const ConnectOptions& co, const CommonOptions& c,
                const SweepOptions& so) {
    sweep::Settings settings;
    try {
        // Invalid sweep options become usage errors before any connection is made.
        settings = sweepSettings(so);
    } catch (const std::invalid_argument& e) {
        throw Failure(kExitUsage, e.what());
    }
    // A copy, because the shared options are const. The random jitter items are appended after the
    // user's own --set items, so they are applied last.
    CalcOptions o = calcOptions;
    if (!so.random.empty()) {
        o.sets.push_back("jitterRandomEnable=1");
        o.sets.push_back("jitterRandomPkPk=" + so.random);
    }
    Session s(c.yes);
    const Instrument in = connect(co, s);
    loadSettings(s, o);
    reach(in, "sweep");
    clearOldErrors(in, "sweep");
    // setup keeps a pointer to the session's UI, and the session outlives runSweepCommand.
    const sweep::Setup setup{s.engine.parameters(), s.app.configuration.field("BBGtype").toText(),
                             s.app.SigGenSettings, in.config, &s.ui};
    try {
        return runSweepCommand(so, settings, setup, in.resource, c.quiet, c.json);
    } catch (const std::invalid_argument& e) {
        throw Failure(kExitUsage, e.what());
    }
}

// Appended to the help text of the top-level command.
constexpr const char* kFooter = R"(
Exit status: 0 success, 1 the work failed (instrument, file, calculation),
2 the command line was wrong. Every failure ends with one line on standard error.)";

// The commands, their options and what the parsed command line holds.
class CommandLine {
  public:
    CommandLine() {
        // Every subcommand shares the same option structs, and require_subcommand(1) allows
        // exactly one, so run finds at most one parsed. "sim" is registered here for the help and
        // for the list of commands, but runCommandLine handles it before parsing.
        app_.footer(kFooter);
        app_.require_subcommand(1);

        rates_ = app_.add_subcommand(
            "rates",
            "Print the sample rate and length chosen for the default jitter and each mask point");

        calc_ = app_.add_subcommand("calc", "Apply settings and calculate the waveform");
        addCalcOptions(calc_, calcOptions_);
        calc_->add_flag("--no-calc", calcOptions_.noCalc,
                        "Apply the settings and print the records without synthesising");
        addCommonOptions(calc_, commonOptions_, false);

        download_ = app_.add_subcommand(
            "download", "Calculate the waveform, download it and play it on the instrument");
        addCalcOptions(download_, calcOptions_);
        addConnectOptions(download_, connectOptions_);
        addCommonOptions(download_, commonOptions_, true);

        refresh_ = app_.add_subcommand(
            "refresh", "Send the signal generator settings only and play the stored waveform");
        addSettingOptions(refresh_, calcOptions_);
        addConnectOptions(refresh_, connectOptions_);
        addCommonOptions(refresh_, commonOptions_, true);

        stop_ = app_.add_subcommand("stop", "Switch the RF output, the modulation and the ARB off");
        addConnectOptions(stop_, connectOptions_);
        addCommonOptions(stop_, commonOptions_, true);

        ping_ = app_.add_subcommand("ping", "Check that the instrument answers *IDN?");
        addConnectOptions(ping_, connectOptions_);
        addCommonOptions(ping_, commonOptions_, true);

        query_ = app_.add_subcommand("query", "Send queries and print the instrument's replies");
        addConnectOptions(query_, connectOptions_);
        query_->add_option("queries", queries_, "SCPI queries, e.g. \"*IDN?\"")->required();
        addCommonOptions(query_, commonOptions_, true);

        analyze_ = app_.add_subcommand(
            "analyze",
            "Check from its samples that the waveform carries the jitter the settings ask for");
        addSettingOptions(analyze_, calcOptions_);
        addAnalyzeOptions(analyze_, analyzeOptions_);
        addCommonOptions(analyze_, commonOptions_, false);

        sweep_ = app_.add_subcommand(
            "sweep",
            "Jitter tolerance sweep: play each point of a mask, check the receiver, find the "
            "margin");
        addSettingOptions(sweep_, calcOptions_);
        addConnectOptions(sweep_, connectOptions_);
        addSweepOptions(sweep_, sweepOptions_);
        addCommonOptions(sweep_, commonOptions_, true);

        app_.add_subcommand(
            "sim", "Run the simulated signal generator (as phase-wobble-sim; see sim --help)");
    }

    // Parses the arguments; an exit code when the command line ends here
    // (help, version, a usage error, with its line on standard error).
    std::optional<int> parse(int argc, char** argv) {
        // An unknown first word is caught before CLI11, which yields a message listing the valid
        // commands.
        if (const auto unknown = unknownCommand(argc, argv)) {
            std::cerr << kProgram << ": " << *unknown << '\n';
            return kExitUsage;
        }
        try {
            app_.parse(argc, argv);
        } catch (const CLI::CallForHelp& e) {
            // Help requests print through CLI11's exit and return its exit code.
            return app_.exit(e);
        } catch (const CLI::CallForAllHelp& e) {
            return app_.exit(e);
        } catch (const CLI::ParseError& e) {
            // Parse errors whose exit code is 0 are handled like help rather than as usage errors.
            if (e.get_exit_code() == 0) {
                return app_.exit(e);
            }
            // One line, and where the whole story is.
            std::string command = kProgram;
            // Without a filter get_subcommands returns the subcommands actually parsed, so the
            // hint names the program followed by the command that was used.
            for (const CLI::App* sub : app_.get_subcommands()) {
                command += " " + sub->get_name();
            }
            std::cerr << kProgram << ": " << oneLine(e.what()) << " (see '" << command
                      << " --help')\n";
            return kExitUsage;
        }
        return std::nullopt;
    }

    // Runs the command parsed; a failure is thrown.
    int run() const {
        if (rates_->parsed()) {
            // rates prints its table and falls through to the final return 0.
            printRateTable();
        } else if (calc_->parsed()) {
            return runCalc(calcOptions_, commonOptions_);
        } else if (download_->parsed()) {
            return runDownload(calcOptions_, connectOptions_, commonOptions_);
        } else if (refresh_->parsed()) {
            return runRefresh(calcOptions_, connectOptions_, commonOptions_);
        } else if (stop_->parsed()) {
            return runStop(connectOptions_, commonOptions_);
        } else if (ping_->parsed()) {
            return runPing(connectOptions_, commonOptions_);
        } else if (query_->parsed()) {
            return runQuery(queries_, connectOptions_, commonOptions_);
        } else if (sweep_->parsed()) {
            return runSweepCmd(calcOptions_, connectOptions_, commonOptions_, sweepOptions_);
        } else if (analyze_->parsed()) {
            // Each call to the loader builds its own Session with --yes off, applies the same
            // settings, calculates only when asked, and moves the waveform out.
            return runAnalyze(analyzeOptions_, commonOptions_.json, [this](bool calculateWaveform) {
                Session s(false);
                loadSettings(s, calcOptions_);
                if (calculateWaveform) {
                    calculate(s);
                }
                return AnalyzeSettings{s.engine.parameters(), s.app.SigGenSettings,
                                       std::move(s.app.waveform)};
            });
        }
        return 0;
    }

  private:
    // A first word that is neither an option nor a command is named as such.
    std::optional<std::string> unknownCommand(int argc, char** argv) const {
        // No word at all, or a first word starting with '-', is left for CLI11 to handle.
        if (argc < 2 || argv[1][0] == '-') {
            return std::nullopt;
        }
        const std::string word = argv[1];
        std::string commands;
        // A filter that accepts every subcommand lists all declared ones, not only the parsed
        // ones.
        for (const CLI::App* sub : app_.get_subcommands([](const CLI::App*) { return true; })) {
            if (sub->get_name() == word) {
                return std::nullopt;
            }
            commands += (commands.empty() ? "" : ", ") + sub->get_name();
        }
        return "unknown command '" + word + "'; the commands are " + commands + " (see '" +
               kProgram + " --help')";
    }

    CLI::App app_{"Phase Wobble: jitter tolerance test waveforms for vector signal generators",
                  kProgram};
    CalcOptions calcOptions_;
    ConnectOptions connectOptions_;
    CommonOptions commonOptions_;
    std::vector<std::string> queries_;
    AnalyzeOptions analyzeOptions_;
    SweepOptions sweepOptions_;
    CLI::App* rates_;
    CLI::App* calc_;
    CLI::App* download_;
    CLI::App* refresh_;
    CLI::App* stop_;
    CLI::App* ping_;
    CLI::App* query_;
    CLI::App* analyze_;
    CLI::App* sweep_;
};

// Runs a command with every failure turned into its one line on standard
// error and its exit code.
template <class Command>
int reportingFailures(Command command) {
    try {
        // Failure is caught first because it derives from std::runtime_error; the general handler
        // would otherwise take it and lose its exit code.
        return command();
    } catch (const Failure& f) {
        std::cerr << kProgram << ": " << oneLine(f.what()) << '\n';
        return f.code;
    } catch (const std::exception& e) {
        // host::HostError and the rest: the work failed.
        std::cerr << kProgram << ": " << oneLine(e.what()) << '\n';
        return kExitFailure;
    }
}

}  // namespace

int runCommandLine(int argc, char** argv) {
    // The simulated generator is its own program, with its own options.
    if (argc >= 2 && std::string(argv[1]) == "sim") {
        // The check runs before CommandLine is built, so the simulator's options never meet this
        // parser.
        return runSimulator(argc, argv);
    }
    CommandLine commandLine;
    if (const auto exitCode = commandLine.parse(argc, argv)) {
        return *exitCode;
    }
    return reportingFailures([&] { return commandLine.run(); });
}

}  // namespace cli
