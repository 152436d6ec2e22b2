/*
 * Serves the VXI-11 core channel as ONC RPC over TCP. Bytes from each connection are split into
 * record-marked fragments, and each complete record is decoded as a call. The call is dispatched
 * to a procedure, and the encoded reply is framed back into the connection's output buffer. Each
 * link lives on one connection, owns a Held-mode Session and is removed with that connection. At
 * most one link holds the device lock (lockOwner_, 0 when none), and calls that need the device
 * check it through linkError. Connections are admitted through ClientAdmission, as in the stream
 * front ends. The port can be registered with rpcbind; the entry is removed on destruction if it
 * still names this port.
 */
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
#include <memory>
#include <new>

#include "sim/vxi11_core.h"
#include "sim/vxi11_protocol.h"

namespace sim {

namespace {

using namespace vxi11;

// In a record mark the top bit flags the last fragment of a record, and the low 31 bits give that
// fragment's length.
constexpr std::uint32_t kLastFragment = 0x80000000u;
// Bytes read per ready event into a stack buffer in serve; any rest is read on a later poll.
constexpr std::size_t kReadChunk = 64u << 10;
// A client that stops reading its replies stops being read once this much waits.
constexpr std::size_t kBackPressure = 4u << 20;
// A reply's header and the fixed fields of its results; variable data comes on top.
constexpr std::size_t kReplyOverhead = 64;

// Assembles four bytes most significant first. For example, 80 00 00 1C gives 0x8000001C, a last
// fragment of 28 bytes.
std::uint32_t readBigEndian32(const char* p) {
    const auto* u = reinterpret_cast<const unsigned char*>(p);
    return (std::uint32_t(u[0]) << 24) | (std::uint32_t(u[1]) << 16) | (std::uint32_t(u[2]) << 8) |
           std::uint32_t(u[3]);
}

// Inverse of readBigEndian32: appends v as four bytes, most significant first.
void appendBigEndian32(std::string& out, std::uint32_t v) {
    out.push_back(static_cast<char>(v >> 24));
    out.push_back(static_cast<char>(v >> 16));
    out.push_back(static_cast<char>(v >> 8));
    out.push_back(static_cast<char>(v));
}

// An XDR stream over a buffer, destroyed with its owner.
class XdrStream {
  public:
    // The stream works on data in place, so the buffer must outlive it.
    XdrStream(char* data, std::size_t size, xdr_op op) {
        xdrmem_create(&xdr_, data, static_cast<u_int>(size), op);
    }
    ~XdrStream() { xdr_destroy(&xdr_); }
    XdrStream(const XdrStream&) = delete;
    XdrStream& operator=(const XdrStream&) = delete;

    XDR* get() { return &xdr_; }
    // Bytes consumed or produced so far; encodeReply cuts a reply to this length.
    std::size_t position() { return xdr_getpos(&xdr_); }

  private:
    XDR xdr_;
};

// Arguments decoded by a generated XDR routine, which allocates their
// variable-length fields; the fields are freed with their owner.
template <typename T>
class Decoded {
  public:
    using Routine = bool_t (*)(XDR*, T*);
    explicit Decoded(Routine routine) : routine_(routine) {}
    // xdr_free runs the same routine in free mode, releasing whatever decode allocated into
    // value_.
    ~Decoded() { xdr_free(reinterpret_cast<xdrproc_t>(routine_), &value_); }
    Decoded(const Decoded&) = delete;
    Decoded& operator=(const Decoded&) = delete;

    bool decode(XDR* in) { return routine_(in, &value_) != 0; }
    const T& operator*() const { return value_; }

