/*
 * Wraps POSIX calls for whole-file input and output. AtomicFile writes to a hidden mkostemp file
 * beside the target. Its commit() then sets the mode, fsyncs, closes, checks the target again,
 * renames the file over the target and syncs the directory. ReadableFile checks a path with stat
 * before opening it and checks the opened descriptor again with fstat. readWholeFile and
 * writeWholeFile are built on these two classes. Failures become std::runtime_error messages built
 * by systemErrorText from errno.
 */
#include "host/file_services.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <system_error>

namespace host {
namespace fs = std::filesystem;

namespace {

[[noreturn]] void fail(std::string_view what, const fs::path& path, int err) {
    throw std::runtime_error(systemErrorText(what, path, err));
}

// Permission bits a newly created file gets from the process's umask.
mode_t newFileMode() {
    // Reads the Umask line of the process status in octal. With a umask of 022 the mode is 0666 &
    // ~022 = 0644. Without that line the result falls back to 0644.
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("Umask:", 0) == 0) {
            const unsigned long mask = std::strtoul(line.c_str() + 6, nullptr, 8);
            return static_cast<mode_t>(0666 & ~mask);
        }
    }
    return 0644;
}

void writeAll(int fd, const std::byte* data, std::size_t size, const fs::path& path) {
    // write may take fewer bytes than asked, so the loop advances by what was written until
    // nothing is left. An EINTR interruption is retried rather than reported.
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            fail("Cannot write", path, errno);
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
}

// Why a file of this type is not read or replaced: the system's text for a
// directory, the kind of file otherwise.
std::string notRegularFile(mode_t mode) {
    if (S_ISDIR(mode)) {
        return std::strerror(EISDIR);
    }
    const char* kind = S_ISCHR(mode)    ? "a character device"
                       : S_ISBLK(mode)  ? "a block device"
                       : S_ISFIFO(mode) ? "a FIFO"
                       : S_ISSOCK(mode) ? "a socket"
                                        : "of an unknown kind";
    return std::string("not a regular file (") + kind + ")";
}

// Refuses to replace anything at `target` but a regular file.
void requireReplaceable(const fs::path& target) {
    struct stat st {};
    // A failed stat, such as for a name that does not exist yet, passes: a new name may be
    // created. stat follows symbolic links, so this checks what a link points to.
    if (::stat(target.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        throw std::runtime_error("Cannot write '" + target.string() + "': " +
                                 notRegularFile(st.st_mode) + "; only a regular file is replaced");
    }
}

void syncDirectory(const fs::path& dir) {
    // An empty parent path means the current directory. Syncing the directory makes the rename
    // itself durable, not only the file's data.
    const int dfd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);  // best effort: some file systems refuse directory syncs
        ::close(dfd);
    }
}

}  // namespace

std::string systemErrorText(std::string_view what, const fs::path& path, int err) {
    return std::string(what) + " '" + path.string() + "': " + std::strerror(err);
}

AtomicFile::AtomicFile(fs::path target) : target_(std::move(target)) {
    // A path such as "dir/" has no file name to place a temporary file beside.
    if (target_.filename().empty()) {
        throw std::runtime_error("Cannot write '" + target_.string() + "': not a file name");
    }
    // Write through a symbolic link rather than replacing the link itself.
    std::error_code ec;
    if (fs::is_symlink(target_, ec)) {
        // When the link cannot be resolved, for example when it points nowhere, target_ stays the
        // link itself.
        const fs::path resolved = fs::canonical(target_, ec);
        if (!ec) {
            target_ = resolved;
        }
    }
    requireReplaceable(target_);
    const fs::path dir = target_.parent_path();
    // Appended piece by piece: GCC 12 at -O2 and above warns falsely (-Wrestrict)
    // about "literal" + std::string.
    std::string leaf = ".";
    leaf += target_.filename().string();
    leaf += ".XXXXXX";
    // The temporary file lives in the target's own directory, so the later rename stays within one
    // file system and can replace the target in a single step.
    std::string name = (dir / leaf).string();
    // mkostemp overwrites the six X characters of name in place, which is why name is read back
    // into temp_ afterwards.
    fd_ = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd_ < 0) {
        fail("Cannot create a file in", dir.empty() ? fs::path(".") : dir, errno);
    }
    temp_ = name;
}

AtomicFile::~AtomicFile() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
    // After commit() the temporary name has already been renamed away, so only an uncommitted file
    // is removed.
    if (!committed_ && !temp_.empty()) {
        ::unlink(temp_.c_str());
    }
}

void AtomicFile::seekEnd() {
    // Others may have written to the temporary file by its path while this descriptor still sits
    // at offset 0. Seeking to the end once keeps this descriptor from overwriting their bytes, and
    // its own writes keep it at the end afterwards.
    if (!atEnd_) {
        if (::lseek(fd_, 0, SEEK_END) < 0) {
            fail("Cannot write", temp_, errno);
        }
        atEnd_ = true;
    }
}

