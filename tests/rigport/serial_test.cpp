// RS-232 through the built-in VISA backend, over a socat pair of virtual
// serial ports whose other end the test answers as an instrument would.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "rigport/io_config.h"
#include "rigport/io_manager.h"
#include "rigport/visa_impl.h"
#include "rigport/visa_io.h"
#include "test_records.h"
#include "value/value.h"

// posix_spawn receives this so socat inherits the test's environment.
extern char** environ;

namespace {

using namespace std::chrono_literals;
using rigport::IOManager;
using rigport::testing::failureOf;
using rigport::testing::succeeded;

// The connection the cache opens for the record; nothing, and the reason, when it cannot.
rigport::Made<rigport::HardwareIO*> connect(const host::Value& record) {
    return IOManager::instance().getConnection(*rigport::parseConfig(record).value);
}

// Searches each colon-separated directory of PATH, falling back to /usr/bin:/bin when PATH is
// unset. Returns the first executable match, or an empty string if there is none. For PATH
// "/a::/b" it tries /a/socat, skips the empty entry, then tries /b/socat.
std::string findProgram(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::string dirs = path == nullptr ? "/usr/bin:/bin" : path;
    std::size_t from = 0;
    // Using <= lets a trailing empty entry be visited. The loop ends once no colon remains.
    while (from <= dirs.size()) {
        const std::size_t colon = dirs.find(':', from);
        // With no colon left, substr with npos takes the rest of the string.
        const std::string dir =
            dirs.substr(from, colon == std::string::npos ? colon : colon - from);
        const std::string candidate = dir + "/" + name;
        if (!dir.empty() && access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
        if (colon == std::string::npos) {
            break;
        }
        from = colon + 1;
    }
    return {};
}

// socat joining two pseudo-terminals, reached through links in a fresh folder.
class SerialPair {
  public:
    // Returns false if socat is missing, the spawn fails, or the two links fail to appear within 5
    // s (500 tries of 10 ms). The test must not open the links before socat has created both.
    bool start() {
        const std::string socat = findProgram("socat");
        if (socat.empty()) {
            return false;
        }
        // mkdtemp rewrites the XXXXXX in place, so the template must be a writable array rather
        // than a literal.
        char folder[] = "/tmp/pw_serialXXXXXX";
        dir_ = mkdtemp(folder);
        device_ = dir_ + "/instrument-port";
        peer_ = dir_ + "/instrument";
        std::string a = "pty,rawer,link=" + device_;
        std::string b = "pty,rawer,link=" + peer_;
        std::string program = socat;
        // argv needs non-const char pointers, so the strings are passed through data().
        char* argv[] = {program.data(), a.data(), b.data(), nullptr};
        if (posix_spawn(&pid_, socat.c_str(), nullptr, nullptr, argv, environ) != 0) {
            pid_ = -1;
            return false;
        }
        for (int i = 0; i < 500; ++i) {
            struct stat st;
            if (stat(device_.c_str(), &st) == 0 && stat(peer_.c_str(), &st) == 0) {
                return true;
            }
            std::this_thread::sleep_for(10ms);
        }
        return false;
    }
    // Stops socat and reaps it before removing the links and the folder.
    ~SerialPair() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
        if (!dir_.empty()) {
            unlink(device_.c_str());
            unlink(peer_.c_str());
            rmdir(dir_.c_str());
        }
    }
    const std::string& device() const { return device_; }
    const std::string& peer() const { return peer_; }

  private:
    pid_t pid_ = -1;
    std::string dir_;
    std::string device_;
    std::string peer_;
};

// The instrument end: answers "*IDN?", keeps quiet on "SILENT?", sends a
// block holding line feeds on "BLOCK?", and collects everything else.
class Instrument {
  public:
    // Raw mode lets the instrument end pass every byte, line feeds included, without terminal
    // processing.
    explicit Instrument(const std::string& path) {
        fd_ = open(path.c_str(), O_RDWR | O_NOCTTY);
        termios t{};
        tcgetattr(fd_, &t);
        cfmakeraw(&t);
        tcsetattr(fd_, TCSANOW, &t);
        thread_ = std::thread([this] { run(); });
    }
    // The reader thread is joined before the descriptor is closed, so run never polls a closed fd.
    ~Instrument() {
        stop_ = true;
        thread_.join();
        close(fd_);
    }
    std::size_t receivedSize() const { return size_; }
    // Waits until n bytes of other traffic arrived, then hands them over.
    std::string takeReceived(std::size_t n) {
        for (int i = 0; i < 1000 && size_ < n; ++i) {
            std::this_thread::sleep_for(10ms);
        }
        stop_ = true;
        thread_.join();
        thread_ = std::thread([] {});
        return received_;
    }

