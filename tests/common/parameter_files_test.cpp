/*
 * Exercises saving and loading of parameter files and of the connection configuration file through
 * the MAT-file layer. A saved file must load back into an engine and signal generator settings
 * with exactly one redraw. An unusable, damaged or foreign file must leave the records untouched
 * and raise exactly one error box naming the file. A save must either complete or leave the
 * previous file whole. TmpdirGuard points TMPDIR at a test folder so that temporary files can be
 * watched for and counted, while refusedLoad, writeVariables and hand-built bytes supply the bad
 * inputs.
 */
#include "common/parameter_files.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>

#include "common/compare_struct.h"
#include "common/record_values.h"
#include "host/mat_file.h"
#include "support/scripted_ui.h"
#include "support/temp_dir.h"

namespace common {
namespace {

using host::Value;
using pw_test::ScriptedUi;
using pw_test::TempDir;
using Kind = ScriptedUi::Kind;
namespace fs = std::filesystem;

// The format ID that readParameterFile is asked to accept; files from saveParameters load with it,
// while "Jitter - Format 1.1" is refused.
const char* const kId = "Jitter - Format 1.2";

// Points the system's temporary folder at a folder of the test's own.
class TmpdirGuard {
  public:
    // The old value is copied before setenv, which may invalidate the pointer that getenv
    // returned.
    explicit TmpdirGuard(const fs::path& dir) {
        const char* old = std::getenv("TMPDIR");
        had_ = old != nullptr;
        if (had_) {
            old_ = old;
        }
        ::setenv("TMPDIR", dir.c_str(), 1);
    }
    // Restores the old TMPDIR, or removes it when there was none, so that later tests see the
    // environment as it was.
    ~TmpdirGuard() {
        if (had_) {
            ::setenv("TMPDIR", old_.c_str(), 1);
        } else {
            ::unsetenv("TMPDIR");
        }
    }

