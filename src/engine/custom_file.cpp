#include "engine/custom_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string_view>

#include "engine/limits.h"
#include "engine/text_formats.h"

namespace engine {
namespace {

constexpr int kMaxBadTokens = 10;
constexpr std::size_t kChunk = 1 << 20;
// No number is written with more characters than this; a longer run of
// non-separators (binary data, say) is one bad token and is not buffered.
constexpr std::size_t kMaxToken = 4096;

bool isSeparator(char c) {
    return c == ' ' || c == ',' || c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ';';
}

// One loop of the longest waveform of any baseband option: a file with more
// values cannot be played.
constexpr auto kMaxValues = static_cast<std::size_t>(kLenMaxAnyOption);

struct FileDescriptor {
    int fd;
    ~FileDescriptor() {
        if (fd >= 0) {
            ::close(fd);
        }
    }
};

// Why a file of this type is not read: the system's text for a directory, the
// kind of file otherwise.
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

// Reads up to n bytes; fewer only at the end of the file.
std::size_t readFully(int fd, char* out, std::size_t n) {
    std::size_t got = 0;
    while (got < n) {
        const ssize_t r = ::read(fd, out + got, n - got);
        if (r < 0 && errno == EINTR) {
            continue;
        }
        if (r < 0) {
            throw std::runtime_error("read");
        }
        if (r == 0) {
            break;
        }
        got += static_cast<std::size_t>(r);
    }
    return got;
}

// Splits text into tokens and converts them, keeping the reader's counters
// across the chunks of one file.
class Tokenizer {
  public:
    Tokenizer(TextFileData& out, double maxPoints) : out_(out), maxPoints_(maxPoints) {}

    bool done() const { return badCount_ >= kMaxBadTokens || !(count_ < maxPoints_); }

    // Consumes the complete tokens of text; with last = false a token that
    // reaches the end of text may continue in the next chunk and is left.
    // Returns how many characters were consumed.
    std::size_t feed(std::string_view text, bool last) {
        std::size_t pos = 0;
        if (skipping_) {
            while (pos < text.size() && !isSeparator(text[pos])) {
                ++pos;
            }
            if (pos == text.size()) {
                return pos;
            }
            skipping_ = false;
        }
        while (!done()) {
            while (pos < text.size() && isSeparator(text[pos])) {
                ++pos;
            }
            if (pos == text.size()) {
                return pos;
            }
            std::size_t end = pos;
            while (end < text.size() && !isSeparator(text[end])) {
                ++end;
            }
            if (end == text.size() && !last) {
                if (end - pos <= kMaxToken) {
                    return pos;
                }
                take(std::string_view());  // too long to be a number
                skipping_ = true;
                return end;
            }
            take(text.substr(pos, end - pos));
            pos = end;
        }
        return text.size();
    }

  private:
    void take(std::string_view token) {
        if (const auto v = parseNumber(token)) {
            out_.userData.push_back(*v);
            ++count_;
        } else {
            out_.fError = "File contains non numeric data";
            ++badCount_;
        }
    }

    TextFileData& out_;
    double maxPoints_;
    double count_ = 0;
    int badCount_ = 0;
    bool skipping_ = false;  // inside an over-long token
};

}  // namespace

TextFileData LoadTextFile(const Arg& fileName, double maxPoints) {
    TextFileData result;
    if (isEmpty(fileName)) {
        result.fError = "No filename specified for custom data";
        return result;
    }
    const auto* name = std::get_if<std::string>(&fileName);
    if (name == nullptr) {
        result.fError = "Invalid filename specified for custom data";
        return result;
    }

    // Whatever the name points to is looked at before it is opened: opening
    // a FIFO blocks and a device may act on being opened.
    auto cannotOpen = [&](const std::string& why) {
        result.fError = "Cannot open '" + *name + "': " + why;
        return result;
    };
    struct stat st {};
    if (::stat(name->c_str(), &st) != 0) {
        return cannotOpen(std::strerror(errno));
    }
    if (!S_ISREG(st.st_mode)) {
        return cannotOpen(notRegularFile(st.st_mode));
    }
    const FileDescriptor file{::open(name->c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK)};
    if (file.fd < 0) {
        return cannotOpen(std::strerror(errno));
    }
    if (::fstat(file.fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        return cannotOpen(notRegularFile(st.st_mode));  // replaced since the look
    }
    result.opened = true;

    // The text is read in chunks; only a token cut by a chunk end is carried
    // over, so the whole text never sits in memory beside the values. A file
    // that grows while it is read is read as long as it was.
    const auto size = static_cast<std::uint64_t>(std::max<off_t>(st.st_size, 0));
    // A guess at the count that avoids most regrowth without over-reserving
    // for files with long numbers.
    result.userData.reserve(
        static_cast<std::size_t>(std::min<std::uint64_t>(size / 8, kMaxValues)));
    Tokenizer tokens(result, std::fmin(maxPoints, static_cast<double>(kMaxValues) + 1));
    std::string buffer;
    std::uint64_t left = size;
    try {
        while (!tokens.done()) {
            const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(left, kChunk));
            const std::size_t kept = buffer.size();
            buffer.resize(kept + want);
            const std::size_t got = readFully(file.fd, buffer.data() + kept, want);
            buffer.resize(kept + got);
            left -= got;
            const bool last = got < want || left == 0;
            const std::size_t used = tokens.feed(buffer, last);
            buffer.erase(0, used);
            if (last) {
                break;
            }
        }
    } catch (const std::exception&) {
        return {{}, 0, "Error reading file", true};
    }
    if (left == size) {
        return {{}, 0, "Empty file specified", true};
    }
    if (result.userData.size() > kMaxValues) {
        result.fError = "File holds more than " + std::to_string(kMaxValues) +
                        " values, more than the longest waveform";
    }
    result.actualCount = result.userData.size();
    return result;
}

}  // namespace engine
