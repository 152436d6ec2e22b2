// The raw-socket transport: its reply framing on bytes in memory, cut at
// every place, and the transport against peers on 127.0.0.1 started by each
// test.
#include <gtest/gtest.h>
#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "rigport/io_config.h"
#include "rigport/io_manager.h"
#include "rigport/lan_io.h"
#include "support/loopback_peer.h"
#include "test_records.h"
#include "value/value.h"

namespace {

using namespace std::chrono_literals;
using rigport::IOManager;
using rigport::LanIO;
using rigport::Outcome;
using rigport::ReplyReader;
using rigport::testing::failureOf;
using rigport::testing::lanRecord;
using rigport::testing::succeeded;

// A TCP peer on a free loopback port that runs a script on each connection.
using Peer = pw_test::LoopbackPeer;

// Reads up to and including a line feed (or until the connection ends).
std::string readLine(int fd) {
    std::string line;
    char c = 0;
    while (recv(fd, &c, 1, 0) == 1) {
        line += c;
        if (c == '\n') {
            break;
        }
    }
    return line;
}

void sendText(int fd, const std::string& text) {
    send(fd, text.data(), text.size(), MSG_NOSIGNAL);
}

// Waits until the client has closed its end.
void awaitClose(int fd) {
    char c;
    while (recv(fd, &c, 1, 0) > 0) {
    }
}

// Waits until the peer on the other end of fd has received everything sent.
bool awaitDelivered(int fd) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    int unacknowledged = 1;
    while (ioctl(fd, SIOCOUTQ, &unacknowledged) == 0 && unacknowledged > 0 &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::yield();
    }
    return unacknowledged == 0;
}

// --- the reply framing, on bytes in memory -----------------------------------

// One read of a script: a text reply (bufferSize > 0 or not) or `bytes` bytes.
struct Step {
    enum Kind { Line, Bytes } kind;
    int size;
};

constexpr const char* kEnd = "LAN read from here timed out after 2000 ms";

// The reads of the script on the stream delivered in the given pieces, each
// as "<reply>" or "fail: <message>" (a failed binary read shows what came).
std::vector<std::string> readAll(const std::vector<std::string>& pieces,
                                 const std::vector<Step>& script) {
    std::size_t next = 0;
    ReplyReader reader("LAN read from here", [&](std::string& to) {
        if (next == pieces.size()) {
            return Outcome::failure(kEnd);
        }
        to += pieces[next++];
        return Outcome();
    });
    std::vector<std::string> results;
    for (const Step& step : script) {
        std::string got;
        Outcome outcome;
        if (step.kind == Step::Line) {
            outcome = reader.readLine(got, step.size);
        } else {
            std::string buffer(static_cast<std::size_t>(step.size), '\0');
            std::size_t count = 0;
            outcome = reader.readBytes(buffer.data(), buffer.size(), count);
            got = buffer.substr(0, count);
        }
        results.push_back(outcome ? got : "fail: " + outcome.message() + " [" + got + "]");
    }
    return results;
}

TEST(ReplyFraming, EveryCutOfTheStreamGivesTheSameReplies) {
    const std::string tooLong =
        "fail: LAN read from here: the reply of 12 bytes is longer than the 10 bytes the read "
        "takes; it was read to its end and dropped []";
    const struct {
        std::string stream;
        std::vector<Step> script;
        std::vector<std::string> expected;
    } cases[] = {
        // Replies, a block with line feeds in it and the line end after it,
        // a reply too long for its read, and a block cut short.
        {"ACME,SG-7,0042\nsecond\n#210AB\nDE\nGHIJ\nxxxxxxxxxxxx\nnext\n0123456789",
         {{Step::Line, 1},
          {Step::Line, 0},
          {Step::Line, 65535},
          {Step::Line, 65535},
          {Step::Bytes, 4},
          {Step::Bytes, 10},
          {Step::Line, 65535},
          {Step::Line, 11},
          {Step::Line, 11},
          {Step::Bytes, 16}},
         {"", "fail: Invalid read buffer size 0 []", "ACME,SG-7,0042", "second", "#210",
          "AB\nDE\nGHIJ", "", tooLong, "next",
          "fail: " + std::string(kEnd) + " (10 of 16 bytes arrived) [0123456789]"}},
        // Replies that just fit, and the empty reply.
        {"xxxxxxxxxx\n\n", {{Step::Line, 11}, {Step::Line, 11}}, {"xxxxxxxxxx", ""}},
        // A reply too long for its read whose line end never comes.
        {"yyyyyyyy",
         {{Step::Line, 5}},
         {"fail: " + std::string(kEnd) + " (while dropping a reply longer than 4 bytes) []"}},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(readAll({c.stream}, c.script), c.expected) << c.stream;
        for (std::size_t cut = 0; cut <= c.stream.size(); ++cut) {
            ASSERT_EQ(readAll({c.stream.substr(0, cut), c.stream.substr(cut)}, c.script),
                      c.expected)
                << "cut at " << cut << " of " << c.stream;
        }
        std::vector<std::string> bytes;
        for (const char b : c.stream) {
            bytes.emplace_back(1, b);
        }
        EXPECT_EQ(readAll(bytes, c.script), c.expected) << "byte by byte: " << c.stream;
    }
}

