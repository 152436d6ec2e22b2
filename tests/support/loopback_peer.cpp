#include "support/loopback_peer.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>
#include <utility>

namespace pw_test {
namespace {

// Closes a descriptor when it goes out of scope.
class Descriptor {
  public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    // Moving leaves the source at -1, so only one object closes the descriptor; this lets
    // boundLoopbackSocket return it by value.
    Descriptor(Descriptor&& other) noexcept : fd_(other.release()) {}
    Descriptor& operator=(Descriptor&&) = delete;
    int get() const { return fd_; }
    int release() { return std::exchange(fd_, -1); }

  private:
    int fd_;
};

// A socket bound to a free port on 127.0.0.1; its port in `port`.
Descriptor boundLoopbackSocket(int& port) {
    // Binding with port 0 (a is zeroed) lets the kernel choose a free port, which getsockname
    // reads back. On failure the Descriptor closes the socket as the exception leaves.
    Descriptor fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof a;
    if (fd.get() < 0 || ::bind(fd.get(), reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&a), &length) != 0) {
        throw std::system_error(errno, std::generic_category(), "loopback socket");
    }
    port = ntohs(a.sin_port);
    return fd;
}

bool readable(int fd) {
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, 20) > 0;
}

}  // namespace

LoopbackPeer::LoopbackPeer(std::function<void(int fd)> script) : script_(std::move(script)) {
    start();
}

LoopbackPeer::LoopbackPeer(std::string identity, std::map<std::string, std::string> replies)
    : identity_(std::move(identity)), replies_(std::move(replies)) {
    start();
}

LoopbackPeer::~LoopbackPeer() {
    // Setting stop_ before joining lets serve and converse leave within one 20 ms poll. The
    // listener is closed only after the thread has stopped using it.
    stop_ = true;
    thread_.join();
    ::close(listener_);
}

void LoopbackPeer::start() {
    Descriptor listener = boundLoopbackSocket(port_);
    // The listener stays in a Descriptor until listen succeeds, so a failure closes it. Only then
    // is it released into listener_, which the thread reads.
    if (::listen(listener.get(), 4) != 0) {
        throw std::system_error(errno, std::generic_category(), "listen on loopback");
    }
    listener_ = listener.release();
    thread_ = std::thread([this] { serve(); });
}

std::vector<std::string> LoopbackPeer::messages() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return messages_;
}

void LoopbackPeer::serve() {
    while (!stop_) {
        if (!readable(listener_)) {
            continue;
        }
        // The Descriptor closes the connection when the script or converse returns, before the
        // next accept.
        const Descriptor fd(::accept(listener_, nullptr, nullptr));
        if (fd.get() < 0) {
            continue;
        }
        ++accepted_;
        if (script_) {
            script_(fd.get());
        } else {
            converse(fd.get());
        }
    }
}

void LoopbackPeer::record(std::string message) {
    const std::lock_guard<std::mutex> lock(mutex_);
    messages_.push_back(std::move(message));
}

void LoopbackPeer::answer(int fd, const std::string& message) const {
    std::string reply;
    // Replies are chosen in order: the identity, then the replies map, then '0' for any other
    // query. A message without '?' gets no reply.
    if (message == "*IDN?") {
        reply = identity_;
    } else if (const auto it = replies_.find(message); it != replies_.end()) {
        reply = it->second;
    } else if (!message.empty() && message.back() == '?') {
        reply = "0";
    } else {
        return;
    }
    reply += "\n";
    ::send(fd, reply.data(), reply.size(), MSG_NOSIGNAL);
}

// One connection: text up to a line feed is a message; "#<d><length>"
// outside quotes starts a block of that many bytes.
void LoopbackPeer::converse(int fd) {
    std::string line;
    bool quoted = false;
    std::size_t blockLeft = 0;
    std::size_t blockSize = 0;
    std::string header;  // "#", the digit count, the length digits
    while (!stop_) {
        if (!readable(fd)) {
            continue;
        }
        char buffer[65536];
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        // Zero means the other end closed and a negative value means an error; both count as
        // closed by the client.
        if (n <= 0) {
            ++closedByClient_;
            return;
        }
        for (ssize_t i = 0; i < n; ++i) {
            const char c = buffer[i];
            // With dropDuringBlockAfter(3) and a 10-byte block, the third byte makes blockSize -
            // blockLeft reach 3. The partial message is then recorded with <dropped> and the
            // connection ends.
            if (blockLeft > 0) {
                --blockLeft;
                if (dropAfter_ > 0 && blockSize - blockLeft >= dropAfter_) {
                    dropAfter_ = 0;
                    record(line + "<dropped>");
                    return;
                }
                if (blockLeft == 0) {
                    line += "<block of " + std::to_string(blockSize) + " bytes>";
                }
                continue;
            }
            // For #14, the count 1 completes the header at 3 characters, giving a block size of 4.
            if (!header.empty()) {
                header.push_back(c);
                const std::size_t digits = static_cast<std::size_t>(header[1] - '0');
                if (header.size() == 2 + digits) {
                    blockSize = std::stoul(header.substr(2));
                    blockLeft = blockSize;
                    header.clear();
                    if (blockLeft == 0) {
                        line += "<block of 0 bytes>";
                    }
                }
                continue;
            }
            if (c == '"') {
                quoted = !quoted;
            }
            if (c == '#' && !quoted) {
                header = "#";
                continue;
            }
            // BYE? is recorded but ends the connection without a reply, and quoting starts fresh
            // for the next message.
            if (c == '\n') {
                record(line);
                if (line == "BYE?") {
                    return;
                }
                answer(fd, line);
                line.clear();
                quoted = false;
                continue;
            }
            line.push_back(c);
        }
    }
}

int unusedLoopbackPort() {
    // The bound socket is closed as soon as its Descriptor is discarded, leaving a port that was
    // free and now has no listener.
    int port = 0;
    boundLoopbackSocket(port);
    return port;
}

}  // namespace pw_test
