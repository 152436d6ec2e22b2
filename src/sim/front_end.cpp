/*
 * Runs the simulator's single-threaded poll loop and supplies the pieces front ends build on: an
 * owning descriptor wrapper, a non-blocking TCP listener, a write buffer that keeps what a
 * non-blocking descriptor did not take, and admission of clients to a limited number of
 * connections. Each round of Simulator::runOnce asks every front end for its descriptors and
 * deadline, polls them together with a self-pipe that requestStop writes to, and then calls the
 * handlers of the ready descriptors. ClientAdmission holds the sockets of waiting clients and the
 * last activity time of each open connection. The owning front end must report opened, active and
 * closed ids to it.
 */
#include "sim/front_end.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

namespace sim {

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
    if (this != &other) {
        // reset closes whatever descriptor this object held before it takes the other's.
        reset(other.release());
    }
    return *this;
}

int UniqueFd::release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
}

void UniqueFd::reset(int fd) {
    if (fd_ >= 0) {
        ::close(fd_);
    }
    fd_ = fd;
}

bool setNonBlocking(int fd) {
    const int flags = ::fcntl(fd, F_GETFL, 0);
    return flags >= 0 && ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

UniqueFd listenTcp(const std::string& address, int port, std::string& error) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    // "localhost" is the only name accepted; it becomes the IPv4 loopback address because
    // inet_pton takes only numeric text.
    const std::string host = address == "localhost" ? "127.0.0.1" : address;
    if (port < 0 || port > 65535 || ::inet_pton(AF_INET, host.c_str(), &addr.sin_addr) != 1) {
        error = "cannot listen on '" + address + ":" + std::to_string(port) +
                "': expected a dotted IPv4 address or localhost and a port 0 to 65535";
        return {};
    }
    UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!fd) {
        error = std::string("socket: ") + std::strerror(errno);
        return {};
    }
    const int one = 1;
    ::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(fd.get(), 16) != 0) {
        error = "cannot listen on " + address + ":" + std::to_string(port) + ": " +
                std::strerror(errno);
        return {};
    }
    return fd;
}

int boundPort(int fd) {
    sockaddr_in addr{};
    socklen_t len = sizeof addr;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        return -1;
    }
    // After listenTcp with port 0 this tells which port the kernel chose; -1 when getsockname
    // fails.
    return ntohs(addr.sin_port);
}

bool OutputBuffer::flush(int fd, bool isSocket) {
    while (offset_ < pending_.size()) {
        const char* p = pending_.data() + offset_;
        const std::size_t n = pending_.size() - offset_;
        // On sockets, MSG_NOSIGNAL stops a vanished peer from raising SIGPIPE and makes the call
        // fail with an error instead; other descriptors use plain write.
        const ssize_t w = isSocket ? ::send(fd, p, n, MSG_NOSIGNAL) : ::write(fd, p, n);
        if (w < 0) {
            if (errno == EINTR) {
                continue;
            }
            // The descriptor takes no more for now: the rest stays pending for a later flush, and
            // this does not count as a failure.
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                break;
            }
            return false;
        }
        offset_ += static_cast<std::size_t>(w);
    }
    if (offset_ == pending_.size()) {
        pending_.clear();
        offset_ = 0;
    } else if (offset_ > (1u << 20) && offset_ > pending_.size() / 2) {
        pending_.erase(0, offset_);
        offset_ = 0;
    }
    return true;
}

ClientAdmission::ClientAdmission(std::size_t connections, std::chrono::milliseconds idleTimeout,
                                 std::string refusal)
    : connections_(connections), idleTimeout_(idleTimeout), refusal_(std::move(refusal)) {}

