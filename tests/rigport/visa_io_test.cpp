// The VISA transports against a recording function table: what each
// operation asks of the VISA library, call by call.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "rigport/icmp_ping.h"
#include "rigport/io_config.h"
#include "rigport/io_manager.h"
#include "rigport/visa_impl.h"
#include "rigport/visa_io.h"
#include "test_records.h"
#include "value/value.h"

namespace {

using namespace rigport;
using rigport::testing::failureOf;
using rigport::testing::succeeded;

// One library call as the recording table saw it: the function name, a text argument (the
// resource, the scanf format, or "format|argument" for printf), and up to two numbers whose
// meaning depends on the call, such as the session, byte count, attribute and value, or flush
// mask.
struct Call {
    std::string name;
    std::string text;
    std::uint64_t a = 0;
    std::uint64_t b = 0;
};

// What the recording library saw and what it is told to answer.
struct Recorder {
    // Every recorded call in the order the transports made it; tests clear it after open() to look
    // only at the operation under test.
    std::vector<Call> calls;
    std::string written;        // bytes of every viBufWrite
    std::string reply = "1\n";  // what viScanf returns
    ViStatus scanfStatus = VI_SUCCESS;
    ViStatus printfStatus = VI_SUCCESS;
    ViStatus bufWriteStatus = VI_SUCCESS;
    // Compared with bufWrites before it is incremented, so 1 makes the second viBufWrite fail; -1
    // matches no call.
    int bufWriteFailsAt = -1;      // the n-th viBufWrite (from 0) fails
    ViAttr failingAttribute = 0;   // viSetAttribute of it fails
    std::string bufReadData;       // served by viBufRead
    // With 0, viBufRead serves as much as the caller asks for; a smaller value forces the
    // transport to loop.
    std::size_t bufReadPiece = 0;  // at most this much per call (0: all)
    // viOpen hands out 200, 201, … in turn, while the default session is 100, so a test can tell
    // an I/O session from the default one in viClose records.
    ViSession nextSession = 200;
    // Counts viBufWrite calls for bufWriteFailsAt; a test resets it when calls made before the
    // write under test must not count.
    int bufWrites = 0;

