// The download, playback and stop sequences from end to end: through the I/O
// module loaded by name into the simulated generator (over its raw socket and
// its serial line), and into a peer that records the bytes as sent.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <optional>
#include <string>
#include <vector>

#include "common/app_records.h"
#include "common/calculate.h"
#include "engine/parameters.h"
#include "instrument/playback.h"
#include "instrument/status.h"
#include "instrument/wrappers.h"
#include "sim_instrument.h"
#include "support/loopback_peer.h"
#include "support/scripted_ui.h"
#include "value/module_api.h"

namespace instrument {
namespace {

using host::ClassId;
using host::Value;
using pw_test::LoopbackPeer;
using pw_test::ScriptedUi;
using testing::SimInstrument;
using Commands = std::vector<std::string>;

// The default jitter waveform, its markers and the settings after Calculate.
struct Calculated {
    Value iq;
    Value markers;
    common::SigGenSettingsRecord settings;
};

Calculated defaultWaveform() {
    engine::JitterEngine engine;
    common::AppRecords records;
    records.SigGenSettings = common::startSigGenSettings(engine.GetSampleRate());
    common::Calculate(engine, records);
    return {iqRow(records.waveform), records.markers, records.SigGenSettings};
}

// n samples on the unit circle.
Value circle(std::size_t n) {
    std::vector<std::complex<double>> x(n);
    for (std::size_t k = 0; k < n; ++k) {
        x[k] = std::polar(1.0, 0.001 * static_cast<double>(k));
    }
    return iqRow(x);
}

// Once a query is answered, the instrument has run everything sent before it.
void settle(const Value& config) {
    const Result r = hwQuery(config, "*OPC?");
    ASSERT_TRUE(r.ok()) << r.response;
}

std::size_t countOf(const Commands& c, const std::string& command) {
    return static_cast<std::size_t>(std::count(c.begin(), c.end(), command));
}

bool hasBlock(const Commands& c) {
    return std::any_of(c.begin(), c.end(), [](const std::string& s) {
        return s.find("<block of") != std::string::npos;
    });
}

Value lanRecord(int port, double offset = 0) {
    Value sub = Value::structure();
    sub.setField("address", Value::text("127.0.0.1"));
    sub.setField("port", Value::scalar(port + offset));
    Value r = Value::structure();
    r.setField("type", Value::text("LAN"));
    r.setField("LAN", sub);
    return r;
}

Value serialRecord(const char* type, int port, double baud) {
    Value sub = Value::structure();
    sub.setField("port", Value::scalar(port));
    sub.setField("baudrate", Value::scalar(baud));
    sub.setField("handshake", Value::text("None"));
    Value r = Value::structure();
    r.setField("type", Value::text(type));
    r.setField("RS232", sub);
    return r;
}

class Sequences : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        setenv("PW_RIGPORT_LIBRARY", PW_RIGPORT_MODULE, 1);
        setenv("PW_VISA", "builtin", 1);
    }
    void TearDown() override { Rigport(0, {Value::typedScalar(ClassId::Int32, 999)}); }
};

TEST_F(Sequences, DownloadIntoAnArbThatWasOffLeavesItOffAndSwitchesModulationOn) {
    SimInstrument sim("C");
    const Value config = sim.lanRecord();
    const Calculated w = defaultWaveform();
    ScriptedUi ui;  // a question would find no answer and throw
    const Result r = KestrelDownLoadWrapSecure(w.iq, w.markers, "Jitter", config, 1, ui);
    EXPECT_EQ(r.status, 0) << r.response;
    EXPECT_EQ(r.response, "Succeed");
    EXPECT_TRUE(ui.calls().empty());
    settle(config);

    const Commands c = sim.takeCommands();
    ASSERT_GE(c.size(), 4u);
    EXPECT_EQ(c[0], ":SOUR:RAD:ARB:STATe?");
    EXPECT_EQ(c[1], ":SOUR:RAD:ARB:STATe OFF");
    EXPECT_EQ(c.back(), ":OUTPUT:MOD ON");
    EXPECT_TRUE(hasBlock(c));
    EXPECT_EQ(countOf(c, ":SOUR:RAD:ARB:STATe ON"), 0u) << ::testing::PrintToString(c);
    sim.inspect([](sim::Instrument& in) {
        EXPECT_FALSE(in.settings().arb.on);
        EXPECT_TRUE(in.settings().modulation);
        ASSERT_NE(in.file("WFM1:JITTER"), nullptr);
        EXPECT_EQ(in.file("WFM1:JITTER")->data.size(), 40000u);
        for (const auto& [name, decoded] : in.waveforms()) {
            ASSERT_EQ(name, "WFM1:JITTER");
            ASSERT_EQ(decoded.markers.size(), 10000u);
            // Both marker channels on for the first 100 samples.
            EXPECT_EQ(std::count(decoded.markers.begin(), decoded.markers.begin() + 100, 3), 100);
            EXPECT_EQ(std::count(decoded.markers.begin() + 100, decoded.markers.end(), 0), 9900);
        }
        EXPECT_TRUE(in.errors().empty()) << ::testing::PrintToString(in.errors().pending());
    });
}

