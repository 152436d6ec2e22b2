// One open connection to one instrument. The connection cache creates, opens,
// keeps and deletes transports; callers talk through the operations below.
// Every operation returns its outcome: a failure carries the transport's
// reason where it knows one.
#pragma once

#include <cstddef>
#include <string>

#include "rigport/outcome.h"

namespace rigport {

// `which` of setSerialParameter.
enum SerialParameter : int {
    kSerialBaudRate = 0,
    kSerialHandshake = 1,
    kSerialTimeout = 2,
};

// Time-out of every transport until setTimeout changes it; setTimeout takes
// values of at least this much.
inline constexpr int kDefaultTimeoutMs = 2000;

class HardwareIO {
  public:
    explicit HardwareIO(std::string key) : key_(std::move(key)) {}
    virtual ~HardwareIO() = default;
    HardwareIO(const HardwareIO&) = delete;
    HardwareIO& operator=(const HardwareIO&) = delete;

    virtual Outcome open() = 0;
    virtual void close() = 0;
    // Writes the text as it is (no terminator added).
    virtual Outcome write(const std::string& text) = 0;
    virtual Outcome writeBinary(const void* data, std::size_t length) = 0;
    // One reply message, without its trailing line feed; a buffer size below
    // 1 fails without I/O.
    virtual Outcome read(std::string& reply, int bufferSize) = 0;
    // Reads `size` bytes into the buffer; `count` tells how many arrived.
    virtual Outcome readBinary(void* buffer, std::size_t size, std::size_t& count) = 0;
    virtual Outcome setTimeout(int ms) = 0;
    virtual Outcome setSerialParameter(int which, int value);
    // Gives a slow instrument time to parse a block header.
    virtual void pauseAfterBlockHeader() {}
    virtual void goToLocal() {}
    // Drops whatever input is waiting, so the next read sees a fresh reply.
    virtual Outcome flushInput() { return {}; }
    // Puts a local file on the instrument by ftp, under remotePrefix + file;
    // true when ftp could be started.
    virtual bool transferFile(const std::string& remotePrefix, const std::string& localFile);

    // Writes the text followed by a line feed.
    Outcome sendCommand(const std::string& text);
    // Flushes the input, sends the command with a line feed and reads the reply.
    Outcome query(std::string& reply, const std::string& command, int bufferSize);
    static void sleep(int ms);

    const std::string& key() const { return key_; }

  private:
    std::string key_;
};

// ftp put of localFile to remotePrefix + localFile on the host at address:
// writes "_commands.txt" in the current directory, runs ftp without a shell
// with that file as its input, waits for it and deletes the file. True when
// ftp could be started.
bool ftpPut(const std::string& address, const std::string& remotePrefix,
            const std::string& localFile);

}  // namespace rigport
