// The VXI-11 client against a small VXI-11 core-channel server run by the
// test on loopback (libtirpc's server side, no portmapper needed), alone and
// under the whole VISA TCP/IP path.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "rigport/io_manager.h"
#include "rigport/visa_impl.h"
#include "rigport/visa_io.h"
#include "rigport/vxi11_client.h"
#include "rigport/vxi11_protocol.h"
#include "test_records.h"

namespace {

using namespace rigport;
namespace v = rigport::vxi11;
using rigport::testing::failureOf;
using rigport::testing::succeeded;

struct Write {
    std::size_t size;
    bool end;
};

// A VXI-11 instrument: answers "*IDN?" and "BLOCK?", keeps everything else.
struct ServerState {
    std::mutex lock;
    std::condition_variable stopping;  // ends a device's wait when the test ends
    bool stopped = false;
    std::uint32_t maxRecvSize = 100;
    std::size_t takeAtMost = 0;  // a device_write takes at most this much (0: all)
    std::size_t readPiece = 0;   // a device_read returns at most this much (0: all)
    std::string device;
    std::vector<Write> writes;
    std::string message;   // the message being written
    std::string received;  // every byte written
    std::deque<std::string> replies;
    std::vector<unsigned long> calls;

    void finished(const std::string& m) {
        if (m == "*IDN?\n") {
            replies.push_back("ACME,SG-7,0042,1.0\n");
        } else if (m == "BLOCK?\n") {
            std::string block = "#6100000";
            for (int i = 0; i < 100000; ++i) {
                block += static_cast<char>(i * 37 + (i >> 8));
            }
            replies.push_back(block + "\n");
        }
    }
};

ServerState* server = nullptr;

// The arguments of the call, decoded; false after telling the client they
// could not be.
template <class T>
bool argumentsOf(SVCXPRT* xprt, v::Decoded<T>& args) {
    if (svc_getargs(xprt, args.routine(), args.address())) {
        return true;
    }
    svcerr_decode(xprt);
    return false;
}

template <class T>
void reply(SVCXPRT* xprt, bool_t (*routine)(XDR*, T*), T& value) {
    svc_sendreply(xprt, v::asXdrProc(routine), reinterpret_cast<char*>(&value));
}

void dispatch(svc_req* request, SVCXPRT* xprt) {
    ServerState& s = *server;
    std::unique_lock guard(s.lock);
    s.calls.push_back(request->rq_proc);
    switch (request->rq_proc) {
        case NULLPROC:
            svc_sendreply(xprt, reinterpret_cast<xdrproc_t>(reinterpret_cast<void (*)()>(xdr_void)),
                          nullptr);
            return;
        case create_link: {
            v::Decoded<Create_LinkParms> parms(&xdr_Create_LinkParms);
            if (!argumentsOf(xprt, parms)) {
                return;
            }
            s.device = parms.value.device;
            Create_LinkResp resp{0, 1, 0, s.maxRecvSize};
            reply(xprt, &xdr_Create_LinkResp, resp);
            return;
        }
        case device_write: {
            v::Decoded<Device_WriteParms> parms(&xdr_Device_WriteParms);
            if (!argumentsOf(xprt, parms)) {
                return;
            }
            const std::size_t size = parms.value.data.data_len;
            std::size_t taken = size;
            if (s.takeAtMost != 0) {
                taken = std::min(taken, s.takeAtMost);
            }
            // END counts only with the last byte, so not when the device took part.
            const bool end = (parms.value.flags & v::kFlagEnd) != 0 && taken == size;
            s.writes.push_back({size, end});
            const std::string bytes(parms.value.data.data_val, taken);
            s.received += bytes;
            s.message += bytes;
            if (end) {
                s.finished(s.message);
                s.message.clear();
            }
            Device_WriteResp resp{0, taken};
            reply(xprt, &xdr_Device_WriteResp, resp);
            return;
        }
        case device_read: {
            v::Decoded<Device_ReadParms> parms(&xdr_Device_ReadParms);
            if (!argumentsOf(xprt, parms)) {
                return;
            }
            Device_ReadResp resp{};
            if (s.replies.empty()) {
                // Nothing to say: the device waits out its I/O time-out, then
                // answers with its time-out error.
                s.stopping.wait_for(guard, std::chrono::milliseconds(parms.value.io_timeout),
                                    [&s] { return s.stopped; });
                resp.error = v::kErrorIoTimeout;
                reply(xprt, &xdr_Device_ReadResp, resp);
                return;
            }
            std::string& next = s.replies.front();
            std::size_t n = std::min<std::size_t>(next.size(), parms.value.requestSize);
            if (s.readPiece != 0) {
                n = std::min(n, s.readPiece);
            }
            if ((parms.value.flags & v::kFlagTermCharSet) != 0) {
                const std::size_t at = next.find(parms.value.termChar);
                if (at != std::string::npos && at < n) {
                    n = at + 1;
                    resp.reason = v::kReasonTermChar;
                }
            }
            std::string piece = next.substr(0, n);
            next.erase(0, n);
            if (next.empty()) {
                resp.reason |= v::kReasonEnd;
                s.replies.pop_front();
            } else if (resp.reason == 0) {
                resp.reason = v::kReasonRequestCount;
            }
            resp.data.data_len = static_cast<u_int>(piece.size());
            resp.data.data_val = piece.data();
            reply(xprt, &xdr_Device_ReadResp, resp);
            return;
        }
        case device_clear:
        case device_local:
        case device_remote: {
            v::Decoded<Device_GenericParms> parms(&xdr_Device_GenericParms);
            if (!argumentsOf(xprt, parms)) {
                return;
            }
            if (request->rq_proc == device_clear) {
                s.replies.clear();
            }
            Device_Error resp{0};
            reply(xprt, &xdr_Device_Error, resp);
            return;
        }
        case destroy_link: {
            v::Decoded<Device_Link> lid(&xdr_Device_Link);
            if (!argumentsOf(xprt, lid)) {
                return;
            }
            Device_Error resp{0};
            reply(xprt, &xdr_Device_Error, resp);
            return;
        }
        default:
            svcerr_noproc(xprt);
    }
}

// The server runs on its own thread until the fixture ends.
class Vxi11Server : public ::testing::Test {
  protected:
    void SetUp() override {
        server = &state_;
        const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        socklen_t length = sizeof a;
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length);
        port_ = ntohs(a.sin_port);
        ASSERT_EQ(listen(fd, 4), 0);
        xprt_ = svc_vc_create(fd, 0, 0);
        ASSERT_NE(xprt_, nullptr);
        ASSERT_TRUE(svc_register(xprt_, DEVICE_CORE, DEVICE_CORE_VERSION, dispatch, 0));
        thread_ = std::thread([this] {
            while (!stop_) {
                std::vector<pollfd> fds(svc_pollfd, svc_pollfd + svc_max_pollfd);
                const int ready = poll(fds.data(), fds.size(), 20);
                if (ready > 0) {
                    svc_getreq_poll(fds.data(), ready);
                }
            }
        });
    }
    void TearDown() override {
        {
            std::lock_guard guard(state_.lock);
            state_.stopped = true;
        }
        state_.stopping.notify_all();
        stop_ = true;
        if (thread_.joinable()) {
            thread_.join();
        }
        svc_unregister(DEVICE_CORE, DEVICE_CORE_VERSION);
        if (xprt_ != nullptr) {
            svc_destroy(xprt_);
        }
        IOManager::clearAll();
        server = nullptr;
    }
    std::vector<Write> writes() {
        std::lock_guard guard(state_.lock);
        return state_.writes;
    }
    std::string received() {
        std::lock_guard guard(state_.lock);
        return state_.received;
    }
    std::size_t countCalls(unsigned long procedure) {
        std::lock_guard guard(state_.lock);
        return static_cast<std::size_t>(
            std::count(state_.calls.begin(), state_.calls.end(), procedure));
    }

