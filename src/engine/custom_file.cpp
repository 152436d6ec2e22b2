#include "engine/custom_file.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string_view>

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

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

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

    struct stat st {};
    if (::stat(name->c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        result.fError = "Cannot open '" + *name + "': " + std::strerror(EISDIR);
        return result;
    }
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(name->c_str(), "rb"));
    if (!file) {
        result.fError = "Cannot open '" + *name + "': " + std::strerror(errno);
        return result;
    }

    // The text is read in chunks; only a token cut by a chunk end is carried
    // over, so the whole text never sits in memory beside the values.
    if (st.st_size > 0) {
        // A guess at the count that avoids most regrowth without
        // over-reserving for files with long numbers.
        const auto guess = static_cast<std::size_t>(st.st_size) / 8;
        result.userData.reserve(std::min<std::size_t>(guess, 64'000'000));
    }
    Tokenizer tokens(result, maxPoints);
    std::string buffer;
    std::size_t total = 0;
    try {
        // Small files are read whole; the extra byte makes their first read
        // the last one.
        const std::size_t chunk =
            st.st_size >= 0 && static_cast<std::size_t>(st.st_size) < kChunk
                ? static_cast<std::size_t>(st.st_size) + 1
                : kChunk;
        while (!tokens.done()) {
            const std::size_t kept = buffer.size();
            buffer.resize(kept + chunk);
            const std::size_t got = std::fread(buffer.data() + kept, 1, chunk, file.get());
            buffer.resize(kept + got);
            total += got;
            if (got < chunk && std::ferror(file.get())) {
                throw std::runtime_error("read");
            }
            const bool last = got < chunk;
            const std::size_t used = tokens.feed(buffer, last);
            buffer.erase(0, used);
            if (last) {
                break;
            }
        }
    } catch (const std::exception&) {
        return {{}, 0, "Error reading file"};
    }
    if (total == 0) {
        return {{}, 0, "Empty file specified"};
    }
    result.actualCount = result.userData.size();
    return result;
}

}  // namespace engine
