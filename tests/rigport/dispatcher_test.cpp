// The module's entry point called directly: usage errors, outputs by the
// number requested, the connection kept or dropped after failures, and every
// function code against an in-memory transport placed in the connection
// cache (or a real peer where a connection must be opened afresh).
#include "rigport/dispatcher.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "recording_io.h"
#include "rigport/io_manager.h"
#include "support/loopback_peer.h"
#include "value/value.h"

namespace {

using host::ClassId;
using host::OutputSlot;
using host::Value;
using pw_test::LoopbackPeer;
using namespace rigport;
using rigport::testing::kHeronIdentity;
using rigport::testing::kNightjarIdentity;
using rigport::testing::kOldNightjarIdentity;
using rigport::testing::lanRecord;
using rigport::testing::RecordingIO;

// Function codes are passed as Int32 scalars. The usage cases show that a double or Int16 code is
// refused.
Value code(int c) {
    return Value::typedScalar(ClassId::Int32, c);
}

std::vector<OutputSlot> call(int nlhs, const std::vector<Value>& inputs) {
    // At least one slot is allocated even for nlhs = 0, because the status can still be written to
    // the first slot.
    std::vector<OutputSlot> out(static_cast<std::size_t>(std::max(nlhs, 1)));
    mexFunction(nlhs, out.data(), static_cast<int>(inputs.size()), inputs.data());
    return out;
}

// Returns the HostError text, or "(no error)" if the call went through. nlhs is 2 so that output
// counting plays no part.
std::string usageOf(const std::vector<Value>& inputs) {
    try {
        call(2, inputs);
    } catch (const host::HostError& e) {
        return e.what();
    }
    return "(no error)";
}

double statusOf(const std::vector<OutputSlot>& out) {
    // 99 marks an unset status slot, a value distinct from both 0 and -1.
    return out.at(0) ? out[0]->toDouble() : 99.0;
}

std::string responseOf(const std::vector<OutputSlot>& out) {
    // "(unset)" covers both a call with fewer than two slots and an empty second slot.
    return out.size() > 1 && out[1] ? out[1]->toText() : "(unset)";
}

Value int8Column(const std::string& bytes) {
    // An n×1 Int8 column holding the given bytes unchanged.
    Value v = Value::zeros(ClassId::Int8, bytes.size(), 1);
    std::memcpy(v.realBytes().data(), bytes.data(), bytes.size());
    return v;
}

// A dispatcher fixture with an in-memory instrument cached under the key of
// `record` (a LAN record for an address that does not resolve, so nothing
// but the cached fake can answer it).
class RigportEntry : public ::testing::Test {
  protected:
    void SetUp() override {
        // Clearing first means that each test starts with no cached connections before the fake is
        // put in.
        IOManager::clearAll();
        install();
    }
    void TearDown() override { IOManager::clearAll(); }

    RecordingIO& install(const char* identity = kOldNightjarIdentity) {
        auto fake = std::make_unique<RecordingIO>("7@fake.invalid");
        fake->replies["*IDN?"] = identity;
        fake->replies["rad:arb?"] = "0";
        fake->replies[":mmem:cat? \"ARBI:\""] = "0,100000000,\"\"";
        // The fake sets this flag when it is destroyed, which lets tests see when the manager
        // drops the connection.
        fake->destroyed = &destroyed;
        io =
            static_cast<RecordingIO*>(IOManager::instance().add("7@fake.invalid", std::move(fake)));
        // add destroyed the fake it replaced, which set the flag, so the flag is cleared for the
        // new fake.
        destroyed = false;  // the fake it replaced has gone
        return *io;
    }

    // The data file of the last Nightjar download, without "bin:".
    std::string dataFile() const {
        // Finds the transcript entry that names "WFM1:" and returns the entry two places after it,
        // with the 4-character "bin:" prefix removed. It returns an empty string if no such entry
        // exists.
        const std::vector<std::string> sent = io->transcript();
        for (std::size_t k = 0; k + 2 < sent.size(); ++k) {
            if (sent[k].find("\"WFM1:") != std::string::npos) {
                return sent[k + 2].substr(4);
            }
        }
        return {};
    }

