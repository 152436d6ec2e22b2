#include "rigport/signal_generator.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <mutex>
#include <string_view>
#include <thread>
#include <type_traits>
#include <vector>

#include "rigport/hardware_io.h"
#include "rigport/text.h"

// On x86-64 with GCC the conversion loops are also built for AVX2 and
// AVX-512 and the loader picks the best the CPU has (not in sanitizer builds);
// every variant computes the same words: the file is built without fused
// multiply-adds, and the loops only divide, multiply, clamp and compare.
#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__) && defined(__linux__) && \
    !defined(__SANITIZE_ADDRESS__)
#define PW_CONVERSION_CLONES \
    __attribute__((target_clones("default", "arch=x86-64-v3", "arch=x86-64-v4")))
#else
#define PW_CONVERSION_CLONES
#endif

namespace rigport {

namespace {

constexpr int kReplyBuffer = 65535;
// The catalogue lists every file; a large buffer keeps the entry of the file
// being replaced in view.
constexpr int kCatalogueBuffer = 1 << 20;
constexpr double kHeronFullScale = 8191.0;
constexpr std::int32_t kHeronOffset = 8191;
constexpr double kNightjarFullScale = 32767.0;
constexpr std::uint16_t kHeronMarker1 = 0x4000;
constexpr std::uint16_t kHeronMarker2 = 0x8000;
constexpr int kNightjarMarkerChannels = 8;
constexpr int kWaitBeforeFileMs = 100;

bool contains(const std::string& text, std::string_view part) {
    return text.find(part) != std::string::npos;
}

// A file name from the instrument's reply, without one pair of enclosing
// double quotes and surrounding blanks.
std::string_view unquoted(std::string_view text) {
    text = trimmed(text);
    if (text.size() >= 2 && text.front() == '"' && text.back() == '"') {
        text = text.substr(1, text.size() - 2);
    }
    return text;
}

double numberIn(std::string_view text) {
    const std::string copy(text);
    return std::strtod(copy.c_str(), nullptr);
}

// s / divisor * fullScale * gain, clamped to +-fullScale and rounded to the
// nearest integer, halves away from zero. Written with selects only, so that
// the loops around it run in vector registers.
inline std::int32_t scaled(double s, double divisor, double fullScale, double gain) {
    double v = s / divisor * fullScale * gain;
    v = v >= -fullScale ? v : -fullScale;
    v = v <= fullScale ? v : fullScale;
    const double whole = std::trunc(v);
    const double rest = v - whole;
    return static_cast<std::int32_t>(whole + (rest >= 0.5 ? 1.0 : 0.0) -
                                     (rest <= -0.5 ? 1.0 : 0.0));
}

inline std::uint16_t bigEndian(std::uint16_t w) {
    return static_cast<std::uint16_t>((w << 8) | (w >> 8));
}

// Heron I words of samples [0, n) from `i` (every Stride-th double), with
// `markerBits(k)` giving bits 14 and 15 of word k.
template <std::size_t Stride, class MarkerBits>
inline void heronLoop(const double* i, std::size_t n, double divisor, double gain,
                      MarkerBits markerBits, std::uint16_t* words) {
    for (std::size_t k = 0; k < n; ++k) {
        const auto w = static_cast<std::uint16_t>(
            scaled(i[Stride * k], divisor, kHeronFullScale, gain) + kHeronOffset);
        words[k] = bigEndian(static_cast<std::uint16_t>(w | markerBits(k)));
    }
}

template <std::size_t Stride>
PW_CONVERSION_CLONES void heronNoMarkers(const double* x, std::size_t n, double divisor,
                                         double gain, std::uint16_t* words) {
    heronLoop<Stride>(
        x, n, divisor, gain, [](std::size_t) { return std::uint16_t{0}; }, words);
}

// Marker rows of M elements a sample, Rows of them (a compile-time stride lets
// the loop run in vector registers; 0 reads the stride at run time).
template <std::size_t Stride, class M, std::size_t Rows>
PW_CONVERSION_CLONES void heronWithMarkers(const double* x, std::size_t n, double divisor,
                                           double gain, const M* m, std::size_t rows,
                                           std::uint16_t* words) {
    const std::size_t stride = Rows == 0 ? rows : Rows;
    if constexpr (Rows == 1) {
        heronLoop<Stride>(
            x, n, divisor, gain,
            [m](std::size_t k) { return static_cast<std::uint16_t>(m[k] > 0 ? kHeronMarker1 : 0); },
            words);
        return;
    }
    heronLoop<Stride>(
        x, n, divisor, gain,
        [m, stride](std::size_t k) {
            return static_cast<std::uint16_t>((m[stride * k] > 0 ? kHeronMarker1 : 0) |
                                              (m[stride * k + 1] > 0 ? kHeronMarker2 : 0));
        },
        words);
}

template <std::size_t Stride>
PW_CONVERSION_CLONES void nightjarSamples(const double* i, const double* q, std::size_t n,
                                          double divisor, double gain, std::uint16_t* iqWords) {
    for (std::size_t k = 0; k < n; ++k) {
        const auto wi =
            static_cast<std::uint16_t>(scaled(i[Stride * k], divisor, kNightjarFullScale, gain));
        const auto wq =
            static_cast<std::uint16_t>(scaled(q[Stride * k], divisor, kNightjarFullScale, gain));
        iqWords[2 * k] = bigEndian(wi);
        iqWords[2 * k + 1] = bigEndian(wq);
    }
}

// The largest magnitude bit pattern: for doubles without their sign, integer
// order is numeric order, and infinities and NaNs come above every number.
PW_CONVERSION_CLONES
std::int64_t largestMagnitudeBits(const double* x, std::size_t n, std::int64_t top) {
    for (std::size_t k = 0; k < n; ++k) {
        std::int64_t bits;
        std::memcpy(&bits, &x[k], sizeof bits);
        bits &= std::numeric_limits<std::int64_t>::max();
        top = bits > top ? bits : top;
    }
    return top;
}

// Marker bytes for matrices of exactly Channels rows (1 to 8).
template <int Channels, class M>
PW_CONVERSION_CLONES void nightjarMarkersOf(const M* m, std::size_t n, std::uint8_t* bytes) {
    for (std::size_t k = 0; k < n; ++k) {
        unsigned byte = 0;
        for (int r = 0; r < Channels; ++r) {
            byte |= static_cast<unsigned>(m[Channels * k + r] > 0) << r;
        }
        bytes[k] = static_cast<std::uint8_t>(byte);
    }
}

// Matrices of more than 8 rows: the first 8 count.
template <class M>
void nightjarMarkersStrided(const M* m, std::size_t stride, std::size_t n, std::uint8_t* bytes) {
    for (std::size_t k = 0; k < n; ++k) {
        unsigned byte = 0;
        for (int r = 0; r < kNightjarMarkerChannels; ++r) {
            byte |= static_cast<unsigned>(m[stride * k + r] > 0) << r;
        }
        bytes[k] = static_cast<std::uint8_t>(byte);
    }
}

template <class M>
void nightjarMarkers(const M* m, std::size_t rows, std::size_t n, std::uint8_t* bytes) {
    switch (rows) {
        case 0:
            std::fill(bytes, bytes + n, std::uint8_t{0});
            return;
        case 1:
            return nightjarMarkersOf<1>(m, n, bytes);
        case 2:
            return nightjarMarkersOf<2>(m, n, bytes);
        case 3:
            return nightjarMarkersOf<3>(m, n, bytes);
        case 4:
            return nightjarMarkersOf<4>(m, n, bytes);
        case 5:
            return nightjarMarkersOf<5>(m, n, bytes);
        case 6:
            return nightjarMarkersOf<6>(m, n, bytes);
        case 7:
            return nightjarMarkersOf<7>(m, n, bytes);
        case 8:
            return nightjarMarkersOf<8>(m, n, bytes);
        default:
            return nightjarMarkersStrided(m, rows, n, bytes);
    }
}

template <std::size_t Stride, class M>
void heronMarked(const double* x, std::size_t n, double divisor, double gain, const M* m,
                 std::size_t rows, std::uint16_t* words) {
    switch (rows) {
        case 0:
            return heronNoMarkers<Stride>(x, n, divisor, gain, words);
        case 1:
            return heronWithMarkers<Stride, M, 1>(x, n, divisor, gain, m, rows, words);
        case 2:
            return heronWithMarkers<Stride, M, 2>(x, n, divisor, gain, m, rows, words);
        default:
            return heronWithMarkers<Stride, M, 0>(x, n, divisor, gain, m, rows, words);
    }
}

// The files of one download on their way: their bytes go out in pieces, and
// after each piece the listener hears how far the download has come and may
// stop it. A stop between two pieces fails the download with kCancelledText;
// the entry point then drops the connection, so that the instrument discards
// the block it was receiving.
//
// A file made by conversion is converted a batch of pieces at a time on a
// second thread, ahead of the batch going out, so that converting and sending
// overlap and no more than a few batches of the file exist at once.
class FileTransfer {
  public:
    // A multiple of every transport's own write chunk, so that the bytes on
    // the wire are the same as in one write.
    static constexpr std::size_t kPiece = 64 * 1024;
    // Converted at once: a multiple of the piece (and so of every file's
    // element size).
    static constexpr std::size_t kBatch = 16 * kPiece;
    static constexpr std::size_t kBatchesAhead = 3;

