// MAT-file exchange with scipy.io in both directions, for every variable the
// application writes. The fixtures mirror those of mat_interop.py.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "common/compare_struct.h"
#include "common/parameter_files.h"
#include "common/record_values.h"
#include "common/waveform_export.h"
#include "host/mat_file.h"
#include "support/scripted_ui.h"
#include "support/temp_dir.h"

namespace common {
namespace {

using host::ClassId;
using host::Value;
using pw_test::ScriptedUi;
using pw_test::TempDir;
using C = std::complex<double>;

// Sample count of the fixture waveform; the read side checks dimensions of kN by 2, kN by 1 and 2
// by kN against it.
constexpr std::size_t kN = 1000;

// Every field is set away from its default, so a field dropped or swapped in either direction
// shows up as a mismatch.
engine::Parameters fixtureParameters() {
    engine::Parameters p;
    p.jitterMode = 2;
    p.jitterOc192Rate = 3;
    p.jitterRate = 400'000;
    p.jitterPkPk = 1.5;
    p.jitterCustomPkPk = 0.25;
    p.jitterPkPkUnits = 2;
    // The escaped bytes keep the path from being plain letters, so the text must cross byte for
    // byte.
    p.jitterCustomFilename = "/data/jitter shape \xC3\xBC.txt";
    p.jitterRandomEnable = 1;
    p.jitterRandomSeed = 12345;
    p.sampleRate = 80e6;
    p.ProjectedLength = 20000;
    return p;
}

SigGenSettingsRecord fixtureSettings() {
    SigGenSettingsRecord s;
    s.Title = "JITTER_1";
    s.Frequency = 2.5e9;
    s.Amplitude = -12.5;
    s.SamplingRate = 80e6;
    s.BBfilter = 3;
    s.Scaling = 70;
    s.RFblanking = 1;
    s.MarkerPolarity = 1;
    return s;
}

Value fixtureConfiguration() {
    // startConfiguration supplies the record's layout, including the TCPIP sub-record filled in
    // below.
    Value c = startConfiguration();
    c.setField("type", Value::text("TCPIP"));
    c.field("TCPIP").setField("address", Value::text("192.168.0.7"));
    c.setField("BBGtype", Value::text("602"));
    // LastParameterFilename is written here but read back empty, as the second test expects.
    c.setField("LastParameterFilename", Value::text("/home/user/setup.mat"));
    return c;
}

std::vector<C> fixtureWaveform() {
    std::vector<C> w(kN);
    for (std::size_t k = 0; k < kN; ++k) {
        // Fractions over 64 and 32 are exact in binary floating point, so exact equality holds
        // after the round trip: for k = 5 the sample is -0.671875 - 0.15625i.
        w[k] = {static_cast<double>(k % 97) / 64.0 - 0.75, -static_cast<double>(k % 31) / 32.0};
    }
    return w;
}

// Runs the scipy side; its output goes into the test log.
int runPeer(const std::string& mode, const std::string& dir) {
    // PW_PYTHON3 and PW_MAT_INTEROP come from outside this file. The folder is single-quoted so
    // that spaces survive the shell, and 2>&1 sends the script's errors into the same pipe.
    const std::string command =
        std::string(PW_PYTHON3) + " " + PW_MAT_INTEROP + " " + mode + " '" + dir + "' 2>&1";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) {
        // -1 marks a failed start, which a caller expecting 0 reports as a failure.
        return -1;
    }
    std::string output;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) {
        output += buffer;
    }
    // pclose returns the shell's wait status, which is 0 only when the script exited normally with
    // 0.
    const int status = ::pclose(pipe);
    if (!output.empty()) {
        std::printf("%s", output.c_str());
    }
    return status;
}