    // Copies out, in order, the calls with the given name.
    std::vector<Call> named(const std::string& name) const {
        std::vector<Call> out;
        for (const Call& c : calls) {
            if (c.name == name) {
                out.push_back(c);
            }
        }
        return out;
    }
    // The calls after viOpen of the I/O session, names only.
    std::vector<std::string> namesAfterOpen() const {
        std::vector<std::string> out;
        bool after = false;
        for (const Call& c : calls) {
            if (after) {
                out.push_back(c.name);
            }
            // Set after the push, so the viOpen itself is left out while every later call,
            // including another viOpen, is kept.
            after = after || c.name == "viOpen";
        }
        return out;
    }
};

// One global, because the table holds plain function pointers with no context argument; each
// VisaTransports SetUp replaces it with a fresh Recorder.
Recorder rec;

// Hands out 100 as the default session; the expected failure messages below show 100 as the
// session passed to viStatusDesc.
ViStatus recOpenDefaultRM(ViSession* rm) {
    rec.calls.push_back({"viOpenDefaultRM", "", 0, 0});
    *rm = 100;
    return VI_SUCCESS;
}
ViStatus recOpen(ViSession rm, const char* resource, ViUInt32, ViUInt32, ViSession* vi) {
    rec.calls.push_back({"viOpen", resource, rm});
    *vi = rec.nextSession++;
    return VI_SUCCESS;
}
ViStatus recClose(ViObject vi) {
    rec.calls.push_back({"viClose", "", vi});
    return VI_SUCCESS;
}
// Takes the first variadic argument as the destination and the width from the digits after '%'.
// For example, "%9t" with reply "ABCDEFGHIJ\n" copies 9 bytes, "ABCDEFGHI", with no line feed. The
// destination must hold width + 1 bytes for the terminator.
ViStatus recScanf(ViSession, const char* format, ...) {
    rec.calls.push_back({"viScanf", format});
    va_list args;
    va_start(args, format);
    char* to = va_arg(args, char*);
    va_end(args);
    const std::size_t width = std::strtoul(format + 1, nullptr, 10);
    const std::size_t n = std::min(width, rec.reply.size());
    std::memcpy(to, rec.reply.data(), n);
    to[n] = '\0';
    return rec.scanfStatus;
}
// Reads exactly one argument and records it after the format with '|', so a query shows up as
// "%s\n|*IDN?".
ViStatus recPrintf(ViSession, const char* format, ...) {
    va_list args;
    va_start(args, format);
    const char* text = va_arg(args, const char*);
    va_end(args);
    rec.calls.push_back({"viPrintf", std::string(format) + "|" + text});
    return rec.printfStatus;
}
ViStatus recBufWrite(ViSession, const ViByte* buffer, ViUInt32 count, ViUInt32* written) {
    rec.calls.push_back({"viBufWrite", "", count});
    // The chosen call fails with a timeout and writes nothing, so rec.written holds only the
    // chunks before it.
    if (rec.bufWrites++ == rec.bufWriteFailsAt) {
        *written = 0;
        return VI_ERROR_TMO;
    }
    rec.written.append(reinterpret_cast<const char*>(buffer), count);
    *written = count;
    return rec.bufWriteStatus;
}
// Serves at most count bytes, cut further to bufReadPiece, and consumes them from bufReadData. For
// example, "#14ABCD" in pieces of 3 takes three calls: 3, 3 and then the last byte.
ViStatus recBufRead(ViSession, ViByte* buffer, ViUInt32 count, ViUInt32* read) {
    rec.calls.push_back({"viBufRead", "", count});
    std::size_t n = std::min<std::size_t>(count, rec.bufReadData.size());
    if (rec.bufReadPiece != 0) {
        n = std::min(n, rec.bufReadPiece);
    }
    std::memcpy(buffer, rec.bufReadData.data(), n);
    rec.bufReadData.erase(0, n);
    *read = static_cast<ViUInt32>(n);
    // Nothing left to serve is a timeout; a short read returns VI_SUCCESS as the end of a message,
    // and a full count returns VI_SUCCESS_MAX_CNT.
    if (n == 0) {
        return VI_ERROR_TMO;
    }
    return n == count ? VI_SUCCESS_MAX_CNT : VI_SUCCESS;
}
// Writes up to 256 bytes into the caller's buffer. The tests compare failure texts against this
// format, e.g. VI_ERROR_TMO on session 100 becomes "status 0xBFFF0015 on session 100".
ViStatus recStatusDesc(ViObject vi, ViStatus status, char* description) {
    std::snprintf(description, 256, "status 0x%08X on session %u", static_cast<unsigned>(status),
                  static_cast<unsigned>(vi));
    return VI_SUCCESS;
}
ViStatus recGpibControlREN(ViSession, ViUInt16 mode) {
    rec.calls.push_back({"viGpibControlREN", "", mode});
    return VI_SUCCESS;
}
// Records attribute and value. Only the attribute named in failingAttribute is refused, which lets
// a test fail one chosen step of a serial open.
ViStatus recSetAttribute(ViObject, ViAttr attribute, ViAttrState value) {
    rec.calls.push_back({"viSetAttribute", "", attribute, value});
    return attribute == rec.failingAttribute ? VI_ERROR_NSUP_ATTR_STATE : VI_SUCCESS;
}
// Succeeds without writing its output and leaves no record, as recSetBuf does.
ViStatus recGetAttribute(ViObject, ViAttr, void*) {
    return VI_SUCCESS;
}
ViStatus recFlush(ViSession, ViUInt16 mask) {
    rec.calls.push_back({"viFlush", "", mask});
    return VI_SUCCESS;
}
ViStatus recSetBuf(ViSession, ViUInt16, ViUInt32) {
    return VI_SUCCESS;
}

// Aggregate initialisation is positional, so this order must match the member order of
// VisaFunctions.
const VisaFunctions kRecording{
    &recOpenDefaultRM, &recOpen,    &recClose,      &recScanf,          &recPrintf,
    &recBufWrite,      &recBufRead, &recStatusDesc, &recGpibControlREN, &recSetAttribute,
    &recGetAttribute,  &recFlush,   &recSetBuf,
};

// Byte i is (i * 7 + 3) & 0xFF, e.g. 3, 10, 17, …. It takes every byte value, including zero,
// within each 256 bytes, so comparing rec.written checks binary data and chunk order.
std::string pattern(std::size_t n) {
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i) {
        s[i] = static_cast<char>((i * 7 + 3) & 0xFF);
    }
    return s;
}