TEST_F(Sequences, ArbThatWasPlayingIsSwitchedOnAgainAfterTheDownload) {
    SimInstrument sim("D");
    const Value config = sim.lanRecord();
    const Calculated w = defaultWaveform();
    ASSERT_TRUE(KestrelDownLoadWrapSecure(w.iq, w.markers, "Jitter", config).ok());
    ASSERT_TRUE(hwSend(config, ":SOURce:RADio:ARB:WAVeform \"WFM1:JITTER\"").ok());
    ASSERT_TRUE(hwSend(config, ":SOURce:RADio:ARB:STATe ON").ok());
    settle(config);
    sim.takeCommands();

    const Result r =
        KestrelDownLoadWrapSecure(circle(2000), common::makeMarkers(2000), "Jitter", config);
    EXPECT_EQ(r.status, 0) << r.response;
    settle(config);
    const Commands c = sim.takeCommands();
    ASSERT_GE(c.size(), 5u);
    EXPECT_EQ(c[0], ":SOUR:RAD:ARB:STATe?");
    EXPECT_EQ(c[1], ":SOUR:RAD:ARB:STATe OFF");
    EXPECT_EQ(c[c.size() - 2], ":SOUR:RAD:ARB:STATe ON");
    EXPECT_EQ(c.back(), ":OUTPUT:MOD ON");
    // The ARB was already off when the waveform went in: the module did not
    // have to switch it off and on itself.
    EXPECT_EQ(countOf(c, "rad:arb 0"), 0u) << ::testing::PrintToString(c);
    sim.inspect([](sim::Instrument& in) {
        EXPECT_TRUE(in.settings().arb.on);
        EXPECT_EQ(in.settings().arb.waveform, "WFM1:JITTER");
        EXPECT_EQ(in.file("WFM1:JITTER")->data.size(), 8000u);
        EXPECT_TRUE(in.errors().empty()) << ::testing::PrintToString(in.errors().pending());
    });
}