    // Fills `out` with the file's bytes from byte `offset` on.
    using Convert = std::function<void(std::size_t offset, std::span<std::uint8_t> out)>;

    FileTransfer(HardwareIO& io, const TransferProgress& progress, std::size_t total)
        : io_(io), progress_(progress), total_(total) {}

    // Before the first byte: the listener may stop the download before it
    // starts.
    Outcome start() const { return report(); }

    // Writes the command that carries a file, its block header included.
    Outcome command(const std::string& text) { return io_.writeBinary(text.data(), text.size()); }

    // The file's bytes.
    Outcome data(const void* bytes, std::size_t length) {
        const auto* p = static_cast<const std::uint8_t*>(bytes);
        for (std::size_t at = 0; at < length;) {
            const std::size_t n = std::min(kPiece, length - at);
            if (Outcome written = io_.writeBinary(p + at, n); !written) {
                return written;
            }
            at += n;
            done_ += n;
            if (Outcome going = report(); !going) {
                return going;
            }
        }
        return {};
    }

    // A file of `length` bytes that `convert` makes.
    Outcome converted(std::size_t length, const Convert& convert) {
        if (length <= kBatch) {
            std::vector<std::uint8_t> bytes(length);
            convert(0, bytes);
            return data(bytes.data(), length);
        }
        ConvertAhead ahead(length, convert);
        for (std::size_t b = 0; b < ahead.batches(); ++b) {
            const std::span<const std::uint8_t> batch = ahead.wait(b);
            if (Outcome sent = data(batch.data(), batch.size()); !sent) {
                return sent;
            }
            ahead.release(b);
        }
        return {};
    }