class VisaTransports : public ::testing::Test {
  protected:
    // Clears cached connections before resetting rec, so closes of leftover sessions are not
    // counted in the new recorder; the assertion checks that no session outlived the previous
    // test.
    void SetUp() override {
        IOManager::clearAll();
        ASSERT_EQ(VISAImpl::liveCount(), 0);
        rec = Recorder{};
        VISAImpl::useFunctionTable(&kRecording);
    }
    // Clears connections while the recording table is still installed, so their closes go through
    // it. The final check fails if any session stays open.
    void TearDown() override {
        IOManager::clearAll();
        VISAImpl::useFunctionTable(nullptr);
        EXPECT_EQ(VISAImpl::liveCount(), 0);
    }

    // viBufWrite sizes, with "F<mask>" for each flush in between.
    static std::vector<std::string> writePattern() {
        std::vector<std::string> out;
        bool inWrite = false;
        for (const Call& c : rec.calls) {
            if (c.name == "viSetAttribute" && c.a == VI_ATTR_SEND_END_EN) {
                out.push_back(c.b == 0 ? "END off" : "END on");
                inWrite = c.b == 0;
            } else if (c.name == "viBufWrite") {
                out.push_back(std::to_string(c.a));
            } else if (c.name == "viFlush" && (inWrite || !out.empty())) {
                out.push_back("F" + std::to_string(c.a));
            }
        }
        return out;
    }
};

TEST_F(VisaTransports, SerialChunksFollowTheBaudRateTable) {
    EXPECT_EQ(serialChunkSize(300), 32);
    EXPECT_EQ(serialChunkSize(1200), 128);
    EXPECT_EQ(serialChunkSize(2400), 256);
    EXPECT_EQ(serialChunkSize(4800), 512);
    EXPECT_EQ(serialChunkSize(9600), 1024);
    EXPECT_EQ(serialChunkSize(19200), 2048);
    // 600 baud is not in the table and is expected to get 2048, the same as 19200.
    EXPECT_EQ(serialChunkSize(600), 2048);

    // At 4800 baud the chunk is 512, so 2500 bytes go out as four chunks of 512 and one of 452
    // (2500 - 2048), each followed by a flush with mask 2.
    const std::string data = pattern(2500);
    {
        // Scoped so the port closes before the second port opens on the same resource.
        RS232IO port("ASRL1", 1, 4800);
        ASSERT_TRUE(port.open());
        rec.calls.clear();
        ASSERT_TRUE(port.writeBinary(data.data(), data.size()));
        const std::vector<std::string> expected = {"END off", "512",    "F2",  "512", "F2",
                                                   "512",     "F2",     "512", "F2",  "452",
                                                   "F2",      "END on", "F4"};
        EXPECT_EQ(writePattern(), expected);
        EXPECT_EQ(rec.written, data);
    }
    rec.calls.clear();
    rec.written.clear();
    {
        RS232IO port("ASRL1", 1, 19200);
        ASSERT_TRUE(port.open());
        rec.calls.clear();
        ASSERT_TRUE(port.writeBinary(data.data(), data.size()));
        const std::vector<std::string> expected = {"END off", "2048",   "F2", "452",
                                                   "F2",      "END on", "F4"};
        EXPECT_EQ(writePattern(), expected);
        EXPECT_EQ(rec.written, data);
    }
}