// The playback list through the module into the simulated generator: the
// instrument must take every command and end up set as the record says.
TEST_F(Sequences, PlaybackCarriesEverySettingToTheInstrumentAndStopSwitchesItOff) {
    SimInstrument sim("C");
    const Value config = sim.lanRecord();
    const Calculated w = defaultWaveform();
    ASSERT_TRUE(KestrelDownLoadWrapSecure(w.iq, w.markers, "Jitter", config).ok());
    settle(config);

    struct Case {
        // The record.
        double frequency, amplitude, sampleRate;
        int filter;
        double scaling, attenuation;
        int alc, blanking, polarity, reference;
        // The instrument.
        double frequencyHz, levelDbm;
        std::optional<double> filterHz;  // empty: through
        const char* polarityName;
        const char* referenceName;
    };
    const Case cases[] = {
        {2.4e9, -3.5, 50e6, 3, 37.13, 13, 0, 1, 1, 0, 2.4e9, -3.5, std::nullopt, "NEG", "INT"},
        // Integers in full, other values with four decimals (five significant
        // digits below 1).
        {2400000000.123456, 0.123456, 12345678.9, 1, 95, 10, 1, 0, 0, 1, 2400000000.1235, 0.12346,
         2.1e6, "POS", "EXT"},
        // A filter the dialog never offers still gives one the instrument takes.
        {1e9, 0, 100e6, 7, 95, 10, 1, 0, 0, 0, 1e9, 0, 40e6, "POS", "INT"},
    };
    for (const Case& c : cases) {
        common::SigGenSettingsRecord s = w.settings;
        s.Frequency = c.frequency;
        s.Amplitude = c.amplitude;
        s.SamplingRate = c.sampleRate;
        s.BBfilter = c.filter;
        s.Scaling = c.scaling;
        s.ModAtten = c.attenuation;
        s.ALC = c.alc;
        s.RFblanking = c.blanking;
        s.MarkerPolarity = c.polarity;
        s.ArbRefSource = c.reference;
        sim.takeCommands();
        const Result r = KestrelPlay_c("Jitter", s, config);
        EXPECT_EQ(r.status, 0) << r.response;
        EXPECT_EQ(r.response, "Succeed");
        settle(config);
        EXPECT_EQ(sim.takeCommands().size(), 18u) << c.frequency;
        sim.inspect([&c](sim::Instrument& in) {
            const sim::Settings& st = in.settings();
            EXPECT_EQ(st.frequencyHz, c.frequencyHz);
            EXPECT_EQ(st.levelDbm, c.levelDbm);
            EXPECT_EQ(st.arb.sampleClockHz, c.sampleRate);
            EXPECT_EQ(st.arb.basebandFilterHz, c.filterHz);
            EXPECT_EQ(st.arb.scalingPercent, c.scaling);
            EXPECT_FALSE(st.iqAttenuationAuto);
            EXPECT_EQ(st.iqAttenuationDb, c.attenuation);
            EXPECT_EQ(st.alc, c.alc == 1);
            EXPECT_EQ(st.arb.rfBlanking, c.blanking == 1);
            const std::string p = c.polarityName;
            EXPECT_EQ(st.arb.markerPolarity, (std::array<std::string, 4>{p, p, p, p}));
            EXPECT_EQ(st.arb.clockReference, c.referenceName);
            EXPECT_EQ(st.arb.waveform, "WFM1:JITTER");  // "arbi:" names play WFM1 files here
            EXPECT_TRUE(st.arb.on);
            EXPECT_TRUE(st.rfOutput);
            EXPECT_TRUE(st.modulation);
            EXPECT_TRUE(in.errors().empty()) << ::testing::PrintToString(in.errors().pending());
        });
    }

    const Result r = KestrelStop_c(config);
    EXPECT_EQ(r.status, 0) << r.response;
    settle(config);
    EXPECT_EQ(sim.takeCommands().size(), 3u);
    sim.inspect([](sim::Instrument& in) {
        EXPECT_FALSE(in.settings().rfOutput);
        EXPECT_FALSE(in.settings().modulation);
        EXPECT_FALSE(in.settings().arb.on);
        EXPECT_TRUE(in.errors().empty()) << ::testing::PrintToString(in.errors().pending());
    });
}

TEST_F(Sequences, ErrorQueueAndSwitchesAsTheInstrumentReportsThem) {
    SimInstrument sim("C");
    const Value config = sim.lanRecord();
    ErrorQueue q = readErrorQueue(config);
    EXPECT_TRUE(q.complete()) << q.problem;
    EXPECT_TRUE(q.entries.empty());

    // Commands the instrument refuses: every entry, oldest first.
    ASSERT_TRUE(hwSend(config, ":BOGus").ok());
    ASSERT_TRUE(hwSend(config, " :source:rad:arb:state on").ok());  // no waveform selected
    q = readErrorQueue(config);
    EXPECT_TRUE(q.complete()) << q.problem;
    ASSERT_EQ(q.entries.size(), 2u) << ::testing::PrintToString(q.entries);
    EXPECT_EQ(q.entries[0].rfind("-113,", 0), 0u) << q.entries[0];
    EXPECT_EQ(q.entries[1].rfind("-221,", 0), 0u) << q.entries[1];
    // More entries than the reads allowed: not read to its end.
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(hwSend(config, ":BOGus").ok());
    }
    q = readErrorQueue(config, 2);
    EXPECT_EQ(q.entries.size(), 2u);
    EXPECT_NE(q.problem.find("within 2 reads of :SYSTem:ERRor?"), std::string::npos) << q.problem;

    // The switches of the stop sequence, before and after it.
    ASSERT_TRUE(hwSend(config, " :output:state on").ok());
    std::vector<SwitchState> states = stopState(config);
    ASSERT_EQ(states.size(), 3u);
    EXPECT_EQ(states[0].name, "RF output");
    EXPECT_EQ(states[0].reply, "1");
    EXPECT_FALSE(states[0].off);
    EXPECT_EQ(states[1].name, "modulation");
    EXPECT_EQ(states[2].name, "ARB");
    EXPECT_TRUE(states[2].off);  // no waveform was ever played
    ASSERT_TRUE(KestrelStop_c(config).ok());
    for (const SwitchState& s : stopState(config)) {
        EXPECT_TRUE(s.answered && s.off) << s.name << ": " << s.reply;
    }
}

