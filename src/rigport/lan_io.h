// SCPI over a raw TCP socket (instruments' port 5025 and the like).
//
// Every connect, send and receive has a time-out (2000 ms until setTimeout
// sets a longer one): it bounds the wait for the connection and the silence
// between pieces of a transfer. A failed connect, send or receive, a
// time-out and a peer that closes the connection each fail the operation and
// record a message naming the address and port.
#pragma once

#include <cstddef>
#include <string>

#include "rigport/handles.h"
#include "rigport/hardware_io.h"

namespace rigport {

// The longest reply read on to its line feed and dropped after a read that
// could not take it whole.
inline constexpr std::size_t kLongestDroppedReply = 64u << 20;

class LanIO : public HardwareIO {
  public:
    LanIO(std::string key, std::string address, int port);
    ~LanIO() override;

    bool open() override;
    bool close() override;
    // Sends every byte.
    bool write(const std::string& text) override;
    bool writeBinary(const void* data, std::size_t length) override;
    // Reads up to the line feed that ends the reply (dropped from the reply);
    // what follows stays for the next read. A reply longer than bufferSize - 1
    // characters fails: it is read to its line feed and dropped, so that the
    // next read sees the next reply.
    bool read(std::string& reply, int bufferSize) override;
    // Reads exactly `size` bytes; on a time-out or a lost connection, count
    // tells how many arrived.
    bool readBinary(void* buffer, std::size_t size, std::size_t& count) override;
    // Takes ms of 2000 or more; smaller values change nothing.
    bool setTimeout(int ms) override;
    // Drops input that has arrived and not been read.
    bool flushInput() override;
    bool transferFile(const std::string& remotePrefix, const std::string& localFile) override;

    int timeout() const { return timeoutMs_; }

  private:
    enum class Wait { Ready, Timeout, Error };
    Wait waitFor(short events);
    // Appends what the socket has to pending_, waiting up to the time-out.
    bool receiveMore();
    // Fails the read of a reply longer than `limit`, dropping it up to its
    // line feed; without one within kLongestDroppedReply bytes the connection
    // is closed.
    bool dropLongReply(std::size_t limit);
    bool sendAll(const void* data, std::size_t length);
    bool lost(const std::string& what);
    std::string peer() const;

    UniqueFd socket_;
    std::string address_;
    int port_;
    int timeoutMs_ = kDefaultTimeoutMs;
    std::string pending_;  // received, not yet read
};

}  // namespace rigport
