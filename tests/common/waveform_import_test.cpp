/*
 * Writes one four-sample complex waveform in each export format into a temporary directory, reads
 * each file back through readWaveformFile, and checks the reported format name, the samples and
 * the sample rate. A second test writes MAT files holding the wrong variables, and a five-byte
 * .emb file, and checks that reading throws std::runtime_error, for the MAT files with a message
 * naming what is missing.
 */
#include "common/waveform_import.h"

#include <gtest/gtest.h>

#include <complex>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/waveform_export.h"
#include "host/mat_file.h"
#include "support/temp_dir.h"

namespace common {
namespace {

using pw_test::TempDir;

// Every export format reads back as the samples written (Emberline to its
// 16-bit words), with the sample rate where the file holds one.
TEST(WaveformImport, ReadsBackEveryExportFormat) {
    TempDir dir;
    // All four samples lie on the unit circle, so real and imaginary parts span -1 to 1 and
    // include exact zeros as well as fractional values.
    const std::vector<std::complex<double>> w = {{1, 0}, {0, -1}, {0.6, 0.8}, {-0.28, 0.96}};
    writeSamplesFile(dir.file("ascii"), w, SamplesLayout::IQColumns);
    writeSamplesFile(dir.file("mat"), w, SamplesLayout::ComplexColumn);
    saveWave(dir.file("wave"), w, 2.5e7);
    ASSERT_EQ(saveEmberlineWaveform(w, dir.file("emberline")), 1);
    for (const char* format : {"ascii", "mat", "wave", "emberline"}) {
        const WaveformFile f = readWaveformFile(dir.file(format));
        EXPECT_EQ(f.format, format);
        // Only the wave file stores a rate, so the ascii, mat and Emberline readers must leave
        // sampleRate empty rather than supply one.
        EXPECT_EQ(f.sampleRate.has_value(), std::string(format) == "wave") << format;
        ASSERT_EQ(f.samples.size(), w.size()) << format;
        // Emberline: the largest value at 32766 of 32767, rounded to words.
        const double tolerance = std::string(format) == "emberline" ? 2 / 32767.0 : 0;
        for (std::size_t k = 0; k < w.size(); ++k) {
            EXPECT_NEAR(f.samples[k].real(), w[k].real(), tolerance) << format << k;
            EXPECT_NEAR(f.samples[k].imag(), w[k].imag(), tolerance) << format << k;
        }
    }
    // Compared exactly: the rate must come back from the wave file without any loss.
    EXPECT_EQ(*readWaveformFile(dir.file("wave")).sampleRate, 2.5e7);
}

TEST(WaveformImport, SaysWhatAFileLacks) {
    TempDir dir;
    struct Case {
        const char* name;
        host::Value variables;
        const char* expected;  // part of the message
    };
    // Builds a MAT structure holding one named variable, the form writeMatFile takes.
    auto vars = [](const char* name, host::Value v) {
        host::Value s = host::Value::structure();
        s.setField(name, std::move(v));
        return s;
    };
    const Case cases[] = {
        {"real-column.mat", vars("samples", host::Value::matrix(3, 1, {1, 2, 3})),
         "expected N x 2 real"},
        {"other.mat", vars("x", host::Value::scalar(1)), "neither `wave`"},
        {"wave-rows.mat", vars("wave", host::Value::matrix(3, 1, {1, 2, 3})), "expected 2 x N"},
    };
    // Each case must throw std::runtime_error whose message contains the expected fragment;
    // returning normally is reported as a failure.
    for (const Case& c : cases) {
        host::writeMatFile(dir.file(c.name), c.variables);
        try {
            readWaveformFile(dir.file(c.name));
            ADD_FAILURE() << c.name << " was read";
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find(c.expected), std::string::npos) << e.what();
        }
    }
    // Five bytes are not a whole number of the 16-bit words Emberline holds, and reading must
    // throw.
    dir.write("odd.emb", "12345");
    EXPECT_THROW(readWaveformFile(dir.file("odd.emb")), std::runtime_error);
}

}  // namespace
}  // namespace common
