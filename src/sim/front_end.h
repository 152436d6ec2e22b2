// The simulator's event loop and the interface of its front ends. Everything
// runs on one thread: each round polls the descriptors the front ends ask for
// and calls their handlers, so the instrument needs no locks.
#pragma once

#include <poll.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sim/instrument.h"

namespace sim {

using Clock = std::chrono::steady_clock;

// How long a connection may stay idle before a waiting client takes its place.
inline constexpr std::chrono::milliseconds kDefaultIdleTimeout{120'000};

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
    // When the front end wants a round although nothing happens (a time-out).
    virtual std::optional<Clock::time_point> deadline() const { return std::nullopt; }
};

// The connections of a front end with a limited number of them. A client
// beyond the limit is accepted and waits, its input left unread, for the
// first connection to close; while clients wait, the connections idle
// (nothing received or sent) for the idle time-out are closed to make room,
// longest idle first. With every waiting place taken, a newcomer is sent
// the refusal text (when there is one) and closed.
class ClientAdmission {
  public:
    // An idle time-out of zero never closes a connection.
    ClientAdmission(std::size_t connections, std::chrono::milliseconds idleTimeout,
                    std::string refusal);

    // A connection just accepted: handed back when it may be served now (the
    // caller then reports its id with opened()); otherwise kept waiting or
    // refused, and empty is returned.
    UniqueFd arrive(UniqueFd fd);
    void opened(int id);
    void active(int id);  // bytes received or sent
    void closed(int id);

    // Each round, in this order: the connections to close for waiting
    // clients (the caller closes them and reports closed()), then the
    // waiting connections that have a place now, one at a time.
    std::vector<int> idleToClose() const;
    UniqueFd admit();

    // Watches the waiting clients, forgetting those that close.
    void collect(std::vector<PollEntry>& entries);
    // When the connection idle longest reaches the time-out while clients wait.
    std::optional<Clock::time_point> deadline() const;

    std::size_t waiting() const { return waiting_.size(); }
    std::chrono::milliseconds idleTimeout() const { return idleTimeout_; }

  private:
    std::size_t connections_;
    std::chrono::milliseconds idleTimeout_;
    std::string refusal_;
    std::map<int, Clock::time_point> lastActive_;
    std::list<UniqueFd> waiting_;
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
