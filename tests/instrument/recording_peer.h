// An instrument on a loopback TCP port that records every byte it receives,
// message by message, exactly as sent (leading blanks included; a binary
// block appears as "<block of N bytes>"), and answers a few queries. It can
// drop the connection in the middle of a block, as an instrument that is
// switched off during a download does.
#pragma once

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace instrument::testing {

class RecordingPeer {
  public:
    // identity: the "*IDN?" reply; arbState: the reply to the ARB state query.
    RecordingPeer(std::string identity, std::string arbState)
        : identity_(std::move(identity)), arbState_(std::move(arbState)) {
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
    ~RecordingPeer() {
        stop_ = true;
        thread_.join();
        close(listener_);
    }

    int port() const { return port_; }
    // Closes the first connection once this many bytes of a block arrived.
    void dropDuringBlockAfter(std::size_t bytes) { dropAfter_ = bytes; }

    // Messages received so far, each ending where its line feed was (the
    // line feed itself removed), in arrival order over every connection.
    std::vector<std::string> messages() {
        const std::lock_guard<std::mutex> lock(mutex_);
        return messages_;
    }
    int connections() const { return connections_; }

  private:
    void serve() {
        while (!stop_) {
            pollfd p{listener_, POLLIN, 0};
            if (poll(&p, 1, 20) <= 0) {
                continue;
            }
            const int fd = accept(listener_, nullptr, nullptr);
            if (fd < 0) {
                continue;
            }
            ++connections_;
            converse(fd);
            close(fd);
        }
    }

    void record(std::string message) {
        const std::lock_guard<std::mutex> lock(mutex_);
        messages_.push_back(std::move(message));
    }

    void answer(int fd, const std::string& message) {
        std::string reply;
        if (message == "*IDN?") {
            reply = identity_;
        } else if (message == ":SOUR:RAD:ARB:STATe?") {
            reply = arbState_;
        } else if (!message.empty() && message.back() == '?') {
            reply = "0";
        } else {
            return;
        }
        reply += "\n";
        send(fd, reply.data(), reply.size(), MSG_NOSIGNAL);
    }

    // One connection: text up to a line feed is a message; "#<d><length>"
    // outside quotes starts a block of that many bytes.
    void converse(int fd) {
        std::string line;
        bool quoted = false;
        std::size_t blockLeft = 0;
        std::size_t blockSize = 0;
        std::string header;  // "#", the digit count, the length digits
        while (!stop_) {
            pollfd q{fd, POLLIN, 0};
            if (poll(&q, 1, 20) <= 0) {
                continue;
            }
            char buffer[65536];
            const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0) {
                return;
            }
            for (ssize_t i = 0; i < n; ++i) {
                const char c = buffer[i];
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
                if (c == '\n') {
                    record(line);
                    answer(fd, line);
                    line.clear();
                    quoted = false;
                    continue;
                }
                line.push_back(c);
            }
        }
    }

    std::string identity_;
    std::string arbState_;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<int> connections_{0};
    std::atomic<std::size_t> dropAfter_{0};
    std::mutex mutex_;
    std::vector<std::string> messages_;
    std::thread thread_;
};

}  // namespace instrument::testing
