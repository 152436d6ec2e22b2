// A small SCPI instrument on a loopback TCP port, for tests that need a real
// connection to be opened, dropped and opened again.
#pragma once

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>

#include "test_records.h"

namespace rigport::testing {

// A TCP peer on loopback that accepts connections one after another,
// answers "*IDN?" and closes a connection when it reads "BYE?".
class ScpiPeer {
  public:
    explicit ScpiPeer(std::string identity = kOldNightjarIdentity)
        : identity_(std::move(identity)) {
        listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t length = sizeof a;
        getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &length);
        port_ = ntohs(a.sin_port);
        listen(listener_, 4);
        thread_ = std::thread([this] { serve(); });
    }
    ~ScpiPeer() {
        stop_ = true;
        thread_.join();
        close(listener_);
    }
    int port() const { return port_; }
    int accepted() const { return accepted_; }
    // Connections whose other end has closed.
    int closedByClient() const { return closedByClient_; }

  private:
    void serve() {
        while (!stop_) {
            pollfd p{listener_, POLLIN, 0};
            if (poll(&p, 1, 50) <= 0) {
                continue;
            }
            const int fd = accept(listener_, nullptr, nullptr);
            if (fd < 0) {
                continue;
            }
            ++accepted_;
            std::string line;
            char c = 0;
            while (!stop_) {
                pollfd q{fd, POLLIN, 0};
                if (poll(&q, 1, 50) <= 0) {
                    continue;
                }
                if (recv(fd, &c, 1, 0) != 1) {
                    ++closedByClient_;
                    break;
                }
                if (c != '\n') {
                    line += c;
                    continue;
                }
                if (line == "BYE?") {
                    break;
                }
                if (line == "*IDN?") {
                    const std::string reply = identity_ + "\n";
                    send(fd, reply.data(), reply.size(), MSG_NOSIGNAL);
                }
                line.clear();
            }
            close(fd);
        }
    }

    std::string identity_;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<int> accepted_{0};
    std::atomic<int> closedByClient_{0};
    std::thread thread_;
};

}  // namespace rigport::testing
