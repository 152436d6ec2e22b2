// Decoding of the waveform files the instrument holds back to I/Q values and
// markers, so that what a download stored can be read and checked.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace sim {

struct DecodedWaveform {
    std::vector<double> i;
    std::vector<double> q;
    std::vector<std::uint8_t> markers;  // per sample, bit r set = marker channel r set
};

// Older generation: separate I and Q files of 16-bit words, most significant
// byte first; the low 14 bits are offset binary (value = (w - 8191) / 8191),
// bits 14 and 15 of the I words carry marker channels 0 and 1. A missing or
// shorter Q file reads as zeros; a trailing odd byte is ignored.
DecodedWaveform decodeHeron(std::string_view iFile, std::string_view qFile);

// Current generation: one file of interleaved signed 16-bit I/Q pairs, most
// significant byte first (value = w / 32767), and a marker file of one byte per
// sample (bit r = channel r). A missing marker file reads as no markers.
DecodedWaveform decodeNightjar(std::string_view waveformFile, std::string_view markerFile);

}  // namespace sim
