#include "common/waveform_export.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <vector>

#include "host/last_error.h"
#include "host/mat_file.h"
#include "support/scripted_ui.h"
#include "support/temp_dir.h"

namespace common {
namespace {

using host::Value;
using pw_test::ScriptedUi;
using pw_test::TempDir;
using Kind = ScriptedUi::Kind;
using C = std::complex<double>;
namespace fs = std::filesystem;

// Going through unsigned char keeps bytes above 0x7F at 128..255 instead of negative values.
std::vector<unsigned> bytesOf(const std::string& path) {
    std::vector<unsigned> out;
    for (unsigned char c : pw_test::readText(path)) {
        out.push_back(c);
    }
    return out;
}

// Runs `body` in the working directory `dir`.
template <class F>
void inDirectory(const fs::path& dir, F body) {
    // The previous directory is restored after body, because the host form writes its default file
    // relative to the working directory.
    const fs::path old = fs::current_path();
    fs::current_path(dir);
    body();
    fs::current_path(old);
}

TEST(Emberline, BigEndianPairsScaledTo32766) {
    TempDir dir;
    const std::vector<C> v{{1, 0}, {0, -1}, {0.5, 0.5}};
    ASSERT_EQ(saveEmberlineWaveform(v, dir.file("e.bin")), 1);
    EXPECT_EQ(bytesOf(dir.file("e.bin")),
              (std::vector<unsigned>{0x7F, 0xFE, 0x00, 0x00, 0x00, 0x00, 0x80, 0x02, 0x3F, 0xFF,
                                     0x3F, 0xFF}));
    // Halves round away from zero.
    ASSERT_EQ(saveEmberlineWaveform(std::vector<C>{{32766, 2.5}, {-2.5, -0.5}}, dir.file("r.bin")),
              1);
    // 32766 is already the peak, so 2.5 and -2.5 become 3 and -3, and -0.5 becomes -1.
    EXPECT_EQ(bytesOf(dir.file("r.bin")),
              (std::vector<unsigned>{0x7F, 0xFE, 0x00, 0x03, 0xFF, 0xFD, 0xFF, 0xFF}));
}

TEST(Emberline, AConstantCarrierIsWrittenAtFullScaleAndSilenceAsZeros) {
    TempDir dir;
    // What the system makes with every jitter off: equal magnitudes throughout.
    const std::vector<C> carrier(4, C(0.707, 0.707));
    // Components of 0.707 are scaled up to 32766, so the writer normalizes by the largest
    // component.
    ASSERT_EQ(saveEmberlineWaveform(carrier, dir.file("c.bin")), 1);
    const auto bytes = bytesOf(dir.file("c.bin"));
    ASSERT_EQ(bytes.size(), 16u);
    for (std::size_t i = 0; i < bytes.size(); i += 2) {
        EXPECT_EQ(bytes[i] * 256 + bytes[i + 1], 32766u) << i;
    }
    // All-zero input has no peak and is written as zeros.
    ASSERT_EQ(saveEmberlineWaveform(std::vector<C>(3), dir.file("z.bin")), 1);
    EXPECT_EQ(bytesOf(dir.file("z.bin")), std::vector<unsigned>(12, 0));
}

TEST(Emberline, ScaleIsLimitedToItsRange) {
    TempDir dir;
    const std::vector<C> v{{1, -1}};
    // A scale of 2 gives the same words as 1, and 0.5 halves them.
    ASSERT_EQ(saveEmberlineWaveform(v, dir.file("two.bin"), 2), 1);
    EXPECT_EQ(bytesOf(dir.file("two.bin")), (std::vector<unsigned>{0x7F, 0xFE, 0x80, 0x02}));
    ASSERT_EQ(saveEmberlineWaveform(v, dir.file("half.bin"), 0.5), 1);
    EXPECT_EQ(bytesOf(dir.file("half.bin")), (std::vector<unsigned>{0x3F, 0xFF, 0xC0, 0x01}));
    // 0 means 0.00001: 32766 * 0.00001 rounds to 0.
    ASSERT_EQ(saveEmberlineWaveform(std::vector<C>{{1, 0.0}, {0.1, 0}}, dir.file("zero.bin"), 0),
              1);
    EXPECT_EQ(bytesOf(dir.file("zero.bin")), std::vector<unsigned>(8, 0));
}

TEST(Emberline, HostCallFormFollowsTheArgumentCountRules) {
    TempDir dir;
    inDirectory(dir.path(), [&] {
        const Value v = Value::complexMatrix(2, 1, {1, 0}, {0, 1});  // a column
        const std::vector<Value> one{v};
        // With only the waveform, the file is named Kestrel-C in the working directory.
        EXPECT_EQ(saveEmberlineWaveform(one), 1);
        EXPECT_EQ(bytesOf("Kestrel-C"),
                  (std::vector<unsigned>{0x7F, 0xFE, 0x00, 0x00, 0x00, 0x00, 0x7F, 0xFE}));
        fs::remove("Kestrel-C");
        EXPECT_EQ(saveEmberlineWaveform(std::span<const Value>{}), 0);
        const std::vector<Value> four{v, Value::text("x.bin"), Value::scalar(1), Value::scalar(1)};
        EXPECT_EQ(saveEmberlineWaveform(four), 0);
        const std::vector<Value> badName{v, Value::scalar(3)};
        EXPECT_EQ(saveEmberlineWaveform(badName), 0);
        const std::vector<Value> badScale{v, Value::text("x.bin"), Value::text("1")};
        EXPECT_EQ(saveEmberlineWaveform(badScale), 0);
        // None of the refused calls created a file.
        EXPECT_TRUE(dir.entries().empty());
        const std::vector<Value> three{v, Value::text("s.bin"), Value::scalar(0.5)};
        EXPECT_EQ(saveEmberlineWaveform(three), 1);
        // Two samples of two 16-bit words each make 8 bytes.
        EXPECT_EQ(bytesOf("s.bin").size(), 8u);
    });
}

TEST(Emberline, FailuresReportThroughTheResultAndKeepTheOldFile) {
    TempDir dir;
    pw_test::writeText(dir.file("old.bin"), "old");
    EXPECT_EQ(saveEmberlineWaveform(std::vector<C>{{std::nan(""), 0}}, dir.file("old.bin")), 0);
    // NaN is refused, and the reason is left in host::lastError.
    EXPECT_NE(host::lastError().find("not finite"), std::string::npos);
    EXPECT_EQ(saveEmberlineWaveform(std::vector<C>{{1, 0}}, dir.file("no/dir/e.bin")), 0);
    EXPECT_NE(host::lastError().find("no/dir"), std::string::npos) << host::lastError();

    // The child caps file size at 100 bytes and ignores SIGXFSZ, so the 4000-byte write fails with
    // an error instead of killing the process. The child exits 0 only if the save reported
    // failure.
    const pid_t child = ::fork();
    if (child == 0) {
        ::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{100, 100};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        ::_exit(saveEmberlineWaveform(std::vector<C>(1000, C(1, 0)), dir.file("old.bin")) == 0 ? 0
                                                                                               : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // After the failed writes, the old contents survive and no other file is left in the
    // directory.
    EXPECT_EQ(pw_test::readText(dir.file("old.bin")), "old");
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"old.bin"}));
}

std::vector<C> sampleWaveform(std::size_t n) {
    std::vector<C> w(n);
    for (std::size_t k = 0; k < n; ++k) {
        w[k] = {static_cast<double>(k) + 0.25, -static_cast<double>(k)};
    }
    return w;
}

TEST(SpecialSave, AsksTheFormatAndWritesIt) {
    TempDir dir;
    const auto w = sampleWaveform(5);
    ScriptedUi ui;
    // Each saveWaveform call consumes one answer, in order, and the empty answer stands for a
    // closed dialog.
    ui.answerQuestion("ASCII");
    ui.answerQuestion("MAT");
    ui.answerQuestion("Emberline");
    ui.answerQuestion("");  // closed without an answer
    saveWaveform(dir.file("a"), w, ui);
    saveWaveform(dir.file("m"), w, ui);
    saveWaveform(dir.file("e"), w, ui);
    saveWaveform(dir.file("none"), w, ui);

    const auto q = ui.callsOf(Kind::Question).at(0);
    EXPECT_EQ(q.text, "Select file format.");
    EXPECT_EQ(q.title, "Special Save");
    EXPECT_EQ(q.buttons, (std::vector<std::string>{"ASCII", "Emberline", "MAT"}));
    EXPECT_EQ(q.defaultButton, "ASCII");
    EXPECT_TRUE(ui.callsOf(Kind::Error).empty());

    const Value a = host::readMatFile(dir.file("a")).field("samples");
    EXPECT_EQ(a.dims(), (Value::Dims{5, 2}));
    EXPECT_FALSE(a.isComplex());
    EXPECT_EQ(a.at(1), 1.25);  // I of sample 2
    EXPECT_EQ(a.at(6), -1.0);  // Q of sample 2
    const Value m = host::readMatFile(dir.file("m")).field("samples");
    EXPECT_EQ(m.dims(), (Value::Dims{5, 1}));
    EXPECT_TRUE(m.isComplex());
    EXPECT_EQ(m.at(4), 4.25);
    EXPECT_EQ(m.imagAt(4), -4.0);
    // Five samples of four bytes each.
    EXPECT_EQ(fs::file_size(dir.file("e")), 20u);
    EXPECT_FALSE(fs::exists(dir.file("none")));
}

TEST(SpecialSave, WriteFailuresShowTheErrorBox) {
    TempDir dir;
    ScriptedUi ui;
    ui.answerQuestion("Emberline");
    ui.answerQuestion("MAT");
    const std::string bad = dir.file("missing/x");
    // The same path under a missing directory fails for both the Emberline and MAT writers.
    saveWaveform(bad, sampleWaveform(3), ui);
    saveWaveform(bad, sampleWaveform(3), ui);
    const auto errors = ui.callsOf(Kind::Error);
    ASSERT_EQ(errors.size(), 2u);
    for (const auto& e : errors) {
        EXPECT_EQ(e.title, "Error Saving " + bad);
        EXPECT_NE(e.text.find("missing"), std::string::npos) << e.text;
    }
}

TEST(SaveWave, WritesCountRateAndTheIQRows) {
    TempDir dir;
    ScriptedUi ui;
    ui.chooseFile(dir.path().string() + "/", "wave.txt");
    specialSaveWave(sampleWaveform(4), 80e6, ui);
    const Value f = host::readMatFile(dir.file("wave.txt"));
    EXPECT_EQ(f.fieldNames(), (std::vector<std::string>{"samplePoints", "sampleRate", "wave"}));
    EXPECT_EQ(f.field("samplePoints").toDouble(), 4);
    EXPECT_EQ(f.field("sampleRate").toDouble(), 80e6);
    const Value wave = f.field("wave");
    EXPECT_EQ(wave.dims(), (Value::Dims{2, 4}));
    EXPECT_EQ(wave.toDoubles(), (std::vector<double>{0.25, 0, 1.25, -1, 2.25, -2, 3.25, -3}));
    EXPECT_EQ(ui.callsOf(Kind::SaveFile).at(0).filter, "*.txt");
    // The watch pointer while writing, the previous one afterwards.
    const auto pointers = ui.callsOf(Kind::Pointer);
    ASSERT_EQ(pointers.size(), 2u);
    EXPECT_EQ(pointers[0].text, "watch");
    EXPECT_EQ(pointers[1].text, "arrow");
}

TEST(SaveWave, CancelWritesNothingAndAFailureRestoresThePointerFirst) {
    TempDir dir;
    ScriptedUi ui;
    ui.cancelFile();
    specialSaveWave(sampleWaveform(4), 80e6, ui);
    // Cancelling records only the file dialog: no pointer change and no write.
    EXPECT_EQ(ui.calls().size(), 1u);
    ui.chooseFile(dir.path().string() + "/nowhere/", "w.txt");
    specialSaveWave(sampleWaveform(4), 80e6, ui);
    std::vector<Kind> kinds;
    for (const auto& c : ui.calls()) {
        kinds.push_back(c.kind);
    }
    // Both pointer changes come before the error box, so the arrow is back before the error shows.
    EXPECT_EQ(kinds, (std::vector<Kind>{Kind::SaveFile, Kind::SaveFile, Kind::Pointer,
                                        Kind::Pointer, Kind::Error}));
    EXPECT_EQ(ui.calls().back().title, "Error Saving " + dir.path().string() + "/nowhere/w.txt");
    EXPECT_EQ(ui.pointer(), "arrow");
}

}  // namespace
}  // namespace common