TEST_F(VisaTransports, TcpipChunksOf1024AndGpibInOnePiece) {
    const std::string data = pattern(2048);
    TCPIPIO tcpip("0@127.0.0.1", 0, "127.0.0.1");
    ASSERT_TRUE(succeeded(tcpip.open()));
    EXPECT_EQ(rec.named("viOpen").back().text, "TCPIP0::127.0.0.1::INSTR");
    rec.calls.clear();
    ASSERT_TRUE(tcpip.writeBinary(data.data(), data.size()));
    // 2048 is an exact multiple of 1024, and the expectation includes a trailing zero-length
    // viBufWrite after the two full chunks.
    const std::vector<std::string> tcpipExpected = {"END off", "1024", "F2",     "1024", "F2",
                                                    "0",       "F2",   "END on", "F4"};
    EXPECT_EQ(writePattern(), tcpipExpected);
    EXPECT_EQ(rec.written, data);

    const std::string block = pattern(2500);
    GpibIO gpib("0::19::0", 0, 19, 0);
    ASSERT_TRUE(gpib.open());
    rec.calls.clear();
    rec.written.clear();
    ASSERT_TRUE(gpib.writeBinary(block.data(), block.size()));
    const std::vector<std::string> gpibExpected = {"END off", "2500", "END on"};
    EXPECT_EQ(writePattern(), gpibExpected);
    // GPIB sends the whole block in one viBufWrite with no flush at all, not even after END is
    // restored.
    EXPECT_TRUE(rec.named("viFlush").empty());
    EXPECT_EQ(rec.written, block);
}

TEST_F(VisaTransports, FailedChunkStopsTheWriteAndSerialAddsItsAdvice) {
    const std::string data = pattern(2500);
    RS232IO port("ASRL2", 2, 4800);
    ASSERT_TRUE(port.open());
    rec.calls.clear();
    rec.bufWrites = 0;
    // The second 512-byte chunk fails; the write stops there, and the serial failure text gets
    // kSerialUnstableText appended to the library's description.
    rec.bufWriteFailsAt = 1;
    EXPECT_EQ(failureOf(port.writeBinary(data.data(), data.size())),
              "status 0xBFFF0015 on session 100" + std::string(kSerialUnstableText));
    EXPECT_EQ(rec.named("viBufWrite").size(), 2u);
    // END is switched back on after a failure too.
    EXPECT_EQ(rec.named("viSetAttribute").back().b, 1u);
}

TEST_F(VisaTransports, ResourceStringsAndSerialSetUpOrder) {
    GpibIO plain("0::19::0", 0, 19, 0);
    GpibIO secondary("0::19::5", 0, 19, 5);
    // Arguments: resource, port, baud, handshake 2 and timeout 2000 ms. The expected attribute
    // list shows the port is first set to defaults, then the timeout (twice), then the flow
    // control and baud these arguments give.
    RS232IO serial("ASRL3", 3, 19200, 2, 2000);
    ASSERT_TRUE(plain.open());
    ASSERT_TRUE(secondary.open());
    // Only the serial open is recorded; the two GPIB opens checked below only through resource(),
    // which omits a zero secondary address and appends a non-zero one.
    rec.calls.clear();
    ASSERT_TRUE(serial.open());
    const auto opens = rec.named("viOpen");
    ASSERT_EQ(opens.size(), 1u);
    EXPECT_EQ(opens[0].text, "ASRL3::INSTR");
    EXPECT_EQ(plain.resource(), "GPIB0::19::INSTR");
    EXPECT_EQ(secondary.resource(), "GPIB0::19::5::INSTR");

    std::vector<std::pair<std::uint64_t, std::uint64_t>> sets;
    for (const Call& c : rec.named("viSetAttribute")) {
        sets.emplace_back(c.a, c.b);
    }
    const std::vector<std::pair<std::uint64_t, std::uint64_t>> expected = {
        {VI_ATTR_ASRL_BAUD, 9600},
        {VI_ATTR_ASRL_FLOW_CNTRL, VI_ASRL_FLOW_NONE},
        {VI_ATTR_ASRL_DATA_BITS, 8},
        {VI_ATTR_ASRL_PARITY, VI_ASRL_PAR_NONE},
        {VI_ATTR_ASRL_STOP_BITS, VI_ASRL_STOP_ONE},
        {VI_ATTR_TMO_VALUE, 2000},
        {VI_ATTR_TMO_VALUE, 2000},
        {VI_ATTR_ASRL_FLOW_CNTRL, VI_ASRL_FLOW_RTS_CTS},
        {VI_ATTR_ASRL_BAUD, 19200},
    };
    EXPECT_EQ(sets, expected);
}

