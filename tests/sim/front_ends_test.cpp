/*
 * Tests the simulator's socket, pty and VXI-11 front ends from the outside, over loopback TCP or
 * the pty's device path. The simulator loop runs either on a LoopThread or, when a test must order
 * its steps exactly, on the test thread through runOnce. The raw-stream helpers (connectTo,
 * writeAll, readReply, ask, closedByPeer) talk to the socket and pty front ends, while LogWatch
 * lets a test wait for the instrument's log lines. Vxi11Test builds a Vxi11Server kept out of the
 * portmapper and drives the core channel through libtirpc clients, each call wrapped with its XDR
 * routines.
 */
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <rpc/rpc.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "sim/block.h"
#include "sim/front_end.h"
#include "sim/stream_front_ends.h"
#include "sim/vxi11_core.h"
#include "sim/vxi11_protocol.h"
#include "sim/vxi11_server.h"

namespace sim {
namespace {

using namespace std::chrono_literals;

// Runs the simulator's loop on its own thread for the life of the object.
// Tests look at the instrument only after stop().
class LoopThread {
  public:
    // The thread is started in the initializer list and runs sim_.run() at once, so sim_ must be
    // declared before thread_ to be bound first.
    explicit LoopThread(Simulator& s) : sim_(s), thread_([this] { sim_.run(); }) {}
    ~LoopThread() { stop(); }
    // Calling stop more than once does nothing: after the join the thread is no longer joinable,
    // so the destructor's call is harmless after an explicit stop.
    void stop() {
        if (thread_.joinable()) {
            sim_.requestStop();
            thread_.join();
        }
    }

  private:
    Simulator& sim_;
    std::thread thread_;
};

sockaddr_in loopback(int port) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    // The port is cast to 16 bits and put into network byte order.
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return addr;
}

// Returns an empty UniqueFd when connect fails, so callers can test the result before using it.
UniqueFd connectTo(int port) {
    UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    const sockaddr_in addr = loopback(port);
    if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
        return {};
    }
    return fd;
}

// A write may take fewer bytes than offered, so the loop resends the rest; an error or a zero-byte
// write returns false with the rest unsent.
bool writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n <= 0) {
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// What fd receives until a line feed (or, when given, `bytes` bytes) has
// arrived, the peer closes or five seconds pass.
std::string readReply(int fd, std::size_t bytes = 0) {
    std::string out;
    const auto deadline = Clock::now() + 5s;
    // With `bytes` set the loop counts bytes, so line feeds inside binary data do not end it;
    // otherwise the first line feed does.
    while (bytes ? out.size() < bytes : out.find('\n') == std::string::npos) {
        // Rounding up keeps a sub-millisecond remainder from becoming a zero poll time-out.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        pollfd p{fd, POLLIN, 0};
        char buf[4096];
        ssize_t n = 0;
        // Short-circuiting means read runs only after poll reports the fd ready; a time-out, a
        // poll failure, an error or end of file all return what has arrived so far.
        if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0 ||
            (n = ::read(fd, buf, sizeof buf)) <= 0) {
            break;
        }
        out.append(buf, static_cast<std::size_t>(n));
    }
    return out;
}

std::string ask(int fd, std::string_view message) {
    // EXPECT rather than ASSERT, so a failed write still returns a reply, which is then likely
    // empty, for the caller to compare.
    EXPECT_TRUE(writeAll(fd, message));
    return readReply(fd);
}

// True when the peer closes fd within five seconds.
bool closedByPeer(int fd) {
    pollfd p{fd, POLLIN, 0};
    char c;
    // recv returning 0 is an orderly close; pending data, an error or no event within five seconds
    // make this false.
    return ::poll(&p, 1, 5000) == 1 && ::recv(fd, &c, 1, 0) == 0;
}

