#include "sim/waveform_codec.h"

#include <gtest/gtest.h>

#include <string>

namespace sim {
namespace {

std::string bytes(std::initializer_list<int> bs) {
    std::string out;
    for (int b : bs) {
        out.push_back(static_cast<char>(b));
    }
    return out;
}

TEST(DecodeHeron, KnownWords) {
    // I: 1.0 with marker 1 (0x7FFE), -1.0 (0x0000), 0 (8191), 1.0 with both markers.
    // Q: 0, 1.0 (16382 = 0x3FFE), -1.0, and a stray top bit that is not a marker.
    const auto w = decodeHeron(bytes({0x7F, 0xFE, 0x00, 0x00, 0x1F, 0xFF, 0xFF, 0xFE}),
                               bytes({0x1F, 0xFF, 0x3F, 0xFE, 0x00, 0x00, 0x80, 0x00}));
    // Eight bytes in each string give four samples of two bytes each.
    ASSERT_EQ(w.i.size(), 4u);
    EXPECT_EQ(w.i, (std::vector<double>{1.0, -1.0, 0.0, 1.0}));
    EXPECT_EQ(w.q, (std::vector<double>{0.0, 1.0, -1.0, -1.0}));
    EXPECT_EQ(w.markers, (std::vector<std::uint8_t>{1, 0, 0, 3}));
}

TEST(DecodeHeron, ShortQFileAndOddByteReadAsZeros) {
    // I's five bytes give two samples, and the odd fifth byte is dropped. Q's single word 0x0000
    // gives -1.0, and its missing second word reads as 0.
    const auto w = decodeHeron(bytes({0x3F, 0xFE, 0x3F, 0xFE, 0x12}), bytes({0x00, 0x00}));
    ASSERT_EQ(w.i.size(), 2u);
    EXPECT_EQ(w.q, (std::vector<double>{-1.0, 0.0}));
}

TEST(DecodeNightjar, KnownWordsAndMarkerBytes) {
    // (1.0, -1.0 at half gain = 0xC000), (-1.0 = -32767 = 0x8001, 0).
    const auto w = decodeNightjar(bytes({0x7F, 0xFF, 0xC0, 0x00, 0x80, 0x01, 0x00, 0x00}),
                                  bytes({0x05, 0x80}));
    ASSERT_EQ(w.i.size(), 2u);
    EXPECT_EQ(w.i, (std::vector<double>{1.0, -1.0}));
    EXPECT_DOUBLE_EQ(w.q[0], -16384.0 / 32767.0);
    EXPECT_EQ(w.q[1], 0.0);
    EXPECT_EQ(w.markers, (std::vector<std::uint8_t>{0x05, 0x80}));
}

TEST(DecodeNightjar, MissingMarkerFileMeansNoMarkers) {
    // Nine bytes give two four-byte samples, with the spare byte ignored; an empty marker string
    // gives a zero marker per sample.
    const auto w = decodeNightjar(bytes({0, 1, 0, 2, 0, 3, 0, 4, 9}), "");
    ASSERT_EQ(w.i.size(), 2u);
    EXPECT_EQ(w.markers, (std::vector<std::uint8_t>{0, 0}));
}

}  // namespace
}  // namespace sim