    ServerState state_;
    std::uint16_t port_ = 0;
    SVCXPRT* xprt_ = nullptr;
    std::thread thread_;
    std::atomic<bool> stop_{false};
};

std::string pattern(std::size_t n) {
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i) {
        s[i] = static_cast<char>(i * 11 + 5);
    }
    return s;
}

TEST_F(Vxi11Server, WritesAreCutToMaxRecvSizeWithEndOnTheLastPiece) {
    Vxi11Link link;
    const auto opened = link.open("127.0.0.1", "gpib0,19", 2000, port_);
    ASSERT_TRUE(opened.ok()) << opened.text;
    EXPECT_EQ(link.maxRecvSize(), 100u);
    EXPECT_EQ(state_.device, "gpib0,19");

    const std::string data = pattern(250);
    ASSERT_TRUE(link.write(data.data(), data.size(), true, 2000).ok());
    auto w = writes();
    ASSERT_EQ(w.size(), 3u);
    EXPECT_EQ(w[0].size, 100u);
    EXPECT_FALSE(w[0].end);
    EXPECT_EQ(w[1].size, 100u);
    EXPECT_FALSE(w[1].end);
    EXPECT_EQ(w[2].size, 50u);
    EXPECT_TRUE(w[2].end);
    EXPECT_EQ(received(), data);

    // Without END, no piece carries it.
    ASSERT_TRUE(link.write(data.data(), 100, false, 2000).ok());
    EXPECT_FALSE(writes().back().end);

    // A device that takes part of a piece gets the rest in the next call.
    state_.takeAtMost = 60;
    state_.writes.clear();
    state_.received.clear();
    ASSERT_TRUE(link.write(data.data(), data.size(), true, 2000).ok());
    EXPECT_EQ(received(), data);
    w = writes();
    for (std::size_t i = 0; i < w.size(); ++i) {
        EXPECT_LE(w[i].size, 100u);
        EXPECT_EQ(w[i].end, i + 1 == w.size()) << i;
    }

    // A multi-megabyte block arrives whole, in pieces of the device's size.
    state_.takeAtMost = 0;
    state_.maxRecvSize = 1 << 20;
    ASSERT_TRUE(link.open("127.0.0.1", "inst0", 2000, port_).ok());
    state_.writes.clear();
    state_.received.clear();
    const std::string big = pattern((4 << 20) + 17);
    ASSERT_TRUE(link.write(big.data(), big.size(), true, 5000).ok());
    EXPECT_TRUE(received() == big);
    w = writes();
    ASSERT_EQ(w.size(), 5u);
    EXPECT_EQ(w[0].size, 1u << 20);
    EXPECT_EQ(w[4].size, 17u);
    EXPECT_TRUE(w[4].end);

    link.close();
    EXPECT_EQ(countCalls(destroy_link), 2u);  // opening again ended the first link
}