  private:
    // The converting thread and the batches it has made and not yet seen
    // sent. Stopping early (a failed send, a cancel) ends the thread at its
    // next batch.
    class ConvertAhead {
      public:
        ConvertAhead(std::size_t length, const Convert& convert)
            : length_(length),
              convert_(convert),
              buffers_(kBatchesAhead, std::vector<std::uint8_t>(kBatch)),
              worker_([this] { run(); }) {}
        ~ConvertAhead() {
            {
                const std::lock_guard lock(mutex_);
                stop_ = true;
            }
            changed_.notify_all();
            worker_.join();
        }
        ConvertAhead(const ConvertAhead&) = delete;
        ConvertAhead& operator=(const ConvertAhead&) = delete;

        std::size_t batches() const { return (length_ + kBatch - 1) / kBatch; }

        std::span<const std::uint8_t> wait(std::size_t b) {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [&] { return made_ > b; });
            return std::span<const std::uint8_t>(buffers_[b % kBatchesAhead]).first(size(b));
        }
        void release(std::size_t b) {
            {
                const std::lock_guard lock(mutex_);
                sent_ = b + 1;
            }
            changed_.notify_all();
        }

      private:
        std::size_t size(std::size_t b) const { return std::min(kBatch, length_ - b * kBatch); }