TEST(ScipyInterop, FilesWeWriteLoadInScipy) {
    TempDir dir;
    ScriptedUi ui;
    ASSERT_TRUE(saveParameters(dir.file("params.mat"), fixtureParameters(), fixtureSettings(), ui));
    ASSERT_TRUE(saveConfig(fixtureConfiguration(), dir.file("rfIOConfig.mat")));
    const auto w = fixtureWaveform();
    // The scripted answers pick the export format that saveWaveform asks for: ASCII for the first
    // file and MAT for the second.
    ui.answerQuestion("ASCII");
    saveWaveform(dir.file("ascii.mat"), w, ui);
    ui.answerQuestion("MAT");
    saveWaveform(dir.file("complex.mat"), w, ui);
    // The chosen folder and name make specialSaveWave write wave.txt into the test folder.
    ui.chooseFile(dir.path().string() + "/", "wave.txt");
    specialSaveWave(w, 80e6, ui);
    // If any save had raised an error box, scipy would be checking files that were never written,
    // so the test stops here.
    ASSERT_TRUE(ui.callsOf(ScriptedUi::Kind::Error).empty());

    // Every class and shape of the value model.
    Value v = Value::structure();
    v.setField("scalar", Value::scalar(2.5));
    v.setField("count", Value::typedScalar(ClassId::Int32, -7));
    // 255 is the top of the uint8 range, so a signed or narrowed read would show.
    Value bytes = Value::zeros(ClassId::UInt8, 1, 3);
    bytes.data<std::uint8_t>()[0] = 1;
    bytes.data<std::uint8_t>()[1] = 2;
    bytes.data<std::uint8_t>()[2] = 255;
    v.setField("bytes", bytes);
    Value flags = Value::zeros(ClassId::Logical, 2, 2);
    // Elements 0 and 3 of a 2x2 column-major array form its diagonal.
    flags.data<std::uint8_t>()[0] = flags.data<std::uint8_t>()[3] = 1;
    v.setField("flags", flags);
    Value iq = Value::zeros(ClassId::Single, 1, 2, true);
    iq.data<float>()[0] = 0.5f;
    iq.data<float>()[1] = 1.5f;
    // The imaginary part of element 0 stays 0.
    iq.imagData<float>()[1] = -2.0f;
    v.setField("iq", iq);
    Value grid = Value::zeros(ClassId::Char, 2, 3);
    for (std::size_t i = 0; i < 6; ++i) {
        // The data is column-major, so "adbecf" fills the rows "abc" and "def".
        grid.data<char>()[i] = "adbecf"[i];
    }
    v.setField("grid", grid);
    v.setField("greeting", Value::text("Gr\xC3\xBC\xC3\x9F"
                                       "e"));
    Value big = Value::zeros(ClassId::Int64, 1, 1);
    // 2^53+1 has no exact double, so it survives only if the int64 is never routed through double.
    big.data<std::int64_t>()[0] = (std::int64_t{1} << 53) + 1;
    v.setField("big", big);
    v.setField("nothing", Value());
    Value list = Value::cell(2, 1);
    list.cellAt(0) = Value::text("one");
    list.cellAt(1) = Value::scalar(2);
    v.setField("list", list);
    Value people = Value::structArray({1, 2}, {"name", "age"});
    people.setField("name", Value::text("Ann"), 0);
    people.setField("age", Value::scalar(33), 0);
    people.setField("name", Value::text("Bob"), 1);
    people.setField("age", Value::scalar(41), 1);
    v.setField("people", people);
    Value cube = Value::matrix(8, 1, {1, 2, 3, 4, 5, 6, 7, 8});
    // Reshaping the 8 elements to 2x2x2 covers a value with more than two dimensions.
    cube.reshape({2, 2, 2});
    v.setField("cube", cube);
    host::writeMatFile(dir.file("values.mat"), v);

    // The test passes only if the scipy check exits with status 0.
    EXPECT_EQ(runPeer("check", dir.path().string()), 0);
}

