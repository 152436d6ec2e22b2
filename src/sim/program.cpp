// The simulated signal generator as a program: options, front ends, console
// and the event loop (phase-wobble-sim, and the "sim" command of phase-wobble).
#include "sim/program.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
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

constexpr const char* kVersion = "0.1.0";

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

sim::Simulator* gSimulator = nullptr;
// How the program calls itself in messages.
std::string gName = "phase-wobble-sim";

void onSignal(int) {
    if (gSimulator) {
        gSimulator->requestStop();
    }
}

struct Options {
    std::string model = "C";
    std::optional<std::string> firmware;
    std::optional<std::string> serialNumber;
    std::optional<std::size_t> memory;
    std::optional<double> maxFrequency;
    std::optional<std::size_t> outputQueue;
    std::chrono::milliseconds idleTimeout = sim::kDefaultIdleTimeout;
    std::string address = "127.0.0.1";
    int port = 5025;
    bool socket = true;
    int vxi11Port = 0;
    bool vxi11 = true;
    bool rpcbind = true;
    bool replaceRegistration = false;
    bool serial = true;
    std::string serialLink;
    std::string stateFile;
    bool verbose = false;
};

std::optional<long long> parseInteger(std::string_view s) {
    long long v = 0;
    const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    if (r.ec != std::errc() || r.ptr != s.data() + s.size()) {
        return std::nullopt;
    }
    return v;
}

std::optional<std::size_t> parseBytes(std::string_view s) {
    std::size_t scale = 1;
    if (!s.empty()) {
        switch (s.back()) {
            case 'k':
            case 'K':
                scale = 1u << 10;
                break;
            case 'M':
                scale = 1u << 20;
                break;
        }
        if (scale != 1) {
            s.remove_suffix(1);
        }
    }
    const auto v = parseInteger(s);
    // A block header announces at most nine digits of length.
    if (!v || *v <= 0 || static_cast<unsigned long long>(*v) > 999'999'999ull / scale) {
        return std::nullopt;
    }
    return static_cast<std::size_t>(*v) * scale;
}

// Parses the command line; exits for --help, --version and errors.
Options parseOptions(int argc, char** argv) {
    Options o;
    std::vector<std::string> args(argv + 1, argv + argc);
    auto fail = [](const std::string& message) {
        std::cerr << gName << ": " << message << "\nTry '" << gName << " --help'.\n";
        std::exit(2);
    };
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= args.size()) {
                fail("option " + a + " needs a value");
            }
            return args[++i];
        };
        auto port = [&]() {
            const std::string v = value();
            const auto n = parseInteger(v);
            if (!n || *n < 0 || *n > 65535) {
                fail("'" + v + "' is not a port number (0 to 65535) for " + a);
            }
            return static_cast<int>(*n);
        };
        if (a == "--help" || a == "-h") {
            std::cout << "Usage: " << gName << kUsage;
            std::exit(0);
        } else if (a == "--version") {
            std::cout << gName << " " << kVersion << "\n";
            std::exit(0);
        } else if (a == "--model") {
            o.model = value();
        } else if (a == "--firmware") {
            o.firmware = value();
        } else if (a == "--serial-number") {
            o.serialNumber = value();
        } else if (a == "--memory") {
            const std::string v = value();
            o.memory = parseBytes(v);
            if (!o.memory) {
                fail("'" + v + "' is not a memory size (1 to 999999999 bytes; k or M suffix)");
            }
        } else if (a == "--max-frequency") {
            const std::string v = value();
            double f = 0;
            const auto r = std::from_chars(v.data(), v.data() + v.size(), f);
            if (r.ec != std::errc() || r.ptr != v.data() + v.size() || !(f > 0)) {
                fail("'" + v + "' is not a frequency in Hz");
            }
            o.maxFrequency = f;
        } else if (a == "--output-queue") {
            const std::string v = value();
            o.outputQueue = parseBytes(v);
            if (!o.outputQueue) {
                fail("'" + v +
                     "' is not an output queue size (1 to 999999999 bytes; k or M suffix)");
            }
        } else if (a == "--idle-timeout") {
            const std::string v = value();
            double seconds = 0;
            const auto r = std::from_chars(v.data(), v.data() + v.size(), seconds);
            if (r.ec != std::errc() || r.ptr != v.data() + v.size() || !(seconds >= 0) ||
                seconds > 1e6) {
                fail("'" + v + "' is not an idle time-out (0 to 1000000 seconds)");
            }
            o.idleTimeout = std::chrono::milliseconds(std::llround(seconds * 1000));
        } else if (a == "--address") {
            o.address = value();
        } else if (a == "--port") {
            o.port = port();
        } else if (a == "--no-socket") {
            o.socket = false;
        } else if (a == "--vxi11-port") {
            o.vxi11Port = port();
        } else if (a == "--no-vxi11") {
            o.vxi11 = false;
        } else if (a == "--no-rpcbind") {
            o.rpcbind = false;
        } else if (a == "--replace-registration") {
            o.replaceRegistration = true;
        } else if (a == "--no-serial") {
            o.serial = false;
        } else if (a == "--serial-link") {
            o.serialLink = value();
        } else if (a == "--state-file") {
            o.stateFile = value();
        } else if (a == "--verbose") {
            o.verbose = true;
        } else {
            fail("unknown option '" + a + "'");
        }
    }
    return o;
}