  private:
    // Builds lines byte by byte. Each complete line is answered or collected, and the count the
    // test polls is updated after every read.
    void run() {
        std::string line;
        while (!stop_) {
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, 20) <= 0) {
                continue;
            }
            char buffer[4096];
            const ssize_t n = read(fd_, buffer, sizeof buffer);
            for (ssize_t i = 0; i < n; ++i) {
                line += buffer[i];
                if (buffer[i] != '\n') {
                    continue;
                }
                if (line == "*IDN?\n") {
                    answer("ACME,SG-7,0042,1.0\n");
                } else if (line == "BLOCK?\n") {
                    // The explicit length of 9 keeps the whole literal: a definite-length block
                    // header "#15", five data bytes "a\nb\nc" that contain line feeds, and a
                    // closing line feed.
                    answer(std::string("#15a\nb\nc\n", 9));
                } else if (line != "SILENT?\n") {
                    received_ += line;
                }
                line.clear();
            }
            // More than 64 bytes without a line feed are collected at once, so binary writes count
            // as received without waiting for a line end.
            if (!line.empty() && line.size() > 64) {  // binary traffic without line ends
                received_ += line;
                line.clear();
            }
            // Counts the pending partial line too, so takeReceived sees progress before a line
            // ends.
            size_ = received_.size() + line.size();
        }
        // After stopping, any unfinished line is kept, so the last bytes are not lost.
        received_ += line;
    }
    void answer(const std::string& text) {
        ssize_t unused = write(fd_, text.data(), text.size());
        (void)unused;
    }

    int fd_ = -1;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<std::size_t> size_{0};
    std::string received_;
};

// `device`: the device by its path, in place of the port's.
host::Value serialRecord(int port, int baud, const std::string& handshake,
                         const std::string& device = {}) {
    // Builds the record {type: "RS232", RS232: {port, baudrate, handshake[, device]}}. The device
    // field is set only when a path is given.
    host::Value sub = host::Value::structure();
    sub.setField("port", host::Value::typedScalar(host::ClassId::Int32, port));
    sub.setField("baudrate", host::Value::typedScalar(host::ClassId::Int32, baud));
    sub.setField("handshake", host::Value::text(handshake));
    if (!device.empty()) {
        sub.setField("device", host::Value::text(device));
    }
    host::Value r = host::Value::structure();
    r.setField("type", host::Value::text("RS232"));
    r.setField("RS232", sub);
    return r;
}

class SerialTransport : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!pair_.start()) {
            GTEST_SKIP() << "socat is not installed";
        }
        // Clearing the cache makes each test open its own connection, so connectionCount starts at
        // zero.
        IOManager::clearAll();
        rigport::VISAImpl::useFunctionTable(nullptr);
        setenv("PW_VISA", "builtin", 1);
        // Serial port 7 is mapped to socat's device end, which is how serialRecord(7, ...) reaches
        // the pty.
        setenv("PW_ASRL7_DEVICE", pair_.device().c_str(), 1);
    }
    void TearDown() override {
        IOManager::clearAll();
        unsetenv("PW_ASRL7_DEVICE");
        unsetenv("PW_VISA");
    }
    SerialPair pair_;
};

