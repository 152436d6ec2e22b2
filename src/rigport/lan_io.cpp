/*
 * Carries SCPI text and binary blocks over a non-blocking TCP socket. LanIO connects, sends and
 * receives with poll-bounded waits. ReplyReader cuts the received byte stream into line replies
 * and fixed-size binary reads, and keeps bytes beyond the current read in pending_ for the next
 * one. The reader gets more data only through the receiveMore callback that LanIO gives it, so
 * reader and socket share one time-out. close drops both the socket and the buffered bytes, and
 * read closes the connection once the reader can no longer find reply boundaries.
 */
#include "rigport/lan_io.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace rigport {

// --- ReplyReader -------------------------------------------------------------

Outcome ReplyReader::readLine(std::string& reply, int bufferSize) {
    // Cleared first, so every failure leaves reply empty.
    reply.clear();
    if (bufferSize < 1) {
        return Outcome::failure("Invalid read buffer size " + std::to_string(bufferSize));
    }
    // One character is held back from the buffer size: a bufferSize of 256 takes replies of up to
    // 255 characters.
    const auto limit = static_cast<std::size_t>(bufferSize - 1);
    if (limit == 0) {
        return {};  // a read of no characters
    }
    // The search resumes where the last one stopped, so bytes already scanned for a line feed are
    // not scanned again after each receive.
    std::size_t searched = 0;
    for (;;) {
        const std::size_t end = pending_.find('\n', searched);
        // With limit 5, pending "abcde\nxy" finds end 5: the reply is "abcde" and "xy" waits for
        // the next read.
        if (end != std::string::npos && end <= limit) {
            reply = pending_.substr(0, end);
            pending_.erase(0, end + 1);
            return {};
        }
        // The reply cannot fit if its line feed lies past the limit, or if more than limit bytes
        // have arrived with no line feed yet. With limit 5, "abcdef" fails before its line feed
        // arrives.
        if (end != std::string::npos || pending_.size() > limit) {
            return dropLongReply(limit);
        }
        searched = pending_.size();
        if (Outcome received = receive_(pending_); !received) {
            return received;
        }
    }
}

// Counts the reply's bytes, line feed excluded, from the start of pending_, which readLine left at
// the reply's first byte, and discards them as they arrive. A 300-byte reply read with limit 255
// is reported as 300 bytes.
Outcome ReplyReader::dropLongReply(std::size_t limit) {
    std::size_t length = 0;
    for (;;) {
        const std::size_t end = pending_.find('\n');
        if (end != std::string::npos) {
            length += end;
            pending_.erase(0, end + 1);
            break;
        }
        length += pending_.size();
        pending_.clear();
        // Gives up after kLongestDroppedReply bytes rather than reading an endless stream;
        // lostTrack_ lets the owner close the connection.
        if (length > kLongestDroppedReply) {
            lostTrack_ = true;
            return Outcome::failure(where_ + ": a reply of more than " +
                                    std::to_string(kLongestDroppedReply) +
                                    " bytes without a line end; the connection was closed");
        }
        if (Outcome received = receive_(pending_); !received) {
            return std::move(received).followedBy(" (while dropping a reply longer than " +
                                                  std::to_string(limit) + " bytes)");
        }
    }
    return Outcome::failure(where_ + ": the reply of " + std::to_string(length) +
                            " bytes is longer than the " + std::to_string(limit) +
                            " bytes the read takes; it was read to its end and dropped");
}

Outcome ReplyReader::readBytes(void* buffer, std::size_t size, std::size_t& count) {
    count = 0;
    auto* to = static_cast<char*>(buffer);
    // Receives only when nothing is buffered, and bytes past size stay in pending_. A size of 0
    // returns success without touching the socket.
    while (count < size) {
        if (pending_.empty()) {
            if (Outcome received = receive_(pending_); !received) {
                return std::move(received).followedBy(" (" + std::to_string(count) + " of " +
                                                      std::to_string(size) + " bytes arrived)");
            }
        }
        const std::size_t n = std::min(pending_.size(), size - count);
        std::memcpy(to + count, pending_.data(), n);
        pending_.erase(0, n);
        count += n;
    }
    return {};
}

