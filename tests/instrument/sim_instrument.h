// The simulated signal generator in the test's own process, on a thread of
// its own, with a raw SCPI socket and a serial line on a pseudo-terminal:
// the test reads back exactly the commands it executed and the state they
// left.
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "sim/front_end.h"
#include "sim/instrument.h"
#include "sim/profile.h"
#include "sim/stream_front_ends.h"
#include "value/value.h"

namespace instrument::testing {

class SimInstrument {
  public:
    explicit SimInstrument(const std::string& model = "C") : SimInstrument(profileOf(model)) {}
    explicit SimInstrument(sim::Profile profile) : instrument_(std::move(profile)) {
        instrument_.setLogger([this](std::string_view line) { log_.emplace_back(line); });
        auto socket = std::make_unique<sim::SocketFrontEnd>(instrument_, "127.0.0.1", 0);
        port_ = socket->ok() ? socket->port() : -1;
        simulator_.add(std::move(socket));
        auto pty = std::make_unique<sim::PtyFrontEnd>(instrument_);
        ptyPath_ = pty->ok() ? pty->path() : std::string();
        simulator_.add(std::move(pty));
        thread_ = std::thread([this] { serve(); });
    }
    ~SimInstrument() {
        stop_ = true;
        simulator_.requestStop();
        thread_.join();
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

    // Runs f(instrument) between two rounds of the simulator.
    template <class F>
    auto inspect(F&& f) {
        paused_ = true;  // the simulator waits after its round
        std::unique_lock<std::mutex> lock(mutex_);
        struct Resume {
            SimInstrument& sim;
            std::unique_lock<std::mutex>& lock;
            ~Resume() {
                sim.paused_ = false;
                lock.unlock();
                sim.resumed_.notify_one();
            }
        } resume{*this, lock};
        return f(instrument_);
    }

    // The commands executed since the last call, as "<header> <parameters>"
    // (what the simulator logs after "> "), without the connection lines and
    // without the "*OPC?" queries that tests settle with.
    std::vector<std::string> takeCommands() {
        return inspect([this](sim::Instrument&) {
            std::vector<std::string> out;
            for (const std::string& line : log_) {
                const auto at = line.find(" > ");
                if (at != std::string::npos && line.substr(at + 3) != "*OPC?") {
                    out.push_back(line.substr(at + 3));
                }
            }
            log_.clear();
            return out;
        });
    }

  private:
    static sim::Profile profileOf(const std::string& model) {
        return *sim::Profile::forModel(model);
    }
    void serve() {
        std::unique_lock<std::mutex> lock(mutex_);
        while (!stop_) {
            resumed_.wait(lock, [this] { return !paused_; });
            simulator_.runOnce(5);
        }
    }

    sim::Instrument instrument_;
    sim::Simulator simulator_;
    std::vector<std::string> log_;
    int port_ = -1;
    std::string ptyPath_;
    std::mutex mutex_;
    std::condition_variable resumed_;
    std::atomic<bool> paused_{false};
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace instrument::testing