TEST(ScipyInterop, FilesScipyWritesLoadInOurs) {
    TempDir dir;
    ASSERT_EQ(runPeer("write", dir.path().string()), 0);

    ScriptedUi ui;
    // Both the plain and the compressed file must load into exactly the fixture records.
    for (const char* name : {"params.mat", "params_z.mat"}) {  // plain and compressed
        const auto file = readParameterFile(dir.file(name), "Jitter - Format 1.2", ui);
        ASSERT_TRUE(file) << name;
        EXPECT_EQ(file->parameters, fixtureParameters()) << name;
        EXPECT_EQ(file->sigGenSettings, fixtureSettings()) << name;
    }
    // No UI call at all means that neither file raised a question, warning or error.
    EXPECT_TRUE(ui.calls().empty());

    Value expected = fixtureConfiguration();
    // Loading blanks LastParameterFilename, so the expected record blanks it too.
    expected.setField("LastParameterFilename", Value::text(""));
    const Value config = loadConfig(dir.file("rfIOConfig.mat"));
    EXPECT_TRUE(compareStruct(config, expected));
    EXPECT_EQ(config.field("TCPIP").field("address").toText(), "192.168.0.7");

    const auto w = fixtureWaveform();
    std::vector<double> re, im;
    for (const auto& s : w) {
        re.push_back(s.real());
        im.push_back(s.imag());
    }
    const Value ascii = host::readMatFile(dir.file("ascii.mat")).field("samples");
    EXPECT_EQ(ascii.dims(), (Value::Dims{kN, 2}));
    // The kN by 2 array is column-major, so its doubles are all the real parts followed by all the
    // imaginary parts.
    std::vector<double> columns = re;
    columns.insert(columns.end(), im.begin(), im.end());
    EXPECT_EQ(ascii.toDoubles(), columns);
    const Value complex = host::readMatFile(dir.file("complex.mat")).field("samples");
    EXPECT_EQ(complex.dims(), (Value::Dims{kN, 1}));
    EXPECT_EQ(complex.toDoubles(), re);
    EXPECT_EQ(complex.imagToDoubles(), im);
    // wave.txt is read as a MAT-file despite its name.
    const Value wave = host::readMatFile(dir.file("wave.txt"));
    EXPECT_EQ(wave.field("samplePoints").toDouble(), static_cast<double>(kN));
    EXPECT_EQ(wave.field("sampleRate").toDouble(), 80e6);
    const Value rows = wave.field("wave");
    ASSERT_EQ(rows.dims(), (Value::Dims{2, kN}));
    // The 2 by kN array interleaves the two parts column by column: element 2*5 is re[5] and
    // element 2*5+1 is im[5].
    EXPECT_EQ(rows.at(2 * 5), re[5]);
    EXPECT_EQ(rows.at(2 * 5 + 1), im[5]);

    const Value v = host::readMatFile(dir.file("values.mat"));
    EXPECT_EQ(v.field("count").classId(), ClassId::Int32);
    EXPECT_EQ(v.field("count").toDouble(), -7);
    EXPECT_EQ(v.field("bytes").toDoubles(), (std::vector<double>{1, 2, 255}));
    EXPECT_EQ(v.field("flags").classId(), ClassId::Logical);
    EXPECT_EQ(v.field("flags").toDoubles(), (std::vector<double>{1, 0, 0, 1}));
    EXPECT_EQ(v.field("iq").classId(), ClassId::Single);
    EXPECT_EQ(v.field("iq").imagAt(1), -2.0);
    EXPECT_EQ(v.field("grid").dims(), (Value::Dims{2, 3}));
    EXPECT_EQ(v.field("grid").toText(), "adbecf");
    EXPECT_EQ(v.field("greeting").toText(),
              "Gr\xC3\xBC\xC3\x9F"
              "e");
    // The value is read as raw int64, because a conversion to double would lose the trailing 1.
    EXPECT_EQ(v.field("big").data<std::int64_t>()[0], (std::int64_t{1} << 53) + 1);
    EXPECT_EQ(v.field("list").cellAt(0).toText(), "one");
    EXPECT_EQ(v.field("people").field("name", 1).toText(), "Bob");
    EXPECT_EQ(v.field("people").field("age", 1).toDouble(), 41);
    EXPECT_EQ(v.field("cube").dims(), (Value::Dims{2, 2, 2}));
    // Column-major index 5 of the cube holds the sixth value written, which is 6.
    EXPECT_EQ(v.field("cube").at(5), 6);
}

}  // namespace
}  // namespace common