  private:
    Routine routine_;
    // Zero-initialised, so pointer fields start null and xdr_free finds nothing to release when
    // decode never ran.
    T value_{};
};

// The header of a call message, before the procedure's arguments.
struct CallHeader {
    std::uint32_t xid = 0;
    std::uint32_t program = 0;
    std::uint32_t version = 0;
    std::uint32_t procedure = 0;
};

enum class CallStatus { Malformed, RpcVersionMismatch, Call };

// Reads a call message's header and its credentials and verifier (which are
// not checked). The xid is read whatever follows.
CallStatus readCallHeader(XDR* in, CallHeader& call) {
    // Anything but a CALL, or a record too short for these fields, is Malformed. handleCall
    // answers that with an empty reply, and processInput then closes the connection.
    std::uint32_t direction = 0, rpcVersion = 0;
    if (!xdr_u_int32_t(in, &call.xid) || !xdr_u_int32_t(in, &direction) || direction != CALL ||
        !xdr_u_int32_t(in, &rpcVersion)) {
        return CallStatus::Malformed;
    }
    // A wrong RPC version still gets a reply, because the xid has already been read.
    if (rpcVersion != RPC_MSG_VERSION) {
        return CallStatus::RpcVersionMismatch;
    }
    if (!xdr_u_int32_t(in, &call.program) || !xdr_u_int32_t(in, &call.version) ||
        !xdr_u_int32_t(in, &call.procedure)) {
        return CallStatus::Malformed;
    }
    // Because oa_base is supplied, xdr_opaque_auth copies the body here instead of allocating. A
    // body longer than MAX_AUTH_BYTES fails to decode, making the call Malformed.
    char body[MAX_AUTH_BYTES];  // decoded into, so that nothing is allocated
    // Two passes: the credentials first, then the verifier.
    for (int k = 0; k < 2; ++k) {
        opaque_auth auth{};
        auth.oa_base = body;
        if (!xdr_opaque_auth(in, &auth)) {
            return CallStatus::Malformed;
        }
    }
    return CallStatus::Call;
}

// An encoded reply message (empty when it cannot be encoded).
std::string encodeReply(rpc_msg& reply, std::size_t dataBytes) {
    // A memory stream cannot grow, so the buffer is sized up front for the header plus the data.
    // If it is too small, encoding fails, the reply is empty and the connection is closed.
    std::string buf(kReplyOverhead + dataBytes, '\0');
    XdrStream out(buf.data(), buf.size(), XDR_ENCODE);
    if (!xdr_replymsg(out.get(), &reply)) {
        return {};
    }
    // Cut to the bytes actually written.
    buf.resize(out.position());
    return buf;
}

// The results of a procedure that returns nothing.
bool_t xdrNothing(XDR*, void*) {
    // Encodes no bytes, for results such as NULLPROC's that carry nothing.
    return TRUE;
}

rpc_msg acceptedHeader(std::uint32_t xid, accept_stat status) {
    rpc_msg reply{};
    reply.rm_xid = xid;
    reply.rm_direction = REPLY;
    reply.rm_reply.rp_stat = MSG_ACCEPTED;
    // A zeroed opaque_auth has flavour AUTH_NONE and an empty body.
    reply.acpted_rply.ar_verf = opaque_auth{};  // AUTH_NONE
    reply.acpted_rply.ar_stat = status;
    return reply;
}

// An accepted reply without results; PROG_MISMATCH names the version served.
std::string acceptedReply(std::uint32_t xid, accept_stat status) {
    rpc_msg reply = acceptedHeader(xid, status);
    if (status == PROG_MISMATCH) {
        // Low and high are both the single core version served.
        reply.acpted_rply.ar_vers.low = DEVICE_CORE_VERSION;
        reply.acpted_rply.ar_vers.high = DEVICE_CORE_VERSION;
    } else if (status == SUCCESS) {
        reply.acpted_rply.ar_results.where = nullptr;
        reply.acpted_rply.ar_results.proc = reinterpret_cast<xdrproc_t>(xdrNothing);
    }
    return encodeReply(reply, 0);
}

// A successful call's reply with its results; dataBytes: their variable-length data.
template <typename Result>
std::string successReply(std::uint32_t xid, bool_t (*encode)(XDR*, Result*), Result& result,
                         std::size_t dataBytes = 0) {
    rpc_msg reply = acceptedHeader(xid, SUCCESS);
    // encode reads the results straight from result during encoding, so any data they point to
    // must stay alive until this returns.
    reply.acpted_rply.ar_results.where = reinterpret_cast<caddr_t>(&result);
    reply.acpted_rply.ar_results.proc = reinterpret_cast<xdrproc_t>(encode);
    return encodeReply(reply, dataBytes);
}

// The reply to a call of an RPC version other than 2.
std::string deniedReply(std::uint32_t xid) {
    rpc_msg reply{};
    reply.rm_xid = xid;
    reply.rm_direction = REPLY;
    reply.rm_reply.rp_stat = MSG_DENIED;
    // RPC_MSG_VERSION is given as both bounds of the supported range.
    reply.rjcted_rply.rj_stat = RPC_MISMATCH;
    reply.rjcted_rply.rj_vers.low = RPC_MSG_VERSION;
    reply.rjcted_rply.rj_vers.high = RPC_MSG_VERSION;
    return encodeReply(reply, 0);
}

// Converts the port to network byte order and addresses only 127.0.0.1.
sockaddr_in loopbackAddress(int port) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return addr;
}

// True when something accepts TCP connections on 127.0.0.1:port.
bool tcpAnswers(int port) {
    UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd) {
        return false;
    }
    sockaddr_in addr = loopbackAddress(port);
    // A blocking connect; the socket closes when fd leaves scope.
    return ::connect(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
}

// The port rpcbind gives for the core channel over TCP (0: none).
int registeredPort() {
    sockaddr_in portmapper = loopbackAddress(PMAPPORT);
    // pmap_getport returns 0 both when nothing is registered and when the query fails.
    return pmap_getport(&portmapper, DEVICE_CORE, DEVICE_CORE_VERSION, IPPROTO_TCP);
}

using Netconfig = std::unique_ptr<netconfig, decltype(&freenetconfigent)>;

}  // namespace