// Lines typed on standard input.
class ConsoleFrontEnd final : public sim::FrontEnd {
  public:
    ConsoleFrontEnd(sim::Instrument& instrument, sim::Simulator& simulator)
        : instrument_(instrument), simulator_(simulator) {}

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
        if (n <= 0) {
            open_ = false;  // end of input: keep running without a console
            return;
        }
        line_.append(buf, static_cast<std::size_t>(n));
        std::size_t nl;
        while ((nl = line_.find('\n')) != std::string::npos) {
            if (!discarding_) {
                command(line_.substr(0, nl));
            }
            discarding_ = false;
            line_.erase(0, nl + 1);
        }
        if (line_.size() > kMaxLine) {
            if (!discarding_) {
                std::cout << "line longer than " << kMaxLine << " characters ignored" << std::endl;
            }
            line_.clear();
            discarding_ = true;
        }
    }

    void command(std::string_view line) {
        const std::string_view text = sim::trim(line);
        if (text == "status") {
            try {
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
    const std::string tmp = path + ".tmp";
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        try {
            out << instrument.statusJson() << "\n";
        } catch (const std::bad_alloc&) {
            std::cerr << gName << ": not enough memory for the state; " << path
                      << " not rewritten\n";
            return;
        }
        if (!out) {
            std::cerr << gName << ": cannot write " << tmp << "\n";
            return;
        }
    }
    if (std::rename(tmp.c_str(), path.c_str()) != 0) {
        std::cerr << gName << ": cannot rename " << tmp << " to " << path << ": "
                  << std::strerror(errno) << "\n";
    }
}

}  // namespace

namespace sim {

int runProgram(int argc, char** argv, std::string_view name) {
    gName = std::string(name);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const Options opt = parseOptions(argc, argv);

    auto profile = sim::Profile::forModel(opt.model);
    if (!profile) {
        std::cerr << gName << ": model '" << opt.model
                  << "' is not B, C or D nor a model name ending in one of them\n";
        return 2;
    }
    if (opt.firmware) {
        profile->firmware = *opt.firmware;
    }
    if (opt.serialNumber) {
        profile->serialNumber = *opt.serialNumber;
    }
    if (opt.memory) {
        profile->memoryBytes = *opt.memory;
    }
    if (opt.maxFrequency) {
        profile->maxFrequencyHz = *opt.maxFrequency;
    }
    if (opt.outputQueue) {
        profile->outputQueueBytes = *opt.outputQueue;
    }

    sim::Instrument instrument(*profile);
    if (opt.verbose) {
        instrument.setLogger([](std::string_view line) { std::cerr << line << "\n"; });
    }
    sim::Simulator simulator;

    std::cout << gName << ": " << profile->identity() << "\n";
    if (opt.socket) {
        auto fe = std::make_unique<sim::SocketFrontEnd>(instrument, opt.address, opt.port,
                                                        opt.idleTimeout);
        if (!fe->ok()) {
            std::cerr << gName << ": " << fe->error() << "\n";
            return 1;
        }
        std::cout << "socket " << opt.address << " " << fe->port() << " TCPIP0::" << opt.address
                  << "::" << fe->port() << "::SOCKET\n";
        simulator.add(std::move(fe));
    }
    if (opt.vxi11) {
        sim::Vxi11Server::Options vo;
        vo.address = opt.address;
        vo.port = opt.vxi11Port;
        vo.registerWithPortmapper = opt.rpcbind;
        vo.replaceRegistration = opt.replaceRegistration;
        vo.idleTimeout = opt.idleTimeout;
        auto fe = std::make_unique<sim::Vxi11Server>(instrument, vo);
        if (!fe->ok()) {
            std::cerr << gName << ": " << fe->error() << "\n";
            return 1;
        }
        if (opt.rpcbind && !fe->registered()) {
            std::cerr << gName
                      << ": warning: VXI-11 server not registered: " << fe->registrationError()
                      << "; VISA clients will not find it by program number\n";
        }
        std::cout << "vxi11 " << opt.address << " " << fe->port() << " TCPIP0::" << opt.address
                  << "::INSTR " << (fe->registered() ? "registered" : "unregistered") << "\n";
        simulator.add(std::move(fe));
    }
    if (opt.serial) {
        auto fe = std::make_unique<sim::PtyFrontEnd>(instrument, opt.serialLink);
        if (!fe->ok()) {
            std::cerr << gName << ": " << fe->error() << "\n";
            return 1;
        }
        std::cout << "serial " << fe->path() << " ASRL" << fe->path() << "::INSTR\n";
        simulator.add(std::move(fe));
    }
    simulator.add(std::make_unique<ConsoleFrontEnd>(instrument, simulator));

    if (!opt.stateFile.empty()) {
        writeStateFile(opt.stateFile, instrument);
        simulator.setAfterRound([&, written = instrument.changeCount()]() mutable {
            if (instrument.changeCount() != written) {
                written = instrument.changeCount();
                writeStateFile(opt.stateFile, instrument);
            }
        });
    }

    gSimulator = &simulator;
    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    signal(SIGPIPE, SIG_IGN);

    std::cout << "ready" << std::endl;
    simulator.run();
    gSimulator = nullptr;
    std::cout << "stopped" << std::endl;
    return 0;
}

}  // namespace sim
