// Waveform download to vector signal generators, and the binary block
// transfers that the module's codes 7 and 8 use.
//
// The class comes from the model field of the "*IDN?" reply:
// - Heron (model ends in 'B'): separate I and Q files ("ARBI:", "ARBQ:") of
//   14-bit offset binary words, most significant byte first, with marker 1 in
//   bit 14 and marker 2 in bit 15 of the I words;
// - Nightjar ('C' or 'D'): one file of interleaved signed 16-bit I/Q pairs
//   ("WFM1:") and one marker byte per sample ("MKR1:");
// - SG_General (anything else): no download.
// Files go out as IEEE 488.2 definite-length blocks ("#", digit count, byte
// count, bytes).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <utility>

#include "rigport/outcome.h"

namespace rigport {

class HardwareIO;

// Marker values: rows (marker channels) by cols (samples), column-major, so
// channel r at sample i is values[r + rows * i]. A channel is set where its
// value is above 0. Markers kept as one byte an element (uint8 or logical)
// come in `bytes` instead of `values`; a channel is set where its byte is not 0.
struct MarkerMatrix {
    MarkerMatrix() = default;
    MarkerMatrix(std::span<const double> v, std::size_t r, std::size_t c)
        : values(v), rows(r), cols(c) {}
    static MarkerMatrix ofBytes(std::span<const std::uint8_t> b, std::size_t r, std::size_t c) {
        MarkerMatrix m({}, r, c);
        m.bytes = b;
        return m;
    }

    std::span<const double> values;
    std::size_t rows = 0;
    std::size_t cols = 0;
    std::span<const std::uint8_t> bytes;

    bool inBytes() const { return values.empty() && !bytes.empty(); }
    std::size_t available() const { return inBytes() ? bytes.size() : values.size(); }
};

// The samples of a download, read where they lie: I and Q in two arrays
// (stride 1), or interleaved I, Q, I, Q, ... as complex waveforms are kept
// (stride 2, q == i + 1).
struct IqSamples {
    const double* i = nullptr;
    const double* q = nullptr;
    std::size_t size = 0;
    std::size_t stride = 1;

    // Two arrays of the same length (the shorter one's length otherwise; the
    // download checks the lengths itself).
    static IqSamples separate(std::span<const double> i, std::span<const double> q) {
        return {i.data(), q.data(), std::min(i.size(), q.size()), 1};
    }
    // pairs.size() / 2 samples.
    static IqSamples interleaved(std::span<const double> pairs) {
        return {pairs.data(), pairs.data() + 1, pairs.size() / 2, 2};
    }
};

// "#<d><L>": the header of a definite-length block of `length` bytes.
std::string blockHeader(std::size_t length);

// The largest |I| or |Q| (0 for no samples); infinite or NaN when a sample is
// not a finite number.
double peakMagnitude(std::span<const double> i, std::span<const double> q);
double peakMagnitude(const IqSamples& samples);

// Sample conversion of finite samples. Each sample s becomes s / divisor *
// fullScale * gain, clamped to +-fullScale and rounded to the nearest
// integer, halves away from zero; divisor is the peak when normalising, else
// 1. The outputs hold exactly the bytes of the instrument's files.
//
// Heron: i.size() I words and Q words, word = scaled + 8191, with the marker
// bits in the I words.
void encodeHeron(std::span<const double> i, std::span<const double> q, double divisor, double gain,
                 const MarkerMatrix& markers, std::span<std::uint16_t> iWords,
                 std::span<std::uint16_t> qWords);
// Nightjar: 2 * i.size() words (I, Q, I, Q, ...) and one marker byte per
// sample with bit r set where channel r (r < 8) is set.
void encodeNightjar(std::span<const double> i, std::span<const double> q, double divisor,
                    double gain, const MarkerMatrix& markers, std::span<std::uint16_t> iqWords,
                    std::span<std::uint8_t> markerBytes);

// The same a piece at a time: samples [from, from + count) of the files.
// Heron I words (with the marker bits) and Q words:
void encodeHeronI(const IqSamples& s, std::size_t from, std::size_t count, double divisor,
                  double gain, const MarkerMatrix& markers, std::uint16_t* iWords);
void encodeHeronQ(const IqSamples& s, std::size_t from, std::size_t count, double divisor,
                  double gain, std::uint16_t* qWords);
// Nightjar I/Q words (2 * count) and marker bytes (count):
void encodeNightjarIq(const IqSamples& s, std::size_t from, std::size_t count, double divisor,
                      double gain, std::uint16_t* iqWords);
void encodeNightjarMarkers(const MarkerMatrix& markers, std::size_t from, std::size_t count,
                           std::uint8_t* markerBytes);

// Hears how far a download has come: `done` of `total` bytes of its files,
// before the first piece and after each. Returning false stops the download
// between two pieces; it then fails with kCancelledText.
using TransferProgress = std::function<bool(std::uint64_t done, std::uint64_t total)>;

class SignalGenerator {
  public:
    explicit SignalGenerator(HardwareIO& transport) : transport_(transport) {}
    virtual ~SignalGenerator() = default;
    SignalGenerator(const SignalGenerator&) = delete;
    SignalGenerator& operator=(const SignalGenerator&) = delete;

