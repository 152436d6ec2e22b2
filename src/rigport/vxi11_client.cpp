/*
 * Implements a VXI-11 core-channel client on libtirpc. open resolves the host, asks the portmapper
 * for the core port when none is given, connects within the time-out, wraps the socket in an RPC
 * client and issues create_link, keeping the link id and the device's maximum receive size. Every
 * later operation goes through the call template, which blocks SIGPIPE around clnt_call and maps
 * the RPC status to a Result kind. Errors the device reports in a reply are mapped separately by
 * deviceFailure. write needs maxRecvSize_ from open to cut its pieces, and open first closes any
 * earlier link.
 */
#include "rigport/vxi11_client.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <rpc/pmap_prot.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>

#include "rigport/handles.h"
#include "rigport/vxi11_protocol.h"

namespace rigport {
namespace {

using Result = Vxi11Link::Result;

// Builds a non-Ok Result; deviceError stays 0 unless a device error code is passed.
Result failure(Result::Kind kind, std::string text, std::int32_t deviceError = 0) {
    return Result{kind, deviceError, std::move(text)};
}

// The error a device answered a call with: its I/O time-out, or another.
Result deviceFailure(const char* what, const std::string& host, long error) {
    // Narrows the XDR long to 32 bits. The device's I/O time-out code becomes Timeout, so callers
    // can tell it apart from other device errors.
    const auto code = static_cast<std::int32_t>(error);
    return failure(code == vxi11::kErrorIoTimeout ? Result::Timeout : Result::DeviceError,
                   "VXI-11 " + std::string(what) + " at " + host + ": " + vxi11::errorText(code),
                   code);
}

// libtirpc writes with write(), so a peer that has gone would raise SIGPIPE;
// it is blocked around each call and a pending one is consumed.
class SigpipeGuard {
  public:
    // Notes whether SIGPIPE was already pending before blocking it, so that the destructor takes
    // only signals raised during the call. The mask change affects the calling thread only.
    SigpipeGuard() {
        sigset_t pipe;
        sigemptyset(&pipe);
        sigaddset(&pipe, SIGPIPE);
        sigset_t pending;
        sigpending(&pending);
        wasPending_ = sigismember(&pending, SIGPIPE) == 1;
        pthread_sigmask(SIG_BLOCK, &pipe, &old_);
    }
    ~SigpipeGuard() {
        // A SIGPIPE that was pending beforehand is left for the thread once the old mask returns.
        // Otherwise any SIGPIPE raised meanwhile is taken by a zero-wait sigtimedwait, which
        // returns -1 once none is pending, so none is delivered.
        if (!wasPending_) {
            sigset_t pipe;
            sigemptyset(&pipe);
            sigaddset(&pipe, SIGPIPE);
            const timespec none{0, 0};
            while (sigtimedwait(&pipe, nullptr, &none) > 0) {
            }
        }
        // Restores the exact previous mask, so a thread that already blocked SIGPIPE keeps it
        // blocked.
        pthread_sigmask(SIG_SETMASK, &old_, nullptr);
    }
    SigpipeGuard(const SigpipeGuard&) = delete;
    SigpipeGuard& operator=(const SigpipeGuard&) = delete;

