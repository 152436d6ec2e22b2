// The raw-socket transport against peers on 127.0.0.1 started by each test.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "rigport/io_config.h"
#include "rigport/io_manager.h"
#include "rigport/lan_io.h"
#include "support/loopback_peer.h"
#include "value/value.h"

namespace {

using namespace std::chrono_literals;
using rigport::IOManager;
using rigport::LanIO;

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

class LanTransport : public ::testing::Test {
  protected:
    void SetUp() override { IOManager::clearAll(); }
    void TearDown() override { IOManager::clearAll(); }
    static std::string message() { return IOManager::instance().message(); }
};

TEST_F(LanTransport, RepliesSplitAcrossSegmentsAreReadWhole) {
    std::string seen;
    {
        Peer peer([&](int fd) {
            seen = readLine(fd);
            sendText(fd, "ACME,SG");
            std::this_thread::sleep_for(50ms);
            sendText(fd, "-7,0042\nsecond\n");
            seen += readLine(fd);
            sendText(fd, "1\n");
            awaitClose(fd);
        });
        LanIO lan("k", "127.0.0.1", peer.port());
        ASSERT_TRUE(lan.open()) << message();
        std::string reply;
        ASSERT_TRUE(lan.query(reply, "*IDN?", 65535)) << message();
        EXPECT_EQ(reply, "ACME,SG-7,0042");
        // The second line of that segment is kept for the next read.
        ASSERT_TRUE(lan.read(reply, 65535));
        EXPECT_EQ(reply, "second");
        ASSERT_TRUE(lan.sendCommand("*OPC?"));
        ASSERT_TRUE(lan.read(reply, 65535));
        EXPECT_EQ(reply, "1");
        lan.close();
    }
    EXPECT_EQ(seen, "*IDN?\n*OPC?\n");
}

TEST_F(LanTransport, PeerClosingMidReplyReadsAsConnectionLost) {
    Peer peer([](int fd) {
        readLine(fd);
        sendText(fd, "PARTIAL");
    });
    LanIO lan("k", "127.0.0.1", peer.port());
    ASSERT_TRUE(lan.open());
    std::string reply;
    EXPECT_FALSE(lan.query(reply, "*IDN?", 65535));
    EXPECT_EQ(message(),
              "LAN read from 127.0.0.1 port " + std::to_string(peer.port()) + ": connection lost");

    // Writing to the closed connection fails too, without SIGPIPE.
    bool failed = false;
    for (int i = 0; i < 50 && !failed; ++i) {
        failed = !lan.sendCommand("*RST");
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_TRUE(failed);
    EXPECT_NE(message().find("connection lost"), std::string::npos) << message();
}

TEST_F(LanTransport, SilentPeerTimesOut) {
    std::atomic<bool> done{false};
    Peer peer([&](int fd) {
        readLine(fd);
        while (!done) {
            std::this_thread::sleep_for(10ms);
        }
        (void)fd;
    });
    LanIO lan("k", "127.0.0.1", peer.port());
    ASSERT_TRUE(lan.open());
    EXPECT_TRUE(lan.setTimeout(1500));  // below 2000: no change
    EXPECT_EQ(lan.timeout(), 2000);
    const auto start = std::chrono::steady_clock::now();
    std::string reply;
    EXPECT_FALSE(lan.query(reply, "*IDN?", 65535));
    const auto waited = std::chrono::steady_clock::now() - start;
    done = true;
    EXPECT_GE(waited, 1900ms);
    EXPECT_LT(waited, 6000ms);
    EXPECT_EQ(message(), "LAN read from 127.0.0.1 port " + std::to_string(peer.port()) +
                             " timed out after 2000 ms");
    EXPECT_TRUE(lan.setTimeout(2500));
    EXPECT_EQ(lan.timeout(), 2500);
}

TEST_F(LanTransport, BinaryReadReportsWhatArrived) {
    std::atomic<bool> done{false};
    Peer peer([&](int fd) {
        sendText(fd, "#210ABC");
        std::this_thread::sleep_for(30ms);
        sendText(fd, "DEFGHIJ\n");   // a whole block, in two segments, and its line end
        sendText(fd, "0123456789");  // 10 of the 16 bytes asked next
        while (!done) {
            std::this_thread::sleep_for(10ms);
        }
    });
    LanIO lan("k", "127.0.0.1", peer.port());
    ASSERT_TRUE(lan.open());
    char block[16] = {};
    std::size_t count = 0;
    ASSERT_TRUE(lan.readBinary(block, 4, count));
    EXPECT_EQ(std::string(block, count), "#210");
    ASSERT_TRUE(lan.readBinary(block, 10, count));
    EXPECT_EQ(std::string(block, count), "ABCDEFGHIJ");
    std::string rest;
    ASSERT_TRUE(lan.read(rest, 10));
    EXPECT_EQ(rest, "");
    EXPECT_FALSE(lan.readBinary(block, 16, count));
    done = true;
    EXPECT_EQ(count, 10u);
    EXPECT_EQ(std::string(block, 10), "0123456789");
    EXPECT_NE(message().find("timed out after 2000 ms (10 of 16 bytes arrived)"), std::string::npos)
        << message();
}

TEST_F(LanTransport, RepliesLongerThanTheReadFailAndAreDroppedToTheirLineFeed) {
    // Each reply is followed by a short one, which the next read must see.
    const struct {
        std::size_t length;
        int bufferSize;
        bool fits;
    } cases[] = {
        {10, 11, true}, {11, 11, false}, {12, 11, false}, {1 << 20, 65535, false}, {0, 11, true}};
    std::string script;
    for (const auto& c : cases) {
        script += std::string(c.length, 'x') + "\nnext\n";
    }
    std::atomic<bool> done{false};
    Peer peer([&](int fd) {
        sendText(fd, script);
        while (!done) {
            std::this_thread::sleep_for(10ms);
        }
    });
    LanIO lan("k", "127.0.0.1", peer.port());
    ASSERT_TRUE(lan.open());
    for (const auto& c : cases) {
        std::string reply;
        EXPECT_EQ(lan.read(reply, c.bufferSize), c.fits) << c.length;
        EXPECT_EQ(reply, c.fits ? std::string(c.length, 'x') : "") << c.length;
        if (!c.fits) {
            EXPECT_EQ(message(), "LAN read from 127.0.0.1 port " + std::to_string(peer.port()) +
                                     ": the reply of " + std::to_string(c.length) +
                                     " bytes is longer than the " +
                                     std::to_string(c.bufferSize - 1) +
                                     " bytes the read takes; it was read to its end and dropped");
        }
        ASSERT_TRUE(lan.read(reply, c.bufferSize)) << c.length << ": " << message();
        EXPECT_EQ(reply, "next") << c.length;
    }
    done = true;
}

TEST_F(LanTransport, LargeBlocksGoOutWhole) {
    std::string block(6 << 20, '\0');
    for (std::size_t i = 0; i < block.size(); ++i) {
        block[i] = static_cast<char>(i * 131 + (i >> 9));
    }
    std::string received;
    {
        Peer peer([&](int fd) {
            char buffer[65536];
            // A slow reader, so that the sender meets a full socket buffer.
            std::this_thread::sleep_for(200ms);
            for (;;) {
                const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
                if (n <= 0) {
                    break;
                }
                received.append(buffer, static_cast<std::size_t>(n));
            }
        });
        LanIO lan("k", "127.0.0.1", peer.port());
        ASSERT_TRUE(lan.open());
        ASSERT_TRUE(lan.writeBinary(block.data(), block.size())) << message();
        lan.close();
    }
    EXPECT_TRUE(received == block) << received.size() << " of " << block.size() << " bytes";
}

TEST_F(LanTransport, StaleInputIsDroppedBeforeAQuery) {
    Peer peer([](int fd) {
        sendText(fd, "late reply\n");
        readLine(fd);
        sendText(fd, "fresh\n");
        awaitClose(fd);
    });
    LanIO lan("k", "127.0.0.1", peer.port());
    ASSERT_TRUE(lan.open());
    std::this_thread::sleep_for(100ms);
    std::string reply;
    ASSERT_TRUE(lan.query(reply, "*IDN?", 65535)) << message();
    EXPECT_EQ(reply, "fresh");
    lan.close();
}

TEST_F(LanTransport, FailedConnectsSayWhy) {
    // A port that was just free: nothing listens there.
    const int port = pw_test::unusedLoopbackPort();
    host::Value sub = host::Value::structure();
    sub.setField("address", host::Value::text("127.0.0.1"));
    sub.setField("port", host::Value::typedScalar(host::ClassId::Int32, port));
    host::Value record = host::Value::structure();
    record.setField("type", host::Value::text("LAN"));
    record.setField("LAN", sub);
    auto config = rigport::parseConfig(record);
    ASSERT_NE(config, nullptr);
    EXPECT_EQ(IOManager::instance().getConnection(*config), nullptr);
    EXPECT_EQ(IOManager::instance().connectionCount(), 0u);
    EXPECT_EQ(
        IOManager::instance().takeMessage(),
        "LAN connection to 127.0.0.1 port " + std::to_string(port) + " failed: Connection refused");

    LanIO unknown("k", "no-such-host.invalid", 5025);
    EXPECT_FALSE(unknown.open());
    EXPECT_EQ(message().rfind("LAN connection to no-such-host.invalid port 5025 failed: host not "
                              "found",
                              0),
              0u)
        << message();
}

TEST_F(LanTransport, CachedConnectionIsReusedAndDroppedAfterFailure) {
    std::atomic<int> accepted{0};
    Peer peer([&](int fd) {
        ++accepted;
        readLine(fd);
        sendText(fd, "ok\n");
        readLine(fd);  // the second query gets no answer: the peer closes
    });
    host::Value sub = host::Value::structure();
    sub.setField("address", host::Value::text("127.0.0.1"));
    sub.setField("port", host::Value::typedScalar(host::ClassId::Int32, peer.port()));
    host::Value record = host::Value::structure();
    record.setField("type", host::Value::text("LAN"));
    record.setField("LAN", sub);
    IOManager& io = IOManager::instance();
    rigport::HardwareIO* lan = io.getConnection(*rigport::parseConfig(record));
    ASSERT_NE(lan, nullptr);
    EXPECT_EQ(lan->key(), std::to_string(peer.port()) + "@127.0.0.1");
    EXPECT_EQ(io.getConnection(*rigport::parseConfig(record)), lan);
    std::string reply;
    ASSERT_TRUE(lan->query(reply, "A?", 100));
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
