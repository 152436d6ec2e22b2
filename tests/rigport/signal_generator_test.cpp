// The signal generator classes on an in-memory transport: instrument words
// byte for byte, and the exact command sequences of the downloads, the
// header save and the binary blocks.
#include "rigport/signal_generator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "recording_io.h"

namespace {

using namespace rigport;
using rigport::testing::failureOf;
using rigport::testing::kHeronIdentity;
using rigport::testing::kNightjarIdentity;
using rigport::testing::kOldNightjarIdentity;
using rigport::testing::RecordingIO;
using rigport::testing::succeeded;

template <class T>
std::string bytesOf(const std::vector<T>& words) {
    return std::string(reinterpret_cast<const char*>(words.data()), words.size() * sizeof(T));
}

std::string hex(std::initializer_list<int> bytes) {
    std::string s;
    for (int b : bytes) {
        s += static_cast<char>(b);
    }
    return s;
}

// Every command that is not a query, without its line feed.
std::vector<std::string> commandsOf(const RecordingIO& io) {
    std::vector<std::string> out;
    for (const std::string& t : io.texts()) {
        if (t.size() >= 2 && t[t.size() - 2] == '?') {
            continue;
        }
        out.push_back(t.substr(0, t.size() - 1));
    }
    return out;
}

class SignalGeneratorDownload : public ::testing::Test {
  protected:
    // n samples: I ramps from -1 to 1, Q is its negative; marker 1 on even
    // samples, marker 2 on every third.
    void makeWaveform(std::size_t n) {
        i.resize(n);
        q.resize(n);
        markerValues.assign(2 * n, 0.0);
        for (std::size_t k = 0; k < n; ++k) {
            i[k] = -1.0 + 2.0 * static_cast<double>(k) / static_cast<double>(n - 1);
            q[k] = -i[k];
            markerValues[2 * k] = k % 2 == 0 ? 1.0 : 0.0;
            markerValues[2 * k + 1] = k % 3 == 0 ? 1.0 : 0.0;
        }
        markers = MarkerMatrix{markerValues, 2, n};
    }