// A failed registration only sets registrationError_ and the server keeps listening; only a
// failure to listen stops it, leaving error_ set.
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

// Runs only when registerPort succeeded.
Vxi11Server::~Vxi11Server() {
    if (registered_) {
        // Only remove the entry while it is still ours.
        if (registeredPort() == port_) {
            pmap_unset(DEVICE_CORE, DEVICE_CORE_VERSION);
        }
    }
}

void Vxi11Server::registerPort() {
    // With nothing on port 111, registration is skipped and only registrationError_ reports it.
    if (!tcpAnswers(PMAPPORT)) {
        registrationError_ = "rpcbind is not running (nothing answers on 127.0.0.1:111)";
        return;
    }
    const int existing = registeredPort();
    if (existing != 0) {
        // A registered port that still answers means a live server, which is kept unless
        // replaceRegistration is set. An entry whose port no longer answers is cleared and
        // replaced.
        if (tcpAnswers(existing) && !options_.replaceRegistration) {
            registrationError_ = "another VXI-11 server is registered with rpcbind on port " +
                                 std::to_string(existing);
            return;
        }
        pmap_unset(DEVICE_CORE, DEVICE_CORE_VERSION);
    }
    // rpcb_set with our own address buffer: pmap_set leaks the one it makes.
    const Netconfig tcp(getnetconfigent("tcp"), freenetconfigent);
    if (!tcp) {
        registrationError_ = "no \"tcp\" transport in /etc/netconfig";
        return;
    }
    sockaddr_in any{};
    any.sin_family = AF_INET;
    any.sin_port = htons(static_cast<std::uint16_t>(port_));
    any.sin_addr.s_addr = htonl(INADDR_ANY);
    // netbuf fields are maxlen, len and buf; the address given is INADDR_ANY with this server's
    // port.
    netbuf address{sizeof any, sizeof any, &any};
    // rpcb_set returns nonzero on success.
    registered_ = rpcb_set(DEVICE_CORE, DEVICE_CORE_VERSION, tcp.get(), &address);
    if (!registered_) {
        registrationError_ = "rpcbind refused the registration of program 0x0607AF";
    }
}

void Vxi11Server::collect(std::vector<PollEntry>& entries) {
    if (!listen_) {
        return;
    }
    // Idle connections go first, so their slots are available to the admit loop below.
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
        // Reading stops while 4 MiB or more of replies are unsent; writing continues while
        // anything is queued.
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

// Erases every link that belongs to the connection, with its Held session and unread replies. The
// lock is released if one of those links held it, so other links are not locked out by a
// connection that is gone.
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
    // Here a false result of processInput also closes the connection: an oversized record, a
    // malformed call or a reply that could not be encoded.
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
        // The drop happens below, outside the try, in the same place as for other closes.
        closed = true;
    }
    if (closed) {
        dropConnection(id);
    }
}

