/*
 * Checks the conversion between the engine's parameter record, the signal-generator settings
 * record and host Values, in both directions. toValue turns a record into a struct-like Value
 * whose fields keep the record's member order. parametersFromValue and sigGenSettingsFromValue
 * turn such a Value back into an optional record, and write the reason for a refusal into an
 * optional string. The tests cover exact round trips, other numeric classes and extra fields,
 * refusal of each unusable field with its name in the message, and stored values beyond the
 * typed-in ranges. A randomized walk through the engine's setters checks that every record it
 * produces loads back.
 */
#include "common/record_values.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace common {
namespace {

using host::ClassId;
using host::Value;

// Every field different from its default, and allowed.
engine::Parameters unusualParameters() {
    engine::Parameters p;
    p.ParameterFileFormat_ID = "Jitter - Format 1.2";
    p.jitterPeriodicEnable = 0;
    p.jitterMode = 3;
    p.jitterOc48Rate = 5;
    p.jitterOc192Rate = 2;
    p.jitterOc768Rate = 4;
    p.jitterRate = 320e6;  // the highest mask point
    p.jitterPkPk = 0.15;
    p.jitterType = 1;
    p.jitterCustomRate = 12345.5;
    p.jitterCustomPkPk = 0.5;
    p.jitterPkPkUnits = 3;
    p.jitterCustomFilename = "/data/shape.txt";
    p.jitterCustomFileSize = 333;
    p.jitterRandomEnable = 1;
    p.jitterRandomPkPk = 0.2;
    // 2^31 is one past the largest 32-bit signed integer, and the round trip below shows the seed
    // keeps it exactly.
    p.jitterRandomSeed = 2147483648.0;
    p.autoSigGenConfig = 0;
    p.sampleRate = 50e6;
    // The largest baseband length, which is the top of ProjectedLength's accepted range.
    p.ProjectedLength = 64'000'000;
    p.expRate = 0.00001;
    p.OverSampling = 4;
    p.MirrorSpectrum = 1;
    p.format = 2;
    p.LastPath = "/home/user/";
    return p;
}

SigGenSettingsRecord unusualSettings() {
    // Each value sits at an edge the edit functions allow: the title uses punctuation that
    // filterTitle keeps, Frequency and Amplitude are clamp limits from the edit tests,
    // SamplingRate is the 1 Hz minimum and ModAtten the 40 dB maximum.
    SigGenSettingsRecord s;
    s.Title = "MY$WAVE[1]";
    s.Frequency = 44e9;
    s.Amplitude = -136;
    s.SamplingRate = 1;
    s.BBfilter = 3;
    s.Scaling = 37.13;
    s.ModAtten = 40;
    s.ModAttenAuto = 1;
    s.RFblanking = 1;
    s.ALC = 0;
    s.ArbRefSource = 1;
    s.MarkerPolarity = 1;
    return s;
}

TEST(RecordValues, FieldsKeepTheRecordsOrder) {
    // fieldNames must list the members in declaration order, so reordering or renaming a record
    // member fails here.
    EXPECT_EQ(toValue(engine::Parameters{}).fieldNames(),
              (std::vector<std::string>{"ParameterFileFormat_ID",
                                        "jitterPeriodicEnable",
                                        "jitterMode",
                                        "jitterOc48Rate",
                                        "jitterOc192Rate",
                                        "jitterOc768Rate",
                                        "jitterRate",
                                        "jitterPkPk",
                                        "jitterType",
                                        "jitterCustomRate",
                                        "jitterCustomPkPk",
                                        "jitterPkPkUnits",
                                        "jitterCustomFilename",
                                        "jitterCustomFileSize",
                                        "jitterRandomEnable",
                                        "jitterRandomPkPk",
                                        "jitterRandomSeed",
                                        "autoSigGenConfig",
                                        "sampleRate",
                                        "ProjectedLength",
                                        "expRate",
                                        "OverSampling",
                                        "MirrorSpectrum",
                                        "format",
                                        "LastPath"}));
    EXPECT_EQ(toValue(SigGenSettingsRecord{}).fieldNames(),
              (std::vector<std::string>{"Title", "Frequency", "Amplitude", "SamplingRate",
                                        "BBfilter", "Scaling", "ModAtten", "ModAttenAuto",
                                        "RFblanking", "ALC", "ArbRefSource", "MarkerPolarity"}));
    // Numeric members become Double values even where they hold whole numbers, and the text member
    // carries the default format identifier.
    const Value v = toValue(engine::Parameters{});
    EXPECT_EQ(v.field("jitterMode").classId(), ClassId::Double);
    EXPECT_EQ(v.field("ParameterFileFormat_ID").toText(), "Jitter - Format 1.2");
}

TEST(RecordValues, EveryFieldMakesTheRoundTrip) {
    const auto p = unusualParameters();
    // Guards the fixture: if it equalled the default record, the round trip could pass while
    // ignoring fields.
    ASSERT_NE(p, engine::Parameters{});
    std::string problem;
    // problem receives the reason for a refusal, and the ASSERT prints it.
    const auto back = parametersFromValue(toValue(p), &problem);
    ASSERT_TRUE(back) << problem;
    EXPECT_EQ(*back, p);
    const auto s = unusualSettings();
    const auto sBack = sigGenSettingsFromValue(toValue(s), &problem);
    ASSERT_TRUE(sBack) << problem;
    EXPECT_EQ(*sBack, s);
    EXPECT_TRUE(sigGenSettingsFromValue(toValue(SigGenSettingsRecord{})));  // "Jitter" start title
}

TEST(RecordValues, ForeignClassesForTheSameValuesAreAccepted) {
    // Starts from a valid default record and swaps in values of other classes with the same
    // meaning: an int32 2, a logical true read as 1, and an empty Value read as an empty path. The
    // unknown extraField must not cause a refusal.
    Value v = toValue(engine::Parameters{});
    v.setField("jitterMode", Value::typedScalar(ClassId::Int32, 2));
    v.setField("jitterRandomEnable", Value::logical(true));
    v.setField("LastPath", Value());  // an empty value of another kind
    v.setField("extraField", Value::text("ignored"));
    const auto p = parametersFromValue(v);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->jitterMode, 2);
    EXPECT_EQ(p->jitterRandomEnable, 1);
    EXPECT_EQ(p->LastPath, "");
}

