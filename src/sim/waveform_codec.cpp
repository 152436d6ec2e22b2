#include "sim/waveform_codec.h"

#include <algorithm>

namespace sim {

namespace {

std::uint16_t wordAt(std::string_view bytes, std::size_t index) {
    // index counts words, so byte 2*index is the high byte; the callers keep index below size / 2.
    const auto hi = static_cast<std::uint8_t>(bytes[2 * index]);
    const auto lo = static_cast<std::uint8_t>(bytes[2 * index + 1]);
    return static_cast<std::uint16_t>((hi << 8) | lo);
}

double heronValue(std::uint16_t word) {
    // The mask drops marker bits 14–15: 8191 gives 0, 0 gives −1.0, and 16383 gives 8192/8191,
    // slightly above 1.
    return (static_cast<double>(word & 0x3FFF) - 8191.0) / 8191.0;
}

}  // namespace

DecodedWaveform decodeHeron(std::string_view iFile, std::string_view qFile) {
    DecodedWaveform out;
    const std::size_t n = iFile.size() / 2;
    const std::size_t nq = qFile.size() / 2;
    out.i.resize(n);
    // Zero-filled, so a shorter Q file leaves the tail at 0; Q words beyond n are never read.
    out.q.resize(n, 0.0);
    out.markers.resize(n);
    for (std::size_t k = 0; k < n; ++k) {
        const std::uint16_t w = wordAt(iFile, k);
        out.i[k] = heronValue(w);
        out.markers[k] = static_cast<std::uint8_t>(w >> 14);
        if (k < nq) {
            out.q[k] = heronValue(wordAt(qFile, k));
        }
    }
    return out;
}

DecodedWaveform decodeNightjar(std::string_view waveformFile, std::string_view markerFile) {
    DecodedWaveform out;
    const std::size_t n = waveformFile.size() / 4;
    out.i.resize(n);
    out.q.resize(n);
    out.markers.resize(n, 0);
    for (std::size_t k = 0; k < n; ++k) {
        out.i[k] = static_cast<std::int16_t>(wordAt(waveformFile, 2 * k)) / 32767.0;
        out.q[k] = static_cast<std::int16_t>(wordAt(waveformFile, 2 * k + 1)) / 32767.0;
    }
    // Marker bytes beyond n are ignored; a shorter marker file leaves the remaining samples at 0.
    const std::size_t m = std::min(n, markerFile.size());
    for (std::size_t k = 0; k < m; ++k) {
        out.markers[k] = static_cast<std::uint8_t>(markerFile[k]);
    }
    return out;
}

}  // namespace sim