TEST_F(VisaTransports, SerialOpenFailsWhenTheRecordsSettingsAreRefused) {
    // Refusing flow control fails the open with the library's text, and the session already
    // opened, 200, is closed exactly once.
    rec.failingAttribute = VI_ATTR_ASRL_FLOW_CNTRL;
    RS232IO serial("ASRL1", 1, 9600, 1, 2000);
    EXPECT_EQ(failureOf(serial.open()), "status 0xBFFF001E on session 100");
    ASSERT_EQ(rec.named("viClose").size(), 1u);
    EXPECT_EQ(rec.named("viClose")[0].a, 200u);
}

TEST_F(VisaTransports, TimeoutsReadsAndWrites) {
    GpibIO gpib("0::19::0", 0, 19, 0);
    ASSERT_TRUE(gpib.open());
    rec.calls.clear();
    // 1500 ms is expected to make no library call, while 5000 makes exactly one viSetAttribute.
    EXPECT_TRUE(gpib.setTimeout(1500));
    EXPECT_TRUE(rec.calls.empty());
    EXPECT_TRUE(gpib.setTimeout(5000));
    ASSERT_EQ(rec.calls.size(), 1u);
    EXPECT_EQ(rec.calls[0].a, VI_ATTR_TMO_VALUE);
    EXPECT_EQ(rec.calls[0].b, 5000u);

    // A query: flush of the read buffer, the command with its line feed in
    // the format, then one read of at most buffer size - 1 characters.
    rec.calls.clear();
    std::string reply;
    ASSERT_TRUE(gpib.query(reply, "*IDN?", 100));
    EXPECT_EQ(reply, "1");
    ASSERT_EQ(rec.calls.size(), 3u);
    EXPECT_EQ(rec.calls[0].name, "viFlush");
    EXPECT_EQ(rec.calls[0].a, VI_READ_BUF);
    EXPECT_EQ(rec.calls[1].text, "%s\n|*IDN?");
    // A query with a 100-byte buffer reads with width 99, leaving room for the terminator; the
    // reply "1\n" comes back as "1".
    EXPECT_EQ(rec.calls[2].text, "%99t");

    rec.calls.clear();
    // A 1-byte buffer reads with width 0 and gives an empty reply; a 0-byte buffer fails before
    // any library call.
    ASSERT_TRUE(gpib.read(reply, 1));
    EXPECT_EQ(reply, "");
    EXPECT_EQ(rec.calls.at(0).text, "%0t");
    rec.calls.clear();
    EXPECT_FALSE(gpib.read(reply, 0));
    EXPECT_TRUE(rec.calls.empty());

    // A reply that fills the buffer without its line feed is longer than the
    // read: the rest of the message is flushed away and the read fails.
    rec.reply = "ABCDEFGH\n";
    // With width 9, "ABCDEFGH\n" fits, line feed included, so the read ends at the line feed.
    ASSERT_TRUE(gpib.read(reply, 10));
    EXPECT_EQ(reply, "ABCDEFGH");
    rec.reply = "ABCDEFGHIJ\n";
    rec.calls.clear();
    EXPECT_EQ(failureOf(gpib.read(reply, 10)),
              "The reply is longer than the 9 characters the read takes; it was read to its end "
              "and dropped");
    EXPECT_EQ(reply, "");
    ASSERT_EQ(rec.calls.size(), 2u);
    EXPECT_EQ(rec.calls[1].name, "viFlush");
    EXPECT_EQ(rec.calls[1].a, VI_READ_BUF);
    rec.reply = "1\n";

    // Text without a line feed goes out with a plain "%s"; a percent sign in
    // the text is never read as a format.
    ASSERT_TRUE(gpib.write("DISP:TEXT '100%d'"));
    EXPECT_EQ(rec.calls.back().text, "%s|DISP:TEXT '100%d'");

    rec.scanfStatus = VI_ERROR_TMO;
    // A failed query must not leave a previous reply in place.
    reply = "stale";
    EXPECT_EQ(failureOf(gpib.query(reply, "*OPC?", 100)), "status 0xBFFF0015 on session 100");
    EXPECT_EQ(reply, "");
}

