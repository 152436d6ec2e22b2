// File services of the host layer: files written whole under a temporary name
// and renamed into place, unique temporary files, whole-file reads, the
// working directory and the user's configuration folder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace host {

// A file written beside its final path under a hidden unique name and renamed
// over the final path by commit(), so a failure or a crash mid-write never
// leaves a half-written file in place of the previous one. Until commit() the
// temporary file is removed when the object goes away. Only a regular file or
// a new name is replaced: a device, a FIFO or a directory under the final path
// is refused, never replaced.
//
// Errors are thrown as std::runtime_error with a message naming the file.
class AtomicFile {
  public:
    explicit AtomicFile(std::filesystem::path target);
    ~AtomicFile();
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    const std::filesystem::path& target() const { return target_; }
    const std::filesystem::path& tempPath() const { return temp_; }

    // Appends bytes at the end of the temporary file (others may have written
    // to it by its path before).
    void append(std::span<const std::byte> bytes);
    template <class T>
    void append(std::span<const T> values) {
        append(std::as_bytes(values));
    }

    // Flushes the data to disk, gives the file the previous file's permissions
    // (or the usual ones for a new file) and renames it over the target.
    void commit();

  private:
    void seekEnd();

    std::filesystem::path target_;
    std::filesystem::path temp_;
    static constexpr std::size_t kWritebackStep = 8 << 20;

    int fd_ = -1;
    std::size_t unflushed_ = 0;
    bool atEnd_ = false;
    bool committed_ = false;
};

// A regular file opened once for reading. Anything else is refused before it
// is opened (opening a FIFO blocks until a writer comes, a device may act on
// being opened): "Cannot open '<path>': " and the system's text, or "not a
// regular file (a FIFO)" and the like, thrown as std::runtime_error.
class ReadableFile {
  public:
    explicit ReadableFile(const std::filesystem::path& path);
    ~ReadableFile();
    ReadableFile(const ReadableFile&) = delete;
    ReadableFile& operator=(const ReadableFile&) = delete;

    int fd() const { return fd_; }
    const std::filesystem::path& path() const { return path_; }
    // Its size when it was opened; readers read no more than this.
    std::uint64_t size() const { return size_; }
    // A name under which a library that wants a name opens this very file
    // (/proc/self/fd/N), or the path where the system has no such names.
    std::filesystem::path openedName() const;

  private:
    std::filesystem::path path_;
    int fd_ = -1;
    std::uint64_t size_ = 0;
};

// Every byte a regular file holds when it is opened; throws std::runtime_error
// naming the file on failure.
std::vector<std::byte> readWholeFile(const std::filesystem::path& path);
// Writes bytes to a file through an AtomicFile.
void writeWholeFile(const std::filesystem::path& path, std::span<const std::byte> bytes);

std::filesystem::path workingDirectory();

// The folder for this application's settings: $XDG_CONFIG_HOME/phase-wobble
// when that variable holds an absolute path, else ~/.config/phase-wobble
// ($HOME, or the password database), else the working directory.
std::filesystem::path userConfigDirectory();

// "<what> '<path>': <system error text of errno>".
std::string systemErrorText(std::string_view what, const std::filesystem::path& path, int err);

}  // namespace host