// The instrument's log lines, awaited from the test thread.
class LogWatch {
  public:
    explicit LogWatch(Instrument& inst) {
        // The logger runs on the loop's thread, so each line is stored under the mutex and waiters
        // are woken.
        inst.setLogger([this](std::string_view line) {
            std::lock_guard lock(mutex_);
            lines_.emplace_back(line);
            changed_.notify_all();
        });
    }
    // True when `count` lines containing `text` arrive within five seconds.
    bool await(std::string_view text, std::size_t count) {
        std::unique_lock lock(mutex_);
        // The predicate counts every line received since construction, not only new ones, and
        // wait_for returns its value once the five seconds are up.
        return changed_.wait_for(lock, 5s, [&] {
            return static_cast<std::size_t>(std::count_if(
                       lines_.begin(), lines_.end(),
                       [&](auto& l) { return l.find(text) != std::string::npos; })) >= count;
        });
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> lines_;
};

// A socket front end whose every connection is taken by a client that has
// been answered once and then stays idle.
struct FullSocket {
    // The port is read before the front end is handed to the simulator. Each of the kMaxClients
    // connections is answered once, so all are accepted before the test starts.
    explicit FullSocket(std::chrono::milliseconds idleTimeout) : inst(*Profile::forModel("C")) {
        auto fe = std::make_unique<SocketFrontEnd>(inst, "127.0.0.1", 0, idleTimeout);
        port = fe->port();
        sim.add(std::move(fe));
        loop = std::make_unique<LoopThread>(sim);
        for (std::size_t i = 0; i < SocketFrontEnd::kMaxClients; ++i) {
            idle.push_back(connectTo(port));
            EXPECT_EQ(ask(idle.back().get(), "*OPC?\n"), "1\n");
        }
    }
    // inst must come before log, which installs its logger on it. idle is declared last, so its
    // sockets close before the loop stops at destruction.
    Instrument inst;
    LogWatch log{inst};
    Simulator sim;
    int port = 0;
    std::unique_ptr<LoopThread> loop;
    std::vector<UniqueFd> idle;
};

const std::string kIdnC = "Corvane, T9105C, CV44001234, C.03.40\n";

TEST(SocketFrontEnd, AWaitingClientIsServedWhenTheLongestIdleOneTimesOut) {
    // With a 200 ms idle time-out, idle[0] has been silent longest, so it is closed to make room
    // for the waiting client while idle[1] is still served.
    FullSocket full(200ms);
    UniqueFd waiting = connectTo(full.port);
    EXPECT_EQ(ask(waiting.get(), "*IDN?\n"), kIdnC);
    EXPECT_TRUE(closedByPeer(full.idle[0].get()));
    EXPECT_EQ(ask(full.idle[1].get(), "*OPC?\n"), "1\n");
}

TEST(SocketFrontEnd, BeyondTheWaitingPlacesANewcomerIsToldWhy) {
    FullSocket full(0ms);  // idle connections are never closed
    std::vector<UniqueFd> waiting;
    // These fill every waiting place. The log check below makes sure all of them wait before the
    // next connection is tried.
    for (std::size_t i = 0; i < SocketFrontEnd::kMaxClients; ++i) {
        waiting.push_back(connectTo(full.port));
        ASSERT_TRUE(writeAll(waiting.back().get(), "*IDN?\n"));
    }
    ASSERT_TRUE(full.log.await("a client waits", SocketFrontEnd::kMaxClients));
    UniqueFd refused = connectTo(full.port);
    EXPECT_EQ(readReply(refused.get()),
              "Too many clients: 16 connected and 16 waiting. Try again later.\n");
    EXPECT_TRUE(closedByPeer(refused.get()));
    // A connection that closes makes room for the client waiting longest.
    full.idle[0].reset();
    EXPECT_EQ(readReply(waiting[0].get()), kIdnC);
}

TEST(SocketFrontEnd, MessagesSplitAcrossReadsAndBlocksWithLineFeeds) {
    // The loop runs on this thread, one round per piece sent, so that the
    // front end has read each piece before the next one is sent.
    Instrument inst(*Profile::forModel("C"));
    Simulator sim;
    auto owned = std::make_unique<SocketFrontEnd>(inst, "127.0.0.1", 0);
    ASSERT_TRUE(owned->ok()) << owned->error();
    // A reference is kept because ownership moves to sim on the next line; the simulator keeps the
    // object alive for the test.
    const SocketFrontEnd& fe = *owned;
    sim.add(std::move(owned));
    UniqueFd a = connectTo(fe.port());
    UniqueFd b = connectTo(fe.port());
    // Accepting both connections may take several rounds; ten rounds bound the wait.
    for (int round = 0; round < 10 && fe.clientCount() < 2; ++round) {
        sim.runOnce(1000);
    }
    ASSERT_EQ(fe.clientCount(), 2u);
    auto send = [&](const UniqueFd& fd, std::string_view piece) {
        EXPECT_TRUE(writeAll(fd.get(), piece));
        sim.runOnce(5000);  // returns when the piece has been read and answered
    };

    send(a, "*ID");
    send(a, "N?\n");
    EXPECT_EQ(readReply(a.get()), kIdnC);
    // A block made only of line feeds shows that line feeds inside a definite block do not end the
    // message.
    const std::string data(64, '\n');
    const std::string msg = ":MMEM:DATA \"WFM1:NL\", " + definiteBlock(data) + "\n";
    // The message is cut before its end, so the block arrives over two reads.
    send(b, msg.substr(0, 30));
    send(b, msg.substr(30) + ":MMEM:CAT? \"WFM1:\"\n");
    EXPECT_EQ(readReply(b.get()), "64,33554368,\"NL,WFM1,64\"\n");
    EXPECT_EQ(inst.file("WFM1:NL")->data, data);
    // Both connections share the instrument and its error queue.
    send(b, "NOPE;*OPC?\n");
    EXPECT_EQ(readReply(b.get()), "1\n");
    send(a, ":SYST:ERR?\n");
    EXPECT_EQ(readReply(a.get()), "-113,\"Undefined header\"\n");
}

TEST(PtyFrontEnd, RawLinePassesEveryByte) {
    Instrument inst(*Profile::forModel("D"));
    Simulator sim;
    auto fe = std::make_unique<PtyFrontEnd>(inst);
    ASSERT_TRUE(fe->ok()) << fe->error();
    const std::string path = fe->path();
    sim.add(std::move(fe));
    LoopThread loop(sim);

    // O_NOCTTY keeps the pty from becoming the test process's controlling terminal.
    UniqueFd tty(::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC));
    ASSERT_TRUE(tty) << path;
    termios tio{};
    ASSERT_EQ(::tcgetattr(tty.get(), &tio), 0);
    ::cfmakeraw(&tio);
    ASSERT_EQ(::tcsetattr(tty.get(), TCSANOW, &tio), 0);
    EXPECT_EQ(ask(tty.get(), "*IDN?\n"), "Corvane, T9105D, CV46002210, C.04.10\n");