  private:
    sigset_t old_;
    bool wasPending_ = false;
};

timeval toTimeval(std::uint32_t ms) {
    // Example: 2500 ms gives {2 s, 500000 µs}.
    return timeval{static_cast<time_t>(ms / 1000), static_cast<suseconds_t>((ms % 1000) * 1000)};
}

// The RPC waits a little longer than the device's own I/O time-out, so that
// the device can answer with its time-out error first.
std::uint32_t rpcWait(std::uint32_t ioTimeoutMs) {
    constexpr std::uint32_t kMargin = 2000;
    constexpr std::uint32_t kLongest = 24u * 3600u * 1000u;
    // Example: a 10000 ms I/O time-out gives a 12000 ms RPC wait. The cap keeps the sum within 24
    // hours without overflow: VI_TMO_INFINITE (0xFFFFFFFF) becomes 86398000 + 2000 = 86400000.
    return std::min(ioTimeoutMs, kLongest - kMargin) + kMargin;
}

// A TCP connection made within timeoutMs; none, and the reason, otherwise.
UniqueFd connectWithin(const sockaddr_in& address, int timeoutMs, std::string& error) {
    // Non-blocking so that poll can bound the connect; CLOEXEC keeps the descriptor out of exec'd
    // children.
    UniqueFd socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!socket) {
        error = std::strerror(errno);
        return {};
    }
    const int fd = socket.get();
    int rc = connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    // A connect that succeeds at once (rc 0) or fails at once (any other errno) skips the wait.
    if (rc != 0 && errno == EINPROGRESS) {
        pollfd p{fd, POLLOUT, 0};
        do {
            rc = poll(&p, 1, timeoutMs);
        } while (rc < 0 && errno == EINTR);
        // A poll result of 0 means nothing became writable within timeoutMs.
        if (rc == 0) {
            error = "connection timed out after " + std::to_string(timeoutMs) + " ms";
            return {};
        }
        // After POLLOUT, SO_ERROR holds the outcome of the connect. It is copied into errno so
        // that the shared strerror path below reports it.
        int soError = 0;
        socklen_t length = sizeof soError;
        getsockopt(fd, SOL_SOCKET, SO_ERROR, &soError, &length);
        rc = soError == 0 ? 0 : -1;
        errno = soError;
    }
    if (rc != 0) {
        error = std::strerror(errno);
        return {};
    }
    // The socket goes back to blocking once connected; each RPC's wait is then bounded by the
    // timeout passed to clnt_call.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    // Every call is one small record answered before the next goes: none may
    // wait for the acknowledgement of the one before (Nagle's algorithm).
    const int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return socket;
}

// An RPC client on a connected socket, which it then owns.
RpcClient clientOn(UniqueFd socket, sockaddr_in& address, unsigned long program,
                   unsigned long version) {
    // The netbuf points at the caller's address. Send and receive sizes of 0 ask libtirpc for its
    // default buffer sizes.
    netbuf server{sizeof address, sizeof address, &address};
    RpcClient client(clnt_vc_create(socket.get(), &server, program, version, 0, 0));
    if (client) {
        // CLSET_FD_CLOSE makes clnt_destroy close the socket, so ownership moves to the client and
        // release stops a second close. If creation fails, the socket is still closed on return.
        clnt_control(client.get(), CLSET_FD_CLOSE, nullptr);
        socket.release();
    }
    return client;
}

bool resolve(const std::string& host, sockaddr_in& address, std::string& error) {
    address = sockaddr_in{};
    address.sin_family = AF_INET;
    // A dotted IPv4 literal needs no lookup; only names go to getaddrinfo, which is limited to
    // IPv4.
    if (inet_pton(AF_INET, host.c_str(), &address.sin_addr) == 1) {
        return true;
    }
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    const int rc = getaddrinfo(host.c_str(), nullptr, &hints, &list);
    const AddressList found(list);
    if (rc != 0 || !found) {
        error = host + " not found (" + gai_strerror(rc) + ")";
        return false;
    }
    // Only the first address found is used; sin_port stays 0 for the caller to set.
    address.sin_addr = reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr;
    return true;
}

// The port of the VXI-11 core channel as the portmapper on port 111 says.
Result corePort(sockaddr_in address, int timeoutMs, std::uint16_t& port) {
    std::string error;
    // The portmapper is on the fixed port 111. address is a copy, so the caller's port is
    // untouched.
    address.sin_port = htons(111);
    UniqueFd socket = connectWithin(address, timeoutMs, error);
    if (!socket) {
        return failure(Result::Failure, "portmapper: " + error);
    }
    const RpcClient client = clientOn(std::move(socket), address, PMAPPROG, PMAPVERS);
    if (!client) {
        return failure(Result::Failure, "portmapper: cannot create the RPC client");
    }
    // Asks for the TCP port of the core program and version; the port field of a GETPORT query is
    // 0.
    pmap query{DEVICE_CORE, DEVICE_CORE_VERSION, IPPROTO_TCP, 0};
    unsigned long answer = 0;
    clnt_stat status;
    {
        SigpipeGuard guard;
        // Uses the plain time-out with no rpcWait margin; the portmapper does no device I/O.
        status = clnt_call(client.get(), PMAPPROC_GETPORT, reinterpret_cast<xdrproc_t>(xdr_pmap),
                           reinterpret_cast<char*>(&query), reinterpret_cast<xdrproc_t>(xdr_u_long),
                           reinterpret_cast<char*>(&answer),
                           toTimeval(static_cast<std::uint32_t>(timeoutMs)));
    }
    if (status != RPC_SUCCESS) {
        return failure(status == RPC_TIMEDOUT ? Result::Timeout : Result::Failure,
                       std::string("portmapper: ") + clnt_sperrno(status));
    }
    // The portmapper answers 0 when nothing is registered, and a value above 65535 is no TCP port.
    if (answer == 0 || answer > 65535) {
        return failure(Result::Failure, "no VXI-11 core channel is registered with the portmapper");
    }
    port = static_cast<std::uint16_t>(answer);
    return {};
}

}  // namespace

