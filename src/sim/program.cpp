// The simulated signal generator as a program: options, front ends, console
// and the event loop (phase-wobble-sim, and the "sim" command of phase-wobble).
#include "sim/program.h"

#include <signal.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sim/front_end.h"
#include "sim/instrument.h"
#include "sim/stream_front_ends.h"
#include "sim/text.h"
#include "sim/vxi11_server.h"

namespace {

// Everything after the program name in --help; UsageFormatter puts "Usage: " and the name in
// front, which is why the text starts with a space.
constexpr const char* kUsage = R"( [options]

A simulated vector signal generator for Phase Wobble. It answers SCPI over a
raw TCP socket, over VXI-11 (the TCPIP INSTR resource, registered with
rpcbind) and over a serial line on a pseudo-terminal, keeps the waveform files
it is sent, and shows its whole state, waveforms decoded, as JSON.

Instrument:
  --model M            B, C or D (default C), or a model name ending in one of
                       them, e.g. T7702C. B is the older generation (I and Q
                       files "ARBI:"/"ARBQ:", catalogue ":MMEM:CAT?"); C and D
                       the current one ("WFM1:"/"MKR1:" files, "SEQ:"
                       sequences, waveform headers).
  --firmware REV       firmware revision in the "*IDN?" reply (defaults:
                       B.03.86, C.03.40 for C, C.04.10 for D, C.03.20 for
                       T7702C). Unprotected memory and header save need at
                       least C.03.10 (T7702C), C.03.30 (T9105C), C.04.01
                       (T9105D).
  --serial-number SN   serial number in the "*IDN?" reply
  --memory BYTES       capacity of each waveform memory, below 10^9 bytes; k
                       or M suffix (defaults: 2M per I and Q memory for B,
                       32M for C/D)
  --max-frequency HZ   highest carrier frequency accepted
  --output-queue BYTES replies a connection holds (default 64M; k or M
                       suffix). A reply that would go beyond it keeps what
                       fits, the rest is discarded with -350,"Queue
                       overflow" and later queries go unanswered until the
                       client has read the reply. One response alone goes
                       out whatever its length.

Front ends:
  --address ADDR       address to listen on (default 127.0.0.1)
  --port N             raw SCPI socket port (default 5025; 0: any free port)
  --no-socket          no raw socket
  --vxi11-port N       VXI-11 port (default 0: any free port; clients find it
                       through rpcbind)
  --no-vxi11           no VXI-11 server
  --no-rpcbind         do not register the VXI-11 port with rpcbind
  --replace-registration
                       take over a registration of another running server
  --idle-timeout S     seconds a socket or VXI-11 connection may stay idle
                       before a client waiting for a connection takes its
                       place (default 120; 0: never). 16 connections of
                       each kind are served; 16 more clients may wait,
                       further ones are refused (the socket sends a line
                       saying so).
  --no-serial          no pseudo-terminal
  --serial-link PATH   also make PATH a symbolic link to the pseudo-terminal

State:
  --state-file PATH    rewrite PATH with the state as JSON after each change
  --verbose            log every command and error on standard error
  --help               this text
  --version            the program's version

On start it prints one line per front end and then "ready":
  socket ADDR PORT TCPIP0::ADDR::PORT::SOCKET
  vxi11 ADDR PORT TCPIP0::ADDR::INSTR registered|unregistered
  serial /dev/pts/N ASRL/dev/pts/N::INSTR
Commands typed on standard input: "status" prints the state as JSON,
"errors" the error queue, "quit" stops. Over SCPI, ":SIMulator:STATe? [N]"
answers the state as one line of JSON (at most N samples per waveform), and
":SIMulator:FIRMware "REV"" changes the firmware revision.
SIGINT or SIGTERM stops the simulator and removes its rpcbind registration.
)";

// The signal handler reaches the simulator only through this pointer; it is set in stopOnSignals
// and cleared after run() returns.
sim::Simulator* gSimulator = nullptr;
// How the program calls itself in messages.
std::string gName = "phase-wobble-sim";

// Runs in signal context and does nothing but forward a stop request to the simulator, if one is
// set.
void onSignal(int) {
    if (gSimulator) {
        gSimulator->requestStop();
    }
}

// Lines typed on standard input.
class ConsoleFrontEnd final : public sim::FrontEnd {
  public:
    ConsoleFrontEnd(sim::Instrument& instrument, sim::Simulator& simulator)
        : instrument_(instrument), simulator_(simulator) {}

