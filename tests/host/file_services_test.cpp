/*
 * Tests the host file helpers. AtomicFile stages bytes in a temporary file beside the target and
 * replaces the target only on commit. writeWholeFile and readWholeFile wrap whole-file work on top
 * of it, and userConfigDirectory picks a folder from the environment. Each test runs inside its
 * own TempDir, so a folder listing at the end shows whether a temporary was left behind. Failures
 * arrive as std::runtime_error, with text naming the path and the reason.
 */
#include "host/file_services.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cstdlib>
#include <filesystem>

#include "support/temp_dir.h"

namespace host {
namespace {

using pw_test::TempDir;
namespace fs = std::filesystem;

// Views the characters of s as bytes without copying. The span is valid only while s lives. A
// temporary string built in the argument lasts until the end of the full expression, which covers
// the call.
std::span<const std::byte> bytesOf(const std::string& s) {
    return std::as_bytes(std::span<const char>(s.data(), s.size()));
}

TEST(AtomicFile, ReplacesTheTargetOnlyOnCommit) {
    TempDir dir;
    pw_test::writeText(dir.file("f"), "old");
    {
        AtomicFile f(dir.file("f"));
        f.append(bytesOf("new "));
        f.append(bytesOf("text"));
        // Appends go only to the temporary, so until commit a reader still sees "old".
        EXPECT_EQ(pw_test::readText(dir.file("f")), "old");
        EXPECT_EQ(f.tempPath().parent_path(), dir.path());
        f.commit();
    }
    EXPECT_EQ(pw_test::readText(dir.file("f")), "new text");
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"f"}));
    {
        // Leaving scope without commit throws away the staged bytes and removes the temporary. The
        // single-entry listing below checks both.
        AtomicFile f(dir.file("f"));
        f.append(bytesOf("lost"));
    }
    EXPECT_EQ(pw_test::readText(dir.file("f")), "new text");
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"f"}));
}

TEST(AtomicFile, KeepsThePermissionsAndWritesThroughLinks) {
    TempDir dir;
    pw_test::writeText(dir.file("real"), "x");
    ::chmod(dir.file("real").c_str(), 0640);
    // A relative link target resolves against the link's own folder, so "link" points at "real"
    // beside it.
    fs::create_symlink("real", dir.file("link"));
    // Writing through the link must replace the file it points at. The link itself must stay a
    // link, and the 0640 mode set above must be kept.
    writeWholeFile(dir.file("link"), bytesOf("through"));
    EXPECT_TRUE(fs::is_symlink(dir.file("link")));
    EXPECT_EQ(pw_test::readText(dir.file("real")), "through");
    struct stat st {};
    ASSERT_EQ(::stat(dir.file("real").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);

    // A freshly created file must follow the process umask: with 022 the test expects 0644. The
    // old mask is restored straight away because umask affects the whole process.
    const mode_t old = ::umask(022);
    writeWholeFile(dir.file("fresh"), bytesOf("y"));
    ::umask(old);
    ASSERT_EQ(::stat(dir.file("fresh").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);  // not mkstemp's 0600
}

TEST(AtomicFile, FailsWithTheFolderInTheMessage) {
    TempDir dir;
    try {
        // The parent folder does not exist, so the constructor itself must throw, and its message
        // must name that folder.
        AtomicFile f(dir.file("no/such/folder/f"));
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("no/such/folder"), std::string::npos) << e.what();
    }
}

// Special files under the target name are refused and stay what they were;
// the same names are refused for reading (opening a FIFO would block).
TEST(FileServices, SpecialFilesAreNeitherReplacedNorRead) {
    TempDir dir;
    ASSERT_EQ(::mkfifo(dir.file("fifo").c_str(), 0600), 0);
    fs::create_symlink("fifo", dir.file("link"));
    fs::create_directory(dir.file("folder"));
    // A device node of our own (root only): /dev/full, by its numbers.
    const bool device = ::mknod(dir.file("full").c_str(), S_IFCHR | 0600, makedev(1, 7)) == 0;
    const struct {
        std::string name;
        const char* kind;
        fs::file_type type;
    } cases[] = {
        {"fifo", "not a regular file (a FIFO)", fs::file_type::fifo},
        {"link", "not a regular file (a FIFO)", fs::file_type::fifo},
        {"folder", "Is a directory", fs::file_type::directory},
        {"full", "not a regular file (a character device)", fs::file_type::character},
    };
    for (const auto& c : cases) {
        // mknod succeeds only for root. When it failed, the device case is skipped and the final
        // entry count drops from 4 to 3.
        if (c.type == fs::file_type::character && !device) {
            continue;
        }
        const std::string path = dir.file(c.name);
        try {
            writeWholeFile(path, bytesOf("data"));
            ADD_FAILURE() << c.name << " replaced";
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find(c.kind), std::string::npos) << e.what();
        }
        // fs::status follows the link, so "link" must still report a FIFO after the refused write.
        EXPECT_EQ(fs::status(path).type(), c.type) << c.name;
        try {
            readWholeFile(path);
            ADD_FAILURE() << c.name << " read";
        } catch (const std::runtime_error& e) {
            // The read error has a fixed form: the quoted path, then the same kind text that the
            // write error carries.
            EXPECT_EQ(std::string(e.what()), "Cannot open '" + path + "': " + c.kind);
        }
    }
    EXPECT_EQ(dir.entries().size(), device ? 4u : 3u);  // nothing left behind
}

TEST(FileServices, ReadWholeFileAndItsErrors) {
    TempDir dir;
    // The length is given explicitly because the literal holds an embedded NUL. The NUL and the
    // 0xFF byte check that reading and writing are byte-exact.
    const std::string data("a\0b\xff", 4);
    writeWholeFile(dir.file("bin"), bytesOf(data));
    const auto back = readWholeFile(dir.file("bin"));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(back.data()), back.size()), data);
    try {
        readWholeFile(dir.file("gone"));
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()),
                  "Cannot open '" + dir.file("gone") + "': No such file or directory");
    }
}

// Restores an environment variable at the end of a test.
class EnvGuard {
  public:
    // Copies the current value, because the pointer from getenv may not survive a later setenv.
    // had_ tells the destructor whether to restore that value or unset the name.
    explicit EnvGuard(const char* name) : name_(name) {
        const char* v = std::getenv(name);
        had_ = v != nullptr;
        if (had_) {
            value_ = v;
        }
    }
    ~EnvGuard() {
        if (had_) {
            ::setenv(name_, value_.c_str(), 1);
        } else {
            ::unsetenv(name_);
        }
    }

  private:
    // Held as a pointer, so the name must outlive the guard; the tests pass string literals.
    const char* name_;
    bool had_ = false;
    std::string value_;
};

TEST(FileServices, UserConfigDirectoryFollowsXdgThenHome) {
    // Both variables are saved first, so whatever the test sets is undone even when an expectation
    // fails.
    EnvGuard xdg("XDG_CONFIG_HOME"), home("HOME");
    ::setenv("HOME", "/home/tester", 1);
    ::setenv("XDG_CONFIG_HOME", "/etc/xdg-user", 1);
    EXPECT_EQ(userConfigDirectory(), fs::path("/etc/xdg-user/phase-wobble"));
    ::setenv("XDG_CONFIG_HOME", "relative/dir", 1);  // not absolute: ignored
    EXPECT_EQ(userConfigDirectory(), fs::path("/home/tester/.config/phase-wobble"));
    ::unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(userConfigDirectory(), fs::path("/home/tester/.config/phase-wobble"));
}

}  // namespace
}  // namespace host
