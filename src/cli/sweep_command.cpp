/*
 * Runs the command line's sweep. addSweepOptions fills SweepOptions, and sweepSettings checks them
 * and builds sweep::Settings before anything is played. runSweepCommand then calls sweep::runSweep
 * with hooks for the verdict, progress lines and rewriting the results files. The gStop flag is
 * shared by the signal handler, the terminal question, the check command and the sweep, and is
 * cleared at the start of each run. Afterwards the sweep error, the stop sequence and any write
 * failure decide the exit status.
 */
#include "cli/sweep_command.h"

#include <signal.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <stdexcept>

#include "cli/commands.h"
#include "engine/text.h"
#include "engine/text_formats.h"
#include "host/file_services.h"
#include "host/numbers.h"
#include "sweep/check_command.h"

namespace cli {
namespace {

constexpr const char* kProgram = "phase-wobble";

// Set from the signal handler and read by the sweep and the prompt; being atomic keeps that access
// well-defined.
std::atomic<bool> gStop{false};

void onSignal(int) {
    gStop = true;
}

// SIGINT and SIGTERM set the stop flag while the sweep runs (without
// restarting an interrupted read, so a question at the terminal ends too);
// the previous handlers come back afterwards.
class StopSignals {
  public:
    StopSignals() {
        struct sigaction action {};
        action.sa_handler = onSignal;
        sigemptyset(&action.sa_mask);
        // Without SA_RESETHAND the handler stays installed after it runs, so a second Ctrl-C only
        // sets the flag again.
        action.sa_flags = 0;
        sigaction(SIGINT, &action, &oldInt_);
        sigaction(SIGTERM, &action, &oldTerm_);
    }
    ~StopSignals() {
        sigaction(SIGINT, &oldInt_, nullptr);
        sigaction(SIGTERM, &oldTerm_, nullptr);
    }
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

