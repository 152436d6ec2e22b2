// Jitter self-check: measures from the samples of a waveform the jitter it
// carries, and compares it with the parameters it was made from.
//
// Demodulation is by the phase of each sample. The time interval error (TIE)
// of sample k is -arg(x[k]) / 2 pi, unwrapped, in unit intervals (UI): the
// carrier exp(-j phi) lags by phi, so a positive TIE is a late edge and the
// TIE is the jitter phi / 2 pi that the synthesis put into the phase.
//
// The periodic jitter repeats after a pattern of L samples that the loop of
// N samples holds g = N / L times (L = N / gcd(N, cycles) for the built-in
// shapes, the file's length for a custom shape). It is told from the random
// jitter by averaging the g repetitions when g >= 2 (which takes out every
// line at a multiple of g, whatever the shape); when the loop holds the
// pattern once, by fitting the requested shape's amplitude. The random jitter
// is what remains, with its power in the lines the average takes out added
// back from the known spectrum of the synthesis' random jitter filter.
#pragma once

#include <complex>
#include <cstddef>
#include <span>
#include <string>
#include <vector>

#include "engine/parameters.h"
#include "numeric/numeric_allocator.h"

namespace engine {

enum class Verdict { Pass, Warn, NotApplicable };
const char* verdictText(Verdict v);  // "pass", "warn", "n/a"

// How the periodic jitter was told from the random jitter.
enum class Separation {
    None,          // no periodic jitter asked for: the whole TIE is random jitter
    CycleAverage,  // the loop holds the pattern g >= 2 times: averaged over them
    ShapeFit,      // the loop holds the pattern once: the requested shape fitted to it
};
const char* separationText(Separation s);  // "none", "cycle average", "shape fit"

struct JitterCheckSettings {
    double sampleRate = 0;      // Hz, of the samples checked
    Parameters parameters;      // the record the waveform was made from
    double basebandFilter = 2;  // SigGenSettings.BBfilter: 1 2.1 MHz, 2 40 MHz, 3 through
    int dacBits = 16;           // DAC words: 14 for the older generation, 16 for the current one
    double arbScaling = 90;     // SigGenSettings.Scaling, percent
    bool keepTie = false;       // fill JitterCheck::tieUi
    bool keepSpectrum = false;  // fill JitterCheck::spectrumUi (a full-length transform)
};

// One line of the table of figures and verdicts.
struct CheckRow {
    std::string key;        // stable name for scripts ("periodicFrequency", ...)
    std::string figure;     // what is measured ("periodic jitter frequency")
    std::string measured;   // the value with its unit
    std::string requested;  // what the parameters ask for; empty when they ask nothing
    std::string tolerance;  // the condition for "pass"
    Verdict verdict = Verdict::NotApplicable;
    std::string note;  // the plain warning, or a remark
};

struct PeriodicFigures {
    bool requested = false;
    int shape = 4;  // jitterType of the request (4 sine for the masks)
    double requestedRateHz = 0;
    double requestedPkPkUi = 0;     // as the synthesis makes it (half for the exponential)
    double expectedCycles = 0;      // cycles (file repeats) the loop should hold
    std::size_t expectedBin = 0;    // the line those cycles give, 0 .. N/2
    std::size_t patternLength = 0;  // L: samples after which the jitter repeats
    std::size_t repeats = 0;        // g: whole patterns in the loop
    Separation separation = Separation::None;
    std::size_t peakBin = 0;       // strongest line of the TIE (cycles in the loop)
    double rateHz = 0;             // its rate, peakBin x sampleRate / N (exact: whole cycles)
    double pkPkUi = 0;             // peak-to-peak of the periodic part at the samples
    double fundamentalPkPkUi = 0;  // twice the amplitude of the expected line
    double ratio = 0;              // measured / requested (the fundamental for a sine)
};

struct RandomFigures {
    bool requested = false;
    double requestedRmsUi = 0;  // jitterRandomPkPk: the synthesis adds rPkPk x unit-variance noise
    double rmsUi = 0;           // after the periodic part is taken out
    double pkPkUi = 0;          // peak-to-peak of what remains
    double ratio = 0;
};

struct SeamFigures {
    double stepUi = 0;           // TIE step from the last sample to the first (wrapped to +-0.5)
    double expectedStepUi = 0;   // the step the pattern makes there
    double typicalStepUi = 0;    // rms of the steps inside the loop
    double largestStepUi = 0;    // largest step inside the loop
    long long windings = 0;      // whole turns the carrier's phase makes over the loop
    double carrierOffsetHz = 0;  // windings x sampleRate / N
};

struct AmplitudeFigures {
    double maxMagnitude = 0;
    double minMagnitude = 0;
    double iqPeak = 0;  // largest |I| or |Q|, full scale 1
};

struct QuantisationFigures {
    int bits = 16;
    double scalingPercent = 90;
    double rmsUi = 0;        // phase error of the DAC values, rms
    double peakUi = 0;       // and largest
    double lsbUi = 0;        // phase of one DAC step at full scale
    double jitterRmsUi = 0;  // rms of the whole TIE, for comparison
};

struct BandwidthFigures {
    double deviationHz = 0;           // largest phase step x sample rate
    double requestedDeviationHz = 0;  // peak frequency deviation of the requested shape (NaN: none)
    double jitterRateHz = 0;          // used in Carson's rule
    double carsonHz = 0;              // 2 (deviation + jitter rate)
    double filterHz = 0;              // baseband filter cut-off; 0 for through
};

struct JitterCheck {
    std::size_t samples = 0;
    double sampleRate = 0;
    PeriodicFigures periodic;
    RandomFigures random;
    SeamFigures seam;
    AmplitudeFigures amplitude;
    QuantisationFigures quantisation;
    BandwidthFigures bandwidth;
    std::vector<CheckRow> rows;

    // Series for a plot window (empty unless asked for in the settings, except
    // the pattern). The TIE has its mean and any carrier offset taken out.
    using Series = std::vector<double, numeric::NumericAllocator<double>>;
    Series tieUi;                   // sample k at time k / sampleRate
    Series spectrumUi;              // amplitude of TIE line k (k x sampleRate / N), k = 0 .. N/2
    std::vector<double> patternUi;  // one pattern of the periodic part (patternLength samples)

    bool pass() const;  // no row warns
    const CheckRow* row(const std::string& key) const;
};

// Checks the waveform x. Throws std::invalid_argument for fewer than 4
// samples, a sample rate that is not a positive number, or a sample that is
// not a finite number (naming it).
JitterCheck checkJitterWaveform(std::span<const std::complex<double>> x,
                                const JitterCheckSettings& settings);

}  // namespace engine