Vxi11Link::~Vxi11Link() {
    // If a link is open, destroy_link is sent with the default 2000 ms.
    close();
}

Result Vxi11Link::open(const std::string& host, const std::string& device, int timeoutMs,
                       std::uint16_t port) {
    // Any earlier link is dropped first, so one object holds at most one link.
    close();
    // Set before any failure can occur, so that messages built by call name the host.
    host_ = host;
    const std::string where = "VXI-11 link to " + host + " (" + device + "): ";
    sockaddr_in address{};
    std::string error;
    if (!resolve(host, address, error)) {
        return failure(Result::Failure, where + error);
    }
    if (port == 0) {
        // On success the found port has been written into `port`, which the connect below uses.
        Result found = corePort(address, timeoutMs, port);
        if (!found.ok()) {
            found.text = where + found.text;
            return found;
        }
    }
    address.sin_port = htons(port);
    UniqueFd socket = connectWithin(address, timeoutMs, error);
    if (!socket) {
        return failure(Result::Failure, where + "port " + std::to_string(port) + ": " + error);
    }
    client_ = clientOn(std::move(socket), address, DEVICE_CORE, DEVICE_CORE_VERSION);
    if (!client_) {
        return failure(Result::Failure, where + "cannot create the RPC client");
    }
    // A copy, because Create_LinkParms takes a non-const char*; it lives until the call returns.
    std::string name = device;
    Create_LinkParms parms{};
    // The process id, masked to a non-negative 32-bit value.
    parms.clientId = getpid() & 0x7fffffff;
    parms.device = name.data();
    vxi11::Decoded<Create_LinkResp> reply(&xdr_Create_LinkResp);
    Result r = call(create_link, vxi11::asXdrProc(&xdr_Create_LinkParms), &parms, reply,
                    static_cast<std::uint32_t>(timeoutMs), "create_link");
    const Create_LinkResp& resp = reply.value;
    // A successful RPC can still carry a device error in the reply; it becomes DeviceError with
    // its code.
    if (r.ok() && resp.error != 0) {
        r = failure(Result::DeviceError, "create_link: " + vxi11::errorText(resp.error),
                    static_cast<std::int32_t>(resp.error));
    }
    if (!r.ok()) {
        // Dropping the client makes isOpen false, so no destroy_link is sent later for a link that
        // never existed.
        client_.reset();
        // Texts from call already begin with "VXI-11 ... at host"; only the others get the prefix.
        // "create_link: ..." becomes "VXI-11 link to host (inst0): create_link: ...".
        if (r.text.rfind("VXI-11", 0) != 0) {
            r.text = where + r.text;
        }
        return r;
    }
    lid_ = static_cast<std::int32_t>(resp.lid);
    // Every server takes at least 1024 bytes at a time.
    maxRecvSize_ = resp.maxRecvSize == 0 ? 1024 : static_cast<std::uint32_t>(resp.maxRecvSize);
    return r;
}

void Vxi11Link::close(int timeoutMs) {
    if (!client_) {
        return;
    }
    // A copy, because the RPC argument pointer is non-const.
    Device_Link lid = lid_;
    vxi11::Decoded<Device_Error> reply(&xdr_Device_Error);
    // The link goes whatever the device answers.
    (void)call(destroy_link, vxi11::asXdrProc(&xdr_Device_Link), &lid, reply,
               static_cast<std::uint32_t>(timeoutMs), "destroy_link");
    client_.reset();
}

template <class Reply>
Result Vxi11Link::call(unsigned long procedure, xdrproc_t encode, void* args,
                       vxi11::Decoded<Reply>& reply, std::uint32_t timeoutMs, const char* what) {
    // Every RPC on a closed link fails with Failure here instead of using a null client.
    if (!client_) {
        return failure(Result::Failure, std::string(what) + ": the link is not open");
    }
    clnt_stat status;
    {
        SigpipeGuard guard;
        // reply.routine() and reply.address() decode the answer into the Decoded object. The wait
        // is the device time-out plus a 2000 ms margin.
        status = clnt_call(client_.get(), procedure, encode, static_cast<char*>(args),
                           reply.routine(), reply.address(), toTimeval(rpcWait(timeoutMs)));
    }
    if (status == RPC_SUCCESS) {
        return {};
    }
    // Only RPC_TIMEDOUT maps to Timeout; every other RPC error becomes Failure with the
    // clnt_sperrno text.
    return failure(status == RPC_TIMEDOUT ? Result::Timeout : Result::Failure,
                   "VXI-11 " + std::string(what) + " at " + host_ + ": " + clnt_sperrno(status));
}