bool Vxi11Server::processInput(int id, Connection& c) {
    // Largest record accepted, including fragments already joined: twice maxRecvSize plus 64 KiB.
    // For example, a maxRecvSize of 1,048,576 gives 2,162,688 bytes.
    const std::size_t maxRecord = 2 * std::size_t(options_.maxRecvSize) + (64u << 10);
    std::size_t pos = 0;
    bool ok = true;
    // Each pass takes one whole fragment. A partial mark or partial fragment stays in in for the
    // next recv.
    while (c.in.size() - pos >= 4) {
        const std::uint32_t mark = readBigEndian32(c.in.data() + pos);
        const std::size_t len = mark & ~kLastFragment;
        // Checked as soon as the mark is read, before the fragment has arrived, so an oversized
        // record is refused without buffering it.
        if (c.record.size() + len > maxRecord) {
            instrument_.log("vxi11: record larger than " + std::to_string(maxRecord) +
                            " bytes, connection dropped");
            ok = false;
            break;
        }
        if (c.in.size() - pos - 4 < len) {
            break;
        }
        // Fragments are joined in record until the one flagged as last arrives.
        c.record.append(c.in, pos + 4, len);
        pos += 4 + len;
        if (mark & kLastFragment) {
            const std::string reply = handleCall(id, c.record);
            c.record.clear();
            // An empty reply means the call could not be answered at all, so the connection is
            // closed.
            if (reply.empty()) {
                ok = false;
                break;
            }
            std::string framed;
            // Each reply goes out as one last fragment. For example, a 40-byte reply is preceded
            // by 80 00 00 28.
            appendBigEndian32(framed, kLastFragment | static_cast<std::uint32_t>(reply.size()));
            c.out.append(framed);
            c.out.append(reply);
        }
    }
    // Consumed bytes are erased once, after the loop, rather than per fragment.
    c.in.erase(0, pos);
    return ok;
}

// The core channel's procedures, serving one call that came on one connection.
struct Vxi11Server::Procedures {
    Vxi11Server& server;
    int connection;
    std::uint32_t xid;
    // Kept so that genericOperation can tell apart the four procedures it serves.
    std::uint32_t procedure;

    std::string call(XDR* in);

    // Decodes the arguments and hands them to `handle`; GARBAGE_ARGS when
    // they cannot be decoded.
    template <typename Args>
    std::string serve(XDR* in, bool_t (*decode)(XDR*, Args*),
                      std::string (Procedures::*handle)(const Args&)) {
        // args frees what decode allocated when serve returns, after handle has built and encoded
        // its reply.
        Decoded<Args> args(decode);
        if (!args.decode(in)) {
            return acceptedReply(xid, GARBAGE_ARGS);
        }
        return (this->*handle)(*args);
    }

    std::string createLink(const Create_LinkParms& p);
    std::string deviceWrite(const Device_WriteParms& p);
    std::string deviceRead(const Device_ReadParms& p);
    std::string readStatusByte(const Device_GenericParms& p);
    std::string genericOperation(const Device_GenericParms& p);
    std::string lock(const Device_LockParms& p);
    std::string unlock(const Device_Link& lid);
    std::string enableSrq(const Device_EnableSrqParms& p);
    std::string docmd(const Device_DocmdParms& p);
    std::string destroyLink(const Device_Link& lid);
    std::string createInterruptChannel(const Device_RemoteFunc&);

    // Replies to procedures whose result is a bare Device_Error, including success as kNoError.
    std::string deviceError(long error) {
        Device_Error r{error};
        return successReply(xid, xdr_Device_Error, r);
    }
    // The link named by lid, when it exists on this connection.
    Link* findLink(long lid) const {
        // A link id belonging to another connection gives nullptr, as if it did not exist.
        const auto it = server.links_.find(static_cast<std::int32_t>(lid));
        return it == server.links_.end() || it->second.connection != connection ? nullptr
                                                                                : &it->second;
    }
    // A link is locked out only while another link holds the lock; with no lock held, every link
    // passes.
    bool lockedOut(long lid) const { return server.lockOwner_ != 0 && server.lockOwner_ != lid; }
    // The error of a call on lid that needs the link and the device lock.
    long linkError(long lid) const {
        if (!findLink(lid)) {
            return kInvalidLinkIdentifier;
        }
        // The link check comes first, so an unknown lid reports kInvalidLinkIdentifier even while
        // the device is locked.
        return lockedOut(lid) ? kDeviceLockedByAnotherLink : kNoError;
    }
};

std::string Vxi11Server::handleCall(int connection, const std::string& record) {
    // A decoding stream only reads its buffer.
    XdrStream in(const_cast<char*>(record.data()), record.size(), XDR_DECODE);
    CallHeader header;
    switch (readCallHeader(in.get(), header)) {
        case CallStatus::Malformed:
            return {};
        case CallStatus::RpcVersionMismatch:
            return deniedReply(header.xid);
        case CallStatus::Call:
            break;
    }
    // A wrong program or version gets an accepted reply naming the status, and the connection
    // stays open.
    if (header.program != DEVICE_CORE) {
        return acceptedReply(header.xid, PROG_UNAVAIL);
    }
    if (header.version != DEVICE_CORE_VERSION) {
        return acceptedReply(header.xid, PROG_MISMATCH);
    }
    // A Procedures object is built per call and carries the xid that its reply must echo.
    return Procedures{*this, connection, header.xid, header.procedure}.call(in.get());
}

