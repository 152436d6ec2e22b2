// The simulated signal generator served in the test's own process, on a
// thread of its own: the test adds the front ends it wants, starts it, and
// looks at the instrument and at what it logged between two of its rounds.
// Header-only; for test programs that link the simulator's library.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "sim/front_end.h"
#include "sim/instrument.h"
#include "sim/profile.h"

namespace pw_test {

class ServedSimulator {
  public:
    explicit ServedSimulator(sim::Profile profile) : instrument_(std::move(profile)) {
        instrument_.setLogger([this](std::string_view line) { log_.emplace_back(line); });
    }
    ~ServedSimulator() {
        stop_ = true;
        simulator_.requestStop();
        if (thread_.joinable()) {
            thread_.join();
        }
    }
    ServedSimulator(const ServedSimulator&) = delete;
    ServedSimulator& operator=(const ServedSimulator&) = delete;

    // Before start: what the front ends are made for and added to.
    sim::Instrument& instrument() { return instrument_; }
    sim::Simulator& simulator() { return simulator_; }
    void start() {
        thread_ = std::thread([this] { serve(); });
    }

    // Holds the simulator still until release(): it reads nothing and
    // answers nothing meanwhile, as a busy instrument does.
    void hold() { paused_ = true; }
    // No lock: the simulator holds its mutex through its rounds and looks
    // at the flag at least every few milliseconds while it is held.
    void release() {
        paused_ = false;
        resumed_.notify_one();
    }

    // Runs f(instrument, log) between two rounds of the simulator; the log
    // holds the lines logged since it was last cleared ("<front end> >
    // <header> <parameters>" for each command executed).
    template <class F>
    auto inspect(F&& f) {
        paused_ = true;  // the simulator waits after its round
        std::unique_lock<std::mutex> lock(mutex_);
        struct Resume {
            ServedSimulator& served;
            std::unique_lock<std::mutex>& lock;
            ~Resume() {
                served.paused_ = false;
                lock.unlock();
                served.resumed_.notify_one();
            }
        } resume{*this, lock};
        return f(instrument_, log_);
    }

    // The lines logged since the last call, without the "*OPC?" queries that
    // tests settle with.
    std::vector<std::string> takeLog() {
        return inspect([](sim::Instrument&, std::vector<std::string>& log) {
            std::vector<std::string> taken;
            for (std::string& line : log) {
                if (!line.ends_with("> *OPC?")) {
                    taken.push_back(std::move(line));
                }
            }
            log.clear();
            return taken;
        });
    }

  private:
    void serve() {
        std::unique_lock<std::mutex> lock(mutex_);
        while (!stop_) {
            // A bounded wait: a release() between the look at the flag and
            // the wait is seen at the next look.
            if (resumed_.wait_for(lock, std::chrono::milliseconds(5),
                                  [this] { return !paused_; })) {
                simulator_.runOnce(5);
            }
        }
    }

    std::vector<std::string> log_;  // outlives the instrument, which logs into it
    sim::Instrument instrument_;
    sim::Simulator simulator_;
    std::mutex mutex_;
    std::condition_variable resumed_;
    std::atomic<bool> paused_{false};
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace pw_test