    // Line feed, carriage return, XON, XOFF, interrupt and end-of-file characters.
    const std::string data("\n\r\x11\x13\x03\x04\x7f\0", 8);
    ASSERT_TRUE(writeAll(tty.get(), ":MMEM:DATA \"MKR1:RAW\"," + definiteBlock(data) + "\n"));
    ASSERT_TRUE(writeAll(tty.get(), ":MMEM:DATA? \"MKR1:RAW\"\n"));
    const std::string expected = definiteBlock(data) + "\n";
    // The reply contains line feeds, so it is read by its exact size rather than up to the first
    // line feed.
    EXPECT_EQ(readReply(tty.get(), expected.size()), expected);
}

// ---- VXI-11 through a libtirpc client ----

struct ClientDeleter {
    // Lets Client release the libtirpc handle, and with it its connection, when it is destroyed or
    // replaced.
    void operator()(CLIENT* c) const { clnt_destroy(c); }
};
using Client = std::unique_ptr<CLIENT, ClientDeleter>;

// Holds a copy of the reply so the decoded response can be freed right away.
struct ReadResult {
    long error = 0;
    long reason = 0;
    std::string data;
};

class Vxi11Test : public ::testing::Test {
  protected:
    static constexpr std::uint32_t kMaxRecv = 1024;