UniqueFd ClientAdmission::arrive(UniqueFd fd) {
    // A newcomer is served at once only when a place is free and nobody waits, so it cannot
    // overtake clients already queued.
    if (lastActive_.size() < connections_ && waiting_.empty()) {
        return fd;
    }
    // The waiting list holds at most as many clients as there are connections.
    if (waiting_.size() < connections_) {
        waiting_.push_back(std::move(fd));
        return {};
    }
    // Refused: the text is sent, the client's input so far read away so that
    // closing sends an orderly end rather than a reset that may destroy the text.
    if (!refusal_.empty()) {
        // There is one non-blocking try: any part of the text the socket does not take at once is
        // lost, because the refused client is not kept.
        [[maybe_unused]] const ssize_t w =
            ::send(fd.get(), refusal_.data(), refusal_.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        ::shutdown(fd.get(), SHUT_WR);
        char buf[4096];
        while (::recv(fd.get(), buf, sizeof buf, MSG_DONTWAIT) > 0) {
        }
    }
    return {};
}

void ClientAdmission::opened(int id) {
    lastActive_[id] = Clock::now();
}

void ClientAdmission::active(int id) {
    if (const auto it = lastActive_.find(id); it != lastActive_.end()) {
        it->second = Clock::now();
    }
}

void ClientAdmission::closed(int id) {
    lastActive_.erase(id);
}

std::vector<int> ClientAdmission::idleToClose() const {
    // free counts the places open now, and idle connections are chosen only for the waiting
    // clients those places cannot take. E.g. with 4 connections, 3 open and 3 waiting, free is 1,
    // so at most 2 idle ones are returned.
    const std::size_t free = connections_ - std::min(connections_, lastActive_.size());
    if (waiting_.size() <= free || idleTimeout_.count() <= 0) {
        return {};
    }
    const auto now = Clock::now();
    std::vector<std::pair<Clock::time_point, int>> idle;
    for (const auto& [id, last] : lastActive_) {
        if (now - last >= idleTimeout_) {
            idle.emplace_back(last, id);
        }
    }
    // Pairs sort by last activity first, so the longest idle come first and the resize keeps them.
    std::sort(idle.begin(), idle.end());
    idle.resize(std::min(idle.size(), waiting_.size() - free));
    std::vector<int> ids;
    for (const auto& entry : idle) {
        ids.push_back(entry.second);
    }
    return ids;
}

UniqueFd ClientAdmission::admit() {
    // Admits only while a place is free; because the count of open connections is the limit, the
    // caller must report opened() before calling admit again.
    if (waiting_.empty() || lastActive_.size() >= connections_) {
        return {};
    }
    UniqueFd fd = std::move(waiting_.front());
    waiting_.pop_front();
    return fd;
}

void ClientAdmission::collect(std::vector<PollEntry>& entries) {
    for (const UniqueFd& fd : waiting_) {
        // Only the peer's end is watched: the input waits in the socket.
        entries.push_back({fd.get(), POLLRDHUP, [this, raw = fd.get()](short) {
                               waiting_.remove_if(
                                   [raw](const UniqueFd& w) { return w.get() == raw; });
                           }});
    }
}

std::optional<Clock::time_point> ClientAdmission::deadline() const {
    // There is a deadline only when clients wait, connections are open and a time-out is set. The
    // round then wakes when the oldest activity reaches the time-out, the first moment idleToClose
    // can return anything.
    if (waiting_.empty() || lastActive_.empty() || idleTimeout_.count() <= 0) {
        return std::nullopt;
    }
    Clock::time_point oldest = Clock::time_point::max();
    for (const auto& entry : lastActive_) {
        oldest = std::min(oldest, entry.second);
    }
    return oldest + idleTimeout_;
}

Simulator::Simulator() {
    int fds[2];
    // The self-pipe lets requestStop wake a poll that may wait up to a second. If pipe2 fails the
    // wake descriptors stay empty; poll ignores the negative descriptor, and a stop is seen only
    // when poll returns.
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) == 0) {
        wakeRead_.reset(fds[0]);
        wakeWrite_.reset(fds[1]);
    }
}

Simulator::~Simulator() = default;

void Simulator::add(std::unique_ptr<FrontEnd> frontEnd) {
    frontEnds_.push_back(std::move(frontEnd));
}

void Simulator::requestStop() {
    stop_ = true;
    if (wakeWrite_) {
        const char c = 1;
        // write may be called from a signal handler. When the pipe is full the byte is dropped,
        // and the bytes already in it still wake poll.
        [[maybe_unused]] const ssize_t w = ::write(wakeWrite_.get(), &c, 1);
    }
}

void Simulator::runOnce(int timeoutMs) {
    std::vector<PollEntry> entries;
    // The wake pipe is always the first entry. Its handler drains every pending byte so that the
    // next poll does not return at once.
    entries.push_back({wakeRead_.get(), POLLIN, [this](short) {
                           char buf[64];
                           while (::read(wakeRead_.get(), buf, sizeof buf) > 0) {
                           }
                       }});
    const auto now = Clock::now();
    for (auto& fe : frontEnds_) {
        fe->collect(entries);
        if (const auto due = fe->deadline()) {
            // The time left is rounded up so that poll does not wake a little early and spin: 1.2
            // ms left gives 2 ms. A past deadline gives 0, and across the front ends the earliest
            // deadline wins.
            const auto wait = std::chrono::ceil<std::chrono::milliseconds>(*due - now).count();
            timeoutMs = static_cast<int>(std::clamp<long long>(wait, 0, timeoutMs));
        }
    }
    std::vector<pollfd> fds;
    fds.reserve(entries.size());
    for (const auto& e : entries) {
        fds.push_back({e.fd, e.events, 0});
    }
    // The handlers and descriptors used are those collected before poll; changes a handler makes
    // take effect at the next round's collect.
    const int n = ::poll(fds.data(), fds.size(), timeoutMs);
    if (n > 0) {
        for (std::size_t i = 0; i < fds.size(); ++i) {
            if (fds[i].revents != 0) {
                entries[i].onReady(fds[i].revents);
            }
        }
    }
    // afterRound_ also runs after a round in which poll timed out with nothing ready.
    if (afterRound_) {
        afterRound_();
    }
}

void Simulator::run() {
    while (!stop_) {
        // Sessions and front ends handle running out of memory themselves;
        // this is the last line for anything else, so the simulator goes on.
        try {
            // A round that throws bad_alloc is abandoned part way, and the loop goes on with a new
            // round.
            runOnce(1000);
        } catch (const std::bad_alloc&) {
            std::fputs("out of memory: the rest of one round of work was dropped\n", stderr);
        }
    }
}

}  // namespace sim