TEST_F(VisaTransports, BinaryReadsCollectTheWholeCount) {
    GpibIO gpib("0::19::0", 0, 19, 0);
    ASSERT_TRUE(gpib.open());
    rec.bufReadData = "#14ABCD";
    rec.bufReadPiece = 3;
    char buffer[8] = {};
    // Preset to 99 so the test sees that readBinary overwrites it; 7 bytes into an 8-byte buffer.
    std::size_t count = 99;
    ASSERT_TRUE(gpib.readBinary(buffer, 7, count));
    EXPECT_EQ(count, 7u);
    EXPECT_EQ(std::string(buffer, 7), "#14ABCD");
    EXPECT_EQ(rec.named("viBufRead").size(), 3u);

    // A message that ends early is not taken for the whole block.
    rec.bufReadData = "AB";
    rec.bufReadPiece = 0;
    EXPECT_FALSE(gpib.readBinary(buffer, 4, count));
    EXPECT_EQ(count, 2u);
    EXPECT_TRUE(gpib.readBinary(buffer, 0, count));
    EXPECT_EQ(count, 0u);
}

TEST_F(VisaTransports, GpibGoesToLocalBeforeClosingAndTheLibraryLivesWithItsSessions) {
    {
        auto first = std::make_unique<GpibIO>("0::19::0", 0, 19, 0);
        auto second = std::make_unique<GpibIO>("0::18::0", 0, 18, 0);
        ASSERT_TRUE(first->open());
        ASSERT_TRUE(second->open());
        // Two sessions share one default session, opened once; libraryName reports "table" while
        // the recording table serves.
        EXPECT_EQ(VISAImpl::liveCount(), 2);
        EXPECT_EQ(rec.named("viOpenDefaultRM").size(), 1u);
        EXPECT_EQ(VISAImpl::libraryName(), "table");
        rec.calls.clear();
        first->close();
        // close() sends go-to-local through viGpibControlREN before viClose; resetting the closed
        // object must not close it again.
        ASSERT_EQ(rec.calls.size(), 2u);
        EXPECT_EQ(rec.calls[0].name, "viGpibControlREN");
        EXPECT_EQ(rec.calls[0].a, VI_GPIB_REN_ADDRESS_GTL);
        EXPECT_EQ(rec.calls[1].name, "viClose");
        first.reset();
        EXPECT_TRUE(rec.named("viClose").size() == 1u);  // the default session stays
        rec.calls.clear();
        // The last live session closes itself and then the default session 100, in that order, and
        // unloads the library name. A later open opens a new default session.
        second.reset();
        // The last session takes the default session and the library along.
        const auto closes = rec.named("viClose");
        ASSERT_EQ(closes.size(), 2u);
        EXPECT_EQ(closes[1].a, 100u);
        EXPECT_EQ(VISAImpl::liveCount(), 0);
        EXPECT_EQ(VISAImpl::libraryName(), "");
    }
    GpibIO again("0::19::0", 0, 19, 0);
    rec.calls.clear();
    ASSERT_TRUE(again.open());
    EXPECT_EQ(rec.named("viOpenDefaultRM").size(), 1u);
}

// A GPIB record for board 0 with secondary 0, whose key the cache shows as "0::<primary>::0".
host::Value gpibRecord(int primary) {
    host::Value sub = host::Value::structure();
    sub.setField("board", host::Value::typedScalar(host::ClassId::Int32, 0));
    sub.setField("primary", host::Value::typedScalar(host::ClassId::Int32, primary));
    sub.setField("secondary", host::Value::typedScalar(host::ClassId::Int32, 0));
    host::Value r = host::Value::structure();
    r.setField("type", host::Value::text("GPIB"));
    r.setField("GPIB", sub);
    return r;
}