    // Standard input is polled only while it is open. After end of input the console drops out and
    // the other front ends keep running.
    void collect(std::vector<sim::PollEntry>& entries) override {
        if (open_) {
            entries.push_back({STDIN_FILENO, POLLIN, [this](short) { read(); }});
        }
    }

  private:
    static constexpr std::size_t kMaxLine = 4096;

    void read() {
        char buf[4096];
        const ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
        // A read error (negative n) closes the console just as end of input does.
        if (n <= 0) {
            open_ = false;  // end of input: keep running without a console
            return;
        }
        line_.append(buf, static_cast<std::size_t>(n));
        std::size_t nl;
        while ((nl = line_.find('\n')) != std::string::npos) {
            // When a line was cut for length, its tail is skipped once its newline arrives, and
            // the flag then clears for the next line.
            if (!discarding_) {
                command(line_.substr(0, nl));
            }
            discarding_ = false;
            line_.erase(0, nl + 1);
        }
        // What is left after the loop has no newline. Past 4096 bytes it is dropped and the
        // message is printed once per long line. For example, 5000 bytes without a newline print
        // the message and clear the buffer, and every byte up to the next newline is then ignored.
        if (line_.size() > kMaxLine) {
            if (!discarding_) {
                std::cout << "line longer than " << kMaxLine << " characters ignored" << std::endl;
            }
            line_.clear();
            discarding_ = true;
        }
    }

    // Input is trimmed first, so " status " works. A blank line prints nothing; any other text
    // prints the command list.
    void command(std::string_view line) {
        const std::string_view text = sim::trim(line);
        if (text == "status") {
            try {
                // The whole report is built in memory. When memory runs out, a message is printed
                // and the simulator keeps running.
                std::cout << instrument_.statusJson() << std::endl;
            } catch (const std::bad_alloc&) {
                std::cout << "not enough memory for the state" << std::endl;
            }
        } else if (text == "errors") {
            for (const auto& e : instrument_.errors().pending()) {
                std::cout << e << "\n";
            }
            std::cout << "(" << instrument_.errors().size() << " queued)" << std::endl;
        } else if (text == "quit" || text == "exit") {
            // "quit" and "exit" stop the loop in the same way a signal does.
            simulator_.requestStop();
        } else if (!text.empty()) {
            std::cout << "commands: status, errors, quit" << std::endl;
        }
    }

    sim::Instrument& instrument_;
    sim::Simulator& simulator_;
    bool open_ = true;
    bool discarding_ = false;  // the rest of a line that was too long
    std::string line_;
};

// Writes the state to a temporary file and renames it into place.
void writeStateFile(const std::string& path, const sim::Instrument& instrument) {
    // Writing path.tmp and then renaming it means a reader of path sees the old state or the new
    // one, never a half-written file, since a POSIX rename replaces the target in one step.
    const std::string tmp = path + ".tmp";
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        try {
            // On bad_alloc the rename is skipped, so path keeps its previous content.
            out << instrument.statusJson() << "\n";
        } catch (const std::bad_alloc&) {
            std::cerr << gName << ": not enough memory for the state; " << path
                      << " not rewritten\n";
            return;
        }
        // This check catches both a file that could not be opened and a failed write; the stream
        // closes at the end of this block, before the rename.
        if (!out) {
            std::cerr << gName << ": cannot write " << tmp << "\n";
            return;
        }
    }
    // If the rename fails, the temporary file stays beside path.
    if (std::rename(tmp.c_str(), path.c_str()) != 0) {
        std::cerr << gName << ": cannot rename " << tmp << " to " << path << ": "
                  << std::strerror(errno) << "\n";
    }
}

// --help prints the usage text above rather than a generated list.
class UsageFormatter final : public CLI::FormatterBase {
  public:
    // Replaces CLI11's generated option list with the fixed usage text, whatever the mode.
    std::string make_help(const CLI::App* app, std::string, CLI::AppFormatMode) const override {
        return "Usage: " + app->get_name() + kUsage;
    }
};

// A number within [lo, hi] (neither infinite nor NaN), named in the message.
CLI::Validator numberWithin(double lo, double hi, std::string what) {
    // The validator parses the text itself, so NaN, which compares false with both bounds, fails
    // the range test. An empty return string means the value is accepted.
    return CLI::Validator(
        [=](std::string& text) -> std::string {
            double v = 0;
            if (CLI::detail::lexical_cast(text, v) && v >= lo && v <= hi) {
                return {};
            }
            return "'" + text + "' is not " + what;
        },
        "NUMBER");
}