  private:
    // Tells an unset TMPDIR apart from one set to an empty value.
    bool had_ = false;
    std::string old_;
};

TEST(AddFileExtention, AppendsUnlessTheNameEndsInIt) {
    EXPECT_EQ(addFileExtention("abc", ".mat"), "abc.mat");
    EXPECT_EQ(addFileExtention("abc.mat", ".mat"), "abc.mat");
    // The suffix check is case-sensitive, so ".MAT" does not count as the extension.
    EXPECT_EQ(addFileExtention("abc.MAT", ".mat"), "abc.MAT.mat");
    // A name shorter than the extension gets the extension appended.
    EXPECT_EQ(addFileExtention("at", ".mat"), "at.mat");
    EXPECT_EQ(addFileExtention("", ".mat"), ".mat");
}

TEST(ParameterFiles, SavedFilesLoadBackIntoTheRecordsAndRedraw) {
    TempDir dir, tmp;
    // Any temporary file the loader makes lands in tmp, where the watch below sees it.
    TmpdirGuard tmpdir(tmp.path());
    ScriptedUi ui;
    engine::Parameters p;
    p.jitterMode = 2;
    p.jitterOc192Rate = 3;
    p.jitterRate = 400'000;
    p.jitterPkPk = 1.5;
    p.jitterCustomFilename = "/data/f\xC3\xBCr.txt";
    SigGenSettingsRecord s;
    s.Title = "MYWAVE";
    s.Amplitude = -20.5;
    const std::string file = dir.file("setup.mat");
    ASSERT_TRUE(saveParameters(file, p, s, ui));

    const Value contents = host::readMatFile(file);
    // The MAT-file holds exactly these three variables, listed in this order, and filename records
    // the path the file was saved to.
    EXPECT_EQ(contents.fieldNames(),
              (std::vector<std::string>{"fileParameters", "filename", "sigGenParameters"}));
    EXPECT_EQ(contents.field("filename").toText(), file);

    engine::JitterEngine e;
    SigGenSettingsRecord settings;
    int redraws = 0;
    // No copy is made anywhere (one could outlive a killed process).
    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    // IN_CREATE reports each file made in tmp during the load, and the nonblocking descriptor lets
    // the read below return at once.
    ASSERT_GE(::inotify_add_watch(watch, tmp.path().c_str(), IN_CREATE), 0);
    EXPECT_EQ(loadParameters(file, e, settings, ui, [&] { ++redraws; }), 1);
    char event[4096];
    // With no event pending the read fails; reading any event means the loader created a file.
    EXPECT_LT(::read(watch, event, sizeof event), 0)
        << "a file was created in the temporary folder";
    ::close(watch);
    // The engine's parameters and the settings must equal what was saved, and the redraw callback
    // must run exactly once.
    EXPECT_EQ(e.parameters(), p);
    EXPECT_EQ(settings, s);
    EXPECT_EQ(redraws, 1);
    EXPECT_TRUE(ui.calls().empty());
    EXPECT_FALSE(fs::exists("qkwlem2nd.mat"));
}

// Loads `file` into records that must stay untouched, and gives the error
// box shown.
ScriptedUi::Call refusedLoad(const std::string& file) {
    // A fresh engine and settings with a distinct Title make any change by the failed load
    // visible.
    ScriptedUi ui;
    engine::JitterEngine e;
    const engine::Parameters before = e.parameters();
    SigGenSettingsRecord settings;
    settings.Title = "UNCHANGED";
    const SigGenSettingsRecord settingsBefore = settings;
    bool redrawn = false;
    // 0 is the failure return, and the redraw callback must not run.
    EXPECT_EQ(loadParameters(file, e, settings, ui, [&] { redrawn = true; }), 0);
    EXPECT_EQ(e.parameters(), before);
    EXPECT_EQ(settings, settingsBefore);
    EXPECT_FALSE(redrawn);
    const auto errors = ui.callsOf(Kind::Error);
    EXPECT_EQ(errors.size(), 1u);
    // An empty Call is returned when no box was shown, so callers can still read its text after
    // the failed expectation.
    return errors.empty() ? ScriptedUi::Call{} : errors[0];
}

void writeVariables(const std::string& file,
                    std::initializer_list<std::pair<const char*, Value>> vars) {
    // Each pair becomes a top-level variable of the written MAT-file.
    Value v = Value::structure();
    for (const auto& [name, value] : vars) {
        v.setField(name, value);
    }
    host::writeMatFile(file, v);
}

TEST(ParameterFiles, FilesThatCannotBeUsedChangeNothing) {
    TempDir dir, tmp;
    TmpdirGuard tmpdir(tmp.path());
    // Records converted from default values provide valid fields that the cases below break one at
    // a time.
    const Value goodParameters = toValue(engine::Parameters{});
    const Value goodSettings = toValue(SigGenSettingsRecord{});

    auto call = refusedLoad(dir.file("missing.mat"));
    EXPECT_EQ(call.title, "Error Loading File");
    EXPECT_NE(call.text.find("No such file"), std::string::npos) << call.text;

    // Only regular files are read: a FIFO would block, /dev/zero never end.
    ASSERT_EQ(::mkfifo(dir.file("fifo.mat").c_str(), 0600), 0);
    for (const auto& [path, why] :
         {std::pair{dir.file("fifo.mat"), "not a regular file (a FIFO)"},
          std::pair{std::string("/dev/zero"), "not a regular file (a character device)"},
          std::pair{dir.path().string(), "Is a directory"}}) {
        // The message names the path and why it is not read; for the directory that reason is the
        // system's own error text.
        EXPECT_EQ(refusedLoad(path).text, "Cannot open '" + path + "': " + why);
    }

    pw_test::writeText(dir.file("notes.mat"), std::string(400, 'n'));
    // A text file with the right extension is still refused as not being a MAT-file.
    call = refusedLoad(dir.file("notes.mat"));
    EXPECT_EQ(call.title, "Error Loading File");
    EXPECT_NE(call.text.find("is not a MAT-file"), std::string::npos) << call.text;

    const std::string other = dir.file("other.mat");
    writeVariables(other, {{"samples", Value::row({1, 2})}});
    // A valid MAT-file without the expected variables is reported as an invalid format, not as an
    // invalid structure.
    EXPECT_EQ(refusedLoad(other).text, other + "\nhas an Invalid File Format.");

    Value noId = goodParameters;
    noId.removeField("ParameterFileFormat_ID");
    writeVariables(other, {{"fileParameters", noId}, {"sigGenParameters", goodSettings}});
    EXPECT_EQ(refusedLoad(other).text, other + "\nhas an Invalid File Structure.");

    Value oldId = goodParameters;
    oldId.setField("ParameterFileFormat_ID", Value::text("Jitter - Format 1.1"));
    writeVariables(other, {{"fileParameters", oldId}, {"sigGenParameters", goodSettings}});
    // An ID from another format version is refused with its own message.
    EXPECT_EQ(refusedLoad(other).text, other + "\nhas an Invalid File Parameter ID.");

    // A hand-edited field, a missing field, a missing settings record.
    Value edited = goodParameters;
    // A jitterMode of 9, a missing field and a Title that is not text all give the structure
    // message.
    edited.setField("jitterMode", Value::scalar(9));
    writeVariables(other, {{"fileParameters", edited}, {"sigGenParameters", goodSettings}});
    EXPECT_EQ(refusedLoad(other).text, other + "\nhas an Invalid File Structure.");
    Value lacking = goodParameters;
    lacking.removeField("sampleRate");
    writeVariables(other, {{"fileParameters", lacking}, {"sigGenParameters", goodSettings}});
    EXPECT_EQ(refusedLoad(other).text, other + "\nhas an Invalid File Structure.");
    // Without sigGenParameters the file is refused with the structure message as well.
    writeVariables(other, {{"fileParameters", goodParameters}});
    EXPECT_EQ(refusedLoad(other).text, other + "\nhas an Invalid File Structure.");
    Value badTitle = goodSettings;
    badTitle.setField("Title", Value::scalar(7));
    writeVariables(other, {{"fileParameters", goodParameters}, {"sigGenParameters", badTitle}});
    EXPECT_EQ(refusedLoad(other).text, other + "\nhas an Invalid File Structure.");

    EXPECT_TRUE(tmp.entries().empty());  // every private copy removed
}

TEST(ParameterFiles, TheReasonForARefusalGoesToTheConsole) {
    TempDir dir;
    Value edited = toValue(engine::Parameters{});
    // Setting jitterType makes this a record the reader refuses, and the console line must name
    // that field.
    edited.setField("jitterType", Value::scalar(0));
    writeVariables(dir.file("p.mat"), {{"fileParameters", edited},
                                       {"sigGenParameters", toValue(SigGenSettingsRecord{})}});
    ScriptedUi ui;
    // readParameterFile returns an empty result on refusal.
    EXPECT_FALSE(readParameterFile(dir.file("p.mat"), kId, ui));
    const auto lines = ui.callsOf(Kind::Console);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].text.find("jitterType"), std::string::npos) << lines[0].text;
}