    // Writes the waveform (i.size() == q.size() samples) and its markers into
    // the instrument's memory under `name`.
    Outcome download(std::span<const double> i, std::span<const double> q,
                     const MarkerMatrix& markers, const std::string& name);
    // The same from samples read in place.
    Outcome download(const IqSamples& samples, const MarkerMatrix& markers,
                     const std::string& name) {
        return downloadSamples(samples, samples.size, markers, name);
    }
    // Saves the settings into the waveform's (or sequence's) header; success
    // where the instrument keeps no headers.
    virtual Outcome saveHeader(const std::string& name, bool sequence);

    // Clamped into [0, 1]: above 1 is 1, at or below 0 (or not a number) is 0.
    void setGain(double gain);
    double gain() const { return gain_; }
    void setNormalise(bool normalise) { normalise_ = normalise; }
    bool normalise() const { return normalise_; }
    // Who hears how far a download has come; nobody by default.
    void setProgress(TransferProgress progress) { progress_ = std::move(progress); }
    const TransferProgress& progress() const { return progress_; }
    HardwareIO& transport() const { return transport_; }

    // Whether the ARB is on and plays `file` (compared without regard to case
    // with the instrument's reply, quotes included).
    bool isPlaying(const std::string& file);

    // prefix + " , " + block header, the data, then a line end.
    Outcome writeBinaryBlock(const std::string& prefix, const void* data, std::size_t length);
    // Sends the query and reads the header of the block that answers it.
    Outcome queryBinaryBlockLength(const std::string& query, std::size_t& length);
    // Reads the block's bytes, then drops the rest of the reply.
    Outcome readBinaryBlock(void* buffer, std::size_t length);

  protected:
    // The download itself; `qSize` is the length of the Q array given (the
    // checks refuse one that differs from samples.size).
    virtual Outcome downloadSamples(const IqSamples& samples, std::size_t qSize,
                                    const MarkerMatrix& markers, const std::string& name) = 0;
    // The checks every download makes before anything is sent.
    Outcome checkSamples(std::size_t n, std::size_t nq, const MarkerMatrix& markers) const;
    // The sample checks, then the divisor: the peak when normalising and the
    // samples have one, else 1. Samples that are no finite numbers fail.
    Outcome prepare(const IqSamples& samples, std::size_t qSize, const MarkerMatrix& markers,
                    double& divisor) const;
    // A reply, empty when the query fails.
    std::string ask(const std::string& command);
    // Writes the command followed by the header of a block of `length` bytes.
    Outcome writeBlockHeader(const std::string& command, std::size_t length);

  private:
    HardwareIO& transport_;
    double gain_ = 1.0;
    bool normalise_ = true;
    TransferProgress progress_;
};

class Heron : public SignalGenerator {
  public:
    using SignalGenerator::SignalGenerator;

    // Whether the I memory has room for a file of `fileBytes` bytes, counting
    // the file of the same name as free; a failed catalogue query fails.
    Outcome checkMemory(const std::string& name, std::size_t fileBytes);

  protected:
    Outcome downloadSamples(const IqSamples& samples, std::size_t qSize,
                            const MarkerMatrix& markers, const std::string& name) override;
};

class Nightjar : public SignalGenerator {
  public:
    using SignalGenerator::SignalGenerator;
    Outcome saveHeader(const std::string& name, bool sequence) override;

    // Whether the firmware writes to unprotected memory and keeps headers: the
    // revision at or above the model's threshold, compared as text without
    // regard to case.
    bool firmwareSupportsUnprotected();
    // The fourth field of the "*IDN?" reply, without the space before it.
    std::string firmwareRevision();

  protected:
    Outcome downloadSamples(const IqSamples& samples, std::size_t qSize,
                            const MarkerMatrix& markers, const std::string& name) override;
};

class SG_General : public SignalGenerator {
  public:
    // `identity`: the "*IDN?" reply that chose this class, quoted in the
    // refusal so that the user sees which model was not recognised.
    explicit SG_General(HardwareIO& transport, std::string identity = {})
        : SignalGenerator(transport), identity_(std::move(identity)) {}

  protected:
    Outcome downloadSamples(const IqSamples& samples, std::size_t qSize,
                            const MarkerMatrix& markers, const std::string& name) override;

  private:
    std::string identity_;
};

// The model field of an "*IDN?" reply: from two characters after the first
// comma up to the next comma; empty when the reply has no comma.
std::string modelField(const std::string& identity);

// Asks "*IDN?" and makes the class for the model; nothing, and the query's
// failure, when it fails.
Made<std::unique_ptr<SignalGenerator>> createSignalGenerator(HardwareIO& transport);

// Messages.
inline constexpr const char* kOddSamplesText = "Number of IQ samples are not in multiples of 2.";
inline constexpr const char* kTooFewSamplesText = "Number of IQ samples are less than 16.";
inline constexpr const char* kMarkerLengthText = "Marker should have the same length as IQ data.";
inline constexpr const char* kNoMemoryText = "Not enough memory in the instrument.";
// Followed by the "*IDN?" reply when there is one.
inline constexpr const char* kUnsupportedModelText =
    "Download function is not supported for this instrment model.";
inline constexpr const char* kInvalidBlockText = "Invalid query result when querying binary file";
inline constexpr const char* kIqLengthText = "I and Q must hold the same number of samples.";
// A download its listener stopped between two pieces (see TransferProgress).
inline constexpr const char* kCancelledText = "Download cancelled";
inline constexpr const char* kNotFiniteText =
    "The waveform holds samples that are not finite numbers (NaN or Inf); nothing was sent.";

}  // namespace rigport