        void run() {
            for (std::size_t b = 0; b < batches(); ++b) {
                {
                    std::unique_lock lock(mutex_);
                    changed_.wait(lock, [&] { return stop_ || b - sent_ < kBatchesAhead; });
                    if (stop_) {
                        return;
                    }
                }
                convert_(b * kBatch, std::span(buffers_[b % kBatchesAhead]).first(size(b)));
                {
                    const std::lock_guard lock(mutex_);
                    made_ = b + 1;
                }
                changed_.notify_all();
            }
        }

        const std::size_t length_;
        const Convert& convert_;
        std::vector<std::vector<std::uint8_t>> buffers_;
        std::mutex mutex_;
        std::condition_variable changed_;
        std::size_t made_ = 0;  // batches converted
        std::size_t sent_ = 0;  // batches sent; their buffers are free
        bool stop_ = false;
        std::thread worker_;  // last: starts once the rest is ready
    };

    Outcome report() const {
        if (progress_ && !progress_(done_, total_)) {
            return Outcome::failure(kCancelledText);
        }
        return {};
    }

    HardwareIO& io_;
    const TransferProgress& progress_;
    std::size_t total_;
    std::size_t done_ = 0;
};

}  // namespace

// --- conversion --------------------------------------------------------------

std::string blockHeader(std::size_t length) {
    // Built by appending: GCC 12 at -O3 warns falsely about chains of +.
    const std::string count = std::to_string(length);
    std::string header(1, '#');
    header += std::to_string(count.size());
    header += count;
    return header;
}

double peakMagnitude(std::span<const double> i, std::span<const double> q) {
    std::int64_t top = largestMagnitudeBits(i.data(), i.size(), 0);
    top = largestMagnitudeBits(q.data(), q.size(), top);
    double peak;
    std::memcpy(&peak, &top, sizeof peak);
    return peak;
}

double peakMagnitude(const IqSamples& s) {
    if (s.stride == 2) {
        return peakMagnitude(std::span(s.i, 2 * s.size), {});
    }
    return peakMagnitude(std::span(s.i, s.size), std::span(s.q, s.size));
}

void encodeHeronI(const IqSamples& s, std::size_t from, std::size_t count, double divisor,
                  double gain, const MarkerMatrix& markers, std::uint16_t* iWords) {
    const double* x = s.i + s.stride * from;
    const std::size_t rows = markers.rows;
    const auto run = [&](auto stride) {
        if (markers.inBytes()) {
            heronMarked<decltype(stride)::value>(x, count, divisor, gain,
                                                 markers.bytes.data() + rows * from, rows, iWords);
        } else {
            heronMarked<decltype(stride)::value>(x, count, divisor, gain,
                                                 markers.values.data() + rows * from, rows, iWords);
        }
    };
    if (s.stride == 2) {
        run(std::integral_constant<std::size_t, 2>());
    } else {
        run(std::integral_constant<std::size_t, 1>());
    }
}

void encodeHeronQ(const IqSamples& s, std::size_t from, std::size_t count, double divisor,
                  double gain, std::uint16_t* qWords) {
    const double* x = s.q + s.stride * from;
    if (s.stride == 2) {
        heronNoMarkers<2>(x, count, divisor, gain, qWords);
    } else {
        heronNoMarkers<1>(x, count, divisor, gain, qWords);
    }
}

void encodeNightjarIq(const IqSamples& s, std::size_t from, std::size_t count, double divisor,
                      double gain, std::uint16_t* iqWords) {
    const double* i = s.i + s.stride * from;
    const double* q = s.q + s.stride * from;
    if (s.stride == 2) {
        nightjarSamples<2>(i, q, count, divisor, gain, iqWords);
    } else {
        nightjarSamples<1>(i, q, count, divisor, gain, iqWords);
    }
}