TEST_F(VisaTransports, CacheReusesKeysAndDropsFailedConnections) {
    IOManager& io = IOManager::instance();
    // Parses the record each time, so each call goes through the same key lookup as a real caller.
    const auto connect = [&io](int primary) {
        return io.getConnection(*parseConfig(gpibRecord(primary)).value).value;
    };
    HardwareIO* first = connect(19);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->key(), "0::19::0");
    // The same key returns the same object without a second viOpen.
    EXPECT_EQ(connect(19), first);
    EXPECT_EQ(rec.named("viOpen").size(), 1u);
    HardwareIO* other = connect(18);
    ASSERT_NE(other, nullptr);
    EXPECT_NE(other, first);
    EXPECT_EQ(rec.named("viOpen").size(), 2u);
    EXPECT_EQ(io.connectionCount(), 2u);
    EXPECT_EQ(io.find("0::18::0"), other);

    // A failed query drops the connection; the next call opens a new session.
    rec.scanfStatus = VI_ERROR_TMO;
    std::string reply;
    ASSERT_FALSE(first->query(reply, "*IDN?", 65535));
    // Dropping the connection closes its session (one viClose) and removes its key, so the next
    // connect for 19 opens a third session.
    io.dropConnection(first);
    EXPECT_EQ(io.find("0::19::0"), nullptr);
    EXPECT_EQ(io.connectionCount(), 1u);
    EXPECT_EQ(rec.named("viClose").size(), 1u);
    rec.scanfStatus = VI_SUCCESS;
    HardwareIO* reopened = connect(19);
    ASSERT_NE(reopened, nullptr);
    EXPECT_EQ(rec.named("viOpen").size(), 3u);

    // clearAll closes every session and the default one, and starts afresh.
    IOManager::clearAll();
    EXPECT_EQ(VISAImpl::liveCount(), 0);
    // One close from the drop, two for the live sessions of 18 and the reopened 19, and one for
    // the default session.
    EXPECT_EQ(rec.named("viClose").size(), 1u + 2u + 1u);
    EXPECT_EQ(IOManager::instance().message(), "IO Success");
    EXPECT_EQ(IOManager::instance().connectionCount(), 0u);
}

TEST_F(VisaTransports, SerialRecordSettingsApplyOnEveryCall) {
    host::Value sub = host::Value::structure();
    sub.setField("port", host::Value::typedScalar(host::ClassId::Int32, 4));
    sub.setField("baudrate", host::Value::typedScalar(host::ClassId::Int32, 9600));
    sub.setField("handshake", host::Value::text("None"));
    host::Value r = host::Value::structure();
    r.setField("type", host::Value::text("RS232"));
    r.setField("RS232", sub);
    const auto connect = [&r] {
        return IOManager::instance().getConnection(*parseConfig(r).value).value;
    };
    HardwareIO* port = connect();
    ASSERT_NE(port, nullptr);
    // The same port gives the same key, so the second connect reuses the object but applies the
    // changed baud and handshake: exactly two viSetAttribute calls, with no reopen.
    sub.setField("baudrate", host::Value::typedScalar(host::ClassId::Int32, 115200));
    sub.setField("handshake", host::Value::text("XOn/XOff"));
    r.setField("RS232", sub);
    rec.calls.clear();
    EXPECT_EQ(connect(), port);
    ASSERT_EQ(rec.calls.size(), 2u);
    EXPECT_EQ(rec.calls[0].a, VI_ATTR_ASRL_BAUD);
    EXPECT_EQ(rec.calls[0].b, 115200u);
    EXPECT_EQ(rec.calls[1].a, VI_ATTR_ASRL_FLOW_CNTRL);
    EXPECT_EQ(rec.calls[1].b, VI_ASRL_FLOW_XON_XOFF);
    // The chunk size follows the baud rate the record set.
    EXPECT_EQ(static_cast<RS232IO*>(port)->baudRate(), 115200);
}

// --- which library serves -----------------------------------------------------

class VisaLoading : public ::testing::Test {
  protected:
    // Loading tests install no table, so the backend follows PW_VISA and PW_VISA_LIBRARY; the
    // caller's PW_VISA is saved here and restored in TearDown.
    void SetUp() override {
        IOManager::clearAll();
        VISAImpl::useFunctionTable(nullptr);
        const char* mode = std::getenv("PW_VISA");
        savedMode_ = mode == nullptr ? "" : mode;
    }
    void TearDown() override {
        IOManager::clearAll();
        unsetenv("PW_VISA_LIBRARY");
        if (savedMode_.empty()) {
            unsetenv("PW_VISA");
        } else {
            setenv("PW_VISA", savedMode_.c_str(), 1);
        }
    }
    std::string savedMode_;
};