void AtomicFile::append(std::span<const std::byte> bytes) {
    if (committed_) {
        throw std::logic_error("append after commit");
    }
    seekEnd();
    writeAll(fd_, bytes.data(), bytes.size(), target_);
    // Start writing large files to disk while the rest is still being made,
    // so that commit()'s fsync finds little left to do.
    unflushed_ += bytes.size();
    // kWritebackStep is 8 MiB. After 9 MiB arrive in one call, unflushed_ is 9 MiB, and writeback
    // starts for the range [end - 9 MiB, end). The counter then restarts at 0.
    if (unflushed_ >= kWritebackStep) {
        const off_t end = ::lseek(fd_, 0, SEEK_CUR);
        if (end > 0) {
            ::sync_file_range(fd_, end - static_cast<off_t>(unflushed_),
                              static_cast<off_t>(unflushed_), SYNC_FILE_RANGE_WRITE);
        }
        unflushed_ = 0;
    }
}

void AtomicFile::commit() {
    if (committed_) {
        return;
    }
    struct stat old {};
    // An existing target passes on its permission bits, including the set-ID and sticky bits in
    // 07777. A new file gets the umask-based mode instead.
    const mode_t mode = ::stat(target_.c_str(), &old) == 0 ? (old.st_mode & 07777) : newFileMode();
    // The fsync comes before the rename, so the target name never points at data that is not yet
    // on disk.
    if (::fchmod(fd_, mode) != 0 || ::fsync(fd_) != 0) {
        fail("Cannot write", target_, errno);
    }
    const int closed = ::close(fd_);
    // fd_ is cleared before the close result is checked, so the destructor never closes this
    // descriptor a second time. A failure from here on still leaves the temporary file for the
    // destructor to remove.
    fd_ = -1;
    if (closed != 0) {
        fail("Cannot write", target_, errno);
    }
    requireReplaceable(target_);  // something else may have appeared meanwhile
    if (::rename(temp_.c_str(), target_.c_str()) != 0) {
        fail("Cannot replace", target_, errno);
    }
    // Setting committed_ stops the destructor from unlinking the temporary name. syncDirectory
    // reports no failure, so it cannot undo the commit.
    committed_ = true;
    syncDirectory(target_.parent_path());
}

ReadableFile::ReadableFile(const fs::path& path) : path_(path) {
    struct stat st {};
    // Checking with stat first lets a FIFO or a device be refused without ever being opened.
    if (::stat(path.c_str(), &st) != 0) {
        fail("Cannot open", path, errno);
    }
    if (!S_ISREG(st.st_mode)) {
        throw std::runtime_error("Cannot open '" + path.string() +
                                 "': " + notRegularFile(st.st_mode));
    }
    // O_NONBLOCK keeps the open from waiting on a FIFO that replaced the file after the stat.
    // O_NOCTTY keeps a terminal from becoming the controlling one.
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd_ < 0) {
        fail("Cannot open", path, errno);
    }
    if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {  // replaced since the look
        ::close(fd_);
        throw std::runtime_error("Cannot open '" + path.string() +
                                 "': " + notRegularFile(st.st_mode));
    }
    // A negative st_size is clamped to 0.
    size_ = static_cast<std::uint64_t>(std::max<off_t>(st.st_size, 0));
}

ReadableFile::~ReadableFile() {
    ::close(fd_);
}

fs::path ReadableFile::openedName() const {
    // The /proc/self/fd entry names this very open file even if the path has since been replaced.
    // Where that entry is not readable, the original path is used instead.
    fs::path name = "/proc/self/fd/" + std::to_string(fd_);
    return ::access(name.c_str(), R_OK) == 0 ? name : path_;
}

std::vector<std::byte> readWholeFile(const fs::path& path) {
    const ReadableFile file(path);
    // The buffer is sized from the length recorded at open, so bytes appended later are not read.
    std::vector<std::byte> bytes(static_cast<std::size_t>(file.size()));
    std::size_t got = 0;
    while (got < bytes.size()) {
        const ssize_t n = ::read(file.fd(), bytes.data() + got, bytes.size() - got);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            fail("Cannot read", path, errno);
        }
        if (n == 0) {
            break;  // shortened since it was opened
        }
        got += static_cast<std::size_t>(n);
    }
    // When the file shrank, only the bytes actually read are kept.
    bytes.resize(got);
    return bytes;
}

void writeWholeFile(const fs::path& path, std::span<const std::byte> bytes) {
    // If append or commit throws, the AtomicFile destructor removes the temporary file and the old
    // file stays as it was.
    AtomicFile file(path);
    file.append(bytes);
    file.commit();
}

fs::path workingDirectory() {
    std::error_code ec;
    fs::path dir = fs::current_path(ec);
    return ec ? fs::path(".") : dir;
}

fs::path userConfigDirectory() {
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    // The variable is used only when it holds an absolute path. A relative or empty value falls
    // through to the home directory.
    if (xdg != nullptr && xdg[0] == '/') {
        return fs::path(xdg) / "phase-wobble";
    }
    const char* home = std::getenv("HOME");
    if (home == nullptr || home[0] != '/') {
        // When HOME is missing or relative, the password database entry for the real user ID
        // supplies the home directory.
        const passwd* pw = ::getpwuid(::getuid());
        home = pw != nullptr ? pw->pw_dir : nullptr;
    }
    if (home != nullptr && home[0] == '/') {
        return fs::path(home) / ".config" / "phase-wobble";
    }
    return workingDirectory();
}

}  // namespace host