std::string Vxi11Server::Procedures::call(XDR* in) {
    using P = Procedures;
    switch (procedure) {
        case NULLPROC:
            return acceptedReply(xid, SUCCESS);
        case create_link:
            return serve(in, xdr_Create_LinkParms, &P::createLink);
        case device_write:
            return serve(in, xdr_Device_WriteParms, &P::deviceWrite);
        case device_read:
            return serve(in, xdr_Device_ReadParms, &P::deviceRead);
        case device_readstb:
            return serve(in, xdr_Device_GenericParms, &P::readStatusByte);
        case device_trigger:
        case device_clear:
        case device_remote:
        case device_local:
            return serve(in, xdr_Device_GenericParms, &P::genericOperation);
        case device_lock:
            return serve(in, xdr_Device_LockParms, &P::lock);
        case device_unlock:
            return serve(in, xdr_Device_Link, &P::unlock);
        case device_enable_srq:
            return serve(in, xdr_Device_EnableSrqParms, &P::enableSrq);
        case device_docmd:
            return serve(in, xdr_Device_DocmdParms, &P::docmd);
        case destroy_link:
            return serve(in, xdr_Device_Link, &P::destroyLink);
        case create_intr_chan:
            return serve(in, xdr_Device_RemoteFunc, &P::createInterruptChannel);
        case destroy_intr_chan:
            // No interrupt channel is ever created here, so destroying one reports
            // kChannelNotEstablished without decoding the arguments.
            return deviceError(kChannelNotEstablished);
        default:
            return acceptedReply(xid, PROC_UNAVAIL);
    }
}

std::string Vxi11Server::Procedures::createLink(const Create_LinkParms& p) {
    Create_LinkResp r{};
    // The link limit is checked before the lock. A lockDevice request fails at once while any link
    // holds the lock.
    if (server.links_.size() >= kMaxLinks) {
        r.error = kOutOfResources;
    } else if (p.lockDevice && server.lockOwner_ != 0) {
        r.error = kDeviceLockedByAnotherLink;
    } else {
        const std::int32_t lid = server.nextLid_++;
        r.lid = lid;
        // Tells the client the largest data size deviceWrite accepts.
        r.maxRecvSize = server.options_.maxRecvSize;
        Link& link = server.links_[lid];
        link.connection = connection;
        link.session = std::make_unique<Session>(server.instrument_, Session::Mode::Held,
                                                 "vxi11#" + std::to_string(lid));
        if (p.lockDevice) {
            server.lockOwner_ = lid;
        }
        // A null device name is logged as empty.
        server.instrument_.log(link.session->label() + " created for device '" +
                               (p.device ? p.device : "") + "'");
    }
    return successReply(xid, xdr_Create_LinkResp, r);
}

std::string Vxi11Server::Procedures::deviceWrite(const Device_WriteParms& p) {
    Device_WriteResp r{};
    r.error = linkError(p.lid);
    // A write larger than the advertised maxRecvSize is refused whole with kParameterError, and
    // none of it reaches the session.
    if (r.error == kNoError && p.data.data_len > server.options_.maxRecvSize) {
        r.error = kParameterError;
    }
    if (r.error == kNoError) {
        Session& session = *findLink(p.lid)->session;
        session.receive(std::string_view(p.data.data_val, p.data.data_len));
        // Without the END flag the bytes extend the current message, which a later write
        // completes.
        if (p.flags & kFlagEnd) {
            session.endOfMessage();
        }
        // On success the whole write is reported as taken.
        r.size = p.data.data_len;
    }
    return successReply(xid, xdr_Device_WriteResp, r);
}

