// The simulated signal generator in the test's own process, on a thread of
// its own, with a raw SCPI socket and a serial line on a pseudo-terminal:
// the test reads back exactly the commands it executed and the state they
// left.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "sim/instrument.h"
#include "sim/profile.h"
#include "sim/stream_front_ends.h"
#include "support/served_simulator.h"
#include "value/value.h"

namespace instrument::testing {

class SimInstrument {
  public:
    explicit SimInstrument(const std::string& model = "C")
        : SimInstrument(*sim::Profile::forModel(model)) {}
    explicit SimInstrument(sim::Profile profile) : served_(std::move(profile)) {
        auto socket = std::make_unique<sim::SocketFrontEnd>(served_.instrument(), "127.0.0.1", 0);
        port_ = socket->ok() ? socket->port() : -1;
        served_.simulator().add(std::move(socket));
        auto pty = std::make_unique<sim::PtyFrontEnd>(served_.instrument());
        ptyPath_ = pty->ok() ? pty->path() : std::string();
        served_.simulator().add(std::move(pty));
        served_.start();
    }

    int port() const { return port_; }
    const std::string& ptyPath() const { return ptyPath_; }

    // The LAN record of the socket, its port as the connection dialog holds
    // numbers (a double).
    host::Value lanRecord() const {
        host::Value sub = host::Value::structure();
        sub.setField("address", host::Value::text("127.0.0.1"));
        sub.setField("port", host::Value::scalar(port_));
        host::Value r = host::Value::structure();
        r.setField("type", host::Value::text("LAN"));
        r.setField("LAN", sub);
        return r;
    }

    // Holds the simulator still until release(), as a busy instrument is.
    void hold() { served_.hold(); }
    void release() { served_.release(); }

    // Runs f(instrument) between two rounds of the simulator.
    template <class F>
    auto inspect(F&& f) {
        return served_.inspect(
            [&f](sim::Instrument& in, std::vector<std::string>&) { return f(in); });
    }

    // The commands executed since the last call, as "<header> <parameters>"
    // (what the simulator logs after "> "), without the connection lines and
    // without the "*OPC?" queries that tests settle with.
    std::vector<std::string> takeCommands() {
        std::vector<std::string> out;
        for (const std::string& line : served_.takeLog()) {
            if (const auto at = line.find(" > "); at != std::string::npos) {
                out.push_back(line.substr(at + 3));
            }
        }
        return out;
    }

  private:
    pw_test::ServedSimulator served_;
    int port_ = -1;
    std::string ptyPath_;
};

}  // namespace instrument::testing