TEST_F(Sequences, EarlierGenerationPlaysItsIAndQFilesWithTheReconstructionFilter) {
    SimInstrument sim("B");
    const Value config = sim.lanRecord();
    const Calculated w = defaultWaveform();
    ASSERT_TRUE(KestrelDownLoadWrapSecure(w.iq, w.markers, "Jitter", config).ok());
    settle(config);

    // The filter by its number; 0 (and any number past the list) plays through.
    const std::pair<int, std::optional<double>> filters[] = {
        {1, 250e3}, {2, 2.5e6}, {3, 8e6}, {4, std::nullopt}, {0, std::nullopt}};
    for (const auto& [filter, hz] : filters) {
        KestrelPlaySettings s;
        static_cast<common::SigGenSettingsRecord&>(s) = w.settings;
        s.Frequency = 2.4e9;
        s.ReconFilter = filter;
        s.ArbRefSource = 1;
        s.RFblanking = 1;
        s.MarkerPolarity = 1;
        sim.takeCommands();
        const Result r = KestrelPlay("Jitter", s, config);
        EXPECT_EQ(r.status, 0) << r.response;
        settle(config);
        EXPECT_EQ(sim.takeCommands().size(), 11u) << filter;
        sim.inspect([&hz, filter](sim::Instrument& in) {
            const sim::Settings& st = in.settings();
            EXPECT_EQ(st.arb.reconstructionFilterHz, hz) << filter;
            EXPECT_EQ(st.frequencyHz, 2.4e9);
            EXPECT_EQ(st.arb.clockReference, "EXT");
            EXPECT_TRUE(st.arb.rfBlanking);
            EXPECT_EQ(st.arb.markerPolarity[0], "NEG");
            EXPECT_EQ(st.arb.waveform, "ARBI:JITTER");
            EXPECT_TRUE(st.arb.on);
            EXPECT_TRUE(st.rfOutput);
            EXPECT_TRUE(in.errors().empty()) << ::testing::PrintToString(in.errors().pending());
        });
    }
}

TEST_F(Sequences, BytesOnTheWireCarryTheLeadingBlanksAndTheRecordItsRoundedPort) {
    // Firmware below the unprotected-memory threshold; the ARB was on.
    LoopbackPeer peer("Corvane, T7702C, CV2, C.03.05", {{":SOUR:RAD:ARB:STATe?", "1"}});
    // The port as the dialog may hold it, a double off by 0.4: formatconfig
    // rounds it before the module sees it.
    const Value config = lanRecord(peer.port(), 0.4);
    const Calculated w = defaultWaveform();
    ASSERT_EQ(KestrelDownLoadWrapSecure(w.iq, w.markers, "Jitter", config).status, 0);
    ASSERT_EQ(KestrelPlay_c("Jitter", w.settings, config).status, 0);
    ASSERT_EQ(KestrelStop_c(config).status, 0);
    settle(config);

    const Commands m = peer.messages();
    ASSERT_GE(m.size(), 2u);
    EXPECT_EQ(m[0], ":SOUR:RAD:ARB:STATe?");
    EXPECT_EQ(m[1], ":SOUR:RAD:ARB:STATe OFF");
    EXPECT_NE(
        std::find(m.begin(), m.end(), ":MMEMory:DATa \"WFM1:Jitter\", <block of 40000 bytes>"),
        m.end())
        << ::testing::PrintToString(m);
    // After the download: the line feed, the ARB on again (it was on), the
    // modulation, the playback list and the stop list, byte for byte.
    Commands tail = {":SOUR:RAD:ARB:STATe ON", ":OUTPUT:MOD ON"};
    for (const std::string& c : KestrelPlayCommands_c("Jitter", w.settings)) {
        tail.push_back(c);
    }
    for (const std::string& c : KestrelStopCommands_c()) {
        tail.push_back(c);
    }
    tail.push_back("*OPC?");
    ASSERT_GT(m.size(), tail.size() + 2);
    EXPECT_EQ(Commands(m.end() - static_cast<long>(tail.size()), m.end()), tail);
    // The line feed of the wrapper, sent as a command of its own (the module
    // ends it with a second one).
    const std::size_t on = m.size() - tail.size();
    EXPECT_EQ(m[on - 1], "");
    EXPECT_EQ(m[on - 2], "");
    EXPECT_EQ(peer.accepted(), 1);
}