std::string Vxi11Server::Procedures::deviceRead(const Device_ReadParms& p) {
    Device_ReadResp r{};
    r.error = linkError(p.lid);
    std::string data;  // what r.data points to until the reply is encoded
    if (r.error == kNoError) {
        std::optional<char> term;
        if (p.flags & kFlagTermCharSet) {
            term = p.termChar;
        }
        // The requested size is capped at kMaxOpaque, the XDR bound of the field. For example, a
        // request for 32 MiB returns at most 16 MiB.
        const std::size_t want = std::min<std::size_t>(p.requestSize, kMaxOpaque);
        auto piece = findLink(p.lid)->session->read(want, term);
        if (!piece) {
            // With no reply waiting, kIoTimeout is returned at once rather than after a wait.
            r.error = kIoTimeout;
        } else {
            data = std::move(piece->data);
            // Reasons combine. For example, with want 10, a 10-byte piece that ends the reply
            // gives kReasonEnd | kReasonRequestCount = 0x05.
            r.reason = (piece->end ? kReasonEnd : 0) | (piece->term ? kReasonTermChar : 0) |
                       (data.size() == want ? kReasonRequestCount : 0);
            r.data.data_val = data.data();
            r.data.data_len = static_cast<u_int>(data.size());
        }
    }
    // data.size() enlarges the encode buffer, and data stays alive here until encoding is done,
    // because r.data points into it.
    return successReply(xid, xdr_Device_ReadResp, r, data.size());
}

std::string Vxi11Server::Procedures::readStatusByte(const Device_GenericParms& p) {
    Device_ReadStbResp r{};
    if (const Link* link = findLink(p.lid)) {
        // Passes whether this link's own session has output pending. Only the link is checked, so
        // the device lock does not block status reads.
        r.stb = server.instrument_.statusByte(link->session->outputPending());
    } else {
        r.error = kInvalidLinkIdentifier;
    }
    return successReply(xid, xdr_Device_ReadStbResp, r);
}

// device_trigger, device_clear, device_remote and device_local.
std::string Vxi11Server::Procedures::genericOperation(const Device_GenericParms& p) {
    const long error = linkError(p.lid);
    if (error != kNoError) {
        return deviceError(error);
    }
    // A device clear affects only this link's session: its partial input and unread replies.
    if (procedure == device_clear) {
        Session& session = *findLink(p.lid)->session;
        session.clear();
        server.instrument_.log(session.label() + " device clear");
    } else if (procedure == device_remote || procedure == device_local) {
        // Remote and local set a single instrument-wide state, whichever link asks.
        server.instrument_.setRemote(procedure == device_remote);
    }
    return deviceError(kNoError);
}

std::string Vxi11Server::Procedures::lock(const Device_LockParms& p) {
    const long error = linkError(p.lid);
    if (error == kNoError) {
        // Taking the lock again by its owner succeeds; linkError refuses the call while another
        // link holds the lock.
        server.lockOwner_ = static_cast<std::int32_t>(p.lid);
    }
    return deviceError(error);
}

std::string Vxi11Server::Procedures::unlock(const Device_Link& lid) {
    if (!findLink(lid)) {
        return deviceError(kInvalidLinkIdentifier);
    }
    // Unlocking needs the caller to be the owner. With no lock held this also gives
    // kNoLockHeldByThisLink.
    if (server.lockOwner_ != lid) {
        return deviceError(kNoLockHeldByThisLink);
    }
    server.lockOwner_ = 0;
    return deviceError(kNoError);
}

std::string Vxi11Server::Procedures::enableSrq(const Device_EnableSrqParms& p) {
    // Only the link is validated; nothing else changes.
    return deviceError(findLink(p.lid) ? kNoError : kInvalidLinkIdentifier);
}

std::string Vxi11Server::Procedures::docmd(const Device_DocmdParms& p) {
    Device_DocmdResp r{};
    // A valid link gets kOperationNotSupported; an unknown one gets kInvalidLinkIdentifier.
    r.error = findLink(p.lid) ? kOperationNotSupported : kInvalidLinkIdentifier;
    return successReply(xid, xdr_Device_DocmdResp, r);
}

std::string Vxi11Server::Procedures::destroyLink(const Device_Link& lid) {
    if (!findLink(lid)) {
        return deviceError(kInvalidLinkIdentifier);
    }
    // Destroying the lock owner releases the lock, so other links are not left locked out.
    if (server.lockOwner_ == lid) {
        server.lockOwner_ = 0;
    }
    // Erasing the link destroys its session along with any unread replies.
    server.links_.erase(static_cast<std::int32_t>(lid));
    return deviceError(kNoError);
}

std::string Vxi11Server::Procedures::createInterruptChannel(const Device_RemoteFunc&) {
    return deviceError(kOperationNotSupported);
}

}  // namespace sim