// A byte count, with a k or M suffix (factors of 1024), below 10^9: a block
// header announces at most nine digits of length.
void byteCount(CLI::Option* option) {
    // AsSizeValue(false) reads k and M as powers of 1024, so "32M" becomes 33554432. Range then
    // refuses 0 and anything of 10^9 or more.
    option->transform(CLI::AsSizeValue(false))->check(CLI::Range(1ull, 999'999'999ull));
}

sim::Profile profileFor(const sim::ProgramOptions& o) {
    sim::Profile profile = *sim::Profile::forModel(o.model);  // checked while parsing
    // Each option left unset keeps the model's default; the optionals tell "not given" apart from
    // a given value.
    profile.firmware = o.firmware.value_or(profile.firmware);
    profile.serialNumber = o.serialNumber.value_or(profile.serialNumber);
    profile.memoryBytes = o.memory.value_or(profile.memoryBytes);
    profile.maxFrequencyHz = o.maxFrequency.value_or(profile.maxFrequencyHz);
    profile.outputQueueBytes = o.outputQueue.value_or(profile.outputQueueBytes);
    return profile;
}

// Starts the front ends the options ask for, printing one line for each;
// false, with the reason on standard error, when one cannot start.
bool startFrontEnds(const sim::ProgramOptions& o, sim::Instrument& instrument,
                    sim::Simulator& simulator) {
    // Prints the error and yields false, so each failure path returns in one statement.
    auto failed = [](const std::string& error) {
        std::cerr << gName << ": " << error << "\n";
        return false;
    };
    // Front ends start in a fixed order: socket, VXI-11, serial. After a failure, the ones already
    // added stay in the simulator until runProgram returns 1 and destroys it.
    if (o.socket) {
        auto fe =
            std::make_unique<sim::SocketFrontEnd>(instrument, o.address, o.port, o.idleTimeout);
        if (!fe->ok()) {
            return failed(fe->error());
        }
        // fe->port() is printed rather than o.port, so with --port 0 the line shows the port that
        // fe->port() reports.
        std::cout << "socket " << o.address << " " << fe->port() << " TCPIP0::" << o.address
                  << "::" << fe->port() << "::SOCKET\n";
        simulator.add(std::move(fe));
    }
    if (o.vxi11) {
        sim::Vxi11Server::Options vo;
        vo.address = o.address;
        vo.port = o.vxi11Port;
        vo.registerWithPortmapper = o.rpcbind;
        vo.replaceRegistration = o.replaceRegistration;
        vo.idleTimeout = o.idleTimeout;
        auto fe = std::make_unique<sim::Vxi11Server>(instrument, vo);
        if (!fe->ok()) {
            return failed(fe->error());
        }
        // A failed rpcbind registration is only a warning; the server still starts and its line
        // says "unregistered".
        if (o.rpcbind && !fe->registered()) {
            std::cerr << gName
                      << ": warning: VXI-11 server not registered: " << fe->registrationError()
                      << "; VISA clients will not find it by program number\n";
        }
        std::cout << "vxi11 " << o.address << " " << fe->port() << " TCPIP0::" << o.address
                  << "::INSTR " << (fe->registered() ? "registered" : "unregistered") << "\n";
        simulator.add(std::move(fe));
    }
    if (o.serial) {
        auto fe = std::make_unique<sim::PtyFrontEnd>(instrument, o.serialLink);
        if (!fe->ok()) {
            return failed(fe->error());
        }
        std::cout << "serial " << fe->path() << " ASRL" << fe->path() << "::INSTR\n";
        simulator.add(std::move(fe));
    }
    return true;
}

// SIGINT and SIGTERM stop the simulator; a client gone away is no signal.
void stopOnSignals(sim::Simulator& simulator) {
    // gSimulator is set before the handlers are installed, so a signal arriving right after
    // sigaction finds it.
    gSimulator = &simulator;
    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    // Writing to a socket whose client has gone raises SIGPIPE, which by default ends the process;
    // with the signal ignored, the write fails with EPIPE instead.
    signal(SIGPIPE, SIG_IGN);
}

}  // namespace

namespace sim {

std::optional<int> parseOptions(int argc, char** argv, std::string_view name, ProgramOptions& o,
                                std::ostream& out, std::ostream& err) {
    // The app carries the name the program was called by, so --help and --version show that name.
    CLI::App app{"", std::string(name)};
    app.formatter(std::make_shared<UsageFormatter>());
    app.set_version_flag("--version", std::string(name) + " " + PW_VERSION);
    // A repeated option keeps its last value instead of being an error.
    app.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);