    void SetUp() override {
        Vxi11Server::Options o;
        // Kept out of the portmapper, the server is reached only through its own port.
        o.registerWithPortmapper = false;
        o.maxRecvSize = kMaxRecv;
        o.idleTimeout = idleTimeout_;
        auto fe = std::make_unique<Vxi11Server>(inst_, o);
        ASSERT_TRUE(fe->ok()) << fe->error();
        EXPECT_FALSE(fe->registered());
        port_ = fe->port();
        // The raw pointer stays valid after ownership moves to sim_, which outlives every use in
        // the tests.
        server_ = fe.get();
        sim_.add(std::move(fe));
        loop_ = std::make_unique<LoopThread>(sim_);
        client_ = newClient();
        ASSERT_NE(client_, nullptr);
    }

    Client newClient(unsigned long version = DEVICE_CORE_VERSION) {
        sockaddr_in addr = loopback(port_);
        // RPC_ANYSOCK makes clnttcp_create open and connect its own socket; a null client means
        // the connection or the version check failed.
        int sock = RPC_ANYSOCK;
        return Client(clnttcp_create(&addr, DEVICE_CORE, version, &sock, 0, 0));
    }

    template <typename A, typename R>
    clnt_stat call(const Client& c, unsigned long proc, bool_t (*encode)(XDR*, A*), A& args,
                   bool_t (*decode)(XDR*, R*), R& result) {
        // Each call waits at most ten seconds in total for its reply.
        timeval tv{10, 0};
        return clnt_call(c.get(), proc, reinterpret_cast<xdrproc_t>(encode),
                         reinterpret_cast<char*>(&args), reinterpret_cast<xdrproc_t>(decode),
                         reinterpret_cast<char*>(&result), tv);
    }

    long createLink(const Client& c) {
        // A link to device "inst0" that asks for no lock.
        Create_LinkParms p{7, false, 0, const_cast<char*>("inst0")};
        Create_LinkResp r{};
        EXPECT_EQ(call(c, create_link, xdr_Create_LinkParms, p, xdr_Create_LinkResp, r),
                  RPC_SUCCESS);
        EXPECT_EQ(r.error, 0);
        EXPECT_EQ(r.maxRecvSize, kMaxRecv);
        return r.lid;
    }

    Device_WriteResp write(const Client& c, long lid, const std::string& data, bool end) {
        // One-second I/O time-out, no lock wait, and the END flag only when asked for.
        Device_WriteParms p{lid, 1000, 0, end ? vxi11::kFlagEnd : 0, {}};
        p.data.data_val = const_cast<char*>(data.data());
        p.data.data_len = static_cast<u_int>(data.size());
        Device_WriteResp r{};
        EXPECT_EQ(call(c, device_write, xdr_Device_WriteParms, p, xdr_Device_WriteResp, r),
                  RPC_SUCCESS);
        return r;
    }

    ReadResult read(const Client& c, long lid, u_long size, int termChar = -1) {
        // A negative termChar leaves the term-char flag clear; the char sent then does not matter.
        Device_ReadParms p{lid,
                           size,
                           1000,
                           0,
                           termChar >= 0 ? vxi11::kFlagTermCharSet : 0,
                           static_cast<char>(termChar)};
        Device_ReadResp r{};
        EXPECT_EQ(call(c, device_read, xdr_Device_ReadParms, p, xdr_Device_ReadResp, r),
                  RPC_SUCCESS);
        ReadResult out{r.error, r.reason, std::string(r.data.data_val, r.data.data_len)};
        // Frees the buffer the decoder allocated, now that its bytes are copied into out.
        xdr_free(reinterpret_cast<xdrproc_t>(xdr_Device_ReadResp), &r);
        return out;
    }

    // A procedure taking Device_GenericParms (or, for `Args`, Device_Link): its error.
    template <typename Args = Device_GenericParms>
    long errorOf(const Client& c, unsigned long proc, long lid) {
        Args args{};
        // Device_Link is a bare link id, so it is assigned whole; the other argument types carry
        // the id in their lid field.
        if constexpr (std::is_same_v<Args, Device_Link>) {
            args = lid;
        } else {
            args.lid = lid;
        }
        Device_Error r{};
        // The xdrFor overloads pick the encoder from the argument type, so one template serves all
        // three shapes.
        EXPECT_EQ(call(c, proc, xdrFor(args), args, xdr_Device_Error, r), RPC_SUCCESS);
        return r.error;
    }
    static auto xdrFor(Device_GenericParms&) { return xdr_Device_GenericParms; }
    static auto xdrFor(Device_LockParms&) { return xdr_Device_LockParms; }
    static auto xdrFor(Device_Link&) { return xdr_Device_Link; }