TEST(RecordValues, UnusableFieldsAreRefusedByName) {
    // Each entry breaks one field: wrong class, out of range, not whole, NaN or infinity, a row
    // instead of a scalar, a complex number, or an empty value.
    const struct {
        const char* field;
        Value value;
    } bad[] = {
        {"jitterMode", Value::text("2")},
        {"jitterMode", Value::scalar(5)},
        {"jitterMode", Value::scalar(2.5)},
        {"jitterOc48Rate", Value::scalar(0)},
        {"jitterPeriodicEnable", Value::scalar(2)},
        {"jitterRate", Value::scalar(50e6)},  // neither typed-in range nor a mask point
        {"jitterPkPk", Value::scalar(std::nan(""))},
        {"sampleRate", Value::scalar(0)},
        {"sampleRate", Value::scalar(200e6)},
        {"ProjectedLength", Value::scalar(-10)},
        {"ProjectedLength", Value::row({1000, 2000})},
        // Lengths the engine never makes: a 1-sample loop, odd, beyond the
        // largest baseband option (64 000 000).
        {"ProjectedLength", Value::scalar(1)},
        {"ProjectedLength", Value::scalar(1001)},
        {"ProjectedLength", Value::scalar(64'000'002)},
        {"ProjectedLength", Value::scalar(2e9)},
        {"jitterCustomFileSize", Value::scalar(64'000'001)},
        {"sampleRate", Value::scalar(1e-300)},
        {"jitterCustomRate", Value::scalar(0.5)},
        {"jitterCustomRate", Value::scalar(5e7)},
        {"jitterCustomPkPk", Value::scalar(0)},
        {"jitterCustomRate", Value::complexScalar({1e6, 1})},
        {"OverSampling", Value::scalar(0)},
        {"format", Value::scalar(INFINITY)},
        {"jitterCustomFilename", Value::scalar(3)},
        {"jitterRandomSeed", Value::scalar(-1)},
        {"expRate", Value()},
    };
    // Each case starts from a fresh default record, so only the listed field can cause the
    // refusal, and the message must name that field.
    for (const auto& b : bad) {
        Value v = toValue(engine::Parameters{});
        v.setField(b.field, b.value);
        std::string problem;
        EXPECT_FALSE(parametersFromValue(v, &problem)) << b.field;
        EXPECT_NE(problem.find(b.field), std::string::npos) << problem;
    }
    // Pins the full wording for one length: the value is printed as a whole number and the
    // accepted range 1000 to 64000000 is spelled out.
    Value huge = toValue(engine::Parameters{});
    huge.setField("ProjectedLength", Value::scalar(2e9));
    std::string why;
    EXPECT_FALSE(parametersFromValue(huge, &why));
    EXPECT_EQ(why,
              "field 'ProjectedLength' is 2000000000; expected an even whole number from 1000 to "
              "64000000");

    // A removed field gets its own message rather than a range complaint.
    Value missing = toValue(engine::Parameters{});
    missing.removeField("OverSampling");
    std::string problem;
    EXPECT_FALSE(parametersFromValue(missing, &problem));
    EXPECT_EQ(problem, "field 'OverSampling' is missing");
    // A scalar is not a record at all and is refused, and the problem string may be left out.
    EXPECT_FALSE(parametersFromValue(Value::scalar(1)));
}