void encodeNightjarMarkers(const MarkerMatrix& markers, std::size_t from, std::size_t count,
                           std::uint8_t* markerBytes) {
    const std::size_t rows = markers.rows;
    if (markers.inBytes()) {
        nightjarMarkers(markers.bytes.data() + rows * from, rows, count, markerBytes);
    } else {
        nightjarMarkers(markers.values.data() + rows * from, rows, count, markerBytes);
    }
}

void encodeHeron(std::span<const double> i, std::span<const double> q, double divisor, double gain,
                 const MarkerMatrix& markers, std::span<std::uint16_t> iWords,
                 std::span<std::uint16_t> qWords) {
    const IqSamples s = IqSamples::separate(i, q);
    encodeHeronI(s, 0, i.size(), divisor, gain, markers, iWords.data());
    encodeHeronQ(s, 0, i.size(), divisor, gain, qWords.data());
}

void encodeNightjar(std::span<const double> i, std::span<const double> q, double divisor,
                    double gain, const MarkerMatrix& markers, std::span<std::uint16_t> iqWords,
                    std::span<std::uint8_t> markerBytes) {
    const IqSamples s = IqSamples::separate(i, q);
    encodeNightjarIq(s, 0, i.size(), divisor, gain, iqWords.data());
    encodeNightjarMarkers(markers, 0, i.size(), markerBytes.data());
}

// --- SignalGenerator ---------------------------------------------------------

Outcome SignalGenerator::saveHeader(const std::string&, bool) {
    return {};
}

void SignalGenerator::setGain(double gain) {
    if (gain > 1.0) {
        gain_ = 1.0;
    } else if (gain > 0.0) {
        gain_ = gain;
    } else {
        gain_ = 0.0;  // at or below 0, and not a number
    }
}

std::string SignalGenerator::ask(const std::string& command) {
    std::string reply;
    if (!transport_.query(reply, command, kReplyBuffer)) {
        reply.clear();
    }
    return reply;
}

bool SignalGenerator::isPlaying(const std::string& file) {
    if (ask("rad:arb?") == "0") {
        return false;
    }
    return compareNoCase(ask("rad:arb:wav?"), file) == 0;
}

Outcome SignalGenerator::checkSamples(std::size_t n, std::size_t nq,
                                      const MarkerMatrix& markers) const {
    if (n != nq) {
        return Outcome::failure(kIqLengthText);
    }
    if (n % 2 != 0) {
        return Outcome::failure(kOddSamplesText);
    }
    if (n < 16) {
        return Outcome::failure(kTooFewSamplesText);
    }
    if (markers.cols != n || markers.available() < markers.rows * markers.cols) {
        return Outcome::failure(kMarkerLengthText);
    }
    return {};
}

Outcome SignalGenerator::download(std::span<const double> i, std::span<const double> q,
                                  const MarkerMatrix& markers, const std::string& name) {
    return downloadSamples({i.data(), q.data(), i.size(), 1}, q.size(), markers, name);
}

Outcome SignalGenerator::prepare(const IqSamples& samples, std::size_t qSize,
                                 const MarkerMatrix& markers, double& divisor) const {
    if (Outcome checked = checkSamples(samples.size, qSize, markers); !checked) {
        return checked;
    }
    // One pass finds the peak and any sample that is no number.
    const double peak = peakMagnitude(samples);
    if (!std::isfinite(peak)) {
        return Outcome::failure(kNotFiniteText);
    }
    divisor = normalise_ && peak > 0 ? peak : 1.0;
    return {};
}

Outcome SignalGenerator::writeBlockHeader(const std::string& command, std::size_t length) {
    const std::string line = command + blockHeader(length);
    return transport_.writeBinary(line.data(), line.size());
}

Outcome SignalGenerator::writeBinaryBlock(const std::string& prefix, const void* data,
                                          std::size_t length) {
    if (Outcome header = writeBlockHeader(prefix + " , ", length); !header) {
        return header;
    }
    transport_.pauseAfterBlockHeader();
    return inOrder([&] { return transport_.writeBinary(data, length); },
                   [&] { return transport_.sendCommand(""); });
}