    Value record = lanRecord("fake.invalid", 7);
    RecordingIO* io = nullptr;
    bool destroyed = false;
};

// --- usage errors --------------------------------------------------------------

TEST_F(RigportEntry, UsageErrorsCarryTheirTextAndComeBeforeAnyTraffic) {
    const Value text = Value::text("X");
    const Value number = Value::scalar(1);
    const Value w =
        Value::complexMatrix(1, 16, std::vector<double>(16, 0.5), std::vector<double>(16, 0));
    const Value m = Value::matrix(2, 16, std::vector<double>(32, 0));
    const Value int8 = int8Column("ab");
    struct Case {
        std::vector<Value> inputs;
        const char* usage;
    };
    // Each case has either the wrong number of inputs or an input of the wrong class for its code.
    // Codes 7 and 8 have separate texts for a data argument of the wrong class.
    const std::vector<Case> cases = {
        {{}, kUsageFunction},
        {{Value::scalar(1), record}, kUsageFunction},
        {{Value::typedScalar(ClassId::Int16, 1), record}, kUsageFunction},
        {{Value::zeros(ClassId::Int32, 0, 0), record}, kUsageFunction},
        {{code(1)}, kUsagePing},
        {{code(1), record, text}, kUsagePing},
        {{code(1), text}, kUsagePing},
        {{code(2), record}, kUsageSend},
        {{code(2), record, number}, kUsageSend},
        {{code(2), text, text}, kUsageSend},
        {{code(2), record, text, text}, kUsageSend},
        {{code(3), record}, kUsageQuery},
        {{code(3), record, number}, kUsageQuery},
        {{code(3), number, text}, kUsageQuery},
        {{code(4), record, w, m, Value::text("norm"), number}, kUsageDownload},
        {{code(4), text, w, m, Value::text("norm"), number, text}, kUsageDownload},
        {{code(4), record, w, m, number, number, text}, kUsageDownload},
        {{code(4), record, w, m, text, number, number}, kUsageDownload},
        {{code(4), record, text, m, text, number, text}, kUsageDownload},
        {{code(4), record, w, Value::cell(1, 1), text, number, text}, kUsageDownload},
        {{code(4), record, w, m, text, text, text}, kUsageDownload},
        {{code(5)}, kUsageReturnControl},
        {{code(5), record, record}, kUsageReturnControl},
        {{code(7), record, text}, kUsageSendBinaryFile},
        {{code(7), record, number, int8}, kUsageSendBinaryFile},
        {{code(7), text, text, int8}, kUsageSendBinaryFile},
        {{code(7), record, text, Value::zeros(ClassId::Int16, 2, 1)}, kUsageSendBinaryType},
        {{code(7), record, text, Value::zeros(ClassId::Single, 2, 1)}, kUsageSendBinaryType},
        {{code(7), record, text, Value::logical(true)}, kUsageSendBinaryType},
        {{code(8), record, text}, kUsageUpload},
        {{code(8), record, number, int8}, kUsageUpload},
        {{code(8), record, text, Value::zeros(ClassId::Int32, 1, 1)}, kUsageUploadType},
        {{code(21), record, text}, kUsageSaveHeader},
        {{code(21), record, text, Value::scalar(2)}, kUsageSaveHeader},
        {{code(21), record, number, code(2)}, kUsageSaveHeader},
        {{code(50), record}, kUsageTimeout},
        {{code(50), record, Value::typedScalar(ClassId::Int32, 5000)}, kUsageTimeout},
        {{code(50), record, text}, kUsageTimeout},
    };
    for (std::size_t k = 0; k < cases.size(); ++k) {
        EXPECT_EQ(usageOf(cases[k].inputs), cases[k].usage) << "case " << k;
    }
    // No traffic, no flush and no dropped connection show that the inputs are checked before any
    // connection is used.
    EXPECT_TRUE(io->events.empty());
    EXPECT_EQ(io->flushes, 0);
    EXPECT_FALSE(destroyed);
    // The manager's message is still the one it starts with.
    EXPECT_EQ(IOManager::instance().message(), "IO Success");
    // Even a call that ends in a usage error registers the at-exit handler.
    EXPECT_EQ(registeredAtExit(), &IOManager::clearAll);
}

TEST_F(RigportEntry, CodesWithoutOperationSetNoOutputs) {
    // These codes have no operation, so both outputs stay unset even with nlhs = 2 and extra
    // inputs.
    for (const int c : {6, 12, 0, -1, 10}) {
        const std::vector<OutputSlot> out =
            call(2, {code(c), record, Value::text("x"), Value::cell(1, 1), Value::scalar(1)});
        EXPECT_FALSE(out[0].has_value()) << c;
        EXPECT_FALSE(out[1].has_value()) << c;
    }
    EXPECT_FALSE(call(0, {code(6)})[0].has_value());
    EXPECT_TRUE(io->events.empty());
    EXPECT_FALSE(destroyed);

    // 999 closes every connection, with any inputs, and sets no outputs.
    const std::vector<OutputSlot> out = call(2, {code(999), Value::text("anything")});
    EXPECT_FALSE(out[0].has_value());
    EXPECT_TRUE(destroyed);
    EXPECT_EQ(IOManager::instance().connectionCount(), 0u);
}

// --- outputs -------------------------------------------------------------------

TEST_F(RigportEntry, ResponseGoesOutOnlyWhenTheCodeWantsIt) {
    // Codes 1 to 5 and 50: exactly two outputs.
    for (const int nlhs : {0, 1, 2, 3}) {
        // Even nlhs = 0 gets the status in the first slot. The response is set only when exactly
        // two outputs are asked for, and a third slot stays empty.
        const std::vector<OutputSlot> out = call(nlhs, {code(1), record});
        EXPECT_EQ(statusOf(out), 0.0) << nlhs;
        EXPECT_EQ(responseOf(out), nlhs == 2 ? "Succeed" : "(unset)") << nlhs;
        if (nlhs == 3) {
            EXPECT_FALSE(out[2].has_value());
        }
    }
    // Codes 7, 8 and 21: more than one.
    const Value data = int8Column("ab");
    // For codes 7 and 21 the response is set for any nlhs above 1.
    for (const int nlhs : {1, 2, 3}) {
        const std::vector<OutputSlot> seven = call(nlhs, {code(7), record, Value::text("P"), data});
        EXPECT_EQ(statusOf(seven), 0.0);
        EXPECT_EQ(responseOf(seven), nlhs > 1 ? "Succeed" : "(unset)") << nlhs;
        const std::vector<OutputSlot> header =
            call(nlhs, {code(21), record, Value::text("w"), code(1)});
        EXPECT_EQ(statusOf(header), 0.0);
        EXPECT_EQ(responseOf(header), nlhs > 1 ? "Succeed" : "(unset)") << nlhs;
    }
}

TEST_F(RigportEntry, FailureResponseIsTheLastMessageWhichIsThenTaken) {
    // The write fails and the transport gives no reason, so the response falls back to the
    // manager's stored message.
    io->failWrite = [](const std::string&) { return true; };
    io->silentFailures = true;
    // No step said why: a fresh manager's message.
    EXPECT_EQ(responseOf(call(2, {code(2), record, Value::text("A")})), "IO Success");
    // The failed send dropped the fake.
    EXPECT_TRUE(destroyed);
    install().failWrite = [](const std::string&) { return true; };
    io->silentFailures = true;
    // After the first call the manager holds "Succeeded", and a second silent failure reports
    // that.
    EXPECT_EQ(responseOf(call(2, {code(2), record, Value::text("A")})), "Succeeded");
    install().failWrite = [](const std::string&) { return true; };
    // A failure that carries its own text reports that text. Once the text is taken, the manager's
    // message is "Succeeded" again.
    const std::vector<OutputSlot> out = call(2, {code(2), record, Value::text("A")});
    EXPECT_EQ(statusOf(out), -1.0);
    EXPECT_EQ(responseOf(out), "fake: write failed");
    EXPECT_EQ(IOManager::instance().message(), "Succeeded");

    // A bad record: the record's message, and no connection is touched.
    Value bad = Value::structure();
    // The record names type USB but has no USB field, so parsing it fails before any connection is
    // looked up.
    bad.setField("type", Value::text("USB"));
    const std::vector<OutputSlot> parsed = call(2, {code(1), bad});
    EXPECT_EQ(statusOf(parsed), -1.0);
    EXPECT_EQ(responseOf(parsed), "Invalid config structure. Can not find \"USB\" field");
}

// --- send, query, ping -----------------------------------------------------------

TEST_F(RigportEntry, SendAndQueryAndTheBufferSize) {
    io->replies["LONG?"] = "abcdefghij";
    std::vector<OutputSlot> out = call(2, {code(2), record, Value::text("FREQ 1 GHz")});
    EXPECT_EQ(responseOf(out), "Succeed");
    // A sent command gets a newline appended.
    EXPECT_EQ(io->texts().back(), "FREQ 1 GHz\n");

    // Without a size the whole reply comes back. A size of 5.9 is truncated to 5, which returns 4
    // characters.
    EXPECT_EQ(responseOf(call(2, {code(3), record, Value::text("LONG?")})), "abcdefghij");
    // Exactly four inputs name the buffer size (truncated toward zero) ...
    EXPECT_EQ(responseOf(call(2, {code(3), record, Value::text("LONG?"), Value::scalar(5.9)})),
              "abcd");
    // ... five do not.
    EXPECT_EQ(responseOf(call(
                  2, {code(3), record, Value::text("LONG?"), Value::scalar(5), Value::scalar(1)})),
              "abcdefghij");
    EXPECT_FALSE(destroyed);
    // A buffer size of 0 is refused by the transport, and the failed query then drops the
    // connection.
    out = call(2, {code(3), record, Value::text("LONG?"), Value::scalar(0)});
    EXPECT_EQ(statusOf(out), -1.0);
    EXPECT_EQ(responseOf(out), "fake: invalid buffer size");
    EXPECT_TRUE(destroyed) << "a failed query drops the connection";
}

TEST_F(RigportEntry, PingAsksForTheIdentityAndDropsASilentInstrument) {
    EXPECT_EQ(responseOf(call(2, {code(1), record})), "Succeed");
    // Ping sends nothing but the identity query.
    EXPECT_EQ(io->texts(), std::vector<std::string>{"*IDN?\n"});
    // With no replies the identity query fails, so ping fails and the connection is dropped.
    io->replies.clear();
    EXPECT_EQ(statusOf(call(2, {code(1), record})), -1.0);
    EXPECT_TRUE(destroyed);
}

TEST_F(RigportEntry, FailedSendDropsTheConnectionAndTheNextCallOpensANewOne) {
    // A real local peer that answers the identity query and counts the sessions it accepts.
    LoopbackPeer peer(kOldNightjarIdentity);
    const Value real = lanRecord("127.0.0.1", peer.port());
    // The cached connection for this address fails its write ...
    auto fake = std::make_unique<RecordingIO>(std::to_string(peer.port()) + "@127.0.0.1");
    bool fakeGone = false;
    fake->destroyed = &fakeGone;
    fake->failWrite = [](const std::string&) { return true; };
    const std::string key = fake->key();
    IOManager::instance().add(key, std::move(fake));
    EXPECT_EQ(statusOf(call(2, {code(2), real, Value::text("OUTP 1")})), -1.0);
    EXPECT_TRUE(fakeGone);
    // The fake failed without the peer ever being contacted.
    EXPECT_EQ(peer.accepted(), 0);
    // ... so the next one opens a session of its own, and keeps it.
    EXPECT_EQ(responseOf(call(2, {code(2), real, Value::text("OUTP 1")})), "Succeed");
    EXPECT_EQ(responseOf(call(2, {code(3), real, Value::text("*IDN?")})), kOldNightjarIdentity);
    // The send and the query shared one session.
    EXPECT_EQ(peer.accepted(), 1);
    // A query the peer answers by hanging up fails and drops it too.
    std::vector<OutputSlot> out = call(2, {code(3), real, Value::text("BYE?")});
    EXPECT_EQ(statusOf(out), -1.0);
    EXPECT_NE(responseOf(out).find("connection lost"), std::string::npos) << responseOf(out);
    EXPECT_EQ(responseOf(call(2, {code(1), real})), "Succeed");
    // The ping had to open a second session.
    EXPECT_EQ(peer.accepted(), 2);
}

// --- download --------------------------------------------------------------------

TEST_F(RigportEntry, DownloadReadsTheArgumentsAsTheHostGivesThem) {
    const Value m = Value::matrix(2, 16, std::vector<double>(32, 0));
    const auto download = [&](const Value& w, const char* flag, double gain) {
        // Events are cleared so that dataFile sees only this download.
        io->events.clear();
        return call(
            2, {code(4), record, w, m, Value::text(flag), Value::scalar(gain), Value::text("jit")});
    };
    // Real-only samples send Q as zeros; normalised, 0.5 becomes full scale.
    const Value real = Value::row(std::vector<double>(16, 0.5));
    EXPECT_EQ(responseOf(download(real, "norm", 1.0)), "Succeed");
    std::string pairs;
    // Expected data: the same 4-byte I/Q pair for each of the 16 samples, 64 bytes in all.
    for (int k = 0; k < 16; ++k) {
        pairs += std::string("\x7F\xFF\x00\x00", 4);
    }
    EXPECT_EQ(dataFile(), pairs);
    // "No_Norm" in any case leaves the samples as they are: 16383.5 -> 16384.
    EXPECT_EQ(responseOf(download(real, "No_Norm", 1.0)), "Succeed");
    EXPECT_EQ(dataFile().substr(0, 4), std::string("\x40\x00\x00\x00", 4));
    // Gain 2.5 acts as 1, gain -1 as 0.
    EXPECT_EQ(responseOf(download(real, "NO_NORM", 2.5)), "Succeed");
    EXPECT_EQ(dataFile().substr(0, 4), std::string("\x40\x00\x00\x00", 4));
    EXPECT_EQ(responseOf(download(real, "norm", -1.0)), "Succeed");
    // A gain below 0 acts as 0, so all 64 data bytes are zero.
    EXPECT_EQ(dataFile(), std::string(64, '\0'));
    // The imaginary part is Q; integer samples are read as their values.
    const Value complex =
        Value::complexMatrix(1, 16, std::vector<double>(16, 0.0), std::vector<double>(16, -1.0));
    EXPECT_EQ(responseOf(download(complex, "norm", 1.0)), "Succeed");
    EXPECT_EQ(dataFile().substr(0, 4), std::string("\x00\x00\x80\x01", 4));
    Value int16 = Value::zeros(ClassId::Int16, 1, 16);
    // With normalisation the largest magnitude, 2, is scaled to full scale.
    int16.data<std::int16_t>()[0] = 2;
    int16.data<std::int16_t>()[1] = -1;
    EXPECT_EQ(responseOf(download(int16, "norm", 1.0)), "Succeed");
    EXPECT_EQ(dataFile().substr(0, 8), std::string("\x7F\xFF\x00\x00\xC0\x00\x00\x00", 8));
    EXPECT_FALSE(destroyed);
    // The file name is the waveform's name in the instrument.
    const std::vector<std::string> sent = io->transcript();
    // In the block header, "#2" means two length digits follow, and "64" is the byte count: 16
    // samples of 4 bytes.
    EXPECT_NE(std::find(sent.begin(), sent.end(), "bin::MMEMory:DATa \"WFM1:jit\", #264"),
              sent.end());
}

TEST_F(RigportEntry, DownloadMarkersOfAnyNumericClass) {
    // The marker matrix is 2×16 and stored column by column, so element 2 is row 0 of column 1 and
    // element 5 is row 1 of column 2.
    Value m = Value::zeros(ClassId::Logical, 2, 16);
    m.data<std::uint8_t>()[2] = 1;  // channel 0 of sample 1
    m.data<std::uint8_t>()[5] = 1;  // channel 1 of sample 2
    const Value w = Value::row(std::vector<double>(16, 0.5));
    EXPECT_EQ(responseOf(call(2, {code(4), record, w, m, Value::text("norm"), Value::scalar(1),
                                  Value::text("m")})),
              "Succeed");
    const std::vector<std::string> sent = io->transcript();
    // One marker byte per sample, with channel 0 as value 1 and channel 1 as value 2.
    std::string expected(16, '\0');
    expected[1] = 0x01;
    expected[2] = 0x02;
    // The marker data is the entry just before the last one in the transcript.
    EXPECT_EQ(sent[sent.size() - 2], "bin:" + expected);
}

TEST_F(RigportEntry, DownloadFailuresDropTheConnectionOnlyOnceAGeneratorExists) {
    const Value m = Value::matrix(2, 16, std::vector<double>(32, 0));
    const Value w = Value::row(std::vector<double>(16, 0.5));
    // A sample check fails: the message, and the connection is dropped.
    std::vector<OutputSlot> out =
        call(2, {code(4), record, Value::row(std::vector<double>(15, 0.5)), m, Value::text("norm"),
                 Value::scalar(1), Value::text("w")});
    EXPECT_EQ(statusOf(out), -1.0);
    EXPECT_EQ(responseOf(out), "Number of IQ samples are not in multiples of 2.");
    EXPECT_TRUE(destroyed);
    // An empty row of 16 columns holds no samples.
    install();
    // A 0×16 array has 16 columns but no samples, so it fails the minimum of 16.
    out = call(2, {code(4), record, Value::zeros(ClassId::Double, 0, 16), m, Value::text("norm"),
                   Value::scalar(1), Value::text("w")});
    EXPECT_EQ(responseOf(out), "Number of IQ samples are less than 16.");
    // No identity, no generator: the connection stays.
    install().replies.erase("*IDN?");
    // Without an identity reply the model cannot be found. The read times out, and the connection
    // is kept.
    out = call(2, {code(4), record, w, m, Value::text("norm"), Value::scalar(1), Value::text("w")});
    EXPECT_EQ(statusOf(out), -1.0);
    EXPECT_EQ(responseOf(out), "fake: read timed out");
    EXPECT_FALSE(destroyed);
    // A model of no known class.
    io->replies["*IDN?"] = "Other, SMB100A, 1, 2";
    // An identity that matches no known model is refused, quoting the reply, and the connection is
    // dropped.
    out = call(2, {code(4), record, w, m, Value::text("norm"), Value::scalar(1), Value::text("w")});
    EXPECT_EQ(responseOf(out),
              "Download function is not supported for this instrment model. The instrument "
              "answered *IDN? with \"Other, SMB100A, 1, 2\".");
    EXPECT_TRUE(destroyed);
    // A Heron without room.
    install(kHeronIdentity).replies[":mmem:cat? \"ARBI:\""] = "0,31,\"\"";
    out = call(2, {code(4), record, w, m, Value::text("norm"), Value::scalar(1), Value::text("w")});
    EXPECT_EQ(responseOf(out), "Not enough memory in the instrument.");
    EXPECT_TRUE(destroyed);
}

// --- return control, time-out --------------------------------------------------------

TEST_F(RigportEntry, ReturnControlAndTimeoutSucceedWheneverThereIsAConnection) {
    // Code 5 produces the "<local>" transport event.
    EXPECT_EQ(responseOf(call(2, {code(5), record})), "Succeed");
    io->timeoutResult = false;  // the transport's answer is not looked at
    // 2500.9 is truncated to 2500, and -1e300 is clamped to the smallest 32-bit integer, as the
    // expected transcript shows.
    EXPECT_EQ(responseOf(call(2, {code(50), record, Value::scalar(2500.9)})), "Succeed");
    EXPECT_EQ(responseOf(call(2, {code(50), record, Value::scalar(-1e300)})), "Succeed");
    EXPECT_EQ(io->transcript(),
              (std::vector<std::string>{"<local>", "<timeout 2500>", "<timeout -2147483648>"}));
    // A connection that cannot be opened fails with the transport's reason.
    const Value nowhere = lanRecord("fake.invalid", 0);
    // Port 0 cannot be opened, and the transport's reason is returned as the response.
    const std::vector<OutputSlot> out = call(2, {code(50), nowhere, Value::scalar(5000)});
    EXPECT_EQ(statusOf(out), -1.0);
    EXPECT_EQ(responseOf(out), "LAN connection to fake.invalid port 0 failed: invalid port");
}

// --- binary send and upload ----------------------------------------------------------

TEST_F(RigportEntry, SendBinaryFileCountsBytesByClass) {
    // 3 int8 bytes: odd, refused, and the connection stays.
    std::vector<OutputSlot> out =
        call(2, {code(7), record, Value::text("MMEM:DATA \"F\""), int8Column("abc")});
    EXPECT_EQ(statusOf(out), -1.0);
    EXPECT_EQ(responseOf(out), "Binary buffer size has to be even");
    EXPECT_FALSE(destroyed);
    // Only the identity query went out before the odd byte count was refused.
    EXPECT_EQ(io->texts(), std::vector<std::string>{"*IDN?\n"});

    // 3 doubles: 24 bytes as stored.
    io->events.clear();
    // A 3×1 double matrix is sent as its 24 stored bytes, announced by "#224".
    const Value doubles = Value::matrix(3, 1, {1.0, -2.0, 0.5});
    out = call(2, {code(7), record, Value::text("MMEM:DATA \"F\""), doubles});
    EXPECT_EQ(responseOf(out), "Succeed");
    const std::vector<std::string> sent = io->transcript();
    // The five entries include the block header at index 1, the raw data at index 3 and the
    // closing newline at index 4.
    ASSERT_EQ(sent.size(), 5u);
    EXPECT_EQ(sent[1], "bin:MMEM:DATA \"F\" , #224");
    EXPECT_EQ(sent[3].substr(4),
              std::string(reinterpret_cast<const char*>(doubles.realBytes().data()), 24));
    EXPECT_EQ(sent[4], "\n");

    // char data are bytes too; a failed write drops the connection.
    io->events.clear();
    // Text data is sent as its characters, one byte each.
    EXPECT_EQ(responseOf(call(2, {code(7), record, Value::text("P"), Value::text("abcd")})),
              "Succeed");
    EXPECT_EQ(io->transcript()[3], "bin:abcd");
    // Only the data write fails. That failure drops the connection.
    io->failWrite = [](const std::string& b) { return b == "abcd"; };
    EXPECT_EQ(statusOf(call(2, {code(7), record, Value::text("P"), Value::text("abcd")})), -1.0);
    EXPECT_TRUE(destroyed);
}

TEST_F(RigportEntry, UploadReadsTheBlockIntoAnArrayOfTheExpectedClass) {
    const double values[2] = {1.5, -2.25};
    // "#216" announces 16 bytes, which holds two doubles.
    std::string block = "#216";
    block.append(reinterpret_cast<const char*>(values), 16);
    io->replies["MMEM:DATA? \"F\""] = block;
    // The fourth input is a class template: a double scalar returns a Double column, 2×1 here.
    std::vector<OutputSlot> out =
        call(3, {code(8), record, Value::text("MMEM:DATA? \"F\""), Value::scalar(0)});
    EXPECT_EQ(responseOf(out), "Succeed");
    ASSERT_TRUE(out[2].has_value());
    EXPECT_EQ(out[2]->classId(), ClassId::Double);
    EXPECT_EQ(out[2]->dims(), (Value::Dims{2, 1}));
    EXPECT_EQ(out[2]->toDoubles(), (std::vector<double>{1.5, -2.25}));

    // An Int8 template reads the same 16 bytes as 16 Int8 values.
    out = call(3, {code(8), record, Value::text("MMEM:DATA? \"F\""), int8Column("x")});
    EXPECT_EQ(out[2]->classId(), ClassId::Int8);
    EXPECT_EQ(out[2]->numel(), 16u);
    // Two outputs: status and response only.
    out = call(2, {code(8), record, Value::text("MMEM:DATA? \"F\""), Value::text("c")});
    EXPECT_EQ(responseOf(out), "Succeed");

    const auto failure = [&](const std::string& reply, const Value& type) {
        io->replies["Q?"] = reply;
        return call(3, {code(8), record, Value::text("Q?"), type});
    };
    // "#13abc" holds 3 bytes, which is not a whole number of 8-byte doubles. The third output
    // becomes a scalar 0.
    out = failure("#13abc", Value::scalar(0));
    EXPECT_EQ(responseOf(out), "The data file size does not fit the required data type");
    EXPECT_EQ(out[2]->toDoubles(), std::vector<double>{0.0});
    // A zero-length block fails, and the third output falls back to Double even with an Int8
    // template.
    out = failure("#10", int8Column("x"));
    EXPECT_EQ(responseOf(out), "Error when uploading data. No data in the read buffer");
    EXPECT_EQ(out[2]->classId(), ClassId::Double);
    // A reply that does not start with a block header is refused.
    out = failure("ERR", int8Column("x"));
    EXPECT_EQ(responseOf(out), "Invalid query result when querying binary file");
    // "#15ab" promises 5 bytes but holds only 2.
    out = failure("#15ab", int8Column("x"));  // short block
    EXPECT_EQ(statusOf(out), -1.0);
    EXPECT_FALSE(destroyed) << "an upload keeps its connection";
}

// --- header save -----------------------------------------------------------------

TEST_F(RigportEntry, SaveHeaderOnBothSidesOfTheFirmwareThreshold) {
    // This identity takes the newer-firmware path. The replies show the ARB mode on, the output on
    // and SEQ:LOOP as the current waveform.
    install(kNightjarIdentity);
    io->replies["rad:arb?"] = "1";
    io->replies[":OUTput?"] = "1";
    io->replies["rad:arb:wav?"] = "\"SEQ:LOOP\"";
    // Option 2 saves the header of the current waveform.
    EXPECT_EQ(responseOf(call(2, {code(21), record, Value::text("loop"), code(2)})), "Succeed");
    std::vector<std::string> texts = io->texts();
    EXPECT_EQ(texts.back(), ":RAD:ARB:HEADer:SAVE\n");
    io->events.clear();
    // Option 1 clears the header of the named waveform, whose name is sent in upper case as
    // "WFM1:LOOP".
    EXPECT_EQ(responseOf(call(2, {code(21), record, Value::text("loop"), code(1)})), "Succeed");
    EXPECT_EQ(io->count(":MMEMory:HEADer:CLEAr \"WFM1:LOOP\""), 1);

    install(kOldNightjarIdentity);
    // On the older firmware nothing is sent but four identity queries.
    EXPECT_EQ(responseOf(call(2, {code(21), record, Value::text("loop"), code(1)})), "Succeed");
    texts = io->texts();
    EXPECT_EQ(texts.size(), 4u);  // class, own identity, threshold, revision
    for (const std::string& t : texts) {
        EXPECT_EQ(t, "*IDN?\n");
    }
    // A Heron keeps no headers; an instrument that does not answer fails.
    install(kHeronIdentity);
    EXPECT_EQ(responseOf(call(2, {code(21), record, Value::text("w"), code(1)})), "Succeed");
    // The Heron needs only one identity query and sends nothing else.
    EXPECT_EQ(io->texts().size(), 1u);
    // With no replies the identity query fails, but the connection is kept.
    io->replies.clear();
    EXPECT_EQ(statusOf(call(2, {code(21), record, Value::text("w"), code(1)})), -1.0);
    EXPECT_FALSE(destroyed);
}

}  // namespace
