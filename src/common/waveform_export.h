// Waveform files: the Special Save formats (a MAT-file of I/Q columns, a
// MAT-file of the complex column, or the raw Emberline file) and Save Wave
// (a MAT-file with the sample count, the sample rate and the I/Q rows).
// Every file is written under a temporary name and renamed into place.
#pragma once

#include <complex>
#include <span>
#include <string>

#include "host/ui_service.h"
#include "value/value.h"

namespace common {

using Samples = std::span<const std::complex<double>>;

// `samples` as the Special Save answer "ASCII" writes it (N x 2 real: I, Q)
// or as the answer "MAT" does (N x 1 complex). Throws on failure.
enum class SamplesLayout { IQColumns, ComplexColumn };
void writeSamplesFile(const std::string& path, Samples waveform, SamplesLayout layout);

// Special Save: asks "Select file format." ("ASCII", "Emberline", "MAT") and
// writes `waveform` to `filename` (no extension added). A failure shows the
// error box "Error Saving <filename>"; a question closed without an answer
// writes nothing.
void saveWaveform(const std::string& filename, Samples waveform, host::UiService& ui);
// The same for the application's waveform and UI services.
void saveWaveform(const std::string& filename);

// The Save Wave file: `samplePoints` (N), `sampleRate`, `wave` (2 x N: row 1
// I, row 2 Q). Throws on failure.
void saveWave(const std::string& path, Samples waveform, double sampleRate);

// The Save Wave command once the calculation gate has let it through: the
// file-save dialog ("*.txt"; the file is a MAT-file whatever its name), the
// busy pointer while writing, the error box "Error Saving <path>" on failure.
void specialSaveWave(Samples waveform, double sampleRate, host::UiService& ui = host::ui());

// The Emberline file: for each sample I then Q as 16-bit two's-complement
// integers, most significant byte first, 4 x N bytes, no header. The largest
// magnitude among all I and Q values maps to 32766 x `scale` (scale limited to
// 0.00001 .. 1); an all-zero waveform is written as zeros. With no file name
// the file is "Kestrel-C" in the working directory. 1 on success; 0 on
// failure, with the reason in host::lastError(). Never throws.
int saveEmberlineWaveform(Samples v);
int saveEmberlineWaveform(Samples v, const std::string& filename);
int saveEmberlineWaveform(Samples v, const std::string& filename, double scale);
// The host's call form: 1 to 3 arguments (a numeric vector, a file name
// text, a numeric scale); any other count or kind returns 0 and writes nothing.
int saveEmberlineWaveform(std::span<const host::Value> args);

}  // namespace common
