// The command line's resource names and --set fields, without a program run.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "cli/fields.h"
#include "cli/json.h"
#include "cli/resource.h"
#include "common/app_records.h"
#include "engine/parameters.h"
#include "support/temp_dir.h"

namespace cli {
namespace {

using host::Value;

// Parses the resource against the start configuration. A refusal fails the test non-fatally with
// the parser's own error text, and a default Connection is returned so the caller's field checks
// still run.
Connection parse(const std::string& resource, SerialOptions serial = {}) {
    std::string error;
    auto c = connectionFromResource(resource, serial, common::startConfiguration(), error);
    EXPECT_TRUE(c.has_value()) << resource << ": " << error;
    return c ? *c : Connection{};
}

// Expects the resource to be refused and returns the reason, so a test can match part of the
// message.
std::string refusal(const std::string& resource, SerialOptions serial = {}) {
    std::string error;
    EXPECT_FALSE(connectionFromResource(resource, serial, common::startConfiguration(), error))
        << resource;
    return error;
}

// The board number comes from the digits after "GPIB", and matching ignores case, as
// "gpib2::7::5::instr" shows; with no secondary address the record stores -1.
TEST(Resource, GpibWithAndWithoutSecondaryAddress) {
    Value r = parse("GPIB0::19::INSTR").record;
    EXPECT_EQ(r.field("type").toText(), "GPIB");
    EXPECT_EQ(r.field("GPIB").field("board").toDouble(), 0);
    EXPECT_EQ(r.field("GPIB").field("primary").toDouble(), 19);
    EXPECT_EQ(r.field("GPIB").field("secondary").toDouble(), -1);
    r = parse("gpib2::7::5::instr").record;
    EXPECT_EQ(r.field("GPIB").field("board").toDouble(), 2);
    EXPECT_EQ(r.field("GPIB").field("primary").toDouble(), 7);
    EXPECT_EQ(r.field("GPIB").field("secondary").toDouble(), 5);
    // The application's own fields come with the record.
    EXPECT_EQ(r.field("BBGtype").toText(), "001");
    // The names' own rules are the I/O module's parser's; the reason comes along.
    EXPECT_EQ(refusal("GPIB0::31::INSTR"),
              "cannot use the resource 'GPIB0::31::INSTR': the primary address must be 0 to 30");
}

TEST(Resource, SerialPortsByNumberOrByDevicePath) {
    // The handshake text is matched without regard to case and stored in its own spelling,
    // "rts/cts" becoming "RTS/CTS"; a numbered port stores no device field.
    Connection c = parse("ASRL3::INSTR", {115200, "rts/cts"});
    EXPECT_EQ(c.record.field("type").toText(), "RS232");
    EXPECT_EQ(c.record.field("RS232").field("port").toDouble(), 3);
    EXPECT_EQ(c.record.field("RS232").field("baudrate").toDouble(), 115200);
    EXPECT_EQ(c.record.field("RS232").field("handshake").toText(), "RTS/CTS");
    EXPECT_FALSE(c.record.field("RS232").hasField("device"));

    // A device path is stored as the device field, with port 1, and with the default serial
    // options the record carries 9600 baud and Xon/Xoff.
    c = parse("ASRL/dev/pts/4::INSTR");
    EXPECT_EQ(c.record.field("RS232").field("port").toDouble(), 1);
    EXPECT_EQ(c.record.field("RS232").field("baudrate").toDouble(), 9600);
    EXPECT_EQ(c.record.field("RS232").field("handshake").toText(), "Xon/Xoff");
    EXPECT_EQ(c.record.field("RS232").field("device").toText(), "/dev/pts/4");

    // An unknown handshake name, a baud rate of 0 and port 0 are each refused, with messages
    // naming the handshake, the baud rate and the range 1 to 256.
    EXPECT_NE(refusal("ASRL1::INSTR", {9600, "Hardware"}).find("handshake"), std::string::npos);
    EXPECT_NE(refusal("ASRL1::INSTR", {0, "None"}).find("baud"), std::string::npos);
    EXPECT_NE(refusal("ASRL0::INSTR").find("1 to 256"), std::string::npos);
}

// "::INSTR" over TCP/IP gives a TCPIP record with address and board; "::SOCKET" gives a LAN record
// with address and port, the form the simulated instrument listens on.
TEST(Resource, Vxi11InstrumentsAndRawSockets) {
    Value r = parse("TCPIP0::192.168.1.20::INSTR").record;
    EXPECT_EQ(r.field("type").toText(), "TCPIP");
    EXPECT_EQ(r.field("TCPIP").field("address").toText(), "192.168.1.20");
    EXPECT_EQ(r.field("TCPIP").field("board").toDouble(), 0);
    EXPECT_NE(refusal("TCPIP0::host::gpib0,19::INSTR").find("inst0"), std::string::npos);

    r = parse("TCPIP0::127.0.0.1::5025::SOCKET").record;
    EXPECT_EQ(r.field("type").toText(), "LAN");
    EXPECT_EQ(r.field("LAN").field("address").toText(), "127.0.0.1");
    EXPECT_EQ(r.field("LAN").field("port").toDouble(), 5025);
    EXPECT_NE(refusal("USB0::1::2::INSTR").find("cannot use the resource"), std::string::npos);
}

// records_ is built from engine_ and app_; it is declared after them, so both already exist when
// it is constructed.
class Fields : public ::testing::Test {
  protected:
    void SetUp() override {
        // Starts the sig-gen settings from the engine's sample rate and binds the baseband option,
        // which sets the longest waveform that ProjectedLength may take.
        app_.SigGenSettings = common::startSigGenSettings(engine_.GetSampleRate());
        bindBasebandOption(records_);
    }
    // Applied, with the notes joined ("" when there are none); or the error.
    std::string set(const std::string& assignment) {
        // Refused and other failures are told apart by the prefix; a successful assignment returns
        // its notes joined by " | ", or "" when the rules changed nothing.
        const SetResult r = applySetting(records_, assignment);
        if (!r.ok()) {
            return (r.kind == SetResult::Kind::Refused ? "refused: " : "failed: ") + r.error;
        }
        std::string notes;
        for (const std::string& n : r.notes) {
            notes += (notes.empty() ? "" : " | ") + n;
        }
        return notes;
    }
    engine::JitterEngine engine_;
    common::AppRecords app_;
    Records records_{engine_, app_};
};

TEST_F(Fields, ParametersGoThroughTheEnginesSettersAndParsers) {
    // "90 deg" stores 0.5 and "45" with the stored unit stores 0.25, so the stored pk-pk is the
    // degree value over 180, with unit code 3 kept. Mode 2.6 rounds to 3, and OC-768 rate 7 is
    // limited to 4, which the engine reports as 16e6.
    EXPECT_EQ(set("jitterCustomRate=1.5 MHz"), "");
    EXPECT_EQ(engine_.GetCustomJitterRate(), 1.5e6);
    EXPECT_EQ(set("jitterCustomPkPk=90 deg"), "");
    EXPECT_EQ(engine_.parameters().jitterCustomPkPk, 0.5);
    EXPECT_EQ(engine_.parameters().jitterPkPkUnits, 3);
    // Without a unit the stored unit applies.
    EXPECT_EQ(set("jitterCustomPkPk=45"), "");
    EXPECT_EQ(engine_.parameters().jitterCustomPkPk, 0.25);
    EXPECT_EQ(set("jitterMode=2.6"), "jitterMode 2.6 set to 3 (rounded)");
    EXPECT_EQ(engine_.GetJitterMode(), 3);
    EXPECT_EQ(set("jitterOc768Rate=7"), "jitterOc768Rate 7 limited to 4 (range 1 to 4)");
    EXPECT_EQ(engine_.GetJitterRate(), 16e6);
    EXPECT_EQ(set("jitterRandomPkPk=0.02 UI"), "");
    EXPECT_EQ(engine_.GetRandomPkPk(), 0.02);
}

// Each case on fresh records, after the settings of `before`.
TEST(FieldNotes, ValuesTheRulesChangeAreNamedWithWhatWasStored) {
    // The cases show the start values: jitterType 4, jitterMode 4 (user), autoSigGenConfig 1 and
    // periodic jitter on; a note names what was asked and what was stored.
    const struct {
        const char* before;
        const char* assignment;
        const char* notes;
    } cases[] = {
        {"", "Frequency=-1", "Frequency -1 Hz limited to 100000 Hz (range 100 kHz to 44 GHz)"},
        {"", "Frequency=50 G",
         "Frequency 50000000000 Hz limited to 44000000000 Hz (range 100 kHz "
         "to 44 GHz)"},
        {"", "Frequency=2.4 GHz", ""},
        {"", "Amplitude=1000", "Amplitude 1000 dBm limited to 25 dBm (range -136 to 25 dBm)"},
        {"", "Amplitude=-10.26 dBm", "Amplitude -10.26 dBm set to -10.3 dBm (0.1 dB steps)"},
        {"", "Scaling=37.125 %", "Scaling 37.125 % set to 37.13 % (0.01 % steps)"},
        {"", "ProjectedLength=2e9",
         "ProjectedLength 2000000000 samples ignored: automatic set-up chooses it "
         "(autoSigGenConfig=1)"},
        {"autoSigGenConfig=0", "ProjectedLength=2e9",
         "ProjectedLength 2000000000 samples limited to 8000000 samples (range 1000 to 8000000 "
         "samples)"},
        {"", "jitterCustomFilename=shape.txt",
         "jitterCustomFilename 'shape.txt' ignored: it applies to jitterType=1 (custom file); "
         "jitterType is 4"},
        {"", "jitterOc48Rate=2",
         "jitterOc48Rate 2 ignored: it applies to jitterMode=1 (OC-48); jitterMode is 4 (user)"},
        {"jitterPeriodicEnable=0", "jitterMode=2",
         "jitterMode 2 ignored: periodic jitter is off (jitterPeriodicEnable=0)"},
        {"jitterMode=1", "jitterOc48Rate=9", "jitterOc48Rate 9 limited to 5 (range 1 to 5)"},
        {"jitterMode=1", "autoSigGenConfig=0",
         "autoSigGenConfig 0 ignored: the mask modes always set up automatically"},
        {"", "jitterCustomRate=90 MHz",
         "jitterCustomRate 90000000 Hz limited to 40000000 Hz (range 1 Hz to 40 MHz)"},
        {"", "jitterType=7",
         "jitterType 7 set to 4 (the types are 1, 2, 3, 5 and 6; any other value is 4, sine)"},
        {"", "Title=my wave",
         "Title 'my wave' stored as 'MYWAVE' (upper case; only A-Z, 0-9 and "
         "_ $ & # + - [ ] are kept, at most 20 of them)"},
        {"", "Title=Jitter_2", ""},
    };
    for (const auto& c : cases) {
        // Fresh engine and records for each case, so one case's settings never carry into the
        // next.
        engine::JitterEngine engine;
        common::AppRecords app;
        app.SigGenSettings = common::startSigGenSettings(engine.GetSampleRate());
        Records records{engine, app};
        bindBasebandOption(records);
        // An empty `before` means the case runs on the start settings alone.
        if (*c.before != '\0') {
            ASSERT_TRUE(applySetting(records, c.before).ok()) << c.before;
        }
        const SetResult r = applySetting(records, c.assignment);
        // Every case here is applied, with or without notes; none is refused.
        ASSERT_TRUE(r.ok()) << c.assignment << ": " << r.error;
        std::string notes;
        for (const std::string& n : r.notes) {
            notes += (notes.empty() ? "" : " | ") + n;
        }
        EXPECT_EQ(notes, c.notes) << c.assignment;
    }
}

TEST_F(Fields, RefusedValuesNameTheFieldAndWhatWasExpectedAndChangeNothing) {
    // Snapshots the parameters so each refusal can be shown to leave them unchanged.
    const engine::Parameters before = engine_.parameters();
    EXPECT_EQ(set("jitterCustomRate=fast"),
              "refused: jitterCustomRate: 'fast' is not a frequency such as '1.5 MHz'");
    ASSERT_EQ(set("jitterMode=1"), "");
    const engine::Parameters mask = engine_.parameters();
    EXPECT_EQ(set("jitterCustomPkPk=0.5 UI"),
              "refused: jitterCustomPkPk: '0.5 UI' applies to user jitter only (jitterMode=4); "
              "jitterMode is 1 (OC-48)");
    // The refused pk-pk left the OC-48 parameters as they were, while the accepted mode change
    // made them differ from the start.
    EXPECT_EQ(engine_.parameters(), mask);
    EXPECT_NE(engine_.parameters(), before);

    EXPECT_EQ(set("Amplitude=loud"), "refused: Amplitude: 'loud' is not a level in dBm");
    // The start amplitude is 0 dBm, so the refused "loud" left it in place.
    EXPECT_EQ(app_.SigGenSettings.Amplitude, 0);
    for (const char* bad :
         {"BBfilter=4", "ALC=maybe", "SamplingRate=1 GHz", "Frequency=inf", "Scaling=1e999"}) {
        EXPECT_EQ(set(bad).rfind("refused: ", 0), 0u) << bad;
    }
    // None of the five refused values altered any sig-gen setting.
    EXPECT_EQ(app_.SigGenSettings, common::startSigGenSettings(engine_.GetSampleRate()));
    EXPECT_EQ(set("Amplitude"), "refused: --set takes FIELD=VALUE, not 'Amplitude'");
}

TEST_F(Fields, CustomFilesSayWhatTheReaderSaid) {
    const pw_test::TempDir dir("cli-fields");
    // Each file is written into a temporary directory that is removed with `dir`.
    const std::string good = dir.write("good.txt", "1 2 3 4\n");
    const std::string header = dir.write("header.txt", "time value\n");
    const std::string partial = dir.write("partial.txt", "1, 2, x, 3\n");
    const std::string separators = dir.write("separators.txt", " , ;\n\n");
    ASSERT_EQ(set("jitterType=1"), "");
    ASSERT_EQ(set("jitterCustomFilename=" + good), "");
    const engine::Parameters withGood = engine_.parameters();

    // Files that cannot be opened fail with the platform's reason; nothing changes.
    std::string r = set("jitterCustomFilename=" + dir.file("missing.txt"));
    // Open failures are "failed", not "refused", and carry the platform's error text; the stored
    // file stays the good one.
    EXPECT_EQ(r.rfind("failed: jitterCustomFilename: ", 0), 0u) << r;
    EXPECT_NE(r.find("No such file or directory"), std::string::npos) << r;
    r = set("jitterCustomFilename=" + dir.path().string());
    EXPECT_NE(r.find("Is a directory"), std::string::npos) << r;
    EXPECT_EQ(r.find("step"), std::string::npos) << r;
    EXPECT_EQ(engine_.parameters(), withGood);

    // A file the reader complains about is kept, with the reader's words.
    EXPECT_EQ(set("jitterCustomFilename=" + partial),
              "jitterCustomFilename '" + partial +
                  "': File contains non numeric data (3 values read; the file is kept)");
    EXPECT_EQ(engine_.GetCustomFileName(), partial);
    EXPECT_EQ(engine_.GetCustomFileSize(), 3);
    EXPECT_EQ(set("jitterCustomFilename=" + header),
              "jitterCustomFilename '" + header +
                  "': File contains non numeric data (0 values read; the file is kept)");
    // A file holding only separators and blank lines is kept too, and the note says it gives no
    // periodic jitter.
    EXPECT_EQ(set("jitterCustomFilename=" + separators),
              "jitterCustomFilename '" + separators +
                  "' holds no values: the waveform gets no periodic jitter from it");
    EXPECT_EQ(engine_.GetCustomFileName(), separators);
}

TEST_F(Fields, BasebandOptionSetsTheLongestWaveform) {
    // Automatic set-up is turned off first; otherwise ProjectedLength is ignored, as FieldNotes
    // shows.
    ASSERT_EQ(set("autoSigGenConfig=0"), "");
    EXPECT_EQ(set("ProjectedLength=40000000"),
              "ProjectedLength 40000000 samples limited to 8000000 samples (range 1000 to "
              "8000000 samples)");
    EXPECT_EQ(engine_.GetWaveformSize(), 8e6);  // option 001 holds 8 M samples
    // Option 602 raises the limit, so the same 40000000 samples are then stored unchanged.
    ASSERT_EQ(set("BBGtype=602"), "");
    EXPECT_EQ(app_.configuration.field("BBGtype").toText(), "602");
    ASSERT_EQ(set("ProjectedLength=40000000"), "");
    EXPECT_EQ(engine_.GetWaveformSize(), 40e6);
    // Option 001 cannot hold what is set now: refused, nothing changes.
    EXPECT_NE(set("BBGtype=001").find("longer than option 001 holds (8000000)"), std::string::npos);
    EXPECT_EQ(app_.configuration.field("BBGtype").toText(), "602");
    EXPECT_EQ(set("BBGtype=003").rfind("refused: ", 0), 0u);
    // storedText gives each field's stored value with its unit; a text field is quoted.
    EXPECT_EQ(storedText(records_, "ProjectedLength"), "40000000 samples");
    EXPECT_EQ(storedText(records_, "jitterCustomPkPk"), "1 UI");
    EXPECT_EQ(storedText(records_, "Title"), "'Jitter'");
}

TEST_F(Fields, UnknownFieldsListTheKnownOnes) {
    // The refusal lists every field that settableFields returns, each checked below by name.
    const std::string problem = set("jitterSpeed=3");
    EXPECT_EQ(problem.rfind("refused: unknown field 'jitterSpeed'; the fields are: ", 0), 0u);
    for (const std::string& name : settableFields()) {
        EXPECT_NE(problem.find(name), std::string::npos) << name;
    }
}

// The cases run in order on the same records. Out-of-range values are limited and others rounded
// to their steps: 5 kHz becomes the 100 kHz minimum, 200 MHz becomes 100 MHz, 12.5 dB becomes 13,
// and "Through" stores filter 3.
TEST_F(Fields, SettingsGoThroughTheEditingRulesWithTheirUnits) {
    const struct {
        const char* assignment;
        double common::SigGenSettingsRecord::*field;
        double value;
    } cases[] = {
        {"Frequency=2.4 GHz", &common::SigGenSettingsRecord::Frequency, 2.4e9},
        {"Frequency=900MHz", &common::SigGenSettingsRecord::Frequency, 900e6},
        {"Frequency=5 kHz", &common::SigGenSettingsRecord::Frequency, 100e3},
        {"Frequency=1e9", &common::SigGenSettingsRecord::Frequency, 1e9},
        {"Frequency=50 G", &common::SigGenSettingsRecord::Frequency, 44e9},
        {"Amplitude=-10.26 dBm", &common::SigGenSettingsRecord::Amplitude, -10.3},
        {"Amplitude=30", &common::SigGenSettingsRecord::Amplitude, 25},
        {"SamplingRate=12.5 kHz", &common::SigGenSettingsRecord::SamplingRate, 12500},
        {"SamplingRate=200 MHz", &common::SigGenSettingsRecord::SamplingRate, 100e6},
        {"Scaling=37.125 %", &common::SigGenSettingsRecord::Scaling, 37.13},
        {"ModAtten=12.5 dB", &common::SigGenSettingsRecord::ModAtten, 13},
        {"BBfilter=Through", &common::SigGenSettingsRecord::BBfilter, 3},
        {"BBfilter=1", &common::SigGenSettingsRecord::BBfilter, 1},
        {"RFblanking=on", &common::SigGenSettingsRecord::RFblanking, 1},
        {"MarkerPolarity=1", &common::SigGenSettingsRecord::MarkerPolarity, 1},
        {"ALC=off", &common::SigGenSettingsRecord::ALC, 0},
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(applySetting(records_, c.assignment).ok()) << c.assignment;
        EXPECT_DOUBLE_EQ(app_.SigGenSettings.*c.field, c.value) << c.assignment;
    }
    EXPECT_TRUE(applySetting(records_, "Title=my wave-1.wfm").ok());
    // The title is upper-cased and the space and '.' are dropped while '-' is kept, giving
    // "MYWAVE-1WFM".
    EXPECT_EQ(app_.SigGenSettings.Title, "MYWAVE-1WFM");
}

TEST(Json, NumbersTextsAndRecords) {
    // Numbers print with as few digits as give back the same double: 0.1 stays 0.1 while
    // 0.30000000000000004 keeps every digit, 1e8 prints as plain digits, -0.0 keeps its sign,
    // 1e300 takes an exponent and NaN becomes null.
    EXPECT_EQ(jsonText({jsonNumber(0.1), jsonNumber(1e8), jsonNumber(-0.0), jsonNumber(1e300),
                        jsonNumber(std::nan("")), jsonNumber(0.30000000000000004)}),
              "[0.1,100000000,-0.0,1e+300,null,0.30000000000000004]");
    EXPECT_EQ(jsonText("a\"b\\c\nd\x01\xff"), "\"a\\\"b\\\\c\\nd\\u0001\xef\xbf\xbd\"");
    Value r = Value::structure();
    r.setField("name", Value::text("x"));
    r.setField("empty", Value::text(""));
    r.setField("n", Value::scalar(2.5));
    r.setField("row", Value::row({1, 2}));
    r.setField("none", Value());
    r.setField("flag", Value::logical(true));
    // Fields come out in the order they were set; an empty Value prints as null and a logical as
    // true.
    EXPECT_EQ(jsonText(jsonValue(r)),
              "{\"name\":\"x\",\"empty\":\"\",\"n\":2.5,\"row\":[1,2],\"none\":null,"
              "\"flag\":true}");
}

}  // namespace
}  // namespace cli