TEST_F(Sequences, InstrumentLostMidDownloadGivesTheDownloadsFailureAndNoHang) {
    LoopbackPeer peer("Corvane, T9105C, CV3, C.03.20", {{":SOUR:RAD:ARB:STATe?", "0"}});
    peer.dropDuringBlockAfter(1000);
    const Value config = lanRecord(peer.port());
    const std::size_t n = 200'000;  // 800 000 bytes: more than the socket buffers hold
    const Result r = KestrelDownLoadWrapSecure(circle(n), common::makeMarkers(n), "Lost", config);
    // The transfer ends with the connection, not with a time-out.
    EXPECT_EQ(r.status, -1);
    EXPECT_NE(r.response.find("127.0.0.1"), std::string::npos) << r.response;
    EXPECT_NE(r.response.find("connection lost"), std::string::npos) << r.response;

    // The steps after the download still ran, on a new connection: the line
    // feed and the modulation; the ARB stays off as it was.
    settle(config);
    Commands m = peer.messages();
    ASSERT_FALSE(m.empty());
    EXPECT_EQ(m.back(), "*OPC?");
    m.pop_back();
    EXPECT_GE(peer.accepted(), 2);
    EXPECT_NE(std::find_if(m.begin(), m.end(),
                           [](const std::string& s) { return s.ends_with("<dropped>"); }),
              m.end());
    EXPECT_EQ(m.back(), ":OUTPUT:MOD ON") << ::testing::PrintToString(m);
    EXPECT_EQ(countOf(m, ":SOUR:RAD:ARB:STATe ON"), 0u);
}

TEST_F(Sequences, FailedDownloadKeepsItsOwnMessageThoughTheLineFeedSucceeds) {
    sim::Profile profile = *sim::Profile::forModel("B");
    profile.memoryBytes = 16 << 10;  // 16 KiB a memory: 10 000 samples need 20 000 bytes a file
    SimInstrument sim(profile);
    const Value config = sim.lanRecord();
    const Calculated w = defaultWaveform();
    const Result r = KestrelDownLoadWrapSecure(w.iq, w.markers, "Jitter", config);
    EXPECT_EQ(r.status, -1);
    EXPECT_EQ(r.response, "Not enough memory in the instrument.");
    settle(config);
    const Commands c = sim.takeCommands();
    EXPECT_FALSE(hasBlock(c));
    ASSERT_FALSE(c.empty());
    EXPECT_EQ(c.back(), ":OUTPUT:MOD ON");  // no step is skipped
}

class SerialSequences : public Sequences {
  protected:
    void SetUp() override {
        ASSERT_FALSE(sim_.ptyPath().empty());
        setenv("PW_ASRL7_DEVICE", sim_.ptyPath().c_str(), 1);
    }
    void TearDown() override {
        Sequences::TearDown();
        unsetenv("PW_ASRL7_DEVICE");
    }
    SimInstrument sim_{"C"};
};