    std::chrono::milliseconds idleTimeout_ = kDefaultIdleTimeout;
    Instrument inst_{*Profile::forModel("B")};
    Simulator sim_;
    Vxi11Server* server_ = nullptr;
    int port_ = 0;
    std::unique_ptr<LoopThread> loop_;
    Client client_;  // closed before the loop stops
    Client client2_;
};

TEST_F(Vxi11Test, EndFlagEndsAMessageAndReadsComeInRequestedPieces) {
    const long lid = createLink(client_);
    EXPECT_EQ(write(client_, lid, "*ID", false).size, 3u);
    // Sizes are the bytes the device took; the second write carries END, which completes "*IDN?".
    EXPECT_EQ(write(client_, lid, "N?", true).size, 2u);  // no line feed: END ends it

    Device_GenericParms g{lid, 0, 0, 0};
    Device_ReadStbResp stb{};
    ASSERT_EQ(
        call(client_, device_readstb, xdr_Device_GenericParms, g, xdr_Device_ReadStbResp, stb),
        RPC_SUCCESS);
    // Once the query is complete, the status byte shows a reply is waiting.
    EXPECT_EQ(stb.stb & stb::kMessageAvailable, stb::kMessageAvailable);

    auto expectRead = [&](u_long size, int termChar, const char* data, long reason) {
        const ReadResult r = read(client_, lid, size, termChar);
        EXPECT_EQ(r.error, 0);
        EXPECT_EQ(r.data, data);
        EXPECT_EQ(r.reason, reason);
    };
    // A request count of 9 cuts the reply, and the reason says so; the next read gets the rest
    // with END.
    expectRead(9, -1, "Corvane, ", vxi11::kReasonRequestCount);
    expectRead(1000, -1, "T4433B, CV38000871, B.03.86\n", vxi11::kReasonEnd);
    // With no reply queued, the device waits out the one-second I/O time-out and answers with its
    // time-out error.
    EXPECT_EQ(read(client_, lid, 1000).error, vxi11::kIoTimeout);  // nothing asked

    write(client_, lid, "*OPC?;*OPC?\n", false);
    // The term char ends the first piece at ';', and the remainder ends with END.
    expectRead(1000, ';', "1;", vxi11::kReasonTermChar);
    expectRead(1000, ';', "1\n", vxi11::kReasonEnd);
}

TEST_F(Vxi11Test, BlocksLargerThanOneWriteAndWritesLargerThanMaxRecvSize) {
    const long lid = createLink(client_);
    // 3000 data bytes of line feeds, sent in pieces no larger than maxRecvSize.
    const std::string block = definiteBlock(std::string(3000, '\n'));
    const std::string msg = ":MMEM:DATA \"ARBI:BIG\", " + block + "\n";
    // Each piece is at most kMaxRecv bytes, and only the piece that reaches the message's end
    // carries END.
    for (std::size_t pos = 0; pos < msg.size(); pos += kMaxRecv) {
        EXPECT_EQ(
            write(client_, lid, msg.substr(pos, kMaxRecv), pos + kMaxRecv >= msg.size()).error, 0);
    }
    // A write beyond the announced maximum is refused; the link stays usable.
    const auto refused = write(client_, lid, std::string(kMaxRecv + 1, ' '), true);
    EXPECT_EQ(refused.error, vxi11::kParameterError);
    EXPECT_EQ(refused.size, 0u);

    write(client_, lid, ":mmem:cat? \"ARBI:\";:SYST:ERR?\n", true);
    EXPECT_EQ(read(client_, lid, 1000).data, "3000,2094152,\"BIG,ARB,3000\";0,\"No error\"\n");
    write(client_, lid, ":MMEM:DATA? \"ARBI:BIG\"\n", true);
    std::string back;
    // Ten reads bound the loop, which stops once back is longer than the block, that is, once the
    // line feed after it has arrived.
    for (int k = 0; k < 10 && back.size() <= block.size(); ++k) {
        back += read(client_, lid, kMaxRecv).data;
    }
    EXPECT_EQ(back, block + "\n");
}