Outcome SignalGenerator::queryBinaryBlockLength(const std::string& query, std::size_t& length) {
    length = 0;
    std::size_t count = 0;
    char c = 0;
    const Outcome asked = inOrder([&] { return transport_.flushInput(); },
                                  [&] { return transport_.sendCommand(query); },
                                  [&] { return transport_.readBinary(&c, 1, count); });
    if (!asked) {
        return asked;
    }
    if (c != '#') {
        return Outcome::failure(kInvalidBlockText);
    }
    if (Outcome read = transport_.readBinary(&c, 1, count); !read) {
        return read;
    }
    // Digit counts 1 to 9; 0 would start a block of indefinite length.
    if (c < '1' || c > '9') {
        return Outcome::failure(kInvalidBlockText);
    }
    char digits[9];
    const auto d = static_cast<std::size_t>(c - '0');
    if (Outcome read = transport_.readBinary(digits, d, count); !read) {
        return read;
    }
    std::size_t value = 0;
    for (std::size_t k = 0; k < d; ++k) {
        if (digits[k] < '0' || digits[k] > '9') {
            return Outcome::failure(kInvalidBlockText);
        }
        value = value * 10 + static_cast<std::size_t>(digits[k] - '0');
    }
    length = value;
    return {};
}

Outcome SignalGenerator::readBinaryBlock(void* buffer, std::size_t length) {
    std::size_t count = 0;
    Outcome read = transport_.readBinary(buffer, length, count);
    (void)transport_.flushInput();  // the rest of the reply goes, whatever came of it
    return read;
}

// --- Heron -------------------------------------------------------------------

Outcome Heron::checkMemory(const std::string& name, std::size_t fileBytes) {
    std::string reply;
    if (Outcome asked = transport().query(reply, ":mmem:cat? \"ARBI:\"", kCatalogueBuffer);
        !asked) {
        return asked;
    }
    const std::size_t first = reply.find(',');
    const std::size_t second =
        first == std::string::npos ? std::string::npos : reply.find(',', first + 1);
    if (second == std::string::npos) {
        return {};
    }
    const double free = numberIn(std::string_view(reply).substr(first + 1, second - first - 1));
    // The file of the same name is replaced, so its size counts as free.
    std::string entry(1, '"');
    entry += upper(name);
    entry += ",ARB,";
    double existing = 0;
    const std::size_t at = reply.find(entry, second + 1);
    if (at != std::string::npos) {
        const std::size_t from = at + entry.size();
        const std::size_t to = reply.find('"', from);
        existing = numberIn(std::string_view(reply).substr(
            from, to == std::string::npos ? std::string::npos : to - from));
    }
    if (free + existing < static_cast<double>(fileBytes)) {
        return Outcome::failure(kNoMemoryText);
    }
    return {};
}

Outcome Heron::downloadSamples(const IqSamples& samples, std::size_t qSize,
                               const MarkerMatrix& markers, const std::string& name) {
    double divisor = 1.0;
    if (Outcome prepared = prepare(samples, qSize, markers, divisor); !prepared) {
        return prepared;
    }
    const std::size_t n = samples.size;
    const std::size_t fileBytes = 2 * n;
    if (Outcome room = checkMemory(name, fileBytes); !room) {
        return room;
    }

    HardwareIO& io = transport();
    const bool playing = isPlaying("\"arbi:" + name + "\"");
    if (playing) {
        if (Outcome off = io.sendCommand("rad:arb 0"); !off) {
            return off;
        }
    }
    FileTransfer transfer(io, progress(), 2 * fileBytes);
    if (Outcome going = transfer.start(); !going) {
        return going;
    }
    const double g = gain();
    const auto sendFile = [&](const char* dir, bool iFile) {
        const std::string command =
            std::string(":MMEMory:DATA \"") + dir + name + "\", " + blockHeader(fileBytes);
        const auto convert = [&](std::size_t offset, std::span<std::uint8_t> out) {
            auto* words = reinterpret_cast<std::uint16_t*>(out.data());
            if (iFile) {
                encodeHeronI(samples, offset / 2, out.size() / 2, divisor, g, markers, words);
            } else {
                encodeHeronQ(samples, offset / 2, out.size() / 2, divisor, g, words);
            }
        };
        return inOrder([&] { return transfer.command(command); },
                       [&] { return transfer.converted(fileBytes, convert); },
                       [&] { return io.sendCommand("\n"); }, [&] { return io.sendCommand(""); });
    };
    if (Outcome sent = sendFile("ARBI:", true); !sent) {
        return sent;
    }
    io.pauseAfterBlockHeader();
    if (Outcome sent = sendFile("ARBQ:", false); !sent) {
        return sent;
    }
    return playing ? io.sendCommand("rad:arb 1") : Outcome();
}