    app.add_option("--model", o.model)->check([](const std::string& model) -> std::string {
        if (Profile::forModel(model)) {
            return {};
        }
        return "model '" + model + "' is not B, C or D nor a model name ending in one of them";
    });
    // Options that fall back to model defaults are set through callbacks, so they stay empty
    // unless given.
    app.add_option_function<std::string>("--firmware", [&](const auto& v) { o.firmware = v; });
    app.add_option_function<std::string>("--serial-number",
                                         [&](const auto& v) { o.serialNumber = v; });
    byteCount(app.add_option_function<std::size_t>("--memory", [&](auto v) { o.memory = v; }));
    // The lower bound is the smallest positive normal double, so 0 and negative values are
    // refused.
    app.add_option_function<double>("--max-frequency", [&](double v) { o.maxFrequency = v; })
        ->check(numberWithin(std::numeric_limits<double>::min(), std::numeric_limits<double>::max(),
                             "a frequency in Hz"));
    byteCount(
        app.add_option_function<std::size_t>("--output-queue", [&](auto v) { o.outputQueue = v; }));
    app.add_option_function<double>("--idle-timeout",
                                    [&](double seconds) {
                                        // Seconds become whole milliseconds by rounding: 1.5 gives
                                        // 1500 ms, 0.0004 gives 0 ms.
                                        o.idleTimeout =
                                            std::chrono::milliseconds(std::llround(seconds * 1000));
                                    })
        ->check(numberWithin(0, 1e6, "an idle time-out (0 to 1000000 seconds)"));
    app.add_option("--address", o.address);
    app.add_option("--port", o.port)->check(CLI::Range(0, 65535));
    app.add_flag_callback("--no-socket", [&] { o.socket = false; });
    app.add_option("--vxi11-port", o.vxi11Port)->check(CLI::Range(0, 65535));
    app.add_flag_callback("--no-vxi11", [&] { o.vxi11 = false; });
    app.add_flag_callback("--no-rpcbind", [&] { o.rpcbind = false; });
    app.add_flag("--replace-registration", o.replaceRegistration);
    app.add_flag_callback("--no-serial", [&] { o.serial = false; });
    app.add_option("--serial-link", o.serialLink);
    app.add_option("--state-file", o.stateFile);
    app.add_flag("--verbose", o.verbose);

    // Returns an exit code when the program should end now, and nullopt when it should go on to
    // run.
    try {
        app.parse(argc, argv);
    } catch (const CLI::Success& e) {  // --help, --version
        // app.exit prints the help or version text to out and returns exit code 0.
        return app.exit(e, out, err);
    } catch (const CLI::ParseError& e) {
        err << name << ": " << e.what() << "\nTry '" << name << " --help'.\n";
        // Parse errors give exit code 2 together with a pointer to --help.
        return 2;
    }
    return std::nullopt;
}

int runProgram(int argc, char** argv, std::string_view name) {
    gName = std::string(name);
    // Line buffering makes each front-end line and "ready" reach a reader on a pipe as soon as it
    // is printed.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    ProgramOptions opt;
    if (const auto exitCode = parseOptions(argc, argv, name, opt, std::cout, std::cerr)) {
        return *exitCode;
    }
    // Options are fully parsed before any front end is created, so a bad option opens no ports.
    const Profile profile = profileFor(opt);
    Instrument instrument(profile);
    if (opt.verbose) {
        instrument.setLogger([](std::string_view line) { std::cerr << line << "\n"; });
    }
    Simulator simulator;
    std::cout << gName << ": " << profile.identity() << "\n";
    if (!startFrontEnds(opt, instrument, simulator)) {
        return 1;
    }
    // The console is added only after every requested front end has started, so a failed start
    // never reads standard input.
    simulator.add(std::make_unique<ConsoleFrontEnd>(instrument, simulator));
    // The state file is written once at start, then after any loop round in which changeCount
    // moved. written holds the count last saved, so a round without changes writes nothing.
    if (!opt.stateFile.empty()) {
        writeStateFile(opt.stateFile, instrument);
        simulator.setAfterRound([&, written = instrument.changeCount()]() mutable {
            if (instrument.changeCount() != written) {
                written = instrument.changeCount();
                writeStateFile(opt.stateFile, instrument);
            }
        });
    }
    // Signals are hooked just before run(); until then SIGINT ends the program in the default way.
    stopOnSignals(simulator);
    std::cout << "ready" << std::endl;
    simulator.run();
    // Cleared before the simulator goes out of scope, so a late signal finds no simulator to
    // reach.
    gSimulator = nullptr;
    std::cout << "stopped" << std::endl;
    return 0;
}

}  // namespace sim