TEST(ReplyFraming, AReplyWithoutALineEndLosesTheTrackAfterTheLimit) {
    // What follows cannot be told from the next reply.
    ReplyReader endless("LAN read from here", [](std::string& to) {
        to += std::string(1 << 20, 'x');
        return Outcome();
    });
    std::string reply;
    EXPECT_EQ(failureOf(endless.readLine(reply, 65535)),
              "LAN read from here: a reply of more than 67108864 bytes without a line end; the "
              "connection was closed");
    EXPECT_TRUE(endless.lostTrack());
    endless.discard();
    EXPECT_FALSE(endless.lostTrack());
}

// --- the transport on a socket -----------------------------------------------

class LanTransport : public ::testing::Test {
  protected:
    void SetUp() override { IOManager::clearAll(); }
    void TearDown() override { IOManager::clearAll(); }
};

TEST_F(LanTransport, PeerClosingMidReplyReadsAsConnectionLost) {
    Peer peer([](int fd) {
        readLine(fd);
        sendText(fd, "PARTIAL");
    });
    LanIO lan("k", "127.0.0.1", peer.port());
    ASSERT_TRUE(succeeded(lan.open()));
    std::string reply;
    EXPECT_EQ(failureOf(lan.query(reply, "*IDN?", 65535)),
              "LAN read from 127.0.0.1 port " + std::to_string(peer.port()) + ": connection lost");

    // Writing to the closed connection fails too, without SIGPIPE, once the
    // peer's reset has come back.
    Outcome written;
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (written && std::chrono::steady_clock::now() < deadline) {
        written = lan.sendCommand("*RST");
    }
    EXPECT_NE(failureOf(written).find("connection lost"), std::string::npos) << failureOf(written);
}

TEST_F(LanTransport, SilentPeerTimesOut) {
    Peer peer([](int fd) {
        readLine(fd);
        awaitClose(fd);
    });
    LanIO lan("k", "127.0.0.1", peer.port());
    ASSERT_TRUE(succeeded(lan.open()));
    EXPECT_TRUE(lan.setTimeout(1500));  // below 2000: no change
    EXPECT_EQ(lan.timeout(), 2000);
    const auto start = std::chrono::steady_clock::now();
    std::string reply;
    EXPECT_EQ(
        failureOf(lan.query(reply, "*IDN?", 65535)),
        "LAN read from 127.0.0.1 port " + std::to_string(peer.port()) + " timed out after 2000 ms");
    // The time-out is waited out in full (a lower bound only: a busy machine
    // may take longer).
    EXPECT_GE(std::chrono::steady_clock::now() - start, 2000ms);
    EXPECT_TRUE(lan.setTimeout(2500));
    EXPECT_EQ(lan.timeout(), 2500);
    lan.close();
}

TEST_F(LanTransport, LargeBlocksGoOutWhole) {
    // More than a socket's send buffer holds (4 MiB at most), so the sender
    // meets a full socket whatever the reader does.
    std::string block(6 << 20, '\0');
    for (std::size_t i = 0; i < block.size(); ++i) {
        block[i] = static_cast<char>(i * 131 + (i >> 9));
    }
    std::string received;
    {
        Peer peer([&](int fd) {
            char buffer[65536];
            for (;;) {
                const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
                if (n <= 0) {
                    break;
                }
                received.append(buffer, static_cast<std::size_t>(n));
            }
        });
        LanIO lan("k", "127.0.0.1", peer.port());
        ASSERT_TRUE(succeeded(lan.open()));
        ASSERT_TRUE(succeeded(lan.writeBinary(block.data(), block.size())));
        lan.close();
    }
    EXPECT_TRUE(received == block) << received.size() << " of " << block.size() << " bytes";
}