TEST_F(VisaLoading, WithoutAnyLibraryTheFailureNamesWhatWasTried) {
    setenv("PW_VISA", "system", 1);
    // A library without the VISA entry points is tried and set aside.
    setenv("PW_VISA_LIBRARY", "libm.so.6", 1);
    GpibIO gpib("0::19::0", 0, 19, 0);
    EXPECT_EQ(failureOf(gpib.open()),
              "fail loading any of libm.so.6, libvisa.so.0, libvisa.so, libiovisa.so and "
              "librsvisa.so");
}

TEST_F(VisaLoading, SystemLibraryIsLoadedByNameAndReleasedWithItsLastSession) {
    setenv("PW_VISA", "system", 1);
    setenv("PW_VISA_LIBRARY", PW_FAKE_VISA, 1);
    {
        GpibIO gpib("0::19::5", 0, 19, 5);
        ASSERT_TRUE(succeeded(gpib.open()));
        EXPECT_EQ(VISAImpl::libraryName(), PW_FAKE_VISA);
        // RTLD_NOLOAD only finds a library already loaded; this handle adds a reference, which
        // dlclose gives back so the unload check below still holds.
        void* handle = dlopen(PW_FAKE_VISA, RTLD_NOW | RTLD_NOLOAD);
        ASSERT_NE(handle, nullptr);
        auto lastResource =
            reinterpret_cast<const char* (*)()>(dlsym(handle, "fakeVisaLastResource"));
        ASSERT_NE(lastResource, nullptr);
        EXPECT_STREQ(lastResource(), "GPIB0::19::5::INSTR");
        dlclose(handle);
        EXPECT_TRUE(gpib.sendCommand("*RST"));
    }
    EXPECT_EQ(VISAImpl::libraryName(), "");
    // After the last session is gone, the library is no longer loaded at all.
    EXPECT_EQ(dlopen(PW_FAKE_VISA, RTLD_NOW | RTLD_NOLOAD), nullptr);
}

TEST_F(VisaLoading, BuiltInBackendRefusesGpibAndNamesTheLibraries) {
    setenv("PW_VISA", "builtin", 1);
    GpibIO gpib("0::19::0", 0, 19, 0);
    const std::string message = failureOf(gpib.open());
    // The built-in backend is chosen even though it refuses GPIB, and the message names the
    // libraries it looked for.
    EXPECT_EQ(VISAImpl::libraryName(), "built-in");
    EXPECT_NE(message.find("GPIB needs a VISA library; looked for libvisa.so.0, libvisa.so, "
                           "libiovisa.so and librsvisa.so"),
              std::string::npos)
        << message;

    // A resource the backend does not know is refused with its reason.
    VISAImpl socket;
    // A SOCKET resource is refused, because the backend accepts only TCPIP INSTR resources.
    const std::string refused = failureOf(socket.open("TCPIP0::127.0.0.1::5025::SOCKET"));
    EXPECT_NE(refused.find("TCPIP INSTR resources only"), std::string::npos) << refused;
}

TEST(IcmpPing, SilentHostFailsAfterItsTriesWithTheMessage) {
    // A private address that nothing should answer; two tries of 50 ms
    // stand in for the three of 4000 ms of an open.
    const PingResult silent = icmpPing("10.255.255.1", 50, 2);
    // Skipped where the process may not open an ICMP socket, or where the address does answer, so
    // the test depends only on the message texts.
    if (!silent.tested) {
        GTEST_SKIP() << "this process can open no ICMP socket";
    }
    if (silent.outcome) {
        GTEST_SKIP() << "something on this network answers for 10.255.255.1";
    }
    EXPECT_EQ(failureOf(silent.outcome), "Instrument 10.255.255.1 has no response");
    // A name that does not resolve fails with "not found" instead of "has no response".
    EXPECT_EQ(failureOf(icmpPing("no-such-host.invalid", 50, 1).outcome),
              "no-such-host.invalid not found");
}

}  // namespace
