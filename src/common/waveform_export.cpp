#include "common/waveform_export.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <exception>
#include <vector>

#include "common/app_records.h"
#include "host/file_services.h"
#include "host/last_error.h"
#include "host/mat_file.h"

namespace common {
namespace {

// The real and imaginary parts of a waveform, viewed as the doubles of a
// column-major matrix whose element k is part k / n of sample k % n.
const double* interleaved(Samples w) {
    return reinterpret_cast<const double*>(w.data());
}

// Nearest integer, halves away from zero, for |x| well inside the int range.
inline std::int32_t roundHalfAway(double x) {
    const auto t = static_cast<std::int32_t>(x);  // toward zero
    const double rest = x - t;                    // exact
    return t + (rest >= 0.5 ? 1 : 0) - (rest <= -0.5 ? 1 : 0);
}

void saveError(host::UiService& ui, const std::string& filename, const std::string& why) {
    ui.error(why, "Error Saving " + filename);
}

}  // namespace

void writeSamplesFile(const std::string& path, Samples waveform, SamplesLayout layout) {
    const std::size_t n = waveform.size();
    const double* parts = interleaved(waveform);
    host::MatFileWriter writer(path);
    // I/Q columns: the real elements are every I, then every Q. Complex
    // column: the real part is every I, the imaginary part every Q. Both read
    // the parts of consecutive samples.
    auto gather = [parts](std::size_t sample, int part, std::span<double> out) {
        const double* src = parts + 2 * sample + part;
        for (std::size_t k = 0; k < out.size(); ++k) {
            out[k] = src[2 * k];
        }
    };
    auto source = [&](bool imaginary, std::size_t first, std::span<double> out) {
        if (imaginary) {
            return gather(first, 1, out);
        }
        // Element e of the real part is I of sample e below n, else Q of e - n.
        const std::size_t ofI = first < n ? std::min(out.size(), n - first) : 0;
        if (ofI > 0) {
            gather(first, 0, out.first(ofI));
        }
        if (ofI < out.size()) {
            gather(std::max(first, n) - n, 1, out.subspan(ofI));
        }
    };
    if (layout == SamplesLayout::IQColumns) {
        writer.writeDoubleArray("samples", {n, 2}, false, source);
    } else {
        writer.writeDoubleArray("samples", {n, 1}, true, source);
    }
    writer.commit();
}

void saveWaveform(const std::string& filename, Samples waveform, host::UiService& ui) {
    const std::string answer =
        ui.question("Select file format.", "Special Save", {"ASCII", "Emberline", "MAT"}, "ASCII");
    try {
        if (answer == "ASCII") {
            writeSamplesFile(filename, waveform, SamplesLayout::IQColumns);
        } else if (answer == "MAT") {
            writeSamplesFile(filename, waveform, SamplesLayout::ComplexColumn);
        } else if (answer == "Emberline") {
            if (saveEmberlineWaveform(waveform, filename) == 0) {
                saveError(ui, filename, host::lastError());
            }
        }
    } catch (const std::exception& e) {
        saveError(ui, filename, e.what());
    }
}

void saveWaveform(const std::string& filename) {
    saveWaveform(filename, appRecords().waveform, host::ui());
}

void saveWave(const std::string& path, Samples waveform, double sampleRate) {
    const std::size_t n = waveform.size();
    host::MatFileWriter writer(path);
    writer.write("samplePoints", host::Value::scalar(static_cast<double>(n)));
    writer.write("sampleRate", host::Value::scalar(sampleRate));
    // 2 x N column-major is I1, Q1, I2, Q2, ...: the samples' own memory.
    const double* parts = interleaved(waveform);
    writer.writeDoubleArray("wave", {2, n}, false,
                            [&](bool, std::size_t first, std::span<double> out) {
                                std::memcpy(out.data(), parts + first, out.size_bytes());
                            });
    writer.commit();
}

void specialSaveWave(Samples waveform, double sampleRate, host::UiService& ui) {
    const host::FileChoice choice = ui.saveFile("*.txt", "Save Wave");
    if (choice.cancelled()) {
        return;
    }
    const std::string path = choice.path();
    host::BusyPointer busy(ui);
    try {
        saveWave(path, waveform, sampleRate);
    } catch (const std::exception& e) {
        busy.restore();
        saveError(ui, path, e.what());
    }
}

int saveEmberlineWaveform(Samples v) {
    return saveEmberlineWaveform(v, (host::workingDirectory() / "Kestrel-C").string(), 1.0);
}

int saveEmberlineWaveform(Samples v, const std::string& filename) {
    return saveEmberlineWaveform(v, filename, 1.0);
}

int saveEmberlineWaveform(Samples v, const std::string& filename, double scale) {
    try {
        scale = std::isnan(scale) ? 1.0 : std::max(std::min(scale, 1.0), 0.00001);
        const double* parts = interleaved(v);
        const std::size_t count = 2 * v.size();
        // Largest magnitude through the bit patterns: without the sign bit,
        // doubles order as their patterns do, and the patterns from
        // 0x7FF0... up are infinities and NaNs.
        std::uint64_t largest = 0;
        for (std::size_t i = 0; i < count; ++i) {
            const auto bits = std::bit_cast<std::uint64_t>(parts[i]) & 0x7FFF'FFFF'FFFF'FFFFull;
            largest = bits > largest ? bits : largest;
        }
        if (largest >= 0x7FF0'0000'0000'0000ull) {
            host::setLastError("The waveform holds values that are not finite numbers");
            return 0;
        }
        const double mx = std::bit_cast<double>(largest);
        // Scaled whenever there is a signal at all: a constant carrier
        // (all magnitudes equal) must come out at full scale, not near 0.
        const double gain = mx > 0 ? 32766.0 * scale / mx : 0.0;

        host::AtomicFile file(filename);
        constexpr std::size_t kChunk = 1 << 19;  // values per write (1 MiB)
        std::vector<std::uint16_t> buffer(std::min(count, kChunk));
        for (std::size_t first = 0; first < count; first += kChunk) {
            const std::size_t len = std::min(kChunk, count - first);
            const double* src = parts + first;
            std::uint16_t* dst = buffer.data();
            for (std::size_t k = 0; k < len; ++k) {
                const auto u = static_cast<std::uint16_t>(roundHalfAway(src[k] * gain));
                dst[k] = std::endian::native == std::endian::little
                             ? static_cast<std::uint16_t>((u >> 8) | (u << 8))
                             : u;
            }
            file.append(std::span<const std::uint16_t>(buffer.data(), len));
        }
        file.commit();
        return 1;
    } catch (const std::exception& e) {
        host::setLastError(e.what());
        return 0;
    }
}

int saveEmberlineWaveform(std::span<const host::Value> args) {
    if (args.empty() || args.size() > 3) {
        host::setLastError("saveEmberlineWaveform takes one to three arguments");
        return 0;
    }
    const host::Value& v = args[0];
    if (!(v.isNumeric() || v.isLogical())) {
        host::setLastError("saveEmberlineWaveform: the waveform is not numeric");
        return 0;
    }
    std::string filename = (host::workingDirectory() / "Kestrel-C").string();
    if (args.size() >= 2) {
        if (!args[1].isChar()) {
            host::setLastError("saveEmberlineWaveform: the file name is not a text");
            return 0;
        }
        filename = args[1].toText();
    }
    double scale = 1.0;
    if (args.size() == 3) {
        if (!(args[2].isNumeric() || args[2].isLogical()) || args[2].isEmpty()) {
            host::setLastError("saveEmberlineWaveform: the scale is not a number");
            return 0;
        }
        scale = args[2].at(0);
    }
    // Elements in column-major order, whatever the shape.
    const auto re = v.toDoubles();
    const auto im = v.imagToDoubles();
    std::vector<std::complex<double>> samples(re.size());
    for (std::size_t i = 0; i < re.size(); ++i) {
        samples[i] = {re[i], im[i]};
    }
    return saveEmberlineWaveform(samples, filename, scale);
}

}  // namespace common
