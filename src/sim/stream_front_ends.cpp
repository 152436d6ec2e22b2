/*
 * Serves the instrument over two byte-stream transports: a listening TCP socket with many clients,
 * and one pseudo-terminal line. Each transport feeds received bytes to a Stream-mode Session and
 * queues what takeOutput returns in an OutputBuffer. collect lists each descriptor with the events
 * wanted and a callback that gets the events returned. serve reads one chunk, hands it to the
 * session, appends the replies and flushes. Socket clients are keyed by an increasing id shared
 * with ClientAdmission, whose answers decide whether an accepted connection opens now, waits or is
 * refused, and which connections are closed as idle. Running out of memory closes a socket client
 * but only clears the serial line.
 */
#include "sim/stream_front_ends.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>

namespace sim {

namespace {

// A client that stops reading its replies stops being read once this much waits.
constexpr std::size_t kBackPressure = 4u << 20;
// Bytes read per ready event into a stack buffer in serve, so one call takes at most 64 KiB and
// any rest is read on a later poll.
constexpr std::size_t kReadChunk = 64u << 10;

}  // namespace

SocketFrontEnd::SocketFrontEnd(Instrument& instrument, const std::string& address, int port,
                               std::chrono::milliseconds idleTimeout)
    : instrument_(instrument),
      admission_(kMaxClients, idleTimeout,
                 "Too many clients: " + std::to_string(kMaxClients) + " connected and " +
                     std::to_string(kMaxClients) + " waiting. Try again later.\n") {
    listen_ = listenTcp(address, port, error_);
    if (listen_) {
        // Asked of the bound socket, so a requested port of 0 reports the one the system chose.
        port_ = boundPort(listen_.get());
    }
}

void SocketFrontEnd::collect(std::vector<PollEntry>& entries) {
    if (!listen_) {
        return;
    }
    // Idle clients are dropped before admission, so the slots they free are available to the admit
    // loop just below in the same round.
    for (const int id : admission_.idleToClose()) {
        drop(id, "closed: idle for " + std::to_string(admission_.idleTimeout().count()) +
                     " ms while a client waits");
    }
    // Keeps opening waiting connections until admit hands back an empty descriptor.
    while (UniqueFd fd = admission_.admit()) {
        open(std::move(fd));
    }
    admission_.collect(entries);
    entries.push_back({listen_.get(), POLLIN, [this](short) { accept(); }});
    for (auto& [id, client] : clients_) {
        short events = 0;
        // Reading stops while 4 MiB (4 << 20 bytes) or more of replies wait unsent, so a client
        // that never reads cannot make the buffer grow without bound; writing continues while
        // anything is queued.
        if (client.out.size() < kBackPressure) {
            events |= POLLIN;
        }
        if (!client.out.empty()) {
            events |= POLLOUT;
        }
        // The callback captures the id, not the Client, so serve looks it up again and returns
        // quietly if the client was dropped earlier in the same round.
        entries.push_back(
            {client.fd.get(), events, [this, id = id](short revents) { serve(id, revents); }});
    }
}

void SocketFrontEnd::accept() {
    UniqueFd fd(::accept4(listen_.get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
    if (!fd) {
        return;
    }
    // When arrive returns no descriptor, comparing the waiting count before and after tells a
    // queued client from a refused one.
    const std::size_t waiting = admission_.waiting();
    fd = admission_.arrive(std::move(fd));
    if (fd) {
        open(std::move(fd));
    } else if (admission_.waiting() > waiting) {
        instrument_.log("socket: all connections in use, a client waits");
    } else {
        instrument_.log("socket: too many clients, connection refused");
    }
}

void SocketFrontEnd::open(UniqueFd fd) {
    // TCP_NODELAY sends short replies at once instead of holding them to be combined with later
    // bytes; its result is not checked.
    const int one = 1;
    ::setsockopt(fd.get(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    // Ids increase by one per client, so the id of a dropped client is not handed to the next one.
    const int id = nextId_++;
    Client& c = clients_[id];
    c.fd = std::move(fd);
    c.session = std::make_unique<Session>(instrument_, Session::Mode::Stream,
                                          "socket#" + std::to_string(id));
    admission_.opened(id);
    instrument_.log(c.session->label() + " connected");
}

// The Client, with its session and unsent replies, is destroyed. admission_.closed is called
// whether or not a client with this id was found.
void SocketFrontEnd::drop(int id, const std::string& why) {
    const auto it = clients_.find(id);
    if (it != clients_.end()) {
        instrument_.log(it->second.session->label() + " " + why);
        clients_.erase(it);
    }
    admission_.closed(id);
}

void SocketFrontEnd::serve(int id, short revents) {
    const auto it = clients_.find(id);
    if (it == clients_.end()) {
        return;
    }
    Client& c = it->second;
    // Errors and invalid descriptors close without reading. A hang-up still gets one read, so
    // bytes sent before it are processed, and the recv of 0 that follows closes.
    bool closed = (revents & (POLLERR | POLLNVAL)) != 0;
    try {
        if (!closed && (revents & (POLLIN | POLLHUP))) {
            char buf[kReadChunk];
            const ssize_t n = ::recv(c.fd.get(), buf, sizeof buf, 0);
            if (n > 0) {
                // Only received bytes, or bytes actually sent (seen as a shrinking out below),
                // count as activity for the idle timer.
                admission_.active(id);
                c.session->receive(std::string_view(buf, static_cast<std::size_t>(n)));
                c.out.append(c.session->takeOutput());
            } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
                closed = true;
            }
        }
        const std::size_t unsent = c.out.size();
        if (!closed && !c.out.flush(c.fd.get(), true)) {
            closed = true;
        } else if (c.out.size() < unsent) {
            admission_.active(id);
        }
    } catch (const std::bad_alloc&) {
        // The session's own replies could not be held: its connection goes.
        instrument_.pushError(ScpiError::DeviceOutOfMemory, c.session->label() + " disconnected");
        // The label is read for pushError before drop, because drop destroys the session. The
        // return skips the second drop at the end.
        drop(id, "closed: out of memory");
        return;
    }
    if (closed) {
        drop(id, "closed");
    }
}

// Every failure sets error_ and returns with master_ empty, so ok() is false. The members are
// assigned only at the end, after all steps have succeeded.
PtyFrontEnd::PtyFrontEnd(Instrument& instrument, const std::string& linkPath)
    : instrument_(instrument) {
    UniqueFd master(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (!master || ::grantpt(master.get()) != 0 || ::unlockpt(master.get()) != 0) {
        error_ = std::string("cannot open a pseudo-terminal: ") + std::strerror(errno);
        return;
    }
    char name[256];
    // Writes the slave device's path into name, bounded by its 256 bytes.
    if (::ptsname_r(master.get(), name, sizeof name) != 0) {
        error_ = std::string("ptsname: ") + std::strerror(errno);
        return;
    }
    // Opening the slave here lets its terminal attributes be set before any client opens the path.
    UniqueFd slave(::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (!slave) {
        error_ = std::string("cannot open ") + name + ": " + std::strerror(errno);
        return;
    }
    // Raw line: no echo, no line editing, no translation of line ends or flow
    // control characters, so binary blocks pass unchanged.
    termios tio{};
    // When the attributes cannot be read, the line keeps its default settings.
    if (::tcgetattr(slave.get(), &tio) == 0) {
        ::cfmakeraw(&tio);
        ::cfsetispeed(&tio, B115200);
        ::cfsetospeed(&tio, B115200);
        ::tcsetattr(slave.get(), TCSANOW, &tio);
    }
    // Non-blocking, so the read and flush in serve return instead of stalling the loop when the
    // line is not ready.
    setNonBlocking(master.get());
    if (!linkPath.empty()) {
        ::unlink(linkPath.c_str());
        if (::symlink(name, linkPath.c_str()) != 0) {
            error_ = "cannot create the link " + linkPath + ": " + std::strerror(errno);
            return;
        }
        linkPath_ = linkPath;
    }
    path_ = name;
    master_ = std::move(master);
    slave_ = std::move(slave);
    session_ = std::make_unique<Session>(instrument_, Session::Mode::Stream, "serial");
}

// Only a link this front end created is removed. The descriptors close through UniqueFd.
PtyFrontEnd::~PtyFrontEnd() {
    if (!linkPath_.empty()) {
        ::unlink(linkPath_.c_str());
    }
}

void PtyFrontEnd::collect(std::vector<PollEntry>& entries) {
    if (!master_) {
        return;
    }
    short events = 0;
    // Same back-pressure rule as for socket clients.
    if (out_.size() < kBackPressure) {
        events |= POLLIN;
    }
    if (!out_.empty()) {
        events |= POLLOUT;
    }
    entries.push_back({master_.get(), events, [this](short revents) { serve(revents); }});
}

void PtyFrontEnd::serve(short revents) {
    if (revents & POLLIN) {
        char buf[kReadChunk];
        // A read of 0 or an error is ignored here: the line has no connection to close.
        const ssize_t n = ::read(master_.get(), buf, sizeof buf);
        if (n > 0) {
            try {
                session_->receive(std::string_view(buf, static_cast<std::size_t>(n)));
                out_.append(session_->takeOutput());
            } catch (const std::bad_alloc&) {
                // As a device clear: partial input and unsent replies go.
                session_->clear();
                out_ = OutputBuffer();
                instrument_.pushError(ScpiError::DeviceOutOfMemory, "serial line cleared");
            }
        }
    }
    // Flushed on every event, not only on POLLOUT, so replies made by the read above leave in the
    // same round.
    if (!out_.flush(master_.get(), false)) {
        instrument_.log("serial: write failed, reply dropped");
        // On a write failure the buffered replies are discarded and the session stays open.
        out_ = OutputBuffer();
    }
}

}  // namespace sim