TEST_F(LanTransport, StaleInputIsDroppedBeforeAQuery) {
    enum { kWaiting, kDelivered, kStuck };
    std::atomic<int> delivery{kWaiting};
    Peer peer([&](int fd) {
        sendText(fd, "late reply\n");
        delivery = awaitDelivered(fd) ? kDelivered : kStuck;
        delivery.notify_one();
        readLine(fd);
        sendText(fd, "fresh\n");
        awaitClose(fd);
    });
    LanIO lan("k", "127.0.0.1", peer.port());
    ASSERT_TRUE(succeeded(lan.open()));
    delivery.wait(kWaiting);
    ASSERT_EQ(delivery, kDelivered);
    std::string reply;
    ASSERT_TRUE(succeeded(lan.query(reply, "*IDN?", 65535)));
    EXPECT_EQ(reply, "fresh");
    lan.close();
}

TEST_F(LanTransport, FailedConnectsSayWhy) {
    // A port that was just free: nothing listens there.
    const int port = pw_test::unusedLoopbackPort();
    auto [connection, why] = IOManager::instance().getConnection(
        *rigport::parseConfig(lanRecord("127.0.0.1", port)).value);
    EXPECT_EQ(connection, nullptr);
    EXPECT_EQ(IOManager::instance().connectionCount(), 0u);
    EXPECT_EQ(failureOf(why), "LAN connection to 127.0.0.1 port " + std::to_string(port) +
                                  " failed: Connection refused");

    LanIO unknown("k", "no-such-host.invalid", 5025);
    const std::string refused = failureOf(unknown.open());
    EXPECT_EQ(
        refused.rfind("LAN connection to no-such-host.invalid port 5025 failed: host not found", 0),
        0u)
        << refused;
}

TEST_F(LanTransport, CachedConnectionIsReusedAndDroppedAfterFailure) {
    std::atomic<int> accepted{0};
    Peer peer([&](int fd) {
        ++accepted;
        readLine(fd);
        sendText(fd, "ok\n");
        readLine(fd);  // the second query gets no answer: the peer closes
    });
    const host::Value record = lanRecord("127.0.0.1", peer.port());
    IOManager& io = IOManager::instance();
    const auto connect = [&] {
        return io.getConnection(*rigport::parseConfig(record).value).value;
    };
    rigport::HardwareIO* lan = connect();
    ASSERT_NE(lan, nullptr);
    EXPECT_EQ(lan->key(), std::to_string(peer.port()) + "@127.0.0.1");
    EXPECT_EQ(connect(), lan);
    std::string reply;
    ASSERT_TRUE(succeeded(lan->query(reply, "A?", 100)));
    EXPECT_EQ(reply, "ok");
    EXPECT_FALSE(lan->query(reply, "B?", 100));
    io.dropConnection(lan);
    EXPECT_EQ(io.connectionCount(), 0u);
    EXPECT_EQ(accepted, 1);
}

TEST_F(LanTransport, TransferFileStartsFtpWithoutAShell) {
    // A stand-in ftp program on PATH records how it was started.
    char dirTemplate[] = "/tmp/pw_ftpXXXXXX";
    const std::string dir = mkdtemp(dirTemplate);
    const std::string log = dir + "/log";
    const std::string script = dir + "/ftp";
    {
        FILE* f = fopen(script.c_str(), "w");
        ASSERT_NE(f, nullptr);
        fprintf(f, "#!/bin/sh\nprintf '%%s|' \"$@\" > '%s'\ncat >> '%s'\n", log.c_str(),
                log.c_str());
        fclose(f);
        chmod(script.c_str(), 0755);
    }
    const char* oldPath = getenv("PATH");
    const std::string savedPath = oldPath == nullptr ? "" : oldPath;
    setenv("PATH", (dir + ":" + savedPath).c_str(), 1);
    const std::string address = "10.0.0.9; touch " + dir + "/injected";
    LanIO lan("k", address, 21);
    const bool started = lan.transferFile("/USER/WAVEFORM/", "wave.bin");
    setenv("PATH", dir.c_str(), 1);  // no ftp anywhere else
    unlink(script.c_str());
    const bool missing = lan.transferFile("/X/", "f.bin");
    setenv("PATH", savedPath.c_str(), 1);

    EXPECT_TRUE(started);
    EXPECT_FALSE(missing);
    std::string logged;
    if (FILE* f = fopen(log.c_str(), "r")) {
        char buffer[512];
        const std::size_t n = fread(buffer, 1, sizeof buffer, f);
        logged.assign(buffer, n);
        fclose(f);
    }
    EXPECT_EQ(logged, address + "|\n\nbinary\nbinary\nput wave.bin /USER/WAVEFORM/wave.bin\nquit");
    EXPECT_NE(access((dir + "/injected").c_str(), F_OK), 0);
    EXPECT_NE(access("_commands.txt", F_OK), 0);  // deleted after the run
    unlink(log.c_str());
    rmdir(dir.c_str());
}

}  // namespace
