// The command line's resource names and --set fields, without a program run.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "cli/fields.h"
#include "cli/json.h"
#include "cli/resource.h"
#include "common/app_records.h"
#include "engine/parameters.h"

namespace cli {
namespace {

using host::Value;

Connection parse(const std::string& resource, SerialOptions serial = {}) {
    std::string error;
    auto c = connectionFromResource(resource, serial, common::startConfiguration(), error);
    EXPECT_TRUE(c.has_value()) << resource << ": " << error;
    return c ? *c : Connection{};
}

std::string refusal(const std::string& resource, SerialOptions serial = {}) {
    std::string error;
    EXPECT_FALSE(connectionFromResource(resource, serial, common::startConfiguration(), error))
        << resource;
    return error;
}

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
    EXPECT_EQ(parse("GPIB::3").record.field("GPIB").field("primary").toDouble(), 3);
    // The application's own fields come with the record.
    EXPECT_EQ(r.field("BBGtype").toText(), "001");
    EXPECT_NE(refusal("GPIB0::31::INSTR").find("primary address must be 0 to 30"),
              std::string::npos);
    EXPECT_NE(refusal("GPIB0::19::32::INSTR").find("secondary"), std::string::npos);
}

TEST(Resource, SerialPortsByNumberOrByDevicePath) {
    Connection c = parse("ASRL3::INSTR", {115200, "rts/cts"});
    EXPECT_EQ(c.record.field("type").toText(), "RS232");
    EXPECT_EQ(c.record.field("RS232").field("port").toDouble(), 3);
    EXPECT_EQ(c.record.field("RS232").field("baudrate").toDouble(), 115200);
    EXPECT_EQ(c.record.field("RS232").field("handshake").toText(), "RTS/CTS");
    EXPECT_TRUE(c.environment.empty());

    c = parse("ASRL/dev/pts/4::INSTR");
    EXPECT_EQ(c.record.field("RS232").field("port").toDouble(), 1);
    EXPECT_EQ(c.record.field("RS232").field("baudrate").toDouble(), 9600);
    EXPECT_EQ(c.record.field("RS232").field("handshake").toText(), "Xon/Xoff");
    ASSERT_EQ(c.environment.size(), 1u);
    EXPECT_EQ(c.environment[0].first, "PW_ASRL1_DEVICE");
    EXPECT_EQ(c.environment[0].second, "/dev/pts/4");

    EXPECT_NE(refusal("ASRL1::INSTR", {9600, "Hardware"}).find("handshake"), std::string::npos);
    EXPECT_NE(refusal("ASRL1::INSTR", {0, "None"}).find("baud"), std::string::npos);
    EXPECT_NE(refusal("ASRL0::INSTR").find("1 to 256"), std::string::npos);
}

TEST(Resource, Vxi11InstrumentsAndRawSockets) {
    Value r = parse("TCPIP0::192.168.1.20::INSTR").record;
    EXPECT_EQ(r.field("type").toText(), "TCPIP");
    EXPECT_EQ(r.field("TCPIP").field("address").toText(), "192.168.1.20");
    EXPECT_EQ(r.field("TCPIP").field("board").toDouble(), 0);
    EXPECT_EQ(parse("TCPIP1::sg.lab::inst0::INSTR").record.field("TCPIP").field("board").toDouble(),
              1);
    EXPECT_NE(refusal("TCPIP0::host::gpib0,19::INSTR").find("inst0"), std::string::npos);

    r = parse("TCPIP0::127.0.0.1::5025::SOCKET").record;
    EXPECT_EQ(r.field("type").toText(), "LAN");
    EXPECT_EQ(r.field("LAN").field("address").toText(), "127.0.0.1");
    EXPECT_EQ(r.field("LAN").field("port").toDouble(), 5025);
    EXPECT_NE(refusal("TCPIP0::host::SOCKET").find("host and port"), std::string::npos);
    EXPECT_NE(refusal("TCPIP0::host::70000::SOCKET").find("1 to 65535"), std::string::npos);

    for (const char* bad : {"", "USB0::1::2::INSTR", "TCPIP0::::INSTR", "GPIB0::INSTR",
                            "GPIBx::19::INSTR", "ASRL1::2::INSTR"}) {
        EXPECT_NE(refusal(bad).find("cannot use the resource"), std::string::npos) << bad;
    }
}

class Fields : public ::testing::Test {
  protected:
    void SetUp() override {
        app_.SigGenSettings = common::startSigGenSettings(engine_.GetSampleRate());
        bindBasebandOption(records_);
    }
    engine::JitterEngine engine_;
    common::AppRecords app_;
    Records records_{engine_, app_};
};

TEST_F(Fields, ParametersGoThroughTheEnginesSettersAndParsers) {
    EXPECT_EQ(applySetting(records_, "jitterCustomRate=1.5 MHz"), std::nullopt);
    EXPECT_EQ(engine_.GetCustomJitterRate(), 1.5e6);
    EXPECT_EQ(applySetting(records_, "jitterCustomPkPk=90 deg"), std::nullopt);
    EXPECT_EQ(engine_.parameters().jitterCustomPkPk, 0.5);
    EXPECT_EQ(engine_.parameters().jitterPkPkUnits, 3);
    // Without a unit the stored unit applies.
    EXPECT_EQ(applySetting(records_, "jitterCustomPkPk=45"), std::nullopt);
    EXPECT_EQ(engine_.parameters().jitterCustomPkPk, 0.25);
    EXPECT_EQ(applySetting(records_, "jitterMode=2.6"), std::nullopt);
    EXPECT_EQ(engine_.GetJitterMode(), 3);  // rounded, as the validator does
    EXPECT_EQ(applySetting(records_, "jitterOc768Rate=7"), std::nullopt);
    EXPECT_EQ(engine_.GetOc768JitterRate(), 4);
    EXPECT_EQ(engine_.GetJitterRate(), 16e6);
    EXPECT_EQ(applySetting(records_, "jitterRandomPkPk=0.02 UI"), std::nullopt);
    EXPECT_EQ(engine_.GetRandomPkPk(), 0.02);
}

TEST_F(Fields, RefusedValuesAreErrorsThatLeaveTheRecordsAsTheyWere) {
    const engine::Parameters before = engine_.parameters();
    auto problem = applySetting(records_, "jitterCustomRate=fast");
    ASSERT_TRUE(problem);
    EXPECT_EQ(*problem, "jitterCustomRate: 'fast' is not a frequency such as '1.5 MHz'");
    // A mask mode does not take the user deviation (validator step 10).
    ASSERT_EQ(applySetting(records_, "jitterMode=1"), std::nullopt);
    const engine::Parameters mask = engine_.parameters();
    problem = applySetting(records_, "jitterCustomPkPk=0.5 UI");
    ASSERT_TRUE(problem);
    EXPECT_NE(problem->find("validator step 10"), std::string::npos) << *problem;
    EXPECT_EQ(engine_.parameters(), mask);
    EXPECT_NE(engine_.parameters(), before);

    problem = applySetting(records_, "Amplitude=loud");
    ASSERT_TRUE(problem);
    EXPECT_EQ(*problem, "Amplitude: 'loud' is not a level in dBm");
    EXPECT_EQ(app_.SigGenSettings.Amplitude, 0);
    EXPECT_TRUE(applySetting(records_, "BBfilter=4"));
    EXPECT_TRUE(applySetting(records_, "ALC=maybe"));
    EXPECT_TRUE(applySetting(records_, "SamplingRate=1 GHz"));  // the dialog has no GHz
    EXPECT_EQ(app_.SigGenSettings, common::startSigGenSettings(engine_.GetSampleRate()));
    EXPECT_EQ(*applySetting(records_, "Amplitude"), "--set takes FIELD=VALUE, not 'Amplitude'");
}

TEST_F(Fields, UnknownFieldsListTheKnownOnes) {
    const auto problem = applySetting(records_, "jitterSpeed=3");
    ASSERT_TRUE(problem);
    EXPECT_TRUE(problem->starts_with("unknown field 'jitterSpeed'; the fields are: "));
    for (const std::string& name : settableFields()) {
        EXPECT_NE(problem->find(name), std::string::npos) << name;
    }
    EXPECT_NE(problem->find("jitterCustomRate"), std::string::npos);
    EXPECT_NE(problem->find("Frequency"), std::string::npos);
    EXPECT_NE(problem->find("BBGtype"), std::string::npos);
}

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
        EXPECT_EQ(applySetting(records_, c.assignment), std::nullopt) << c.assignment;
        EXPECT_DOUBLE_EQ(app_.SigGenSettings.*c.field, c.value) << c.assignment;
    }
    EXPECT_EQ(applySetting(records_, "Title=my wave-1.wfm"), std::nullopt);
    EXPECT_EQ(app_.SigGenSettings.Title, "MYWAVE-1WFM");
}