// --- Nightjar ----------------------------------------------------------------

std::string Nightjar::firmwareRevision() {
    const std::string reply = ask("*IDN?");
    std::size_t from = 0;
    for (int k = 0; k < 3; ++k) {
        const std::size_t comma = reply.find(',', from);
        from = comma == std::string::npos ? 0 : comma + 1;
    }
    // Skip the space after the comma.
    return from + 1 <= reply.size() ? reply.substr(from + 1) : std::string();
}

bool Nightjar::firmwareSupportsUnprotected() {
    struct Threshold {
        const char* model;
        const char* revision;
    };
    static constexpr Threshold kThresholds[] = {
        {"T7702C", "C.03.10"},
        {"T9105C", "C.03.30"},
        {"T9105D", "C.04.01"},
    };
    for (const Threshold& t : kThresholds) {
        if (contains(ask("*IDN?"), t.model)) {
            return compareNoCase(firmwareRevision(), t.revision) >= 0;
        }
    }
    return false;
}

Outcome Nightjar::downloadSamples(const IqSamples& samples, std::size_t qSize,
                                  const MarkerMatrix& markers, const std::string& name) {
    double divisor = 1.0;
    if (Outcome prepared = prepare(samples, qSize, markers, divisor); !prepared) {
        return prepared;
    }
    const std::size_t n = samples.size;

    HardwareIO& io = transport();
    const std::string prefix =
        firmwareSupportsUnprotected() ? ":MEMory:DATa:UNProtected " : ":MMEMory:DATa ";
    const bool playing = isPlaying("\"WFM1:" + name + "\"");
    if (playing) {
        if (Outcome off = io.sendCommand("rad:arb 0"); !off) {
            return off;
        }
    }

    const double g = gain();
    const auto iqWords = [&](std::size_t offset, std::span<std::uint8_t> out) {
        encodeNightjarIq(samples, offset / 4, out.size() / 4, divisor, g,
                         reinterpret_cast<std::uint16_t*>(out.data()));
    };
    const auto markerBytes = [&](std::size_t offset, std::span<std::uint8_t> out) {
        encodeNightjarMarkers(markers, offset, out.size(), out.data());
    };
    FileTransfer transfer(io, progress(), 4 * n + n);
    HardwareIO::sleep(kWaitBeforeFileMs);
    const Outcome header =
        inOrder([&] { return transfer.start(); },
                [&] { return writeBlockHeader(prefix + "\"WFM1:" + name + "\", ", 4 * n); });
    if (!header) {
        return header;
    }
    io.pauseAfterBlockHeader();
    const Outcome sent = inOrder([&] { return transfer.converted(4 * n, iqWords); },
                                 [&] { return io.sendCommand(""); });
    if (!sent) {
        return sent;
    }

    HardwareIO::sleep(kWaitBeforeFileMs);
    const std::string markerCommand = prefix + "\"MKR1:" + name + "\", " + blockHeader(n);
    const Outcome markerFile = inOrder([&] { return transfer.command(markerCommand); },
                                       [&] { return transfer.converted(n, markerBytes); },
                                       [&] { return io.sendCommand(""); });
    if (!markerFile) {
        return markerFile;
    }
    return playing ? io.sendCommand("rad:arb 1") : Outcome();
}

