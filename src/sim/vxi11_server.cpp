#include "sim/vxi11_server.h"

#include <arpa/inet.h>
#include <netconfig.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <rpc/pmap_clnt.h>
#include <rpc/rpc.h>
#include <rpc/rpcb_clnt.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>

#include "sim/vxi11_xdr.h"

namespace sim {

namespace {

using namespace vxi11;

constexpr std::uint32_t kRpcVersion = 2;
constexpr std::uint32_t kMsgCall = 0;
constexpr std::uint32_t kMsgReply = 1;
constexpr std::uint32_t kMsgAccepted = 0;
constexpr std::uint32_t kMsgDenied = 1;
constexpr std::uint32_t kRpcMismatch = 0;
constexpr std::uint32_t kSuccess = 0;
constexpr std::uint32_t kProgUnavail = 1;
constexpr std::uint32_t kProgMismatch = 2;
constexpr std::uint32_t kProcUnavail = 3;
constexpr std::uint32_t kGarbageArgs = 4;
constexpr std::uint32_t kLastFragment = 0x80000000u;
constexpr std::size_t kReadChunk = 64u << 10;
// A client that stops reading its replies stops being read once this much waits.
constexpr std::size_t kBackPressure = 4u << 20;

using XdrFn = bool_t (*)(XDR*, void*);

bool_t xdrVoid(XDR*, void*) {
    return TRUE;
}

std::uint32_t readBigEndian32(const char* p) {
    const auto* u = reinterpret_cast<const unsigned char*>(p);
    return (std::uint32_t(u[0]) << 24) | (std::uint32_t(u[1]) << 16) | (std::uint32_t(u[2]) << 8) |
           std::uint32_t(u[3]);
}

void appendBigEndian32(std::string& out, std::uint32_t v) {
    out.push_back(static_cast<char>(v >> 24));
    out.push_back(static_cast<char>(v >> 16));
    out.push_back(static_cast<char>(v >> 8));
    out.push_back(static_cast<char>(v));
}

// An accepted reply with `status`; on success followed by the results.
// PROG_MISMATCH carries the supported version range instead.
std::string acceptedReply(std::uint32_t xid, std::uint32_t status, XdrFn fn = xdrVoid,
                          void* result = nullptr, std::size_t sizeHint = 0) {
    std::string buf(64 + sizeHint, '\0');
    XDR x;
    xdrmem_create(&x, buf.data(), static_cast<u_int>(buf.size()), XDR_ENCODE);
    std::uint32_t words[] = {xid, kMsgReply, kMsgAccepted, 0 /* AUTH_NONE */, 0, status};
    bool ok = true;
    for (auto& w : words) {
        ok = ok && xdr_u_int32_t(&x, &w);
    }
    if (status == kProgMismatch) {
        std::uint32_t low = kCoreVersion, high = kCoreVersion;
        ok = ok && xdr_u_int32_t(&x, &low) && xdr_u_int32_t(&x, &high);
    } else if (status == kSuccess) {
        ok = ok && fn(&x, result);
    }
    const u_int len = xdr_getpos(&x);
    xdr_destroy(&x);
    if (!ok) {
        return {};
    }
    buf.resize(len);
    return buf;
}

std::string deniedReply(std::uint32_t xid) {
    std::string buf;
    for (std::uint32_t w : {xid, kMsgReply, kMsgDenied, kRpcMismatch, kRpcVersion, kRpcVersion}) {
        appendBigEndian32(buf, w);
    }
    return buf;
}

// True when something accepts TCP connections on 127.0.0.1:port.
bool tcpAnswers(int port) {
    UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd) {
        return false;
    }
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return ::connect(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
}

}  // namespace

Vxi11Server::Vxi11Server(Instrument& instrument, Options options)
    : instrument_(instrument),
      options_(std::move(options)),
      admission_(kMaxConnections, options_.idleTimeout, {}) {
    listen_ = listenTcp(options_.address, options_.port, error_);
    if (!listen_) {
        return;
    }
    port_ = boundPort(listen_.get());
    if (options_.registerWithPortmapper) {
        registerPort();
    }
}

Vxi11Server::~Vxi11Server() {
    if (registered_) {
        // Only remove the entry while it is still ours.
        sockaddr_in pm{};
        pm.sin_family = AF_INET;
        pm.sin_port = htons(PMAPPORT);
        pm.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (pmap_getport(&pm, kCoreProgram, kCoreVersion, IPPROTO_TCP) == port_) {
            pmap_unset(kCoreProgram, kCoreVersion);
        }
    }
}

void Vxi11Server::registerPort() {
    if (!tcpAnswers(PMAPPORT)) {
        registrationError_ = "rpcbind is not running (nothing answers on 127.0.0.1:111)";
        return;
    }
    sockaddr_in pm{};
    pm.sin_family = AF_INET;
    pm.sin_port = htons(PMAPPORT);
    pm.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const int existing = pmap_getport(&pm, kCoreProgram, kCoreVersion, IPPROTO_TCP);
    if (existing != 0) {
        if (tcpAnswers(existing) && !options_.replaceRegistration) {
            registrationError_ = "another VXI-11 server is registered with rpcbind on port " +
                                 std::to_string(existing);
            return;
        }
        pmap_unset(kCoreProgram, kCoreVersion);
    }
    // rpcb_set with our own address buffer: pmap_set leaks the one it makes.
    netconfig* nconf = getnetconfigent("tcp");
    if (!nconf) {
        registrationError_ = "no \"tcp\" transport in /etc/netconfig";
        return;
    }
    sockaddr_in any{};
    any.sin_family = AF_INET;
    any.sin_port = htons(static_cast<std::uint16_t>(port_));
    any.sin_addr.s_addr = htonl(INADDR_ANY);
    netbuf address{sizeof any, sizeof any, &any};
    registered_ = rpcb_set(kCoreProgram, kCoreVersion, nconf, &address);
    freenetconfigent(nconf);
    if (!registered_) {
        registrationError_ = "rpcbind refused the registration of program 0x0607AF";
    }
}

void Vxi11Server::collect(std::vector<PollEntry>& entries) {
    if (!listen_) {
        return;
    }
    for (const int id : admission_.idleToClose()) {
        instrument_.log("vxi11: connection closed: idle for " +
                        std::to_string(admission_.idleTimeout().count()) +
                        " ms while a client waits");
        dropConnection(id);
    }
    while (UniqueFd fd = admission_.admit()) {
        open(std::move(fd));
    }
    admission_.collect(entries);
    entries.push_back({listen_.get(), POLLIN, [this](short) { accept(); }});
    for (auto& [id, c] : connections_) {
        short events = c.out.size() < kBackPressure ? POLLIN : 0;
        if (!c.out.empty()) {
            events |= POLLOUT;
        }
        entries.push_back({c.fd.get(), events, [this, id = id](short r) { serve(id, r); }});
    }
}

void Vxi11Server::accept() {
    UniqueFd fd(::accept4(listen_.get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
    if (!fd) {
        return;
    }
    const std::size_t waiting = admission_.waiting();
    fd = admission_.arrive(std::move(fd));
    if (fd) {
        open(std::move(fd));
    } else if (admission_.waiting() > waiting) {
        instrument_.log("vxi11: all connections in use, a client waits");
    } else {
        instrument_.log("vxi11: too many connections, connection refused");
    }
}

void Vxi11Server::open(UniqueFd fd) {
    const int one = 1;
    ::setsockopt(fd.get(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    const int id = nextConnection_++;
    connections_[id].fd = std::move(fd);
    admission_.opened(id);
}

void Vxi11Server::dropConnection(int id) {
    for (auto it = links_.begin(); it != links_.end();) {
        if (it->second.connection == id) {
            if (lockOwner_ == it->first) {
                lockOwner_ = 0;
            }
            it = links_.erase(it);
        } else {
            ++it;
        }
    }
    connections_.erase(id);
    admission_.closed(id);
}

void Vxi11Server::serve(int id, short revents) {
    const auto it = connections_.find(id);
    if (it == connections_.end()) {
        return;
    }
    Connection& c = it->second;
    bool closed = (revents & (POLLERR | POLLNVAL)) != 0;
    try {
        if (!closed && (revents & (POLLIN | POLLHUP))) {
            char buf[kReadChunk];
            const ssize_t n = ::recv(c.fd.get(), buf, sizeof buf, 0);
            if (n > 0) {
                admission_.active(id);
                c.in.append(buf, static_cast<std::size_t>(n));
                closed = !processInput(id, c);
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
        // The connection's calls or replies could not be held: it goes, with its links.
        instrument_.pushError(ScpiError::DeviceOutOfMemory, "VXI-11 connection closed");
        closed = true;
    }
    if (closed) {
        dropConnection(id);
    }
}

bool Vxi11Server::processInput(int id, Connection& c) {
    const std::size_t maxRecord = 2 * std::size_t(options_.maxRecvSize) + (64u << 10);
    std::size_t pos = 0;
    bool ok = true;
    while (c.in.size() - pos >= 4) {
        const std::uint32_t mark = readBigEndian32(c.in.data() + pos);
        const std::size_t len = mark & ~kLastFragment;
        if (c.record.size() + len > maxRecord) {
            instrument_.log("vxi11: record larger than " + std::to_string(maxRecord) +
                            " bytes, connection dropped");
            ok = false;
            break;
        }
        if (c.in.size() - pos - 4 < len) {
            break;
        }
        c.record.append(c.in, pos + 4, len);
        pos += 4 + len;
        if (mark & kLastFragment) {
            const std::string reply = handleCall(id, c.record);
            c.record.clear();
            if (reply.empty()) {
                ok = false;
                break;
            }
            std::string framed;
            appendBigEndian32(framed, kLastFragment | static_cast<std::uint32_t>(reply.size()));
            c.out.append(framed);
            c.out.append(reply);
        }
    }
    c.in.erase(0, pos);
    return ok;
}

std::string Vxi11Server::handleCall(int connection, const std::string& record) {
    XDR in;
    xdrmem_create(&in, const_cast<char*>(record.data()), static_cast<u_int>(record.size()),
                  XDR_DECODE);
    std::uint32_t xid = 0, type = 0, rpcvers = 0, prog = 0, vers = 0, proc = 0;
    bool ok = xdr_u_int32_t(&in, &xid) && xdr_u_int32_t(&in, &type) && type == kMsgCall &&
              xdr_u_int32_t(&in, &rpcvers);
    if (ok && rpcvers != kRpcVersion) {
        xdr_destroy(&in);
        return deniedReply(xid);
    }
    ok = ok && xdr_u_int32_t(&in, &prog) && xdr_u_int32_t(&in, &vers) && xdr_u_int32_t(&in, &proc);
    // Credentials and verifier: a flavour and up to 400 bytes each, not checked.
    for (int k = 0; ok && k < 2; ++k) {
        std::uint32_t flavour = 0, len = 0;
        ok = xdr_u_int32_t(&in, &flavour) && xdr_u_int32_t(&in, &len) && len <= 400;
        if (ok) {
            std::string body(len, '\0');
            ok = xdr_opaque(&in, body.data(), len);
        }
    }
    if (!ok) {
        xdr_destroy(&in);
        return {};
    }
    if (prog != kCoreProgram) {
        xdr_destroy(&in);
        return acceptedReply(xid, kProgUnavail);
    }
    if (vers != kCoreVersion) {
        xdr_destroy(&in);
        return acceptedReply(xid, kProgMismatch);
    }

    auto decode = [&](XdrFn fn, void* args) { return fn(&in, args) != 0; };
    auto success = [&](XdrFn fn, void* result, std::size_t hint = 0) {
        xdr_destroy(&in);
        return acceptedReply(xid, kSuccess, fn, result, hint);
    };
    auto garbage = [&] {
        xdr_destroy(&in);
        return acceptedReply(xid, kGarbageArgs);
    };
    // The link named by lid, when it exists on this connection.
    auto findLink = [&](std::int32_t lid) -> Link* {
        const auto it = links_.find(lid);
        return it == links_.end() || it->second.connection != connection ? nullptr : &it->second;
    };
    auto lockedOut = [&](std::int32_t lid) { return lockOwner_ != 0 && lockOwner_ != lid; };

    switch (proc) {
        case 0:
            return success(xdrVoid, nullptr);

        case kCreateLink: {
            CreateLinkParms p;
            if (!decode(xdrCreateLinkParms, &p)) {
                return garbage();
            }
            CreateLinkResp r;
            if (links_.size() >= kMaxLinks) {
                r.error = kOutOfResources;
            } else if (p.lockDevice && lockOwner_ != 0) {
                r.error = kDeviceLockedByAnotherLink;
            } else {
                r.lid = nextLid_++;
                r.maxRecvSize = options_.maxRecvSize;
                Link& link = links_[r.lid];
                link.connection = connection;
                link.session = std::make_unique<Session>(instrument_, Session::Mode::Held,
                                                         "vxi11#" + std::to_string(r.lid));
                if (p.lockDevice) {
                    lockOwner_ = r.lid;
                }
                instrument_.log(link.session->label() + " created for device '" + p.device + "'");
            }
            return success(xdrCreateLinkResp, &r);
        }

        case kDeviceWrite: {
            DeviceWriteParms p;
            if (!decode(xdrDeviceWriteParms, &p)) {
                return garbage();
            }
            DeviceWriteResp r;
            Link* link = findLink(p.lid);
            if (!link) {
                r.error = kInvalidLinkIdentifier;
            } else if (lockedOut(p.lid)) {
                r.error = kDeviceLockedByAnotherLink;
            } else if (p.data.size() > options_.maxRecvSize) {
                r.error = kParameterError;
            } else {
                link->session->receive(p.data);
                if (p.flags & kFlagEnd) {
                    link->session->endOfMessage();
                }
                r.size = static_cast<std::uint32_t>(p.data.size());
            }
            return success(xdrDeviceWriteResp, &r);
        }

        case kDeviceRead: {
            DeviceReadParms p;
            if (!decode(xdrDeviceReadParms, &p)) {
                return garbage();
            }
            DeviceReadResp r;
            Link* link = findLink(p.lid);
            if (!link) {
                r.error = kInvalidLinkIdentifier;
            } else if (lockedOut(p.lid)) {
                r.error = kDeviceLockedByAnotherLink;
            } else {
                std::optional<char> term;
                if (p.flags & kFlagTermCharSet) {
                    term = p.termChar;
                }
                const std::size_t want = std::min<std::size_t>(p.requestSize, kMaxOpaque);
                auto piece = link->session->read(want, term);
                if (!piece) {
                    r.error = kIoTimeout;
                } else {
                    r.data = std::move(piece->data);
                    if (piece->end) {
                        r.reason |= kReasonEnd;
                    }
                    if (piece->term) {
                        r.reason |= kReasonTermChar;
                    }
                    if (r.data.size() == want) {
                        r.reason |= kReasonRequestCount;
                    }
                }
            }
            return success(xdrDeviceReadResp, &r, r.data.size());
        }

        case kDeviceReadStb: {
            DeviceGenericParms p;
            if (!decode(xdrDeviceGenericParms, &p)) {
                return garbage();
            }
            DeviceReadStbResp r;
            Link* link = findLink(p.lid);
            if (!link) {
                r.error = kInvalidLinkIdentifier;
            } else {
                r.stb = instrument_.statusByte(link->session->outputPending());
            }
            return success(xdrDeviceReadStbResp, &r);
        }

        case kDeviceTrigger:
        case kDeviceClear:
        case kDeviceRemote:
        case kDeviceLocal: {
            DeviceGenericParms p;
            if (!decode(xdrDeviceGenericParms, &p)) {
                return garbage();
            }
            DeviceError r;
            Link* link = findLink(p.lid);
            if (!link) {
                r.error = kInvalidLinkIdentifier;
            } else if (lockedOut(p.lid)) {
                r.error = kDeviceLockedByAnotherLink;
            } else if (proc == kDeviceClear) {
                link->session->clear();
                instrument_.log(link->session->label() + " device clear");
            } else if (proc == kDeviceRemote || proc == kDeviceLocal) {
                instrument_.setRemote(proc == kDeviceRemote);
            }
            return success(xdrDeviceError, &r);
        }

        case kDeviceLock: {
            DeviceLockParms p;
            if (!decode(xdrDeviceLockParms, &p)) {
                return garbage();
            }
            DeviceError r;
            if (!findLink(p.lid)) {
                r.error = kInvalidLinkIdentifier;
            } else if (lockedOut(p.lid)) {
                r.error = kDeviceLockedByAnotherLink;
            } else {
                lockOwner_ = p.lid;
            }
            return success(xdrDeviceError, &r);
        }

        case kDeviceUnlock: {
            std::int32_t lid = 0;
            if (!decode(xdrDeviceLink, &lid)) {
                return garbage();
            }
            DeviceError r;
            if (!findLink(lid)) {
                r.error = kInvalidLinkIdentifier;
            } else if (lockOwner_ != lid) {
                r.error = kNoLockHeldByThisLink;
            } else {
                lockOwner_ = 0;
            }
            return success(xdrDeviceError, &r);
        }

        case kDeviceEnableSrq: {
            DeviceEnableSrqParms p;
            if (!decode(xdrDeviceEnableSrqParms, &p)) {
                return garbage();
            }
            DeviceError r;
            r.error = findLink(p.lid) ? kNoError : kInvalidLinkIdentifier;
            return success(xdrDeviceError, &r);
        }

        case kDeviceDocmd: {
            DeviceDocmdParms p;
            if (!decode(xdrDeviceDocmdParms, &p)) {
                return garbage();
            }
            DeviceDocmdResp r;
            r.error = findLink(p.lid) ? kOperationNotSupported : kInvalidLinkIdentifier;
            return success(xdrDeviceDocmdResp, &r);
        }

        case kDestroyLink: {
            std::int32_t lid = 0;
            if (!decode(xdrDeviceLink, &lid)) {
                return garbage();
            }
            DeviceError r;
            if (!findLink(lid)) {
                r.error = kInvalidLinkIdentifier;
            } else {
                if (lockOwner_ == lid) {
                    lockOwner_ = 0;
                }
                links_.erase(lid);
            }
            return success(xdrDeviceError, &r);
        }

        case kCreateIntrChan: {
            DeviceRemoteFunc p;
            if (!decode(xdrDeviceRemoteFunc, &p)) {
                return garbage();
            }
            DeviceError r;
            r.error = kOperationNotSupported;
            return success(xdrDeviceError, &r);
        }

        case kDestroyIntrChan: {
            DeviceError r;
            r.error = kChannelNotEstablished;
            return success(xdrDeviceError, &r);
        }

        default:
            xdr_destroy(&in);
            return acceptedReply(xid, kProcUnavail);
    }
}

}  // namespace sim
