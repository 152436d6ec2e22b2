// A peer on a free loopback TCP port, for the tests of the transports and
// the instrument sequences: either a script of the test's own, or an SCPI
// instrument that records every byte it receives and answers queries.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace pw_test {

class LoopbackPeer {
  public:
    // Runs `script` on each connection, one after another, with the
    // connection's descriptor; the peer closes it when the script returns.
    explicit LoopbackPeer(std::function<void(int fd)> script);
    // An SCPI instrument. It records every message as sent (leading blanks
    // included; a binary block "#<d><length><bytes>" appears as "<block of N
    // bytes>"), answers "*IDN?" with `identity`, a query in `replies` with its
    // reply and any other query with "0", and hangs up on "BYE?".
    explicit LoopbackPeer(std::string identity, std::map<std::string, std::string> replies = {});
    ~LoopbackPeer();
    LoopbackPeer(const LoopbackPeer&) = delete;
    LoopbackPeer& operator=(const LoopbackPeer&) = delete;

    int port() const { return port_; }
    int accepted() const { return accepted_; }
    // Connections whose other end has closed (SCPI instrument).
    int closedByClient() const { return closedByClient_; }
    // Messages received so far over every connection, in arrival order, each
    // without its line feed (SCPI instrument).
    std::vector<std::string> messages() const;
    // Closes the connection once this many bytes of a block have arrived, as
    // an instrument switched off during a download does; once.
    void dropDuringBlockAfter(std::size_t bytes) { dropAfter_ = bytes; }

  private:
    void start();
    void serve();
    void converse(int fd);
    void record(std::string message);
    void answer(int fd, const std::string& message) const;

    std::function<void(int)> script_;
    std::string identity_;
    std::map<std::string, std::string> replies_;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<int> accepted_{0};
    std::atomic<int> closedByClient_{0};
    std::atomic<std::size_t> dropAfter_{0};
    mutable std::mutex mutex_;
    std::vector<std::string> messages_;
    std::thread thread_;
};

// A TCP port on loopback that nothing listens on (it was free a moment ago).
int unusedLoopbackPort();

}  // namespace pw_test