void ReplyReader::discard() {
    pending_.clear();
    // Clearing lostTrack_ here means a LanIO that is closed and reopened starts with a fresh
    // reader.
    lostTrack_ = false;
}

// --- LanIO -------------------------------------------------------------------

LanIO::LanIO(std::string key, std::string address, int port)
    : HardwareIO(std::move(key)),
      address_(std::move(address)),
      port_(port),
      reader_("LAN read from " + peer(), [this](std::string& to) { return receiveMore(to); }) {}

LanIO::~LanIO() = default;

std::string LanIO::peer() const {
    return address_ + " port " + std::to_string(port_);
}

Outcome LanIO::lost(const std::string& what) const {
    return Outcome::failure("LAN " + what + " " + peer() + ": connection lost");
}

// Retries on EINTR with the full time-out again. Ready also covers error and hang-up events; the
// send, recv or getsockopt that follows reports the actual error.
LanIO::Wait LanIO::waitFor(short events) {
    pollfd p{socket_.get(), events, 0};
    for (;;) {
        const int n = poll(&p, 1, timeoutMs_);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return Wait::Error;
        }
        return n == 0 ? Wait::Timeout : Wait::Ready;
    }
}

Outcome LanIO::open() {
    // Closing first means a reopen drops the old socket and any buffered reply bytes.
    close();
    const std::string failed = "LAN connection to " + peer() + " failed: ";
    if (port_ <= 0 || port_ > 65535) {
        return Outcome::failure(failed + "invalid port");
    }
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* list = nullptr;
    const std::string service = std::to_string(port_);
    const int rc = getaddrinfo(address_.c_str(), service.c_str(), &hints, &list);
    const AddressList found(list);
    if (rc != 0 || !found) {
        return Outcome::failure(failed + "host not found (" + gai_strerror(rc) + ")");
    }
    std::string reason = "no address";
    // Tries each resolved address in turn until one connects; reason keeps the last failure for
    // the message.
    for (const addrinfo* a = found.get(); a != nullptr && !socket_; a = a->ai_next) {
        socket_.reset(
            ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol));
        if (!socket_) {
            reason = std::strerror(errno);
            continue;
        }
        const int fd = socket_.get();
        int error = 0;
        if (connect(fd, a->ai_addr, a->ai_addrlen) != 0) {
            error = errno;
            // The socket is non-blocking, so connect usually answers EINPROGRESS. Writability
            // within the time-out, then SO_ERROR, gives the result; a host that stays silent gives
            // "no connection within 2000 ms".
            if (error == EINPROGRESS) {
                const Wait w = waitFor(POLLOUT);
                socklen_t length = sizeof error;
                error = 0;
                if (w == Wait::Timeout) {
                    error = ETIMEDOUT;
                } else if (w == Wait::Error ||
                           getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) {
                    error = errno;
                }
            }
        }
        if (error != 0) {
            reason = error == ETIMEDOUT
                         ? "no connection within " + std::to_string(timeoutMs_) + " ms"
                         : std::strerror(error);
            socket_.reset();
        }
    }
    if (!socket_) {
        return Outcome::failure(failed + reason);
    }
    const int one = 1;
    // Turns off Nagle's algorithm so short commands go out at once; the result of setsockopt is
    // not checked.
    setsockopt(socket_.get(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return {};
}

void LanIO::close() {
    socket_.reset();
    reader_.discard();
}

Outcome LanIO::sendAll(const void* data, std::size_t length) {
    const std::string where = "LAN write to " + peer();
    if (!socket_) {
        return Outcome::failure(where + " failed: not connected");
    }
    const auto* p = static_cast<const char*>(data);
    while (length > 0) {
        // MSG_NOSIGNAL turns a closed peer into EPIPE instead of SIGPIPE, and lost() reports that
        // case.
        const ssize_t n = ::send(socket_.get(), p, length, MSG_NOSIGNAL);
        if (n > 0) {
            p += n;
            length -= static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            if (errno == EPIPE || errno == ECONNRESET) {
                return lost("write to");
            }
            return Outcome::failure(where + " failed: " + std::strerror(errno));
        }
        // The kernel buffer is full. The time-out bounds each wait for room, not the whole
        // transfer.
        const Wait w = waitFor(POLLOUT);
        if (w == Wait::Timeout) {
            return Outcome::failure(where + " timed out after " + std::to_string(timeoutMs_) +
                                    " ms");
        }
        if (w == Wait::Error) {
            return Outcome::failure(where + " failed: " + std::strerror(errno));
        }
    }
    return {};
}

Outcome LanIO::write(const std::string& text) {
    return sendAll(text.data(), text.size());
}

Outcome LanIO::writeBinary(const void* data, std::size_t length) {
    return sendAll(data, length);
}

Outcome LanIO::receiveMore(std::string& to) {
    const std::string where = "LAN read from " + peer();
    if (!socket_) {
        return Outcome::failure(where + " failed: not connected");
    }
    for (;;) {
        char buffer[65536];
        // One recv of up to 64 KiB per call; the reader calls again when it needs more.
        const ssize_t n = ::recv(socket_.get(), buffer, sizeof buffer, 0);
        if (n > 0) {
            to.append(buffer, static_cast<std::size_t>(n));
            return {};
        }
        if (n == 0) {
            return lost("read from");
        }
        if (errno == EINTR) {
            continue;
        }
        if (errno != EAGAIN && errno != EWOULDBLOCK) {
            if (errno == ECONNRESET) {
                return lost("read from");
            }
            return Outcome::failure(where + " failed: " + std::strerror(errno));
        }
        const Wait w = waitFor(POLLIN);
        if (w == Wait::Timeout) {
            return Outcome::failure(where + " timed out after " + std::to_string(timeoutMs_) +
                                    " ms");
        }
        if (w == Wait::Error) {
            return Outcome::failure(where + " failed: " + std::strerror(errno));
        }
    }
}

Outcome LanIO::read(std::string& reply, int bufferSize) {
    Outcome outcome = reader_.readLine(reply, bufferSize);
    if (reader_.lostTrack()) {
        // This resets the socket and discards the reader. Later reads and writes fail with "not
        // connected" until open runs again.
        close();
    }
    return outcome;
}

Outcome LanIO::readBinary(void* buffer, std::size_t size, std::size_t& count) {
    // Unlike read, a failure here leaves the connection open, with any bytes still buffered.
    return reader_.readBytes(buffer, size, count);
}

Outcome LanIO::setTimeout(int ms) {
    // setTimeout(500) keeps the current value and still succeeds; setTimeout(5000) sets 5000 ms.
    if (ms >= kDefaultTimeoutMs) {
        timeoutMs_ = ms;
    }
    return {};
}

Outcome LanIO::flushInput() {
    reader_.discard();
    if (!socket_) {
        return {};
    }
    // What has arrived by now, up to 1 MiB, so that a peer that keeps
    // sending cannot hold the caller here.
    char buffer[4096];
    // Stops at the first recv that returns nothing, an error or a closed peer. Those conditions
    // are not reported here; the next read reports them.
    for (int i = 0; i < 256 && ::recv(socket_.get(), buffer, sizeof buffer, MSG_DONTWAIT) > 0;
         ++i) {
    }
    return {};
}

bool LanIO::transferFile(const std::string& remotePrefix, const std::string& localFile) {
    // Passes the peer's address to ftpPut and returns its result.
    return ftpPut(address_, remotePrefix, localFile);
}

}  // namespace rigport