// Values only a loaded record or the validator's own computation reaches.
TEST(RecordValues, StoredValuesBeyondTheTypedInRangesAreAccepted) {
    // Each pair is applied alone to a default record. 64e6 for ProjectedLength and
    // jitterCustomFileSize shows that the upper bound is inclusive, while 64000001 and 64000002
    // were refused above.
    for (auto [field, value] : {std::pair{"jitterOc192Rate", 5.0},  // the fifth mask row
                                {"jitterOc768Rate", 5.0},
                                {"sampleRate", 1e4},  // 1000 values at 10 Hz
                                {"sampleRate", 1.0},  // one value at 1 Hz
                                {"ProjectedLength", 64e6},
                                {"jitterCustomFileSize", 64e6}}) {
        Value v = toValue(engine::Parameters{});
        v.setField(field, Value::scalar(value));
        std::string problem;
        EXPECT_TRUE(parametersFromValue(v, &problem)) << field << " " << value << ": " << problem;
    }
}

TEST(RecordValues, SettingsTitlesAndRangesAreChecked) {
    // The refused titles are empty, with a blank, with a quote, and 21 characters long, one more
    // than the 20 that filterTitle keeps.
    for (const char* title : {"", "has blank", "quote\"", "ABCDEFGHIJKLMNOPQRSTU"}) {
        Value v = toValue(SigGenSettingsRecord{});
        v.setField("Title", Value::text(title));
        EXPECT_FALSE(sigGenSettingsFromValue(v)) << title;
    }
    // Each value lies just past a limit: 99 kHz is under the 100 kHz minimum, 26 dBm is over 25,
    // BBfilter 4 is past 3, Scaling is under 1, ModAtten is under 0, and ALC is not whole.
    for (auto [field, value] : {std::pair{"Frequency", 99e3},
                                {"Amplitude", 26.0},
                                {"BBfilter", 4.0},
                                {"Scaling", 0.5},
                                {"ModAtten", -1.0},
                                {"ALC", 0.5}}) {
        Value v = toValue(SigGenSettingsRecord{});
        v.setField(field, Value::scalar(value));
        EXPECT_FALSE(sigGenSettingsFromValue(v)) << field;
    }
}

// Whatever the user does, the engine's record stays a record our parameter
// files accept, so a file written by the application always loads.
TEST(RecordValues, RecordsTheEngineMakesAreAlwaysAccepted) {
    // The fixed seed makes the sequence of setter calls repeatable, so a failure reported by run
    // and step can be replayed.
    std::mt19937 rng(7);
    // The values span negatives, zero, fractions and far out-of-range magnitudes, so the setters
    // see both accepted and rejected input.
    const std::vector<double> values = {-5,  0,     0.4, 1,     1.6,     2,   3,
                                        4,   5,     7,   12345, 0.00001, 1e3, 5e5,
                                        1e6, 3.7e6, 2e7, 5e7,   1e8,     3e8, 1e12};
    auto any = [&] { return values[rng() % values.size()]; };
    for (int run = 0; run < 40; ++run) {
        engine::JitterEngine e;
        // The three baseband options rotate from run to run.
        e.setBasebandOption(run % 3 == 0 ? "001" : run % 3 == 1 ? "002" : "602");
        for (int step = 0; step < 60; ++step) {
            // There are fifteen cases, one per setter, and case 14 falls to default, which sets
            // the waveform size.
            switch (rng() % 15) {
                case 0:
                    e.SetPeriodicEnable(any());
                    break;
                case 1:
                    e.SetJitterMode(any());
                    break;
                case 2:
                    e.SetOc48JitterRate(any());
                    break;
                case 3:
                    e.SetOc192JitterRate(any());
                    break;
                case 4:
                    e.SetOc768JitterRate(any());
                    break;
                case 5:
                    e.SetCustomJitterType(any());
                    break;
                case 6:
                    e.SetCustomJitterRate(any());
                    break;
                case 7:
                    e.SetCustomJitterPkPk(any(), static_cast<double>(rng() % 4));
                    break;
                case 8:
                    e.SetRandomEnable(any());
                    break;
                case 9:
                    e.SetRandomPkPk(any());
                    break;
                case 10:
                    e.SetRandomSeed(any());
                    break;
                case 11:
                    e.SetAutoSigGenSetupEnable(any());
                    break;
                case 12:
                    e.SetSampleRate(any());
                    break;
                case 13:
                    e.SetCustomFileSize(any());
                    break;
                default:
                    e.SetWaveformSize(any());
                    break;
            }
            std::string problem;
            // The check runs after every step, not only at the end, so a record that is invalid
            // only briefly is still caught.
            ASSERT_TRUE(parametersFromValue(toValue(e.parameters()), &problem))
                << "run " << run << " step " << step << ": " << problem;
        }
    }
}

}  // namespace
}  // namespace common