TEST_F(Vxi11Server, ReadsUntilEndOrTermCharAndTimesOut) {
    Vxi11Link link;
    ASSERT_TRUE(link.open("localhost", "inst0", 2000, port_).ok());
    state_.readPiece = 7;
    const std::string query = "*IDN?\n";
    ASSERT_TRUE(link.write(query.data(), query.size(), true, 2000).ok());
    std::string reply;
    bool ended = false;
    int reads = 0;
    while (!ended && reads < 20) {
        ASSERT_TRUE(link.read(reply, 65536, 2000, -1, ended).ok());
        ++reads;
    }
    EXPECT_EQ(reply, "ACME,SG-7,0042,1.0\n");
    EXPECT_EQ(reads, 3);

    {
        std::lock_guard guard(state_.lock);
        state_.readPiece = 0;
        state_.replies.push_back("one\ntwo\n");
    }
    reply.clear();
    ASSERT_TRUE(link.read(reply, 65536, 2000, '\n', ended).ok());
    EXPECT_TRUE(ended);
    EXPECT_EQ(reply, "one\n");
    ASSERT_TRUE(link.clear(2000).ok());
    ASSERT_TRUE(link.local(2000).ok());
    ASSERT_TRUE(link.remote(2000).ok());
    EXPECT_EQ(countCalls(device_clear), 1u);
    EXPECT_EQ(countCalls(device_local), 1u);

    // The call waits longer than the device's own time-out, so the device's
    // time-out error arrives (not the RPC's).
    const auto silent = link.read(reply, 65536, 300, -1, ended);
    EXPECT_EQ(silent.kind, Vxi11Link::Result::Timeout) << silent.text;
    EXPECT_EQ(silent.text, "VXI-11 device_read at localhost: I/O timeout");
}