    RecordingIO io;
    std::vector<double> i, q, markerValues;
    MarkerMatrix markers;
};

// --- conversion ----------------------------------------------------------------

TEST(SampleConversion, HeronWordsAreOffsetBinaryBigEndianWithMarkerBits) {
    const std::vector<double> i = {1.0, -1.0, 0.0, 1.0, 1.0, 1.0};
    const std::vector<double> q = {0.0, 0.0, -1.0, 1.0, 0.0, 0.0};
    // Channel 0 set at sample 3 and 5, channel 1 at 4 and 5; 0.5 counts as
    // set, -1 and NaN do not.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::vector<double> m = {-1, nan, 0, 0, 0, 0, 0.5, 0, 0, 1, 1, 1};
    std::vector<std::uint16_t> iw(6), qw(6);
    encodeHeron(i, q, 1.0, 1.0, {m, 2, 6}, iw, qw);
    EXPECT_EQ(bytesOf(iw),
              hex({0x3F, 0xFE, 0x00, 0x00, 0x1F, 0xFF, 0x7F, 0xFE, 0xBF, 0xFE, 0xFF, 0xFE}));
    EXPECT_EQ(bytesOf(qw),
              hex({0x1F, 0xFF, 0x1F, 0xFF, 0x00, 0x00, 0x3F, 0xFE, 0x1F, 0xFF, 0x1F, 0xFF}));

    // One row sets bit 14 only; rows after the second are ignored.
    encodeHeron(i, q, 1.0, 1.0, {std::vector<double>(6, 1.0), 1, 6}, iw, qw);
    EXPECT_EQ(iw[1], 0x0040);  // 0x4000 in memory order
    std::vector<double> three(18, 0.0);
    three[2] = 1.0;  // channel 2 of sample 0
    three[3] = 1.0;  // channel 0 of sample 1
    encodeHeron(i, q, 1.0, 1.0, {three, 3, 6}, iw, qw);
    EXPECT_EQ(bytesOf(iw).substr(0, 4), hex({0x3F, 0xFE, 0x40, 0x00}));
}

TEST(SampleConversion, NightjarPairsAndMarkerBytes) {
    const std::vector<double> i = {-1.0, 1.0, 0.0};
    const std::vector<double> q = {0.0, -1.0, 1.0};
    std::vector<double> m(9, 0.0);  // three channels
    m[0] = 1.0;                     // sample 0: channels 0 and 2
    m[2] = 1.0;
    m[4] = 1.0;  // sample 1: channel 1
    std::vector<std::uint16_t> iq(6);
    std::vector<std::uint8_t> bytes(3);
    encodeNightjar(i, q, 1.0, 0.5, {m, 3, 3}, iq, bytes);
    // -1.0 at gain 0.5 is -16383.5, rounded away from zero to -16384.
    EXPECT_EQ(bytesOf(iq),
              hex({0xC0, 0x00, 0x00, 0x00, 0x40, 0x00, 0xC0, 0x00, 0x00, 0x00, 0x40, 0x00}));
    EXPECT_EQ(bytes, (std::vector<std::uint8_t>{0x05, 0x02, 0x00}));

    // Full scale at gain 1, and channels 8 and up ignored.
    std::vector<double> nine(27, 0.0);
    nine[7] = 1.0;   // sample 0, channel 7
    nine[8] = 1.0;   // sample 0, channel 8
    nine[9] = 1.0;   // sample 1, channel 0
    nine[17] = 1.0;  // sample 1, channel 8
    encodeNightjar(i, q, 1.0, 1.0, {nine, 9, 3}, iq, bytes);
    EXPECT_EQ(bytesOf(iq).substr(0, 4), hex({0x80, 0x01, 0x00, 0x00}));
    EXPECT_EQ(bytes, (std::vector<std::uint8_t>{0x80, 0x01, 0x00}));
    encodeNightjar(i, q, 1.0, 1.0, {{}, 0, 3}, iq, bytes);
    EXPECT_EQ(bytes, (std::vector<std::uint8_t>{0, 0, 0}));
}

TEST(SampleConversion, RoundingIsHalfAwayFromZeroAfterNormalisation) {
    std::mt19937_64 random(7);
    std::uniform_real_distribution<double> sample(-3.0, 3.0);
    const std::size_t n = 4099;  // not a multiple of any vector width
    std::vector<double> i(n), q(n);
    for (std::size_t k = 0; k < n; ++k) {
        i[k] = sample(random);
        q[k] = sample(random);
    }
    const double peak = peakMagnitude(i, q);
    for (const double gain : {1.0, 0.5, 0.123}) {
        std::vector<std::uint16_t> hw(n), hq(n), iq(2 * n);
        std::vector<std::uint8_t> mk(n);
        encodeHeron(i, q, peak, gain, {{}, 0, n}, hw, hq);
        encodeNightjar(i, q, peak, gain, {{}, 0, n}, iq, mk);
        for (std::size_t k = 0; k < n; ++k) {
            const auto heron =
                static_cast<std::uint16_t>(std::round(i[k] / peak * 8191 * gain) + 8191);
            const auto night = static_cast<std::uint16_t>(
                static_cast<std::int16_t>(std::round(q[k] / peak * 32767 * gain)));
            ASSERT_EQ(hw[k], static_cast<std::uint16_t>((heron << 8) | (heron >> 8))) << k;
            ASSERT_EQ(iq[2 * k + 1], static_cast<std::uint16_t>((night << 8) | (night >> 8))) << k;
        }
    }
}

TEST(SampleConversion, SamplesBeyondFullScaleAreClampedAndNonFiniteOnesRefused) {
    // Without normalisation a sample of 2 would otherwise run into the marker
    // bits (Heron) or wrap round (Nightjar).
    const std::vector<double> i = {2.0, -3.0};
    const std::vector<double> q = {0.0, 0.0};
    std::vector<std::uint16_t> hw(2), hq(2), iq(4);
    std::vector<std::uint8_t> mk(2);
    encodeHeron(i, q, 1.0, 1.0, {{}, 0, 2}, hw, hq);
    EXPECT_EQ(bytesOf(hw), hex({0x3F, 0xFE, 0x00, 0x00}));
    encodeNightjar(i, q, 1.0, 1.0, {{}, 0, 2}, iq, mk);
    EXPECT_EQ(bytesOf(iq), hex({0x7F, 0xFF, 0x00, 0x00, 0x80, 0x01, 0x00, 0x00}));
}

TEST(SampleConversion, PeakAndBlockHeaders) {
    EXPECT_EQ(peakMagnitude(std::vector<double>{0.5, -2.0}, std::vector<double>{1.5, 0.0}), 2.0);
    EXPECT_EQ(peakMagnitude(std::vector<double>{0.5}, std::vector<double>{-4.0}), 4.0);
    EXPECT_EQ(peakMagnitude(std::vector<double>{-0.0, 1e-300}, std::vector<double>{}), 1e-300);
    EXPECT_EQ(peakMagnitude({}, {}), 0.0);
    // Samples that are no numbers show in the peak, which the downloads check.
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(peakMagnitude(std::vector<double>{1.0, -inf}, std::vector<double>{2.0}), inf);
    EXPECT_TRUE(
        std::isnan(peakMagnitude(std::vector<double>{1.0}, std::vector<double>{-inf, nan})));
    EXPECT_EQ(blockHeader(2000), "#42000");
    EXPECT_EQ(blockHeader(4000), "#44000");
    EXPECT_EQ(blockHeader(1000), "#41000");
    EXPECT_EQ(blockHeader(0), "#10");
    EXPECT_EQ(blockHeader(123456789), "#9123456789");
}

// --- choice of class -----------------------------------------------------------

TEST(CreateSignalGenerator, ClassFollowsTheLastLetterOfTheModel) {
    struct Case {
        const char* identity;
        const char* model;
        const char* kind;
    };
    const Case cases[] = {
        {kHeronIdentity, "T4420B", "Heron"},
        {"Corvane, T9105C, CV3, C.03.40", "T9105C", "Nightjar"},
        {"Corvane, T9105D, CV4, C.04.10", "T9105D", "Nightjar"},
        {"Other, SMB100A, 1, 2", "SMB100A", "SG_General"},
        // Without the space after the first comma the model loses its first
        // letter, and keeps its last.
        {"Corvane,T9105C,CV3,C.03.40", "9105C", "Nightjar"},
        {"Corvane, T4420B", "T4420B", "Heron"},
        {"NoCommaAtAll", "", "SG_General"},
        {"Corvane,", "", "SG_General"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(modelField(c.identity), c.model) << c.identity;
        RecordingIO io;
        io.replies["*IDN?"] = c.identity;
        std::unique_ptr<SignalGenerator> g = std::move(createSignalGenerator(io).value);
        ASSERT_NE(g, nullptr);
        const char* kind = dynamic_cast<Heron*>(g.get())        ? "Heron"
                           : dynamic_cast<Nightjar*>(g.get())   ? "Nightjar"
                           : dynamic_cast<SG_General*>(g.get()) ? "SG_General"
                                                                : "?";
        EXPECT_STREQ(kind, c.kind) << c.identity;
        EXPECT_EQ(g->gain(), 1.0);
        EXPECT_TRUE(g->normalise());
    }
    RecordingIO silent;
    auto [none, why] = createSignalGenerator(silent);
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(why.message(), "fake: read timed out");
}

TEST_F(SignalGeneratorDownload, UnknownModelsRefuseTheDownload) {
    SG_General general(io);
    makeWaveform(16);
    EXPECT_EQ(failureOf(general.download(i, q, markers, "wave")),
              "Download function is not supported for this instrment model.");
    EXPECT_TRUE(io.events.empty());
    EXPECT_TRUE(general.saveHeader("wave", false));
}

TEST(SignalGeneratorGain, ClampedIntoZeroToOne) {
    RecordingIO io;
    Heron heron(io);
    heron.setGain(2.5);
    EXPECT_EQ(heron.gain(), 1.0);
    heron.setGain(0.25);
    EXPECT_EQ(heron.gain(), 0.25);
    heron.setGain(-1.0);
    EXPECT_EQ(heron.gain(), 0.0);
    heron.setGain(std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ(heron.gain(), 0.0);
}

// --- sample checks -----------------------------------------------------------------

TEST_F(SignalGeneratorDownload, SampleChecksComeFirstAndNothingIsSent) {
    io.replies["*IDN?"] = kNightjarIdentity;
    for (const bool heron : {true, false}) {
        std::unique_ptr<SignalGenerator> g;
        if (heron) {
            g = std::make_unique<Heron>(io);
        } else {
            g = std::make_unique<Nightjar>(io);
        }
        makeWaveform(15);
        EXPECT_EQ(failureOf(g->download(i, q, {markerValues, 2, 15}, "w")),
                  "Number of IQ samples are not in multiples of 2.");
        makeWaveform(14);
        EXPECT_EQ(failureOf(g->download(i, q, markers, "w")),
                  "Number of IQ samples are less than 16.");
        makeWaveform(16);
        EXPECT_EQ(failureOf(g->download(i, q, {markerValues, 1, 32}, "w")),
                  "Marker should have the same length as IQ data.");
        EXPECT_EQ(failureOf(g->download(i, q, {{}, 0, 0}, "w")),
                  "Marker should have the same length as IQ data.");
        EXPECT_TRUE(io.events.empty());
        i[3] = std::numeric_limits<double>::infinity();
        EXPECT_EQ(failureOf(g->download(i, q, markers, "w")), kNotFiniteText);
        q[4] = std::numeric_limits<double>::quiet_NaN();
        i[3] = 0;
        g->setNormalise(false);
        EXPECT_EQ(failureOf(g->download(i, q, markers, "w")), kNotFiniteText);
        EXPECT_TRUE(io.events.empty());
    }
}

// --- Heron -----------------------------------------------------------------------

TEST_F(SignalGeneratorDownload, HeronSwitchesAPlayingArbOffAndOnAroundTheTwoFiles) {
    io.replies[":mmem:cat? \"ARBI:\""] = "64,1000000,\"WAVE,ARB,32\"";
    io.replies["rad:arb?"] = "1";
    io.replies["rad:arb:wav?"] = "\"ARBI:WAVE\"";
    Heron heron(io);
    makeWaveform(16);
    ASSERT_TRUE(succeeded(heron.download(i, q, markers, "wave")));

    std::vector<std::uint16_t> iw(16), qw(16);
    encodeHeron(i, q, 1.0, 1.0, markers, iw, qw);
    // The first I word: -1 with both markers; the last: 1 with marker 2.
    EXPECT_EQ(bytesOf(iw).substr(0, 2), hex({0xC0, 0x00}));
    EXPECT_EQ(bytesOf(iw).substr(30, 2), hex({0xBF, 0xFE}));
    const std::vector<std::string> expected = {
        ":mmem:cat? \"ARBI:\"\n",
        "rad:arb?\n",
        "rad:arb:wav?\n",
        "rad:arb 0\n",
        "bin::MMEMory:DATA \"ARBI:wave\", #232",
        "bin:" + bytesOf(iw),
        "\n\n",
        "\n",
        "<pause>",
        "bin::MMEMory:DATA \"ARBQ:wave\", #232",
        "bin:" + bytesOf(qw),
        "\n\n",
        "\n",
        "rad:arb 1\n",
    };
    EXPECT_EQ(io.transcript(), expected);
}

TEST_F(SignalGeneratorDownload, HeronLeavesTheArbAloneWhenTheFileIsNotPlaying) {
    io.replies[":mmem:cat? \"ARBI:\""] = "0,1000000,\"\"";
    io.replies["rad:arb:wav?"] = "\"ARBI:OTHER\"";
    Heron heron(io);
    makeWaveform(1000);
    for (const char* state : {"0", "1"}) {
        io.events.clear();
        io.replies["rad:arb?"] = state;
        ASSERT_TRUE(succeeded(heron.download(i, q, markers, "wave")));
        const std::vector<std::string> sent = io.transcript();
        EXPECT_EQ(io.count("rad:arb 0") + io.count("rad:arb 1"), 0);
        // An ARB that is off is not asked what it plays.
        EXPECT_EQ(io.count("rad:arb:wav?"), std::string(state) == "1" ? 1 : 0);
        // 1000 samples: each file is announced as 2000 bytes.
        EXPECT_EQ(std::count(sent.begin(), sent.end(), "bin::MMEMory:DATA \"ARBI:wave\", #42000"),
                  1);
        EXPECT_EQ(std::count(sent.begin(), sent.end(), "bin::MMEMory:DATA \"ARBQ:wave\", #42000"),
                  1);
    }
}

TEST_F(SignalGeneratorDownload, HeronMemoryCheckCountsTheFileItReplaces) {
    Heron heron(io);
    makeWaveform(16);  // 32 bytes a file
    io.replies["rad:arb?"] = "0";
    struct Case {
        const char* catalogue;
        bool fits;
    };
    const Case cases[] = {
        {"100,32,\"\"", true},
        {"100,31,\"\"", false},
        {"100,0,\"WAVE,ARB,32\"", true},  // replaced in place
        {"100,10,\"A,ARB,5\",\"WAVE,ARB,22\"", true},
        {"100,0,\"WAVE2,ARB,64\"", false},  // another file
        {"100,0,\"XWAVE,ARB,64\"", false},  // another file
        {"100,0,\"WAVE,ARB,31\"", false},
        {"1000000", true},  // no free count: no check
        {"5,3", true},
    };
    for (const Case& c : cases) {
        io.events.clear();
        io.replies[":mmem:cat? \"ARBI:\""] = c.catalogue;
        EXPECT_EQ(failureOf(heron.download(i, q, markers, "wave")),
                  c.fits ? "(succeeded)" : "Not enough memory in the instrument.")
            << c.catalogue;
        if (!c.fits) {
            EXPECT_EQ(io.events.size(), 1u) << "only the catalogue query";
        }
    }
    // A catalogue query that fails fails the download with the transport's
    // message.
    io.events.clear();
    io.replies.erase(":mmem:cat? \"ARBI:\"");
    EXPECT_EQ(failureOf(heron.download(i, q, markers, "wave")), "fake: read timed out");
    EXPECT_EQ(io.events.size(), 1u);
}

TEST_F(SignalGeneratorDownload, FailedSendStopsTheSequenceAndTheArbStaysOff) {
    io.replies[":mmem:cat? \"ARBI:\""] = "0,1000000,\"\"";
    io.replies["rad:arb?"] = "1";
    io.replies["rad:arb:wav?"] = "\"ARBI:WAVE\"";
    io.failWrite = [](const std::string& bytes) {
        return bytes.starts_with(":MMEMory:DATA \"ARBQ:");
    };
    Heron heron(io);
    makeWaveform(16);
    EXPECT_EQ(failureOf(heron.download(i, q, markers, "wave")), "fake: write failed");
    EXPECT_EQ(io.count("rad:arb 0"), 1);
    EXPECT_EQ(io.count("rad:arb 1"), 0);
    EXPECT_EQ(io.transcript().back(), "<pause>");
}

// --- Nightjar --------------------------------------------------------------------

TEST_F(SignalGeneratorDownload, NightjarWritesUnprotectedFilesWhenTheFirmwareHasThem) {
    io.replies["*IDN?"] = kNightjarIdentity;
    io.replies["rad:arb?"] = "1";
    io.replies["rad:arb:wav?"] = "\"wfm1:wave\"";
    Nightjar nightjar(io);
    nightjar.setGain(0.5);
    makeWaveform(16);
    ASSERT_TRUE(succeeded(nightjar.download(i, q, markers, "wave")));
    std::vector<std::uint16_t> iq(32);
    std::vector<std::uint8_t> mk(16);
    encodeNightjar(i, q, 1.0, 0.5, markers, iq, mk);
    EXPECT_EQ(bytesOf(iq).substr(0, 4), hex({0xC0, 0x00, 0x40, 0x00}));
    EXPECT_EQ(mk[0], 0x03);
    EXPECT_EQ(mk[1], 0x00);
    EXPECT_EQ(mk[2], 0x01);
    EXPECT_EQ(mk[3], 0x02);
    const std::vector<std::string> expected = {
        "*IDN?\n",  // the model's threshold
        "*IDN?\n",  // the revision
        "rad:arb?\n",
        "rad:arb:wav?\n",
        "rad:arb 0\n",
        "bin::MEMory:DATa:UNProtected \"WFM1:wave\", #264",
        "<pause>",
        "bin:" + bytesOf(iq),
        "\n",
        "bin::MEMory:DATa:UNProtected \"MKR1:wave\", #216",
        "bin:" + bytesOf(mk),
        "\n",
        "rad:arb 1\n",
    };
    EXPECT_EQ(io.transcript(), expected);
}

TEST_F(SignalGeneratorDownload, NightjarOnOlderFirmwareWritesProtectedFiles) {
    io.replies["*IDN?"] = kOldNightjarIdentity;
    io.replies["rad:arb?"] = "0";
    Nightjar nightjar(io);
    makeWaveform(1000);
    ASSERT_TRUE(succeeded(nightjar.download(i, q, markers, "wave")));
    const std::vector<std::string> sent = io.transcript();
    ASSERT_EQ(sent.size(), 10u);
    EXPECT_EQ(sent[3], "bin::MMEMory:DATa \"WFM1:wave\", #44000");
    EXPECT_EQ(sent[5].size(), 4u + 4000u);
    EXPECT_EQ(sent[7], "bin::MMEMory:DATa \"MKR1:wave\", #41000");
    EXPECT_EQ(sent[8].size(), 4u + 1000u);
    EXPECT_EQ(io.count("rad:arb:wav?"), 0);
}

TEST_F(SignalGeneratorDownload, AllZeroWaveformIsSentAsZerosWhenNormalising) {
    io.replies["*IDN?"] = kNightjarIdentity;
    io.replies["rad:arb?"] = "0";
    io.replies[":mmem:cat? \"ARBI:\""] = "0,1000000,\"\"";
    const std::vector<double> zeros(16, 0.0);
    const MarkerMatrix none{{}, 0, 16};
    Nightjar nightjar(io);
    ASSERT_TRUE(nightjar.download(zeros, zeros, none, "z"));
    EXPECT_EQ(io.transcript()[5], "bin:" + std::string(64, '\0'));
    EXPECT_EQ(io.transcript()[8], "bin:" + std::string(16, '\0'));
    io.events.clear();
    Heron heron(io);
    ASSERT_TRUE(heron.download(zeros, zeros, none, "z"));
    std::string mid;
    for (int k = 0; k < 16; ++k) {
        mid += hex({0x1F, 0xFF});
    }
    EXPECT_EQ(io.transcript()[3], "bin:" + mid);
}

TEST_F(SignalGeneratorDownload, NormalisationDividesByThePeakOfBothParts) {
    io.replies["*IDN?"] = kOldNightjarIdentity;
    io.replies["rad:arb?"] = "0";
    std::vector<double> i(16, 0.25), q(16, 0.0);
    q[5] = -0.5;  // the peak
    const MarkerMatrix none{{}, 0, 16};
    Nightjar nightjar(io);
    ASSERT_TRUE(nightjar.download(i, q, none, "n"));
    const std::string on = io.transcript()[5];
    EXPECT_EQ(on.substr(4, 4), hex({0x40, 0x00, 0x00, 0x00}));   // 0.5 * 32767
    EXPECT_EQ(on.substr(24, 4), hex({0x40, 0x00, 0x80, 0x01}));  // sample 5: -1
    io.events.clear();
    nightjar.setNormalise(false);
    ASSERT_TRUE(nightjar.download(i, q, none, "n"));
    const std::string off = io.transcript()[5];
    EXPECT_EQ(off.substr(4, 4), hex({0x20, 0x00, 0x00, 0x00}));   // 8191.75 -> 8192
    EXPECT_EQ(off.substr(24, 4), hex({0x20, 0x00, 0xC0, 0x00}));  // -16383.5 -> -16384
}

TEST(NightjarFirmware, ThresholdsCompareAsTextWithoutRegardToCase) {
    struct Case {
        const char* identity;
        bool unprotected;
        int identityQueries;
    };
    const Case cases[] = {
        {"Corvane, T7702C, CV2, C.03.20", true, 2},  {"Corvane, T7702C, CV2, c.03.20", true, 2},
        {"Corvane, T7702C, CV2, C.03.10", true, 2},  {"Corvane, T7702C, CV2, C.03.05", false, 2},
        {"Corvane, T9105C, CV3, C.03.30", true, 3},  {"Corvane, T9105C, CV3, C.03.29", false, 3},
        {"Corvane, T9105D, CV4, C.04.01", true, 4},  {"Corvane, T9105D, CV4, c.04.00", false, 4},
        {"Corvane, T5000C, CV5, Z.99.99", false, 3},
    };
    for (const Case& c : cases) {
        RecordingIO io;
        io.replies["*IDN?"] = c.identity;
        Nightjar nightjar(io);
        EXPECT_EQ(nightjar.firmwareSupportsUnprotected(), c.unprotected) << c.identity;
        EXPECT_EQ(io.count("*IDN?"), c.identityQueries) << c.identity;
    }
    RecordingIO io;
    Nightjar nightjar(io);
    io.replies["*IDN?"] = "Corvane, T7702C, CV2, C.03.20";
    EXPECT_EQ(nightjar.firmwareRevision(), "C.03.20");
    io.replies["*IDN?"] = "a,b,c,d,e";
    EXPECT_EQ(nightjar.firmwareRevision(), ",e");
    io.replies["*IDN?"] = "Corvane, T7702C";  // a missing comma restarts the search
    EXPECT_EQ(nightjar.firmwareRevision(), "T7702C");
}

// --- header save -----------------------------------------------------------------

struct HeaderCase {
    bool arbOn;
    bool outOn;
    const char* current;  // the reply to "rad:arb:wav?"
    std::vector<std::string> commands;
};

class NightjarHeaderStates : public ::testing::TestWithParam<HeaderCase> {};

TEST_P(NightjarHeaderStates, SwitchesOnlyWhatItMustAndRestoresIt) {
    const HeaderCase& c = GetParam();
    RecordingIO io;
    io.replies["*IDN?"] = kNightjarIdentity;
    io.replies["rad:arb?"] = c.arbOn ? "1" : "0";
    io.replies[":OUTput?"] = c.outOn ? "1" : "0";
    io.replies["rad:arb:wav?"] = c.current;
    Nightjar nightjar(io);
    EXPECT_TRUE(nightjar.saveHeader("wave", false));
    EXPECT_EQ(commandsOf(io), c.commands);
}

const std::string kSelect = "rad:arb:wav \"WFM1:WAVE\"";
const std::string kSave = ":RAD:ARB:HEADer:SAVE";
const std::string kClear = ":MMEMory:HEADer:CLEAr \"WFM1:WAVE\"";
const std::string kBack = "rad:arb:wav \"WFM1:OTHER\"";

INSTANTIATE_TEST_SUITE_P(
    EveryState, NightjarHeaderStates,
    ::testing::Values(
        HeaderCase{
            true, true, "\"WFM1:OTHER\"", {kClear, "OUTput 0", kSelect, kSave, kBack, "OUTput 1"}},
        HeaderCase{
            false,
            true,
            "\"WFM1:OTHER\"",
            {kClear, "OUTput 0", "rad:arb 1", kSelect, kSave, kBack, "rad:arb 0", "OUTput 1"}},
        HeaderCase{false,
                   false,
                   "\"WFM1:OTHER\"",
                   {kClear, "rad:arb 1", kSelect, kSave, kBack, "rad:arb 0"}},
        HeaderCase{true, false, "\"WFM1:OTHER\"", {kClear, kSelect, kSave, kBack}},
        HeaderCase{true, true, "\"WFM1:WAVE\"", {kSave}},
        HeaderCase{true, false, "\"wfm1:wave\"", {kSave}},
        HeaderCase{false,
                   true,
                   "\"WFM1:WAVE\"",
                   {"OUTput 0", "rad:arb 1", kSave, "rad:arb 0", "OUTput 1"}},
        HeaderCase{false, false, "\"WFM1:WAVE\"", {"rad:arb 1", kSave, "rad:arb 0"}},
        // A waveform whose name only starts with the same letters is another
        // file: its header must not be overwritten.
        HeaderCase{true,
                   false,
                   "\"WFM1:WAVE2\"",
                   {kClear, kSelect, kSave, "rad:arb:wav \"WFM1:WAVE2\""}}));

TEST(NightjarHeaderSave, SequencesOldFirmwareAndSilentInstruments) {
    RecordingIO io;
    io.replies["*IDN?"] = kNightjarIdentity;
    io.replies["rad:arb?"] = "1";
    io.replies[":OUTput?"] = "0";
    io.replies["rad:arb:wav?"] = "\"SEQ:LOOP\"";
    Nightjar nightjar(io);
    EXPECT_TRUE(nightjar.saveHeader("loop", true));
    EXPECT_EQ(commandsOf(io), std::vector<std::string>{kSave});

    RecordingIO old;
    old.replies["*IDN?"] = kOldNightjarIdentity;
    Nightjar oldNightjar(old);
    EXPECT_TRUE(oldNightjar.saveHeader("wave", false));
    EXPECT_TRUE(commandsOf(old).empty());
    EXPECT_EQ(old.texts().size(), 3u);  // identity, threshold, revision

    RecordingIO silent;
    Nightjar silentNightjar(silent);
    EXPECT_FALSE(silentNightjar.saveHeader("wave", false));
    EXPECT_EQ(silent.texts().size(), 1u);
}

// --- binary blocks ---------------------------------------------------------------

TEST(BinaryBlocks, WrittenWithTheirPrefixAndReadBackWhole) {
    RecordingIO io;
    Heron heron(io);
    ASSERT_TRUE(heron.writeBinaryBlock(":MMEM:DATA \"F\"", "\x01\x02\x0A\x00", 4));
    ASSERT_TRUE(heron.writeBinaryBlock("X", "", 0));
    const std::vector<std::string> expected = {
        "bin::MMEM:DATA \"F\" , #14",
        "<pause>",
        "bin:" + std::string("\x01\x02\x0A\x00", 4),
        "\n",
        "bin:X , #10",
        "<pause>",
        "bin:",
        "\n",
    };
    EXPECT_EQ(io.transcript(), expected);

    io.replies["DATA?"] = "#213hello\nworld!!";
    std::size_t length = 0;
    ASSERT_TRUE(heron.queryBinaryBlockLength("DATA?", length));
    EXPECT_EQ(length, 13u);
    std::string data(13, '\0');
    const int flushes = io.flushes;
    ASSERT_TRUE(heron.readBinaryBlock(data.data(), length));
    EXPECT_EQ(data, "hello\nworld!!");
    EXPECT_EQ(io.flushes, flushes + 1);
    EXPECT_TRUE(io.input.empty()) << "the line end after the block is dropped";

    // A block shorter than announced fails.
    io.replies["SHORT?"] = "#15abc";
    ASSERT_TRUE(heron.queryBinaryBlockLength("SHORT?", length));
    EXPECT_FALSE(heron.readBinaryBlock(data.data(), length));
}

TEST(BinaryBlocks, RepliesThatAreNoDefiniteLengthBlockAreRefused) {
    RecordingIO io;
    Heron heron(io);
    for (const char* reply : {"1.5", "#0abc", "#2x1", "#A"}) {
        io.replies["Q?"] = reply;
        std::size_t length = 99;
        EXPECT_EQ(failureOf(heron.queryBinaryBlockLength("Q?", length)), kInvalidBlockText)
            << reply;
        EXPECT_EQ(length, 0u);
    }
    io.replies["Q?"] = "#9123";  // the header ends early
    std::size_t length = 0;
    EXPECT_EQ(failureOf(heron.queryBinaryBlockLength("Q?", length)), "fake: binary read timed out");
}

}  // namespace

// --- files converted while they are sent -----------------------------------------

// Files of several conversion batches: every layout of the samples and both
// marker classes give the bytes of the whole-file conversion, in 64 KiB
// writes, with the listener told after each; a stop ends the transfer there.
TEST_F(SignalGeneratorDownload, LargeFilesGoOutInPiecesWithTheBytesOfOneConversion) {
    io.replies["*IDN?"] = kOldNightjarIdentity;
    io.replies["rad:arb?"] = "0";
    io.replies[":mmem:cat? \"ARBI:\""] = "0,100000000,\"\"";
    const std::size_t n = 600'000;  // 2.4 MB of I/Q, 1.2 MB a Heron file
    makeWaveform(n);
    std::vector<double> pairs(2 * n);
    std::vector<std::uint8_t> markerBytes(2 * n);
    for (std::size_t k = 0; k < n; ++k) {
        pairs[2 * k] = i[k];
        pairs[2 * k + 1] = q[k];
    }
    for (std::size_t k = 0; k < 2 * n; ++k) {
        markerBytes[k] = markerValues[k] > 0 ? 7 : 0;
    }
    std::vector<std::uint16_t> iq(2 * n), hi(n), hq(n);
    std::vector<std::uint8_t> mk(n);
    encodeNightjar(i, q, 1.0, 1.0, markers, iq, mk);
    encodeHeron(i, q, 1.0, 1.0, markers, hi, hq);
    const std::string nightjarFiles = bytesOf(iq) + bytesOf(mk);
    const std::string heronFiles = bytesOf(hi) + bytesOf(hq);

    struct Case {
        bool heron;
        bool interleaved;
        bool byteMarkers;
    };
    for (const Case c : {Case{false, false, false}, Case{false, true, true},
                         Case{true, true, false}, Case{true, false, true}}) {
        SCOPED_TRACE(::testing::Message() << c.heron << c.interleaved << c.byteMarkers);
        io.events.clear();
        std::unique_ptr<SignalGenerator> g;
        if (c.heron) {
            g = std::make_unique<Heron>(io);
        } else {
            g = std::make_unique<Nightjar>(io);
        }
        std::vector<std::uint64_t> heard;
        g->setProgress([&](std::uint64_t done, std::uint64_t) {
            heard.push_back(done);
            return true;
        });
        const MarkerMatrix m = c.byteMarkers ? MarkerMatrix::ofBytes(markerBytes, 2, n) : markers;
        const IqSamples s =
            c.interleaved ? IqSamples::interleaved(pairs) : IqSamples::separate(i, q);
        ASSERT_TRUE(succeeded(g->download(s, m, "big")));
        std::string sent;
        std::size_t pieces = 0;
        for (const auto& e : io.events) {
            if (e.kind == RecordingIO::Event::Binary && e.bytes.size() > 100) {
                EXPECT_LE(e.bytes.size(), 65536u);
                sent += e.bytes;
                ++pieces;
            }
        }
        EXPECT_TRUE(sent == (c.heron ? heronFiles : nightjarFiles)) << "bytes differ";
        EXPECT_EQ(heard.size(), pieces + 1);
        EXPECT_EQ(heard.back(), sent.size());
    }

    // Stopped after the third piece: nothing more is written.
    io.events.clear();
    Nightjar nightjar(io);
    nightjar.setProgress([](std::uint64_t done, std::uint64_t) { return done < 3 * 65536; });
    EXPECT_EQ(failureOf(nightjar.download(IqSamples::interleaved(pairs), markers, "big")),
              kCancelledText);
    EXPECT_EQ(io.transcript().back().size(), 4u + 65536u);
    EXPECT_EQ(std::count_if(io.events.begin(), io.events.end(),
                            [](const auto& e) { return e.bytes.size() == 65536; }),
              3);
}