TEST(ParameterFiles, AFailedSaveShowsTheReasonAndKeepsTheOldFile) {
    TempDir dir;
    ScriptedUi ui;
    // The folders do not exist, so the save fails before anything is written.
    const std::string nowhere = dir.file("no/folder/p.mat");
    EXPECT_FALSE(saveParameters(nowhere, {}, {}, ui));
    const auto errors = ui.callsOf(Kind::Error);
    ASSERT_EQ(errors.size(), 1u);
    // The box title names the target path, and the text carries the system's reason.
    EXPECT_EQ(errors[0].title, "Error Saving " + nowhere);
    EXPECT_NE(errors[0].text.find("No such file"), std::string::npos) << errors[0].text;

    // A write that runs out of room half-way (a file size limit here, as a
    // full disk would) leaves the previous file whole and no temporary file.
    const std::string file = dir.file("p.mat");
    engine::Parameters old;
    old.jitterRandomSeed = 42;
    ASSERT_TRUE(saveParameters(file, old, {}, ui));
    const std::string before = pw_test::readText(file);
    // The size limit is applied in a child process so that it cannot affect the test runner's own
    // writes.
    const pid_t child = ::fork();
    if (child == 0) {
        ::signal(SIGXFSZ, SIG_IGN);
        // The limit of 600 bytes must be smaller than a full parameter file for the save to fail
        // part-way.
        const rlimit limit{600, 600};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        ScriptedUi childUi;
        const bool saved = saveParameters(file, engine::Parameters{}, {}, childUi);
        const bool told = childUi.callsOf(Kind::Error).size() == 1;
        ::_exit(!saved && told ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // The old file must be unchanged byte for byte, with no temporary file left beside it.
    EXPECT_EQ(pw_test::readText(file), before);
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"p.mat"}));
}

TEST(ConfigFile, KeepsTheConnectionRecordButNotTheLastParameterFile) {
    TempDir dir;
    // The settings folder does not exist yet.
    const fs::path file = dir.path() / "settings" / "rfIOConfig.mat";  // folder made on save
    Value config = startConfiguration();
    config.setField("type", Value::text("TCPIP"));
    config.field("TCPIP").setField("address", Value::text("10.0.0.5"));
    config.setField("BBGtype", Value::text("602"));
    config.setField("LastParameterFilename", Value::text("/home/u/a.mat"));
    ASSERT_TRUE(saveConfig(config, file));

    const Value back = loadConfig(file);
    Value expected = config;
    // LastParameterFilename comes back empty, while everything else must match.
    expected.setField("LastParameterFilename", Value::text(""));
    EXPECT_TRUE(compareStruct(back, expected));
    EXPECT_EQ(back.field("TCPIP").field("address").toText(), "10.0.0.5");
}

TEST(ConfigFile, AnythingButARecordLeavesTheDefaults) {
    TempDir dir;
    // Each unusable source gives an empty value, which leaves the caller's defaults in place.
    EXPECT_TRUE(loadConfig(dir.path() / "none.mat").isEmpty());
    writeVariables(dir.file("wrong.mat"), {{"fileParameters", Value::scalar(3)}});
    EXPECT_TRUE(loadConfig(dir.file("wrong.mat")).isEmpty());
    // A correct record stored under another variable name is ignored as well.
    writeVariables(dir.file("other.mat"), {{"configuration", startConfiguration()}});
    EXPECT_TRUE(loadConfig(dir.file("other.mat")).isEmpty());
    pw_test::writeText(dir.file("junk.mat"), "junk");
    EXPECT_TRUE(loadConfig(dir.file("junk.mat")).isEmpty());
    // A folder under /proc cannot be created, so the save reports false.
    EXPECT_FALSE(saveConfig(startConfiguration(), "/proc/no/such/rfIOConfig.mat"));
}