TEST_F(Vxi11Server, MissingServerAndUnknownHostAreReported) {
    Vxi11Link link;
    stop_ = true;
    thread_.join();
    svc_destroy(xprt_);  // closes the listening socket
    xprt_ = nullptr;
    const auto refused = link.open("127.0.0.1", "inst0", 1000, port_);
    EXPECT_FALSE(refused.ok());
    EXPECT_NE(refused.text.find("Connection refused"), std::string::npos) << refused.text;
    const auto unknown = link.open("no-such-host.invalid", "inst0", 1000, port_);
    EXPECT_NE(unknown.text.find("no-such-host.invalid not found"), std::string::npos)
        << unknown.text;
}

// The whole path: TCPIPIO, VISAImpl and the built-in backend. The server is
// named by its port, so that it never takes the portmapper entry of another
// VXI-11 server on this machine.
TEST_F(Vxi11Server, VisaTcpipThroughTheBuiltInBackend) {
    state_.maxRecvSize = 1000;
    setenv("PW_VISA", "builtin", 1);
    setenv("PW_VXI11_PORT", std::to_string(port_).c_str(), 1);
    VISAImpl::useFunctionTable(nullptr);
    {
        TCPIPIO tcpip("0@127.0.0.1", 0, "127.0.0.1");
        ASSERT_TRUE(succeeded(tcpip.open()));
        EXPECT_EQ(state_.device, "inst0");
        std::string reply;
        ASSERT_TRUE(succeeded(tcpip.query(reply, "*IDN?", 65535)));
        EXPECT_EQ(reply, "ACME,SG-7,0042,1.0");

        // A reply longer than the read fails and the rest of it is read and
        // dropped, also when the device hands it over in pieces that end
        // exactly at the read's count.
        {
            std::lock_guard guard(state_.lock);
            state_.readPiece = 4;
        }
        EXPECT_EQ(failureOf(tcpip.query(reply, "*IDN?", 5)),
                  "The reply is longer than the 4 characters the read takes; it was read to its "
                  "end and dropped");
        ASSERT_TRUE(succeeded(tcpip.query(reply, "*IDN?", 65535)));
        EXPECT_EQ(reply, "ACME,SG-7,0042,1.0");
        {
            std::lock_guard guard(state_.lock);
            state_.readPiece = 0;
        }

        // A block goes out in VISA chunks of 1024, each cut to the device's
        // 1000 bytes, with END only on the line feed after the block.
        state_.writes.clear();
        state_.received.clear();
        const std::string block = pattern(5000);
        ASSERT_TRUE(tcpip.writeBinary(block.data(), block.size()));
        ASSERT_TRUE(tcpip.sendCommand(""));
        EXPECT_EQ(received(), block + "\n");
        const auto w = writes();
        for (std::size_t i = 0; i < w.size(); ++i) {
            EXPECT_LE(w[i].size, 1000u);
            EXPECT_EQ(w[i].end, i + 1 == w.size()) << i;
        }

        // A definite-length block read back as an upload does.
        ASSERT_TRUE(tcpip.flushInput());
        ASSERT_TRUE(tcpip.sendCommand("BLOCK?"));
        char header[8] = {};
        std::size_t count = 0;
        ASSERT_TRUE(tcpip.readBinary(header, 8, count));
        EXPECT_EQ(std::string(header, 8), "#6100000");
        std::string data(100000, '\0');
        ASSERT_TRUE(tcpip.readBinary(data.data(), data.size(), count));
        ASSERT_TRUE(tcpip.flushInput());
        std::string expected;
        for (int i = 0; i < 100000; ++i) {
            expected += static_cast<char>(i * 37 + (i >> 8));
        }
        EXPECT_TRUE(data == expected);
        ASSERT_TRUE(succeeded(tcpip.query(reply, "*IDN?", 65535)));
        EXPECT_EQ(reply, "ACME,SG-7,0042,1.0");
    }
    unsetenv("PW_VISA");
    unsetenv("PW_VXI11_PORT");
    EXPECT_EQ(countCalls(destroy_link), 1u);
}

}  // namespace
