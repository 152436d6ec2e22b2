// SCPI over a raw TCP socket (instruments' port 5025 and the like).
//
// Every connect, send and receive has a time-out (2000 ms until setTimeout
// sets a longer one): it bounds the wait for the connection and the silence
// between pieces of a transfer. A failed connect, send or receive, a
// time-out and a peer that closes the connection each fail the operation
// with a message naming the address and port.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "rigport/handles.h"
#include "rigport/hardware_io.h"

namespace rigport {

// The longest reply read on to its line feed and dropped after a read that
// could not take it whole.
inline constexpr std::size_t kLongestDroppedReply = 64u << 20;

// The framing of replies on a byte stream: a text reply runs to its line
// feed, a binary read takes exactly its count, and what arrives beyond either
// waits for the next read, however the bytes were cut on the way.
class ReplyReader {
  public:
    // Appends what has arrived to `to`, waiting as long as the transport
    // waits; a failure ends the read that asked.
    using Receive = std::function<Outcome(std::string& to)>;

    // `where` opens the messages: "LAN read from <address> port <port>".
    ReplyReader(std::string where, Receive receive)
        : where_(std::move(where)), receive_(std::move(receive)) {}

    // Reads up to the line feed that ends the reply (dropped from the reply).
    // A reply longer than bufferSize - 1 characters fails: it is read to its
    // line feed and dropped, so that the next read sees the next reply.
    Outcome readLine(std::string& reply, int bufferSize);
    // Reads exactly `size` bytes; on a failure, count tells how many arrived.
    Outcome readBytes(void* buffer, std::size_t size, std::size_t& count);
    // Drops what has arrived and not been read.
    void discard();
    // After a reply ran on for kLongestDroppedReply bytes without a line
    // feed: what follows cannot be told from the next reply.
    bool lostTrack() const { return lostTrack_; }

  private:
    Outcome dropLongReply(std::size_t limit);

    std::string where_;
    Receive receive_;
    std::string pending_;  // received, not yet read
    bool lostTrack_ = false;
};

class LanIO : public HardwareIO {
  public:
    LanIO(std::string key, std::string address, int port);
    ~LanIO() override;

    Outcome open() override;
    void close() override;
    // Sends every byte.
    Outcome write(const std::string& text) override;
    Outcome writeBinary(const void* data, std::size_t length) override;
    // One reply, as ReplyReader::readLine reads it; a reply that runs on
    // without a line feed closes the connection.
    Outcome read(std::string& reply, int bufferSize) override;
    // Reads exactly `size` bytes; on a time-out or a lost connection, count
    // tells how many arrived.
    Outcome readBinary(void* buffer, std::size_t size, std::size_t& count) override;
    // Takes ms of 2000 or more; smaller values change nothing.
    Outcome setTimeout(int ms) override;
    // Drops input that has arrived and not been read.
    Outcome flushInput() override;
    bool transferFile(const std::string& remotePrefix, const std::string& localFile) override;

    int timeout() const { return timeoutMs_; }

  private:
    enum class Wait { Ready, Timeout, Error };
    Wait waitFor(short events);
    // Appends what the socket has to `to`, waiting up to the time-out.
    Outcome receiveMore(std::string& to);
    Outcome sendAll(const void* data, std::size_t length);
    Outcome lost(const std::string& what) const;
    std::string peer() const;

    UniqueFd socket_;
    std::string address_;
    int port_;
    int timeoutMs_ = kDefaultTimeoutMs;
    ReplyReader reader_;
};

}  // namespace rigport