// A variable the format does not use is skipped without reading its data:
// here a compressed 2 GiB array whose stream ends after its header, put first.
TEST(ParameterFiles, UnusedVariablesAreSkippedUnread) {
    TempDir dir;
    ScriptedUi ui;
    engine::Parameters p;
    p.jitterRandomSeed = 7;
    const std::string file = dir.file("p.mat");
    ASSERT_TRUE(saveParameters(file, p, {}, ui));

    // Appends each value as four bytes in the machine's byte order.
    auto words = [](std::string& out, std::initializer_list<std::uint32_t> values) {
        for (std::uint32_t w : values) {
            out.append(reinterpret_cast<const char*>(&w), 4);
        }
    };
    // 2^28 doubles of 8 bytes each make up the declared 2 GiB.
    const std::uint32_t count = 1u << 28;  // doubles
    std::string array;
    // 48 is 16 bytes of class words, plus 16 of dimensions, plus 8 for the packed name word and
    // its four bytes, plus the 8-byte data tag.
    words(array, {14, 48 + 8 * count,  // array: 48 bytes of header, then the data
                  6, 8, 6, 0,          // class double
                  5, 8, count, 1,      // dimensions
                  1 | (4 << 16)});     // a name of 4 bytes, packed
    array += "junk";
    // This tag declares 2^31 bytes of data that never follow.
    words(array, {9, 8 * count});
    // A zlib stream with the header in one stored block that is not the last.
    const auto n = static_cast<std::uint16_t>(array.size());
    std::string stream("\x78\x01\x00", 3);
    words(stream, {n | static_cast<std::uint32_t>(static_cast<std::uint16_t>(~n)) << 16});
    stream += array;
    std::string element;
    // The element's size counts only the 63 stream bytes: three leading bytes, the length word and
    // the 56 array bytes.
    words(element, {15, static_cast<std::uint32_t>(stream.size())});
    element += stream;

    std::string bytes = pw_test::readText(file);
    // Offset 128 lies just past the MAT-file's fixed header, so the bogus variable comes before
    // the parameter variables.
    bytes.insert(128, element);
    pw_test::writeText(file, bytes);
    // The load succeeds only if the reader skips the element by its size instead of inflating its
    // data.
    const auto loaded = readParameterFile(file, kId, ui);
    ASSERT_TRUE(loaded) << (ui.calls().empty() ? "" : ui.calls()[0].text);
    EXPECT_EQ(loaded->parameters, p);
}

}  // namespace
}  // namespace common

namespace common {
namespace {

// A damaged file is refused with a box, whatever byte is hit.
TEST(ParameterFiles, DamagedFilesAreRefusedWithoutHarm) {
    TempDir dir, tmp;
    TmpdirGuard tmpdir(tmp.path());
    ScriptedUi quiet;
    const std::string good = dir.file("good.mat");
    ASSERT_TRUE(saveParameters(good, {}, {}, quiet));
    const std::string bytes = pw_test::readText(good);
    const std::string bad = dir.file("bad.mat");
    int loaded = 0;
    // Every third byte is overwritten with each of three values, starting from a fresh copy of the
    // saved file each time.
    for (std::size_t pos = 0; pos < bytes.size(); pos += 3) {
        for (unsigned char value : {0x00, 0xFF, 0x7F}) {
            std::string damaged = bytes;
            damaged[pos] = static_cast<char>(value);
            pw_test::writeText(bad, damaged);
            ScriptedUi ui;
            // Some damage is harmless and the file still loads; any other damage must be refused
            // through exactly one box.
            if (readParameterFile(bad, kId, ui)) {
                ++loaded;  // a byte of a name's padding, a header text byte, ...
            } else {
                const auto errors = ui.callsOf(Kind::Error);
                ASSERT_EQ(errors.size(), 1u) << pos;
                // The message names the user's file, whatever went wrong.
                EXPECT_NE(errors[0].text.find(bad), std::string::npos) << errors[0].text;
            }
        }
    }
    // At least one damaged copy must load, which shows the loop reaches the reader's success path
    // and not only its refusals.
    EXPECT_GT(loaded, 0);
    // No temporary file survives any of the refusals.
    EXPECT_TRUE(tmp.entries().empty());
}

}  // namespace
}  // namespace common