  private:
    struct sigaction oldInt_ {};
    struct sigaction oldTerm_ {};
};

bool isJsonFile(const std::string& path) {
    // Compares the last five characters in any case, so "r.JSON" is JSON, while "json" alone (four
    // characters) is CSV.
    return path.size() >= 5 && engine::upperCase(path.substr(path.size() - 5)) == ".JSON";
}

// The verdict asked at the terminal.
std::optional<sweep::Verdict> askedVerdict(const sweep::Probe& p) {
    for (;;) {
        std::cerr << sweep::pointText(p) << " is playing as \"" << p.title
                  << "\": did the receiver pass? [p]ass/[f]ail/[q]uit " << std::flush;
        std::string line;
        // The flag is checked after the read as well, so a line read while a stop arrived is not
        // taken as a verdict. End of input also gives no verdict, and clear() resets the stream's
        // failure state for later reads.
        if (gStop || !std::getline(std::cin, line) || gStop) {
            std::cin.clear();
            return std::nullopt;
        }
        // Any other answer, an empty line included, asks again.
        const std::string answer = engine::upperCase(engine::trimmed(line));
        if (answer == "P" || answer == "PASS" || answer == "Y" || answer == "YES") {
            return sweep::Verdict::Pass;
        }
        if (answer == "F" || answer == "FAIL" || answer == "N" || answer == "NO") {
            return sweep::Verdict::Fail;
        }
        if (answer == "Q" || answer == "QUIT") {
            // Quitting sets the shared stop flag, so the sweep sees the same stop as from Ctrl-C.
            gStop = true;
            return std::nullopt;
        }
    }
}

void writeResults(const std::vector<std::string>& files, const sweep::Results& r,
                  const sweep::Settings& s, const std::string& resource) {
    for (const std::string& file : files) {
        const std::string body =
            isJsonFile(file) ? sweep::resultsJson(r, s, resource) : sweep::resultsCsv(r);
        // Each file is rewritten whole; a write failure throws to the caller.
        host::writeWholeFile(file, std::as_bytes(std::span(body.data(), body.size())));
    }
}

std::string curveText(double v) {
    return std::isnan(v) ? std::string("-") : host::num2str(v) + " UI";
}

}  // namespace

void addSweepOptions(CLI::App* cmd, SweepOptions& o) {
    auto* mask =
        cmd->add_option("--mask", o.mask, "Every point of this mask: oc48, oc192 or oc768");
    auto* points = cmd->add_option("--points", o.pointsFile,
                                   "CSV file of points, one 'rate, peak-to-peak' a line "
                                   "(e.g. '20 kHz, 1.5 UI')");
    mask->excludes(points);
    auto* margin =
        cmd->add_option("--margin", o.marginPct, "Play each point at its deviation x (1 + PCT/100)")
            ->capture_default_str();
    auto* search = cmd->add_flag("--search", o.search,
                                 "Bisect the deviation at each rate for the largest that passes");
    margin->excludes(search);
    cmd->add_option("--resolution", o.resolutionPct,
                    "Where the search stops: PCT of the mask deviation")
        ->capture_default_str()
        ->check(CLI::PositiveNumber);
    cmd->add_option("--dwell", o.dwellSeconds, "SECONDS of playing before each check")
        ->capture_default_str()
        ->check(CLI::NonNegativeNumber);
    cmd->add_option("--check", o.check,
                    "COMMAND run (without a shell) after each dwell: exit 0 pass, 1 fail, "
                    "anything else stops the sweep; without it the question is asked here");
    cmd->add_option("--out", o.out, "Results file, CSV or JSON by its extension (repeatable)")
        ->allow_extra_args(false);
    cmd->add_option("--random", o.random,
                    "Random jitter of this pk-pk at every point (\"0.01 UI\")");
}

sweep::Settings sweepSettings(const SweepOptions& o) {
    sweep::Settings s;
    // Refuses both empty as well as both set; the two options' exclusion only covers the second
    // case.
    if (o.mask.empty() == o.pointsFile.empty()) {
        throw std::invalid_argument(
            "sweep needs the points: --mask oc48|oc192|oc768 or --points FILE");
    }
    if (!o.mask.empty()) {
        s.points = sweep::maskPoints(o.mask);
    } else {
        try {
            s.points = sweep::readPointsFile(o.pointsFile);
        } catch (const std::invalid_argument& e) {
            throw std::runtime_error(e.what());
        }
    }
    // At -100 every point would play at zero deviation (1 + -100/100 = 0), and below that at a
    // negative one; NaN and infinities fail isfinite.
    if (!std::isfinite(o.marginPct) || o.marginPct <= -100) {
        throw std::invalid_argument("--margin takes a percentage above -100, not " +
                                    host::num2str(o.marginPct));
    }
    s.marginPct = o.marginPct;
    s.search = o.search;
    s.resolutionPct = o.resolutionPct;
    s.dwellSeconds = o.dwellSeconds;
    if (!o.check.empty()) {
        // The split result is discarded here and split again in runSweepCommand.
        sweep::splitCommand(o.check);  // refused now, not at the first point
    } else if (!isatty(STDIN_FILENO)) {
        throw std::invalid_argument(
            "sweep needs --check COMMAND, or a terminal to ask at each point");
    }
    return s;
}

int runSweepCommand(const SweepOptions& o, const sweep::Settings& settings,
                    const sweep::Setup& setup, const std::string& resource, bool quiet, bool json) {
    const std::vector<std::string> argv =
        o.check.empty() ? std::vector<std::string>() : sweep::splitCommand(o.check);
    // Cleared before the handlers go in, so a stop left from an earlier run in this process does
    // not end this one at once.
    gStop = false;
    const StopSignals signals;
    std::string writeProblem;
    sweep::Hooks hooks;
    hooks.check = [&](const sweep::Probe& p) {
        return argv.empty() ? askedVerdict(p) : sweep::commandVerdict(argv, o.check, p, gStop);
    };
    hooks.progress = [&](const std::string& line) {
        if (!quiet) {
            std::cerr << kProgram << ": " << line << '\n';
        }
    };
    hooks.changed = [&](const sweep::Results& r) {
        try {
            writeResults(o.out, r, settings, resource);
        } catch (const std::exception& e) {
            // A write failure does not stop the sweep; the last message is kept and reported as a
            // failure at the end.
            writeProblem = e.what();
        }
    };
    const sweep::Results r = sweep::runSweep(setup, settings, hooks, gStop);
    // The final files: how the sweep ended, and the curve.
    try {
        // Written once more after runSweep returns, so the files hold the final state even if a
        // row-by-row write failed.
        writeResults(o.out, r, settings, resource);
    } catch (const std::exception& e) {
        writeProblem = e.what();
    }
    if (json) {
        const std::string body = sweep::resultsJson(r, settings, resource);
        std::fwrite(body.data(), 1, body.size(), stdout);
    } else {
        std::printf("%zu point%s played on %s%s\n", r.rows.size(), r.rows.size() == 1 ? "" : "s",
                    resource.c_str(),
                    r.complete      ? ""
                    : r.interrupted ? " (stopped by the user)"
                                    : " (sweep failed)");
        for (const sweep::CurvePoint& c : r.curve) {
            std::printf("  %12s  mask %-9s passed %-12s failed %-12s%s\n",
                        engine::formatFrequency(c.rateHz).c_str(),
                        (host::num2str(c.maskPkPkUi) + " UI").c_str(),
                        curveText(c.passedPkPkUi).c_str(), curveText(c.failedPkPkUi).c_str(),
                        c.finished ? "" : "  (search not finished)");
        }
    }
    std::fflush(stdout);
    int status = 0;
    const auto fail = [&](const std::string& line) {
        std::cerr << kProgram << ": " << line << '\n';
        status = kExitFailure;
    };
    if (!r.error.empty()) {
        fail("sweep stopped: " + r.error);
    }
    if (!r.rfOff) {
        fail("the stop sequence failed, the RF output may still be on: " + r.stopMessage);
    }
    if (!writeProblem.empty()) {
        fail("cannot write the results: " + writeProblem);
    }
    // 130 is the shell's status for an exit by SIGINT (128 + 2); it is used only when nothing else
    // failed.
    if (r.interrupted && status == 0) {
        std::cerr << kProgram << ": sweep stopped by the user after " << r.rows.size() << " point"
                  << (r.rows.size() == 1 ? "" : "s") << "; RF output off\n";
        status = 130;
    }
    return status;
}

}  // namespace cli
