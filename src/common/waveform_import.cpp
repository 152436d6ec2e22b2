/*
 * Reads a waveform file back into complex samples. readWaveformFile checks the first six bytes,
 * and "MATLAB" sends the file to fromMat. fromMat reads only the named variables and tries `wave`
 * before `samples`, checking each shape. Any other file goes to fromEmberline, which decodes
 * 16-bit I/Q words in chunks. Every problem ends in fail, which throws, so no partly filled
 * WaveformFile is ever returned.
 */
#include "common/waveform_import.h"

#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "host/file_services.h"
#include "host/mat_file.h"

namespace common {
namespace {

constexpr double kEmberlineFullScale = 32767;
// Largest variable read: the longest waveform (64 M samples) as complex doubles, twice over.
constexpr std::uint64_t kMaxVariableBytes = std::uint64_t{2} << 30;

[[noreturn]] void fail(const std::string& path, const std::string& why) {
    throw std::runtime_error("cannot read the waveform file '" + path + "': " + why);
}

std::string dimsText(const host::Value& v) {
    std::string text;
    for (std::size_t d : v.dims()) {
        text += (text.empty() ? "" : " x ") + std::to_string(d);
    }
    // For a 3 x 2 complex value the text is "3 x 2 complex " followed by the class name.
    return text + (v.isComplex() ? " complex " : " ") + v.className();
}

// Real and imaginary parts of a numeric value as doubles (no copy for double data).
struct Parts {
    std::vector<double> re;
    std::vector<double> im;
    // For double data these point into the Value's own arrays, so a Parts is valid only while that
    // Value lives; imPtr stays null for real data.
    const double* rePtr = nullptr;
    const double* imPtr = nullptr;
};

Parts partsOf(const host::Value& v) {
    Parts p;
    if (v.classId() == host::ClassId::Double) {
        p.rePtr = v.data<double>().data();
        p.imPtr = v.isComplex() ? v.imagData<double>().data() : nullptr;
    } else {
        p.re = v.toDoubles();
        p.rePtr = p.re.data();
        if (v.isComplex()) {
            p.im = v.imagToDoubles();
            p.imPtr = p.im.data();
        }
    }
    return p;
}

WaveformFile fromMat(const std::string& path) {
    host::Value vars;
    try {
        // Any error from the reader, including the size limit passed to it, becomes a fail
        // carrying the reader's message.
        vars = host::readMatVariables(path, {"samplePoints", "sampleRate", "wave", "samples"},
                                      kMaxVariableBytes);
    } catch (const std::exception& e) {
        fail(path, e.what());
    }
    WaveformFile out;
    // An absent variable gives null, but a present non-numeric one fails, so a wrong type is never
    // taken for a missing variable.
    auto numeric = [&](const char* name) -> const host::Value* {
        if (!vars.hasField(name)) {
            return nullptr;
        }
        const host::Value& v = vars.field(name);
        if (!v.isNumeric()) {
            fail(path, std::string("`") + name + "` is " + dimsText(v) + ", not numbers");
        }
        return &v;
    };
    if (const host::Value* wave = numeric("wave")) {
        // Save Wave: 2 x N, row 1 I, row 2 Q.
        if (wave->dims().size() != 2 || wave->rows() != 2 || wave->isComplex()) {
            fail(path, "`wave` is " + dimsText(*wave) + "; expected 2 x N real (I and Q rows)");
        }
        const std::size_t n = wave->cols();
        const host::Value* rate = numeric("sampleRate");
        // The negated comparison also rejects NaN.
        if (rate == nullptr || !rate->isScalar() || !(rate->toDouble() > 0) ||
            !std::isfinite(rate->toDouble())) {
            fail(path, "`sampleRate` is missing or not a positive number");
        }
        if (const host::Value* points = numeric("samplePoints")) {
            // samplePoints is optional; when present it must equal the column count exactly.
            if (!points->isScalar() || points->toDouble() != static_cast<double>(n)) {
                fail(path, "`samplePoints` says " + std::to_string(points->toDouble()) +
                               " but `wave` holds " + std::to_string(n) + " samples");
            }
        }
        const Parts p = partsOf(*wave);
        out.samples.resize(n);
        for (std::size_t k = 0; k < n; ++k) {
            out.samples[k] = {p.rePtr[2 * k], p.rePtr[2 * k + 1]};
        }
        out.sampleRate = rate->toDouble();
        out.format = "wave";
        return out;
    }
    if (const host::Value* samples = numeric("samples")) {
        const auto& d = samples->dims();
        // Both N x 1 and 1 x N count as a column.
        const bool column = d.size() == 2 && (d[1] == 1 || d[0] == 1);
        const Parts p = partsOf(*samples);
        if (samples->isComplex() && column) {
            const std::size_t n = samples->numel();
            out.samples.resize(n);
            for (std::size_t k = 0; k < n; ++k) {
                out.samples[k] = {p.rePtr[k], p.imPtr[k]};
            }
            out.format = "mat";
            return out;
        }
        if (!samples->isComplex() && d.size() == 2 && d[1] == 2) {
            const std::size_t n = d[0];
            out.samples.resize(n);
            for (std::size_t k = 0; k < n; ++k) {
                out.samples[k] = {p.rePtr[k], p.rePtr[n + k]};
            }
            out.format = "ascii";
            return out;
        }
        // Any other shape, such as real N x 1 or complex N x 2, fails.
        fail(path, "`samples` is " + dimsText(*samples) +
                       "; expected N x 2 real (I and Q columns) or a complex column");
    }
    fail(path, "it holds neither `wave` (Save Wave) nor `samples` (Special Save)");
}

WaveformFile fromEmberline(const std::string& path, const host::ReadableFile& file) {
    const std::uint64_t size = file.size();
    // A short non-MAT file, such as 6 bytes, fails here because 6 % 4 = 2.
    if (size == 0 || size % 4 != 0) {
        fail(path, "not a MAT-file, and its " + std::to_string(size) +
                       " bytes are not whole Emberline I/Q pairs (4 bytes each)");
    }
    const std::size_t n = size / 4;
    WaveformFile out;
    out.samples.resize(n);
    out.format = "emberline";
    // 2^18 samples of 4 bytes makes a 1 MiB buffer.
    constexpr std::size_t kChunk = std::size_t{1} << 18;  // samples a read
    std::vector<unsigned char> buffer(4 * kChunk);
    for (std::size_t first = 0; first < n; first += kChunk) {
        const std::size_t count = std::min(kChunk, n - first);
        std::size_t got = 0;
        // The read is retried on EINTR. A read of 0 bytes means the file is shorter than its
        // earlier size.
        while (got < 4 * count) {
            const ssize_t r = ::pread(file.fd(), buffer.data() + got, 4 * count - got,
                                      static_cast<off_t>(4 * first + got));
            if (r < 0 && errno == EINTR) {
                continue;
            }
            if (r <= 0) {
                fail(path, r == 0 ? "the file ended early" : std::strerror(errno));
            }
            got += static_cast<std::size_t>(r);
        }
        for (std::size_t i = 0; i < count; ++i) {
            const unsigned char* b = buffer.data() + 4 * i;
            // The words are big-endian two's complement: bytes 0xFF 0xFE give -2.
            const auto re = static_cast<std::int16_t>((b[0] << 8) | b[1]);
            const auto im = static_cast<std::int16_t>((b[2] << 8) | b[3]);
            // A stored 32766 comes back as 32766/32767, not exactly 1.
            out.samples[first + i] = {re / kEmberlineFullScale, im / kEmberlineFullScale};
        }
    }
    return out;
}

}  // namespace

WaveformFile readWaveformFile(const std::string& path) {
    const host::ReadableFile file(path);
    // A file shorter than six bytes makes r less than 6, so it takes the Emberline path.
    char head[6] = {};
    const ssize_t r = ::pread(file.fd(), head, sizeof head, 0);
    if (r == static_cast<ssize_t>(sizeof head) && std::memcmp(head, "MATLAB", sizeof head) == 0) {
        return fromMat(path);
    }
    // The open descriptor is passed along, while fromMat reopens the file by its path.
    return fromEmberline(path, file);
}

}  // namespace common