TEST_F(Vxi11Test, ClearLinksLocksAndBadCalls) {
    const long a = createLink(client_);
    client2_ = newClient();
    ASSERT_NE(client2_, nullptr);
    const long b = createLink(client2_);

    // Device clear drops a half-sent block.
    write(client_, a, ":MMEM:DATA \"ARBI:X\",#18abc", false);
    EXPECT_EQ(errorOf(client_, device_clear, a), 0);
    write(client_, a, "*OPC?\n", true);
    EXPECT_EQ(read(client_, a, 100).data, "1\n");

    // Links belong to their connection.
    EXPECT_EQ(write(client2_, a, "*RST\n", true).error, vxi11::kInvalidLinkIdentifier);

    // A lock keeps other links out until it is released.
    EXPECT_EQ(errorOf<Device_LockParms>(client_, device_lock, a), 0);
    EXPECT_EQ(write(client2_, b, "*RST\n", true).error, vxi11::kDeviceLockedByAnotherLink);
    EXPECT_EQ(errorOf<Device_Link>(client2_, device_unlock, b), vxi11::kNoLockHeldByThisLink);
    EXPECT_EQ(errorOf<Device_Link>(client_, device_unlock, a), 0);
    EXPECT_EQ(write(client2_, b, "*RST\n", true).error, 0);

    EXPECT_EQ(errorOf(client_, device_local, a), 0);
    EXPECT_EQ(errorOf<Device_Link>(client_, destroy_link, a), 0);
    EXPECT_EQ(errorOf<Device_Link>(client_, destroy_link, a), vxi11::kInvalidLinkIdentifier);
    EXPECT_EQ(write(client_, a, "*IDN?\n", true).error, vxi11::kInvalidLinkIdentifier);

    // A procedure the core channel does not have, and a version it does not serve.
    Device_Error unused{};
    long lid = b;
    // The core channel has no procedure 99.
    EXPECT_EQ(call(client2_, 99, xdr_Device_Link, lid, xdr_Device_Error, unused), RPC_PROCUNAVAIL);
    createLink(client_);  // left open when its connection closes
    // Replacing client_ closes the old connection, which still holds the link just created, and
    // connects with version 2.
    client_ = newClient(2);
    ASSERT_NE(client_, nullptr);
    EXPECT_EQ(call(client_, destroy_link, xdr_Device_Link, lid, xdr_Device_Error, unused),
              RPC_PROGVERSMISMATCH);

    // The first connection was closed: its links are gone, the other's remain.
    write(client2_, b, "*OPC?\n", true);
    EXPECT_EQ(read(client2_, b, 100).data, "1\n");
    // The loop is stopped before reading the server's state, so linkCount is not read while the
    // loop runs; only b remains.
    loop_->stop();
    EXPECT_EQ(server_->linkCount(), 1u);
}

class Vxi11IdleTest : public Vxi11Test {
  protected:
    void SetUp() override {
        // Set before the base SetUp, which passes idleTimeout_ to the server's options.
        idleTimeout_ = 200ms;
        Vxi11Test::SetUp();
    }
};

TEST_F(Vxi11IdleTest, AWaitingClientIsServedWhenTheLongestIdleConnectionTimesOut) {
    // client_ holds the first connection; fifteen more stay silent.
    std::vector<UniqueFd> silent;
    // Together with client_, these fill every connection slot, so client2_ must wait until the
    // longest idle connection times out.
    for (std::size_t i = 1; i < Vxi11Server::kMaxConnections; ++i) {
        silent.push_back(connectTo(port_));
    }
    client2_ = newClient();
    ASSERT_NE(client2_, nullptr);
    const long lid = createLink(client2_);
    write(client2_, lid, "*OPC?\n", true);
    EXPECT_EQ(read(client2_, lid, 100).data, "1\n");
}

}  // namespace
}  // namespace sim