Result Vxi11Link::write(const void* data, std::size_t length, bool end, std::uint32_t timeoutMs) {
    // The XDR structure holds a non-const pointer, hence the const_cast.
    auto* bytes = static_cast<char*>(const_cast<void*>(data));  // encoding only reads them
    std::size_t sent = 0;
    // do-while makes an empty write still send one device_write, which carries END when `end` is
    // set.
    do {
        const std::size_t piece = std::min<std::size_t>(length - sent, maxRecvSize_);
        const bool last = sent + piece == length;
        Device_WriteParms parms{};
        parms.lid = lid_;
        parms.io_timeout = timeoutMs;
        parms.lock_timeout = timeoutMs;
        // END goes only with the piece that reaches `length`. Example: 3000 bytes with maxRecvSize
        // 1024, fully accepted, go as 1024, 1024 and 952, with END on the third.
        parms.flags = last && end ? vxi11::kFlagEnd : 0;
        parms.data.data_len = static_cast<u_int>(piece);
        parms.data.data_val = bytes + sent;
        vxi11::Decoded<Device_WriteResp> reply(&xdr_Device_WriteResp);
        Result r = call(device_write, vxi11::asXdrProc(&xdr_Device_WriteParms), &parms, reply,
                        timeoutMs, "device_write");
        if (!r.ok()) {
            return r;
        }
        const Device_WriteResp& resp = reply.value;
        if (resp.error != 0) {
            return deviceFailure("device_write", host_, resp.error);
        }
        // A device that takes nothing of a non-empty piece ends the write here instead of
        // repeating it forever.
        if (resp.size == 0 && piece > 0) {
            return failure(Result::Failure,
                           "VXI-11 device_write at " + host_ + ": the device took no data");
        }
        // A device may take part of a piece; the rest goes in the next call.
        sent += std::min<std::size_t>(resp.size, piece);
    } while (sent < length);
    return {};
}

Result Vxi11Link::read(std::string& to, std::uint32_t requestSize, std::uint32_t timeoutMs,
                       int termChar, bool& ended) {
    // Reset first, so `ended` is false on every failure path.
    ended = false;
    Device_ReadParms parms{};
    parms.lid = lid_;
    parms.requestSize = requestSize;
    parms.io_timeout = timeoutMs;
    parms.lock_timeout = timeoutMs;
    // The field always carries a character, '\n' by default, but only the flag makes the device
    // honour it. termChar -1 reads up to END or requestSize.
    parms.termChar = '\n';
    if (termChar >= 0 && termChar <= 255) {
        parms.flags = vxi11::kFlagTermCharSet;
        parms.termChar = static_cast<char>(termChar);
    }
    vxi11::Decoded<Device_ReadResp> reply(&xdr_Device_ReadResp);
    Result r = call(device_read, vxi11::asXdrProc(&xdr_Device_ReadParms), &parms, reply, timeoutMs,
                    "device_read");
    if (!r.ok()) {
        return r;
    }
    const Device_ReadResp& resp = reply.value;
    // Appended before the error check, so bytes that arrive with a device error, such as its I/O
    // time-out, still reach `to`.
    to.append(resp.data.data_val, resp.data.data_len);
    if (resp.error != 0) {
        return deviceFailure("device_read", host_, resp.error);
    }
    // A reply that stopped only because requestSize was reached leaves `ended` false, so the
    // caller must read again.
    ended = (resp.reason & (vxi11::kReasonEnd | vxi11::kReasonTermChar)) != 0;
    return r;
}

// Shared by local, remote and clear; the one time-out serves as both the lock and the I/O
// time-out.
Result Vxi11Link::generic(unsigned long procedure, std::uint32_t timeoutMs, const char* what) {
    Device_GenericParms parms{};
    parms.lid = lid_;
    parms.lock_timeout = timeoutMs;
    parms.io_timeout = timeoutMs;
    vxi11::Decoded<Device_Error> reply(&xdr_Device_Error);
    Result r =
        call(procedure, vxi11::asXdrProc(&xdr_Device_GenericParms), &parms, reply, timeoutMs, what);
    // The device's error is looked at only when the RPC itself succeeded.
    if (r.ok() && reply.value.error != 0) {
        return deviceFailure(what, host_, reply.value.error);
    }
    return r;
}

Result Vxi11Link::local(std::uint32_t timeoutMs) {
    return generic(device_local, timeoutMs, "device_local");
}

Result Vxi11Link::remote(std::uint32_t timeoutMs) {
    return generic(device_remote, timeoutMs, "device_remote");
}

Result Vxi11Link::clear(std::uint32_t timeoutMs) {
    return generic(device_clear, timeoutMs, "device_clear");
}

}  // namespace rigport