TEST_F(SerialTransport, QueriesBlocksAndTimeOutsThroughTheBuiltInBackend) {
    Instrument instrument(pair_.peer());
    auto [port, opened] = connect(serialRecord(7, 115200, "None"));
    ASSERT_NE(port, nullptr) << opened.message();
    EXPECT_EQ(rigport::VISAImpl::libraryName(), "built-in");

    std::string reply;
    ASSERT_TRUE(succeeded(port->query(reply, "*IDN?", 65535)));
    EXPECT_EQ(reply, "ACME,SG-7,0042,1.0");
    // A reply longer than the buffer fails and is read to its line end, so
    // the next query gets its own reply.
    EXPECT_EQ(failureOf(port->query(reply, "*IDN?", 5)),
              "The reply is longer than the 4 characters the read takes; it was read to its end "
              "and dropped");
    EXPECT_EQ(reply, "");
    ASSERT_TRUE(port->query(reply, "*IDN?", 65535));
    EXPECT_EQ(reply, "ACME,SG-7,0042,1.0");

    // Binary reads end at their count, not at the line feeds inside the block.
    ASSERT_TRUE(port->flushInput());
    ASSERT_TRUE(port->sendCommand("BLOCK?"));
    char header[3] = {};
    std::size_t count = 0;
    // Reads the 3-byte header, then exactly 5 data bytes. The block's closing line feed stays
    // unread.
    ASSERT_TRUE(port->readBinary(header, 3, count));
    EXPECT_EQ(std::string(header, 3), "#15");
    char block[5] = {};
    ASSERT_TRUE(succeeded(port->readBinary(block, 5, count)));
    EXPECT_EQ(std::string(block, 5), "a\nb\nc");

    const auto start = std::chrono::steady_clock::now();
    const std::string silent = failureOf(port->query(reply, "SILENT?", 65535));
    // The silent query fails only after the read's time-out, which must be at least 1.9 s here.
    EXPECT_GE(std::chrono::steady_clock::now() - start, 1900ms);
    // rfind from position 0 checks that the message starts with VI_ERROR_TMO.
    EXPECT_EQ(silent.rfind("VI_ERROR_TMO", 0), 0u) << reply << silent;
}

TEST_F(SerialTransport, BinaryWritesArriveWholeAtLowBaudChunks) {
    Instrument instrument(pair_.peer());
    // The device by its path in the record (port 2 has none of its own).
    auto [port, opened] = connect(serialRecord(2, 4800, "None", pair_.device()));
    ASSERT_NE(port, nullptr) << opened.message();
    // When the record gives a device path, the connection key is "ASRL" followed by that path.
    EXPECT_EQ(port->key(), "ASRL" + pair_.device());
    std::string data(2500, '\0');
    for (std::size_t i = 0; i < data.size(); ++i) {
        // Because the data has no line feed, the instrument collects it through its rule for more
        // than 64 bytes. The empty command that follows adds the one line feed, which is why n + 1
        // bytes are awaited.
        data[i] = static_cast<char>('A' + i % 26);  // no line feeds: one piece of traffic
    }
    ASSERT_TRUE(succeeded(port->writeBinary(data.data(), data.size())));
    ASSERT_TRUE(port->sendCommand(""));
    EXPECT_EQ(instrument.takeReceived(data.size() + 1), data + "\n");
}

TEST_F(SerialTransport, PortsWithoutDeviceAndRefusedSettingsFail) {
    // A record whose baud rate the port cannot take opens no connection.
    auto [none, refused] = connect(serialRecord(7, 12345, "None"));
    // A refused baud rate leaves no connection behind in the cache, as the count below checks.
    EXPECT_EQ(none, nullptr);
    EXPECT_NE(refused.message().find("VI_ERROR_NSUP_ATTR_STATE"), std::string::npos)
        << refused.message();
    EXPECT_EQ(IOManager::instance().connectionCount(), 0u);

    setenv("PW_ASRL8_DEVICE", "/nonexistent/tty", 1);
    // Built directly rather than through the cache, so only open() is tried, against a device path
    // that does not exist.
    rigport::RS232IO missing("ASRL8", 8);
    const std::string why = failureOf(missing.open());
    unsetenv("PW_ASRL8_DEVICE");
    EXPECT_NE(why.find("cannot open /nonexistent/tty"), std::string::npos) << why;
}

}  // namespace