TEST_F(Fields, BasebandOptionSetsTheLongestWaveform) {
    ASSERT_EQ(applySetting(records_, "autoSigGenConfig=0"), std::nullopt);
    ASSERT_EQ(applySetting(records_, "ProjectedLength=40000000"), std::nullopt);
    EXPECT_EQ(engine_.GetWaveformSize(), 8e6);  // option 001 holds 8 M samples
    ASSERT_EQ(applySetting(records_, "BBGtype=602"), std::nullopt);
    EXPECT_EQ(app_.configuration.field("BBGtype").toText(), "602");
    ASSERT_EQ(applySetting(records_, "ProjectedLength=40000000"), std::nullopt);
    EXPECT_EQ(engine_.GetWaveformSize(), 40e6);
    // Option 001 cannot hold what is set now: refused, nothing changes.
    const auto problem = applySetting(records_, "BBGtype=001");
    ASSERT_TRUE(problem);
    EXPECT_NE(problem->find("longer than option 001 holds (8000000)"), std::string::npos);
    EXPECT_EQ(app_.configuration.field("BBGtype").toText(), "602");
    EXPECT_TRUE(applySetting(records_, "BBGtype=003"));
}

TEST(Json, TextsNumbersAndRecords) {
    EXPECT_EQ(jsonString("a\"b\\c\nd\x01"), "\"a\\\"b\\\\c\\nd\\u0001\"");
    EXPECT_EQ(jsonNumber(0.1), "0.1");
    EXPECT_EQ(jsonNumber(1e8), "1e+08");
    EXPECT_EQ(jsonNumber(std::nan("")), "null");
    Value r = Value::structure();
    r.setField("name", Value::text("x"));
    r.setField("empty", Value::text(""));
    r.setField("n", Value::scalar(2.5));
    r.setField("row", Value::row({1, 2}));
    r.setField("none", Value());
    r.setField("flag", Value::logical(true));
    EXPECT_EQ(jsonValue(r),
              "{\"name\":\"x\",\"empty\":\"\",\"n\":2.5,\"row\":[1,2],\"none\":null,"
              "\"flag\":true}");
}

}  // namespace
}  // namespace cli
