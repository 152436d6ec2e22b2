/*
 * Exercises the simulated instrument end to end through sessions. Each test builds an Instrument
 * from a model Profile and feeds SCPI-style command bytes to a Session. It then checks the reply
 * text, the error queue drained through SYST:ERR?, and the settings, files and decoded waveforms
 * the instrument holds afterwards. Bench ties one Instrument to one stream-mode Session, while the
 * held-mode tests read replies piecewise with Session::read. Helpers build big-endian 16-bit
 * sample words and definite-length blocks, and two fixed playback lists are replayed against both
 * instrument generations. The out-of-memory cases lower the process address-space limit, so each
 * one runs in a death-test child process.
 */
#include "sim/instrument.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "sim/block.h"
#include "sim/session.h"

namespace sim {
namespace {

// Dereferences the optional without a check, so callers must pass a model name that forModel
// accepts; unknown or empty names give no profile, as the identification test shows.
Profile model(std::string_view m) {
    return *Profile::forModel(m);
}

// An instrument with one stream session: bytes in, reply bytes out.
struct Bench {
    // The session is constructed from inst, so inst must stay declared before session: members are
    // initialised in declaration order.
    explicit Bench(Profile p) : inst(std::move(p)), session(inst, Session::Mode::Stream) {}
    std::string send(std::string_view bytes) {
        session.receive(bytes);
        // Returns whatever replies the stream session produced for these bytes; commands without a
        // reply give an empty string.
        return session.takeOutput();
    }
    // Every queued error, oldest first, then the empty-queue answer.
    std::vector<std::string> drainErrors() {
        std::vector<std::string> out;
        std::string e;
        do {
            e = send("SYST:ERR?\n");
            // Drops the trailing line feed of each reply before storing it.
            out.push_back(e.substr(0, e.size() - 1));
        } while (e != "0,\"No error\"\n" && out.size() < 40);
        return out;
    }
    Instrument inst;
    Session session;
};

// Packs each 16-bit word high byte first, so words({0x1234}) yields the two bytes 0x12 then 0x34.
std::string words(std::initializer_list<std::uint16_t> ws) {
    std::string out;
    for (auto w : ws) {
        out.push_back(static_cast<char>(w >> 8));
        out.push_back(static_cast<char>(w & 0xFF));
    }
    return out;
}

// The model field as the I/O module reads it: two characters after the first
// comma, up to the next comma.
std::string modelField(const std::string& idn) {
    // For "X, T9105C, CV..., ..." the offset of 2 skips the comma and the blank, so rest starts at
    // "T9105C" and the result is "T9105C".
    const std::string rest = idn.substr(idn.find(',') + 2);
    return rest.substr(0, rest.find(','));
}

TEST(Profiles, IdentificationOfEachModel) {
    struct Case {
        const char* model;
        const char* idn;
    };
    for (const Case c : {Case{"B", "Corvane, T4433B, CV38000871, B.03.86\n"},
                         Case{"C", "Corvane, T9105C, CV44001234, C.03.40\n"},
                         Case{"D", "Corvane, T9105D, CV46002210, C.04.10\n"},
                         Case{"t7702c", "Corvane, t7702c, CV44001234, C.03.20\n"}}) {
        Bench b(model(c.model));
        const std::string idn = b.send("*IDN?\n");
        EXPECT_EQ(idn, c.idn);
        const std::string m = c.model;
        // Only the last letter of the model is compared, case-folded, so the lower-case t7702c
        // profile still matches its own reply.
        EXPECT_EQ(std::toupper(modelField(idn).back()), std::toupper(m.back()));
    }
    EXPECT_FALSE(Profile::forModel("T1000A"));
    EXPECT_FALSE(Profile::forModel(""));
}

TEST(Profiles, UnprotectedThresholdByModelAndFirmware) {
    struct Case {
        const char* model;
        const char* firmware;
        bool supported;
    };
    for (const Case c : {Case{"T7702C", "C.03.10", true}, Case{"T7702C", "C.03.09", false},
                         Case{"T7702C", "c.03.20", true}, Case{"T9105C", "C.03.20", false},
                         Case{"T9105C", "C.03.30", true}, Case{"T9105D", "C.04.00", false},
                         Case{"T9105D", "C.04.01", true}, Case{"T4433B", "C.09.99", false}}) {
        // The copied profile keeps its model, and only the revision checked by supportsUnprotected
        // changes. Per the cases, the minimum revision is C.03.10 for T7702C, C.03.30 for T9105C
        // and C.04.01 for T9105D. A lower-case c.03.20 still passes, and T4433B never does.
        Profile p = model(c.model);
        p.firmware = c.firmware;
        EXPECT_EQ(p.supportsUnprotected(), c.supported) << c.model << " " << c.firmware;
    }
}

TEST(Commands, LongAndShortFormsCaseBlanksAndColons) {
    Bench b(model("C"));
    // A leading blank and colon, lower case, the keyword fix and an Hz suffix are all accepted; a
    // setting command replies with nothing.
    EXPECT_EQ(b.send(" :source:freq:fix 2400000000Hz\n"), "");
    EXPECT_EQ(b.send(":SOURce:FREQuency:CW?\n"), "2.4e+09\n");
    EXPECT_EQ(b.send("   freq?\n"), "2.4e+09\n");
    // Two commands in one send run in order; GHZ scales 1.5 to 1.5e9, and the query prints the
    // value in scientific form.
    EXPECT_EQ(b.send("FREQ 1.5 GHZ\nfreq:fixed?\n"), "1.5e+09\n");
    // After ';' a leading ':' restarts from the root, so :POW? reads back the level just set.
    EXPECT_EQ(b.send(":sour:pow:lev:imm:ampl -10.5dbm;:POW?\n"), "-10.5\n");
    EXPECT_EQ(b.send("*idn?\n"), "Corvane, T9105C, CV44001234, C.03.40\n");
    // Neither the short nor the long form, an empty node, an unknown suffix.
    b.send("FREQU 1e9\n::FREQ 1e9\nFREQ 1e9 dbm\n");
    // Each of the three bad commands queues one error, and none of them changes the frequency set
    // earlier.
    EXPECT_EQ(b.drainErrors(),
              (std::vector<std::string>{"-113,\"Undefined header\"", "-113,\"Undefined header\"",
                                        "-131,\"Invalid suffix\"", "0,\"No error\""}));
    EXPECT_EQ(b.inst.settings().frequencyHz, 1.5e9);
}

TEST(Commands, RelativeHeadersAndSeveralRepliesInOneMessage) {
    Bench b(model("C"));
    // Without a leading colon, REF after SRAT resolves under the same clock path. Replies from
    // several queries in one message are joined with ';' and end with a single line feed, and
    // *OPC? answers 1.
    EXPECT_EQ(b.send(":SOUR:RAD:ARB:CLOC:SRAT 2.5MHz;REF EXT;:FREQ 3e9;*OPC?;:RAD:ARB:CLOC:SRAT?;"
                     "REF?;:FREQ?\n"),
              "1;2500000;EXT;3e+09\n");
    EXPECT_TRUE(b.inst.errors().empty());
}

TEST(Commands, ParameterErrors) {
    Bench b(model("C"));
    // Each line is one faulty command, in the order of the expected errors: no value, two values,
    // a string, an unknown word, a value above the maximum, a parameter on a query, an invalid
    // boolean and a query form of a command that has none.
    b.send("FREQ\nFREQ 1,2\nFREQ \"1\"\nFREQ abc\nFREQ 9e9\n*IDN? 1\n:OUTP maybe\n*RST?\n");
    EXPECT_EQ(b.drainErrors(),
              (std::vector<std::string>{
                  "-109,\"Missing parameter\"", "-108,\"Parameter not allowed\"",
                  "-104,\"Data type error\"", "-104,\"Data type error\"",
                  "-222,\"Data out of range\"", "-108,\"Parameter not allowed\"",
                  "-104,\"Data type error\"", "-113,\"Undefined header\"", "0,\"No error\""}));
    // MAX and MIN select this model's frequency limits, 6e9 and 1e5 Hz.
    EXPECT_EQ(b.send("FREQ MAX;FREQ?;FREQ min;FREQ?\n"), "6e+09;1e+05\n");
}

TEST(ErrorQueue, FirstInFirstOutWithOverflowAndClear) {
    Bench b(model("D"));
    EXPECT_EQ(b.send("SYST:ERR?\n"), "0,\"No error\"\n");
    // 35 bad commands are more than the queue holds, so the later ones do not get their own
    // entries.
    for (int i = 0; i < 35; ++i) {
        b.send("NOPE\n");
    }
    EXPECT_EQ(b.inst.errors().size(), ErrorQueue::kCapacity);
    const auto errors = b.drainErrors();
    // The queue's capacity in entries, plus the empty-queue answer.
    ASSERT_EQ(errors.size(), ErrorQueue::kCapacity + 1);
    EXPECT_EQ(errors[0], "-113,\"Undefined header\"");
    // The last slot holds the overflow entry in place of the newest error.
    EXPECT_EQ(errors[ErrorQueue::kCapacity - 1], "-350,\"Queue overflow\"");
    EXPECT_EQ(errors.back(), "0,\"No error\"");

    b.send("NOPE\n");
    EXPECT_EQ(b.send("*ESR?\n"), "32\n");  // command error bit
    EXPECT_EQ(b.send("*STB?\n"), "4\n");   // error queue not empty
    b.send("*CLS\n");
    // *CLS empties both the error queue and the event status register.
    EXPECT_EQ(b.send("SYST:ERR?;*ESR?\n"), "0,\"No error\";0\n");
}

// The playback list of the current generation, exactly as it is sent.
const char* const kPlayCurrent[] = {
    " :source:rad:arb:state off",
    " :source:rad:arb:wav \"arbi:JITTER\" ",
    " :source:freq:fix 2400000000Hz",
    " :source:power:level:immediate:amplitude -5.5dbm",
    " :source:rad:arb:clock:srate 100000000Hz",
    " :source:dm:bbfilter Through",
    " :source:rad:ARB:rscaling 95.5",
    ":source:DM:IQAT:AUTO off",
    ":source:DM:IQAT 3",
    " :pow:alc:state off",
    " :source:rad:arb:marker:rfblank on",
    " :source:rad:arb:marker:polarity Neg",
    " :source:rad:arb:mpol:mark3 Neg",
    " :source:rad:arb:mpol:mark4 Neg",
    " :source:rad:arb:clock:ref ext",
    " :source:rad:arb:state on",
    " :output:state on",
    " :OUTPUT:MOD ON",
};

// The playback list of the earlier generation.
const char* const kPlayEarlier[] = {
    " :source:rad:arb:state off",
    " :source:rad:arb:wav \"arbi:JITTER\" ",
    " :source:freq:fix 1000000000Hz",
    " :source:power:level:immediate:amplitude -20dbm",
    " :source:rad:arb:clock:srate 2500000Hz",
    " :source:rad:arb:rfilter 2.5Mhz",
    " :source:rad:arb:marker:rfblank off",
    " :source:rad:arb:marker:polarity Pos",
    " :source:rad:arb:clock:ref int",
    " :source:rad:arb:state on",
    " :output:state on",
};

std::string nightjarFile(std::size_t n) {
    std::string data;
    for (std::size_t k = 0; k < n; ++k) {
        data += words({0x7FFF, 0xC000});
    }
    return data;
}

TEST(Playback, CurrentGenerationSequenceSetsEverything) {
    Bench b(model("C"));
    // Stores the file that the list's waveform command ends up playing, using the unprotected
    // download that this model's default firmware supports.
    b.send(":MEMory:DATa:UNProtected \"WFM1:JITTER\", " + definiteBlock(nightjarFile(16)) + "\n");
    for (const char* cmd : kPlayCurrent) {
        // Every command in the list is a setting, so each must produce an empty reply.
        EXPECT_EQ(b.send(std::string(cmd) + "\n"), "") << cmd;
    }
    // drainErrors runs only when the check fails, and its first element names the first queued
    // error.
    EXPECT_TRUE(b.inst.errors().empty()) << b.drainErrors()[0];
    const Settings& s = b.inst.settings();
    EXPECT_EQ(s.frequencyHz, 2.4e9);
    EXPECT_EQ(s.levelDbm, -5.5);
    EXPECT_EQ(s.arb.sampleClockHz, 1e8);
    // The Through filter leaves the baseband filter setting empty.
    EXPECT_FALSE(s.arb.basebandFilterHz);
    EXPECT_EQ(s.arb.scalingPercent, 95.5);
    EXPECT_FALSE(s.iqAttenuationAuto);
    EXPECT_EQ(s.iqAttenuationDb, 3);
    EXPECT_FALSE(s.alc);
    EXPECT_TRUE(s.arb.rfBlanking);
    // The common polarity command and the per-marker ones for 3 and 4 together leave all four
    // markers at NEG, stored in upper case.
    EXPECT_EQ(s.arb.markerPolarity, (std::array<std::string, 4>{"NEG", "NEG", "NEG", "NEG"}));
    EXPECT_EQ(s.arb.clockReference, "EXT");
    EXPECT_TRUE(s.arb.on);
    EXPECT_TRUE(s.rfOutput);
    EXPECT_TRUE(s.modulation);
    // ARBI names play the WFM1 file on this generation.
    EXPECT_EQ(b.send(":rad:arb:wav?;:rad:arb?;:OUTput?;:OUTP:MOD?;:DM:BBF?\n"),
              "\"WFM1:JITTER\";1;1;1;THR\n");
    // Stop: RF output, modulation and ARB off.
    b.send(" :output:state off\n :OUTPUT:MOD OFF\n :source:rad:arb:state off\n");
    EXPECT_EQ(b.send(":OUTP?;:OUTP:MOD?;:RAD:ARB?;*OPC?\n"), "0;0;0;1\n");
    EXPECT_TRUE(b.inst.errors().empty());
}

TEST(Playback, EarlierGenerationSequenceAndTheCurrentListOnIt) {
    Bench b(model("B"));
    b.send(":MMEMory:DATA \"ARBI:JITTER\", " + definiteBlock(words({1, 2})) + "\n");
    b.send(":MMEMory:DATA \"ARBQ:JITTER\", " + definiteBlock(words({3, 4})) + "\n");
    for (const char* cmd : kPlayEarlier) {
        b.send(std::string(cmd) + "\n");
    }
    EXPECT_TRUE(b.inst.errors().empty()) << b.drainErrors()[0];
    // The rfilter value 2.5Mhz is stored in hertz, with a case-insensitive suffix.
    EXPECT_EQ(b.inst.settings().arb.reconstructionFilterHz, 2.5e6);
    EXPECT_EQ(b.send(":rad:arb:wav?;:rad:arb?;:SOUR:RAD:ARB:RFIL?\n"),
              "\"ARBI:JITTER\";1;2500000\n");

    // The older model has no I/Q filter, scaling, attenuation or markers 3 and 4.
    for (const char* cmd : kPlayCurrent) {
        // Replays the current generation's list on the older model to count the commands it
        // rejects.
        b.send(std::string(cmd) + "\n");
    }
    EXPECT_EQ(b.drainErrors().size(), 7u);  // six undefined headers, then "No error"
}

TEST(Playback, ArbNeedsASelectedWaveform) {
    Bench b(model("D"));
    // Turning ARB on with nothing selected, selecting a missing file and selecting a marker file
    // each queue their own error, with the detail appended after ';'.
    b.send("rad:arb 1\nrad:arb:wav \"WFM1:NONE\"\nrad:arb:wav \"MKR1:X\"\n");
    EXPECT_EQ(b.drainErrors(),
              (std::vector<std::string>{"-221,\"Settings conflict;no waveform selected\"",
                                        "-256,\"File name not found;WFM1:NONE\"",
                                        "-257,\"File name error;MKR1:X\"", "0,\"No error\""}));
    // The failed ARB command leaves ARB off.
    EXPECT_EQ(b.send("rad:arb?\n"), "0\n");
}

// What the I/O module sends for an earlier-generation download of 16 samples.
TEST(Download, HeronFilesDecodeToTheirSamplesAndMarkers) {
    Bench b(model("B"));
    // The catalog reply gives used bytes, free bytes and a quoted file list; empty, it shows 0
    // used and 2097152 free.
    EXPECT_EQ(b.send(":mmem:cat? \"ARBI:\"\n"), "0,2097152,\"\"\n");
    // 1.0 with marker 1, -1.0, 0, 1.0 with both markers, then zeros.
    std::string iWords = words({0x7FFE, 0x0000, 0x1FFF, 0xFFFE});
    std::string qWords = words({0x1FFF, 0x3FFE, 0x0000, 0x1FFF});
    // Pads both channels to 16 samples of 2 bytes, 32 bytes each, which matches the #232 header:
    // one length digit, then the count 32.
    for (int k = 4; k < 16; ++k) {
        iWords += words({0x1FFF});
        qWords += words({0x0A0A});  // line feed bytes inside the block
    }
    b.send(":MMEMory:DATA \"ARBI:Wave1\", #232" + iWords);
    b.send("\n\n");
    b.send("\n");
    b.send(":MMEMory:DATA \"ARBQ:Wave1\", #232" + qWords + "\n\n\n");
    EXPECT_TRUE(b.inst.errors().empty()) << b.drainErrors()[0];
    EXPECT_EQ(b.send(":mmem:cat? \"ARBI:\"\n"), "32,2097120,\"WAVE1,ARB,32\"\n");

    const auto waves = b.inst.waveforms();
    ASSERT_EQ(waves.size(), 1u);
    EXPECT_EQ(waves[0].first, "ARBI:WAVE1");
    const DecodedWaveform& w = waves[0].second;
    ASSERT_EQ(w.i.size(), 16u);
    EXPECT_EQ(std::vector(w.i.begin(), w.i.begin() + 5), (std::vector<double>{1, -1, 0, 1, 0}));
    EXPECT_EQ(std::vector(w.q.begin(), w.q.begin() + 4), (std::vector<double>{0, 1, -1, 0}));
    // Marker values are bit flags: 1 for marker 1 alone, 3 for both markers.
    EXPECT_EQ(std::vector(w.markers.begin(), w.markers.begin() + 5),
              (std::vector<std::uint8_t>{1, 0, 0, 3, 0}));
    // The file is read back byte for byte under a case-insensitive name, framed as the same
    // definite block.
    EXPECT_EQ(b.send(":MMEM:DATA? \"arbi:wave1\"\n"), "#232" + iWords + "\n");
}

TEST(Download, NightjarFilesAndHeaderSave) {
    Bench b(model("D"));
    // -1.0 at half gain is 0xC000; a sample with markers 0 and 2 is byte 0x05.
    std::string data = words({0x7FFF, 0xC000});
    std::string marks = "\x05";
    for (int k = 1; k < 16; ++k) {
        data += words({0x0A0A, 0x0000});
        marks += '\n';
    }
    // 64 bytes at four bytes per I/Q pair give 16 samples, and the marker file carries one byte
    // per sample.
    b.send(":MEMory:DATa:UNProtected \"WFM1:Wave1\", #264" + data + "\n");
    b.send(":MEMory:DATa:UNProtected \"MKR1:Wave1\", #216" + marks + "\n");
    EXPECT_TRUE(b.inst.errors().empty()) << b.drainErrors()[0];
    const auto waves = b.inst.waveforms();
    ASSERT_EQ(waves.size(), 1u);
    const DecodedWaveform& w = waves[0].second;
    EXPECT_EQ(w.i[0], 1.0);
    // A Q word of 0xC000, -16384 as a signed word, decodes to -16384/32767 rather than -0.5, so
    // the scale divides by 32767.
    EXPECT_DOUBLE_EQ(w.q[0], -16384.0 / 32767.0);
    EXPECT_EQ(w.markers[0], 0x05);
    // The line feed padding also lands in the marker file as 0x0A, which is kept as markers 1 and
    // 3.
    EXPECT_EQ(w.markers[1], 0x0A);
    EXPECT_TRUE(b.inst.file("WFM1:WAVE1")->unprotected);

    // Header save with nothing selected, ARB and RF output off.
    b.send(":RAD:ARB:CLOC:SRAT 12.5MHz;:RAD:ARB:RSC 80\n");
    for (const char* cmd :
         {":MMEMory:HEADer:CLEAr \"WFM1:WAVE1\"", "rad:arb 1", "rad:arb:wav \"WFM1:WAVE1\"",
          ":RAD:ARB:HEADer:SAVE", "rad:arb:wav \"\"", "rad:arb 0"}) {
        b.send(std::string(cmd) + "\n");
    }
    const auto& header = b.inst.file("WFM1:WAVE1")->header;
    ASSERT_TRUE(header);
    EXPECT_EQ(header->sampleClockHz, 12.5e6);
    EXPECT_EQ(header->scalingPercent, 80);
    // Selecting the empty name clears the selection, so the query answers an empty quoted string.
    EXPECT_EQ(b.send("rad:arb:wav?\n"), "\"\"\n");
    // The header's settings come back when the waveform is selected.
    b.send(":RAD:ARB:CLOC:SRAT 1MHz\nrad:arb:wav \"WFM1:WAVE1\"\n");
    // Selecting a file with a saved header restores its 12.5 MHz clock, overriding the 1MHz set
    // just before.
    EXPECT_EQ(b.send(":RAD:ARB:CLOC:SRAT?\n"), "12500000\n");
    // Only the first rad:arb 1 failed, because no waveform was selected yet; every later step
    // succeeded.
    EXPECT_EQ(b.drainErrors(),
              (std::vector<std::string>{"-221,\"Settings conflict;no waveform selected\"",
                                        "0,\"No error\""}));
}

TEST(Download, OlderFirmwareHasNoUnprotectedMemoryOrHeaders) {
    Profile p = model("C");
    // Below this model's threshold of C.03.30, both the unprotected download and the header save
    // are unknown headers.
    p.firmware = "C.03.20";
    Bench b(p);
    b.send(":MEMory:DATa:UNProtected \"WFM1:W\", " + definiteBlock(nightjarFile(16)) + "\n");
    b.send(":RAD:ARB:HEADer:SAVE\n");
    EXPECT_EQ(b.drainErrors(),
              (std::vector<std::string>{"-113,\"Undefined header\"", "-113,\"Undefined header\"",
                                        "0,\"No error\""}));
    // The refused unprotected download stores nothing.
    EXPECT_EQ(b.inst.file("WFM1:W"), nullptr);
    // The plain download still works and leaves the file marked as protected.
    b.send(":MMEMory:DATa \"WFM1:W\", " + definiteBlock(nightjarFile(16)) + "\n");
    ASSERT_NE(b.inst.file("WFM1:W"), nullptr);
    EXPECT_FALSE(b.inst.file("WFM1:W")->unprotected);
    // The revision can be raised while running.
    b.send(":SIM:FIRM \"C.03.30\"\n");
    EXPECT_EQ(b.send("*IDN?\n"), "Corvane, T9105C, CV44001234, C.03.30\n");
    // With the raised revision, the header save now succeeds.
    b.send(":RAD:ARB:WAV \"WFM1:W\";:RAD:ARB:HEAD:SAVE\n");
    EXPECT_TRUE(b.inst.errors().empty());
    EXPECT_TRUE(b.inst.file("WFM1:W")->header);
}

TEST(Download, PlayingFilesAreNotReplaced) {
    Bench b(model("C"));
    const std::string first = nightjarFile(16);
    b.send(":MMEM:DATA \"WFM1:W\"," + definiteBlock(first) + "\n");
    b.send(":RAD:ARB:WAV \"WFM1:W\";:RAD:ARB ON\n");
    b.send(":MMEM:DATA \"WFM1:W\"," + definiteBlock(std::string(64, 'x')) + "\n");
    b.send(":MMEM:DATA \"MKR1:W\"," + definiteBlock(std::string(16, 'x')) + "\n");
    b.send(":MMEM:DEL \"WFM1:W\"\n");
    // Replacing the playing file, replacing its marker file and deleting it are each refused:
    // three errors plus the empty-queue answer.
    EXPECT_EQ(b.drainErrors().size(), 4u);
    // The refused replacement leaves the original bytes in place.
    EXPECT_EQ(b.inst.file("WFM1:W")->data, first);
    // Once ARB is off, the same replacement is accepted.
    b.send("rad:arb 0\n:MMEM:DATA \"WFM1:W\"," + definiteBlock(std::string(64, 'x')) + "\n");
    EXPECT_EQ(b.inst.file("WFM1:W")->data, std::string(64, 'x'));
    b.send(":MMEM:DEL \"WFM1:W\"\n");
    // Deleting the selected file also clears the selection.
    EXPECT_EQ(b.send("rad:arb:wav?\n"), "\"\"\n");
    EXPECT_TRUE(b.inst.errors().empty());
}

TEST(Download, MalformedFilesAreRefused) {
    Bench b(model("B"));
    // One malformed download per expected error: an odd byte count, a zero-length block, a WFM1
    // name on this ARBI/ARBQ model, a name with nothing after the colon, a name with a blank, and
    // a string where a block belongs.
    b.send(
        ":MMEM:DATA \"ARBI:ODD\",#13abc\n:MMEM:DATA \"ARBI:E\",#10\n"
        ":MMEM:DATA \"WFM1:X\",#14abcd\n:MMEM:DATA \"ARBI:\",#12ab\n"
        ":MMEM:DATA \"ARBI:A B\",#12ab\n:MMEM:DATA \"ARBI:X\",\"ab\"\n");
    EXPECT_EQ(b.drainErrors(),
              (std::vector<std::string>{
                  "-224,\"Illegal parameter value;odd byte count for 16-bit words\"",
                  "-224,\"Illegal parameter value;empty file\"", "-257,\"File name error;WFM1:X\"",
                  "-257,\"File name error;ARBI:\"", "-257,\"File name error;ARBI:A B\"",
                  "-104,\"Data type error\"", "0,\"No error\""}));
    // None of the refused downloads leaves a file behind.
    EXPECT_TRUE(b.inst.files().empty());
}

TEST(Memory, OversizeBlocksAreRefusedAndTheConnectionStaysUsable) {
    Profile p = model("C");
    p.memoryBytes = 64;
    Bench b(p);
    // With this profile, the largest accepted block equals memoryBytes.
    EXPECT_EQ(b.inst.maxBlockBytes(), 64u);
    // Larger than the whole memory: skipped by the parser, line feeds and all.
    const std::string big(100, '\n');
    // #3100 declares a 100-byte block, which is consumed and dropped. The line feeds inside it
    // therefore do not end a command, and the *IDN? after it is answered normally.
    EXPECT_EQ(b.send(":MMEM:DATA \"WFM1:BIG\",#3100" + big + "\n*IDN?\n"),
              "Corvane, T9105C, CV44001234, C.03.40\n");
    // Fits the memory but not what is left of it.
    b.send(":MMEM:DATA \"WFM1:A\"," + definiteBlock(std::string(40, 'a')) + "\n");
    // A already holds 40 of the 64 bytes, so B's 40 bytes exceed the 24 left.
    b.send(":MMEM:DATA \"WFM1:B\"," + definiteBlock(std::string(40, 'b')) + "\n");
    // Replacing a file counts its own size as free.
    b.send(":MMEM:DATA \"WFM1:A\"," + definiteBlock(std::string(64, 'c')) + "\n");
    // Replacing A with 64 bytes fits because A's own 40 bytes count as free, so all 64 bytes are
    // available.
    EXPECT_EQ(b.drainErrors(),
              (std::vector<std::string>{
                  "-225,\"Out of memory;block of 100 bytes exceeds the waveform memory\"",
                  "-225,\"Out of memory;file of 40 bytes, 24 free\"", "0,\"No error\""}));
    EXPECT_EQ(b.inst.file("WFM1:A")->data, std::string(64, 'c'));
    // 64 bytes used and 0 free once A fills the memory.
    EXPECT_EQ(b.send(":MMEM:CAT? \"WFM1:\"\n"), "64,0,\"A,WFM1,64\"\n");
}

TEST(Memory, SequencesListAndPlay) {
    Bench b(model("C"));
    b.send(":MMEM:DATA \"WFM1:A\"," + definiteBlock(nightjarFile(16)) + "\n");
    // Each segment is a quoted file, a repeat count and a marker selection; the sequence file
    // stores these parameters verbatim.
    b.send(":RAD:ARB:SEQ \"SEQ:S1\",\"WFM1:A\",2,M1M2,\"WFM1:A\",1,NONE\n");
    EXPECT_TRUE(b.inst.errors().empty()) << b.drainErrors()[0];
    EXPECT_EQ(b.inst.file("SEQ:S1")->data, "\"WFM1:A\",2,M1M2,\"WFM1:A\",1,NONE");
    // The used total of 95 is the 31-byte sequence plus the 64-byte WFM1:A, so used counts the
    // whole memory and not just this listing; free is 33554432 - 95.
    EXPECT_EQ(b.send(":MMEM:CAT? \"SEQ:\"\n"), "95,33554337,\"S1,SEQ,31\"\n");
    // A sequence can be selected, played and given a header just like a waveform.
    b.send(":RAD:ARB:WAV \"SEQ:S1\";:RAD:ARB 1;:RAD:ARB:HEAD:SAVE\n");
    EXPECT_TRUE(b.inst.file("SEQ:S1")->header);
    // A segment of a playing sequence is in use.
    b.send(":MMEM:DATA \"WFM1:A\"," + definiteBlock(nightjarFile(16)) + "\n");
    // A missing segment file and the unknown marker word M5 each refuse the sequence.
    b.send(
        ":RAD:ARB:SEQ \"SEQ:S2\",\"WFM1:NONE\",1,ALL\n:RAD:ARB:SEQ \"SEQ:S2\",\"WFM1:A\",1,M5\n");
    EXPECT_EQ(b.drainErrors(),
              (std::vector<std::string>{"-221,\"Settings conflict;waveform in use\"",
                                        "-256,\"File name not found;WFM1:NONE\"",
                                        "-224,\"Illegal parameter value;M5\"", "0,\"No error\""}));
}

TEST(HeldReplies, UnreadRepliesAreInterruptedAndEmptyReadsReported) {
    Instrument inst(model("C"));
    // In held mode, replies stay buffered until they are read in pieces.
    Session s(inst, Session::Mode::Held);
    s.receive("*IDN?\n");
    s.receive("*OPC?\n");  // the identification was never read
    // The new query discarded the unread identification, so only the *OPC? answer remains. A
    // 1-byte read returns its first byte with end unset.
    auto piece = s.read(1);
    ASSERT_TRUE(piece);
    EXPECT_EQ(piece->data, "1");
    EXPECT_FALSE(piece->end);
    piece = s.read(100);
    EXPECT_EQ(piece->data, "\n");
    EXPECT_TRUE(piece->end);
    // With nothing pending, a read returns an empty result.
    EXPECT_FALSE(s.read(100));
    s.receive(":SYST:ERR?;:SYST:ERR?;:SYST:ERR?\n");
    // The queued errors come out in order: the discarded reply, the empty read, then nothing. The
    // second argument is a termination character, and term reports that the piece ended on it.
    piece = s.read(100, '\n');
    EXPECT_EQ(piece->data,
              "-410,\"Query INTERRUPTED\";-420,\"Query UNTERMINATED\";0,\"No error\"\n");
    EXPECT_TRUE(piece->term);

    s.receive(":MMEM:DATA \"WFM1:X\",#14ab");
    s.clear();  // device clear drops the partial block
    s.receive("*OPC?\n");
    EXPECT_EQ(s.read(100)->data, "1\n");
}

// What the session has to send after the bytes, in either mode.
std::string exchange(Session& s, Session::Mode mode, std::string_view bytes) {
    s.receive(bytes);
    if (mode == Session::Mode::Stream) {
        return s.takeOutput();
    }
    std::string out;
    // In held mode, reads 1 MiB pieces until nothing is pending and joins them.
    while (s.outputPending()) {
        out += s.read(1u << 20)->data;
    }
    return out;
}

TEST(OutputQueue, SurplusIsDiscardedWithQueueOverflowAndNothingElseIsLost) {
    const std::string idn = "Corvane, T9105C, CV44001234, C.03.40";  // 36 bytes and ';' or '\n'
    const std::string overflow =
        "-350,\"Queue overflow;reply beyond the 80-byte output queue discarded\"";
    // Each reply costs 37 bytes, so two use 74 of the 80 bytes and a third would reach 111.
    const std::string two = idn + ";" + idn + "\n";
    using enum Session::Mode;
    struct Case {
        const char* what;
        Session::Mode mode;
        std::size_t limit;
        std::string input;
        std::string reply;
        std::vector<std::string> errors;
    };
    // The 10-byte case shows that a single response larger than the limit is still delivered
    // whole, without an error.
    const Case cases[] = {
        {"two replies fit, the third goes", Stream, 80, "*IDN?;*IDN?;*IDN?\n", two, {overflow}},
        {"the same over VXI-11", Held, 80, "*IDN?;*IDN?;*IDN?\n", two, {overflow}},
        {"one response alone goes out whole", Stream, 10, "*IDN?\n", idn + "\n", {}},
        // Until the reply is taken, later queries are not run: the error
        // queue keeps its entry for the next reader.
        {"queries wait for the queue to drain",
         Stream,
         80,
         "*IDN?;*IDN?\n*IDN?\nSYST:ERR?\n",
         two,
         {overflow}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Profile p = model("C");
        // Only the output queue size differs between cases.
        p.outputQueueBytes = c.limit;
        Instrument inst(p);
        Session s(inst, c.mode);
        EXPECT_EQ(exchange(s, c.mode, c.input), c.reply);
        std::vector<std::string> errors;
        std::string e;
        // Errors are read in the case's own mode, at most five, and the empty-queue answer is left
        // out.
        while ((e = exchange(s, c.mode, "SYST:ERR?\n")) != "0,\"No error\"\n" &&
               errors.size() < 5) {
            errors.push_back(e.substr(0, e.size() - 1));
        }
        EXPECT_EQ(errors, c.errors);
    }
}

// Virtual memory size of this process in bytes (0 when unknown).
std::size_t addressSpaceInUse() {
    // Takes the VmSize entry of the process status file, which is given in kilobytes; the shift by
    // 10 converts it to bytes.
    std::ifstream status("/proc/self/status");
    std::string key;
    std::size_t kb = 0;
    while (status >> key) {
        if (key == "VmSize:" && status >> kb) {
            return kb << 10;
        }
    }
    return 0;
}

// One out-of-memory scenario; error is the expected SYST:ERR? reply without its line feed.
struct MemoryCase {
    const char* what;
    std::size_t fileBytes;   // waveform downloaded before the limit
    std::string header;      // sent with 160 MiB of address space left
    std::size_t blockBytes;  // block data sent after the header, in 1 MiB pieces
    std::string error;
};

// Runs the case and exits 0 when its error was queued and the session still answers.
[[noreturn]] void runOutOfMemory(const MemoryCase& c) {
    Profile p = model("C");
    // The waveform memory is set well above the 600,000,000-byte block, so the size check against
    // memory does not refuse it; the expected -321 comes from the allocation failing instead.
    p.memoryBytes = 900'000'000;
    Bench b(p);
    if (c.fileBytes > 0) {
        b.send(":MMEM:DATA \"WFM1:BIG\"," + definiteBlock(std::string(c.fileBytes, 'w')) + "\n");
    }
    // Sets the soft address-space limit to the current size plus 160 MiB and leaves the hard limit
    // unlimited, so only allocations made after this point can fail.
    const rlimit limit{addressSpaceInUse() + (160u << 20), RLIM_INFINITY};
    setrlimit(RLIMIT_AS, &limit);
    b.send(c.header);
    // Block bytes are fed 1 MiB at a time, with the last piece trimmed to what remains.
    const std::string piece(1u << 20, '\n');
    for (std::size_t sent = 0; sent < c.blockBytes; sent += piece.size()) {
        b.send(std::string_view(piece).substr(0, c.blockBytes - sent));
    }
    // The leading line feed ends any command the header left open.
    const std::string error = b.send("\nSYST:ERR?\n");
    const std::string opc = b.send("*OPC?\n");
    std::fprintf(stderr, "%s / %s", error.c_str(), opc.c_str());
    // The exit status carries the verdict back to EXPECT_EXIT, and the printed replies show what
    // went wrong on failure.
    std::exit(error == c.error + "\n" && opc == "1\n" ? 0 : 1);
}

TEST(OutOfMemory, AFailingUnitIsReportedAndTheSessionCarriesOn) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "an address-space limit cannot be combined with AddressSanitizer";
#endif
    const MemoryCase cases[] = {
        // 4 M samples: about 170 MB of JSON.
        {"state larger than the memory left", 16u << 20, ":SIM:STAT?\n", 0,
         "-321,\"Out of memory;:SIM:STAT?\""},
        {"block larger than the memory left", 0, ":MMEM:DATA \"WFM1:X\",#9600000000", 600'000'000,
         "-321,\"Out of memory\""},
    };
    for (const MemoryCase& c : cases) {
        // Each case runs in a child process, so the lowered limit never affects later tests.
        EXPECT_EXIT(runOutOfMemory(c), testing::ExitedWithCode(0), "") << c.what;
    }
}

TEST(State, JsonShowsSettingsFilesAndDecodedWaveforms) {
    Bench b(model("D"));
    b.send(":MEM:DATA:UNPR \"WFM1:J\"," + definiteBlock(nightjarFile(16)) + "\n");
    b.send(":MEM:DATA:UNPR \"MKR1:J\"," + definiteBlock(std::string(16, '\x05')) + "\n");
    // NOPE leaves one error queued so that the state includes it.
    b.send(":FREQ 2e9;:OUTP ON;NOPE\n");
    // With the argument 2, each decoded waveform lists only two values of i, q and markers, while
    // samples still reports 16.
    const std::string reply = b.send(":SIMulator:STATe? 2\n");
    ASSERT_FALSE(reply.empty());
    EXPECT_EQ(reply.find('\n'), reply.size() - 1);  // one line
    using Json = nlohmann::ordered_json;            // the keys' order counts too
    const Json state = Json::parse(reply);
    EXPECT_EQ(state["identity"]["model"], "T9105D");
    EXPECT_EQ(state["identity"]["unprotectedMemory"], true);
    EXPECT_EQ(state["rf"]["frequencyHz"], 2e9);
    EXPECT_EQ(state["rf"]["output"], true);
    // files[1] is WFM1:J, so the other file, MKR1:J, comes first in the list.
    EXPECT_EQ(state["files"][1],
              Json::parse(R"({"name":"WFM1:J","bytes":64,"unprotected":true,"header":null})"));
    // The q values are -16384/32767, the same decoding as in the download test, and the markers
    // show the 0x05 bytes.
    EXPECT_EQ(state["waveforms"][0],
              Json::parse(R"({"name":"WFM1:J","samples":16,"i":[1,1],)"
                          R"("q":[-0.500015259254738,-0.500015259254738],"markers":[5,5]})"));
    // The state reports the queued error without removing it.
    EXPECT_EQ(state["errors"], Json::parse(R"(["-113,\"Undefined header\""])"));
}

}  // namespace
}  // namespace sim