TEST_F(SerialSequences, LongTransferAsksFirstAndAnythingButOkCancelsWithoutTraffic) {
    // 9600 baud, 100 000 samples: 6.25 minutes, shown as 6.3. The type is
    // compared without regard to case.
    const Value config = serialRecord("Rs232", 7, 9600);
    const Value w = circle(100'000);
    const Value m = common::makeMarkers(100'000);
    for (const char* answer : {"Cancel", ""}) {
        ScriptedUi ui;
        ui.answerQuestion(answer);
        const Result r = KestrelDownLoadWrapSecure(w, m, "Serial", config, 1, ui);
        EXPECT_EQ(r.status, -1);
        EXPECT_EQ(r.response, "Download cancelled");
        ASSERT_EQ(ui.calls().size(), 1u);
        const auto& q = ui.calls()[0];
        EXPECT_EQ(q.kind, ScriptedUi::Kind::Question);
        EXPECT_EQ(q.text,
                  "This download will take approximately 6.3 minutes. Do you want to continue?");
        EXPECT_EQ(q.title, "RS-232 Download");
        EXPECT_EQ(q.buttons, (std::vector<std::string>{"OK", "Cancel"}));
        EXPECT_EQ(q.defaultButton, "Cancel");
    }
    EXPECT_TRUE(sim_.takeCommands().empty()) << "nothing may reach the instrument";
}

TEST_F(SerialSequences, ExactlyThreeQuartersOfAMinuteGoesWithoutAQuestionAndOkGoesAhead) {
    const Value config = serialRecord("RS232", 7, 9600);
    ScriptedUi quiet;  // 12 000 samples: 0.75 minutes, not above the limit
    Result r = KestrelDownLoadWrapSecure(circle(12'000), common::makeMarkers(12'000), "Quarter",
                                         config, 1, quiet);
    EXPECT_EQ(r.status, 0) << r.response;
    EXPECT_TRUE(quiet.calls().empty());

    ScriptedUi asked;  // 20 000 samples: 1.25 minutes, shown as 1.3
    asked.answerQuestion("OK");
    r = KestrelDownLoadWrapSecure(circle(20'000), common::makeMarkers(20'000), "Asked", config, 1,
                                  asked);
    EXPECT_EQ(r.status, 0) << r.response;
    ASSERT_EQ(asked.calls().size(), 1u);
    EXPECT_NE(asked.calls()[0].text.find(" 1.3 minutes"), std::string::npos);
    settle(config);
    sim_.inspect([](sim::Instrument& in) {
        ASSERT_NE(in.file("WFM1:QUARTER"), nullptr);
        EXPECT_EQ(in.file("WFM1:QUARTER")->data.size(), 48000u);
        ASSERT_NE(in.file("WFM1:ASKED"), nullptr);
        EXPECT_EQ(in.file("WFM1:ASKED")->data.size(), 80000u);
    });
}

TEST_F(Sequences, OtherConnectionsAreNeverAskedAboutTheirTransferTime) {
    Value config = common::startConfiguration();  // GPIB, with an RS232 record beside it
    config.field("RS232").setField("baudrate", Value::scalar(300));
    ScriptedUi ui;
    const Result r = KestrelDownLoadWrapSecure(circle(100'000), common::makeMarkers(100'000),
                                               "Gpib", config, 1, ui);
    EXPECT_TRUE(ui.calls().empty());
    // No GPIB without a VISA library: the download's own refusal is reported.
    EXPECT_EQ(r.status, -1);
    EXPECT_NE(r.response.find("GPIB"), std::string::npos) << r.response;
}

TEST_F(Sequences, WrappersHandBackTheModulesResultsAndUsageErrors) {
    SimInstrument sim("D");
    const Value config = sim.lanRecord();
    Result r = hwQuery(config, "*IDN?");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.response, sim::Profile::forModel("D")->identity());
    r = VerifyComm(config);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.response, "Succeed");
    EXPECT_TRUE(hwReturnLocal(config).ok());

    r = VerifyComm(lanRecord(pw_test::unusedLoopbackPort()));
    EXPECT_EQ(r.status, -1);
    EXPECT_NE(r.response.find("127.0.0.1"), std::string::npos) << r.response;

    Value noType = Value::structure();
    noType.setField("LAN", config.field("LAN"));
    r = hwSend(noType, "*CLS");
    EXPECT_EQ(r.status, -1);
    EXPECT_EQ(r.response,
              "Invalid config structure. type has to be \"GPIB\",\"RS232\",or \"TCPIP\"");

    // A waveform that is not numbers: the module's usage error reaches the caller.
    try {
        hwDownloadSecure(config, Value::text("abc"), common::makeMarkers(3), "norm", 1, "X");
        ADD_FAILURE() << "no usage error";
    } catch (const host::HostError& e) {
        EXPECT_STREQ(e.what(),
                     "Usage: response = Rigport( 4, config, w, markers, flag_norm, gain, "
                     "filename )");
    }
}

}  // namespace
}  // namespace instrument
