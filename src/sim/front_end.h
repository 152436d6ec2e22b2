// The simulator's event loop and the interface of its front ends. Everything
// runs on one thread: each round polls the descriptors the front ends ask for
// and calls their handlers, so the instrument needs no locks.
#pragma once

#include <poll.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "sim/instrument.h"

namespace sim {

// Owns a file descriptor; closes it when destroyed.
class UniqueFd {
  public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept;
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd() { reset(); }

    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    int release();
    void reset(int fd = -1);

  private:
    int fd_ = -1;
};

struct PollEntry {
    int fd = -1;
    short events = 0;
    std::function<void(short revents)> onReady;
};

class FrontEnd {
  public:
    virtual ~FrontEnd() = default;
    // Descriptors to watch in the next round, with their handlers.
    virtual void collect(std::vector<PollEntry>& entries) = 0;
};

// A listening TCP socket on address:port (port 0: any free port). Addresses are
// dotted IPv4 or "localhost". Empty with a message in `error` on failure.
UniqueFd listenTcp(const std::string& address, int port, std::string& error);
// The local port a socket is bound to.
int boundPort(int fd);
bool setNonBlocking(int fd);

// Outgoing bytes of a non-blocking descriptor: what could not be written at once.
class OutputBuffer {
  public:
    void append(std::string_view bytes) { pending_.append(bytes); }
    // Writes as much as the descriptor takes; false on a write error.
    bool flush(int fd, bool isSocket);
    std::size_t size() const { return pending_.size() - offset_; }
    bool empty() const { return size() == 0; }

  private:
    std::string pending_;
    std::size_t offset_ = 0;
};

class Simulator {
  public:
    Simulator();
    ~Simulator();
    Simulator(const Simulator&) = delete;
    Simulator& operator=(const Simulator&) = delete;

    void add(std::unique_ptr<FrontEnd> frontEnd);

    // One round: waits up to timeoutMs for activity and handles it.
    void runOnce(int timeoutMs);
    // Rounds until requestStop().
    void run();
    // Safe from a signal handler or another thread.
    void requestStop();
    bool stopRequested() const { return stop_; }

    // Called after every round (the state file writer uses it).
    void setAfterRound(std::function<void()> fn) { afterRound_ = std::move(fn); }

  private:
    std::vector<std::unique_ptr<FrontEnd>> frontEnds_;
    UniqueFd wakeRead_;
    UniqueFd wakeWrite_;
    std::atomic<bool> stop_ = false;
    std::function<void()> afterRound_;
};

}  // namespace sim