Outcome Nightjar::saveHeader(const std::string& name, bool sequence) {
    HardwareIO& io = transport();
    std::string identity;
    if (Outcome asked = io.query(identity, "*IDN?", kReplyBuffer); !asked) {
        return asked;
    }
    if (!firmwareSupportsUnprotected()) {
        return {};
    }
    const bool arbOn = contains(ask("rad:arb?"), "1");
    const bool outOn = contains(ask(":OUTput?"), "1");
    const std::string current = upper(ask("rad:arb:wav?"));
    const std::string file = upper((sequence ? "SEQ:" : "WFM1:") + name);

    // The header is saved for the selected waveform, so the ARB is switched
    // on (with the RF output off) to select the file when it is not. The
    // commands' outcomes are not looked at: the header save is best effort.
    const auto send = [&io](std::initializer_list<std::string> commands) {
        for (const std::string& c : commands) {
            (void)io.sendCommand(c);
        }
    };
    const auto switchOn = [&] {
        if (arbOn && outOn) {
            send({"OUTput 0"});
        } else if (!arbOn && outOn) {
            send({"OUTput 0", "rad:arb 1"});
        } else if (!arbOn) {
            send({"rad:arb 1"});
        }
    };
    const auto restore = [&] {
        if (arbOn && outOn) {
            send({"OUTput 1"});
        } else if (!arbOn && outOn) {
            send({"rad:arb 0", "OUTput 1"});
        } else if (!arbOn) {
            send({"rad:arb 0"});
        }
    };

    // The selected file is compared whole: a file whose name merely starts
    // with the same letters is another waveform.
    if (unquoted(current) != file) {
        send({":MMEMory:HEADer:CLEAr \"" + file + "\""});
        switchOn();
        send({"rad:arb:wav \"" + file + "\"", ":RAD:ARB:HEADer:SAVE", "rad:arb:wav " + current});
        restore();
    } else {
        // The file is playing or selected: only an ARB that is off needs
        // switching, and the RF output is left as it is when the ARB is on.
        if (!arbOn) {
            switchOn();
        }
        send({":RAD:ARB:HEADer:SAVE"});
        if (!arbOn) {
            restore();
        }
    }
    return {};
}

// --- SG_General --------------------------------------------------------------

Outcome SG_General::downloadSamples(const IqSamples&, std::size_t, const MarkerMatrix&,
                                    const std::string&) {
    if (identity_.empty()) {
        return Outcome::failure(kUnsupportedModelText);
    }
    // The reply as printable text, shortened: it may be anything.
    constexpr std::size_t kShown = 120;
    std::string shown;
    for (const char c : identity_.substr(0, kShown)) {
        shown += std::isprint(static_cast<unsigned char>(c)) != 0 ? c : '?';
    }
    if (identity_.size() > kShown) {
        shown += "...";
    }
    return Outcome::failure(std::string(kUnsupportedModelText) +
                            " The instrument answered *IDN? with \"" + shown + "\".");
}

// --- choice of class ---------------------------------------------------------

std::string modelField(const std::string& identity) {
    const std::size_t comma = identity.find(',');
    if (comma == std::string::npos || comma + 2 > identity.size()) {
        return {};
    }
    std::string model = identity.substr(comma + 2);
    const std::size_t end = model.find(',');
    if (end != std::string::npos) {
        model.resize(end);
    }
    return model;
}

Made<std::unique_ptr<SignalGenerator>> createSignalGenerator(HardwareIO& transport) {
    std::string identity;
    if (Outcome asked = transport.query(identity, "*IDN?", kReplyBuffer); !asked) {
        return {nullptr, std::move(asked)};
    }
    const std::string model = modelField(identity);
    const char last = model.empty() ? '\0' : model.back();
    if (last == 'B') {
        return {std::make_unique<Heron>(transport), {}};
    }
    if (last == 'C' || last == 'D') {
        return {std::make_unique<Nightjar>(transport), {}};
    }
    return {std::make_unique<SG_General>(transport, identity), {}};
}

}  // namespace rigport
