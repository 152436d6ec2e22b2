/*
 * Checks a looped complex baseband waveform against the jitter its parameters ask for, and reports
 * each finding as a table row with a verdict of pass, warn or n/a. readRequest turns the
 * parameters into the expected pattern: its shape, rate, cycles in the loop, pattern length and
 * number of repeats. TieStream demodulates the samples into a time-interval error (TIE) in UI, in
 * pieces of 65536 samples. It first chains the whole turns between the pieces, then gives each
 * piece's TIE, with the mean and the carrier's windings taken out, whenever the piece is read. A
 * second pass gathers the TIE's statistics; then the periodic part is split off, either by
 * averaging the pattern's repeats or by fitting the requested shape, and what remains gives the
 * random rms. Quantisation, envelope, I/Q peak, seam and Carson bandwidth figures follow, and then
 * one row per check in a fixed order.
 */
#include "engine/jitter_check.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <numbers>
#include <numeric>
#include <stdexcept>

#include "engine/codes.h"
#include "engine/custom_file.h"
#include "engine/synthesis.h"
#include "numeric/dmath.h"
#include "numeric/fourier.h"
#include "numeric/parallel.h"
#include "numeric/phase.h"

namespace engine {
namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Samples per piece of parallel work.
constexpr std::size_t kPiece = std::size_t{1} << 16;

// Tolerances of the verdicts (see the rows for their wording).
constexpr double kRateTolerance = 1e-6;    // relative
constexpr double kPkPkTolerance = 0.03;    // relative, plus the estimate's noise
constexpr double kRandomTolerance = 0.03;  // relative, plus the noise of an rms of N samples
constexpr double kEstimateSigmas = 6;      // standard errors allowed to an estimate
constexpr double kRmsSigmas = 4;           // standard errors allowed to the random rms
// Fixed part of the seam row's tolerance, in UI; the random part is added to it.
constexpr double kSeamFloorUi = 1e-4;
constexpr double kSeamSigmas = 8;        // random jitter rms allowed to the seam
constexpr double kResidualShare = 0.01;  // of the periodic pk-pk, when no random jitter
// Used both as the smallest limit on jitter that is not periodic when no random jitter is asked
// for, and as the limit on a zero peak-to-peak request.
constexpr double kResidualFloorUi = 1e-5;
// Largest allowed max/min ratio of the sample magnitudes, that is 0.1 %.
constexpr double kEnvelopeRatio = 1.001;
constexpr double kQuantisationShare = 0.05;  // of the jitter's rms
// Largest sample-to-sample phase step, in UI, before the phaseStep row warns.
constexpr double kStepLimitUi = 0.25;

// Baseband filter cut-offs by BBfilter (1 2.1 MHz, 2 40 MHz, 3 through);
// other values play the 40 MHz filter, as the playback sends it.
double filterCutoff(double bbFilter) {
    // A result of 0 stands for no filter; the bandwidthFilter row then gives no verdict.
    if (bbFilter == 1) {
        return 2.1e6;
    }
    if (bbFilter == 3) {
        return 0;
    }
    return 40e6;
}

// Uses the same mapping as filterCutoff, so row titles and cut-offs agree for any value.
const char* filterName(double bbFilter) {
    return bbFilter == 1 ? "2.1 MHz" : bbFilter == 3 ? "through" : "40 MHz";
}

// The synthesis' random jitter filter.
const std::vector<double>& randomJitterTaps() {
    // A function-local static is built once, on the first call, and the language makes that first
    // build thread-safe; every later check shares it.
    static const std::vector<double> h = filter_RaisedCosine(32, 1.25, 0.35);
    return h;
}

// Autocorrelation of the random jitter filter, lags 0 .. taps - 1.
const std::vector<double>& randomJitterAutocorrelation() {
    // out[lag] = sum of h[i] h[i - lag]; out[0] is the taps' energy, and out[lag] / out[0] is the
    // normalised autocorrelation of white noise passed through the filter. The separation uses it
    // to size the share of random power it removes.
    static const std::vector<double> r = [] {
        const auto& h = randomJitterTaps();
        std::vector<double> out(h.size(), 0.0);
        for (std::size_t lag = 0; lag < h.size(); ++lag) {
            for (std::size_t i = lag; i < h.size(); ++i) {
                out[lag] += h[i] * h[i - lag];
            }
        }
        return out;
    }();
    return r;
}

// vsnprintf writes at most 255 characters plus the terminator into the buffer, so longer results
// are cut at that length.
std::string format(const char* pattern, ...) {
    char buffer[256];
    va_list args;
    va_start(args, pattern);
    std::vsnprintf(buffer, sizeof buffer, pattern, args);
    va_end(args);
    return buffer;
}

// NaN or infinite values print as "unknown"; for example an unread custom file's NaN pk-pk request
// prints that way.
std::string uiText(double v) {
    return std::isfinite(v) ? format("%.4g UI", v) : "unknown";
}

// Picks the largest unit the magnitude reaches: 2.5e6 gives "2.5 MHz" and -3200 gives "-3.2 kHz".
// The sign is kept because the division uses v, not a.
std::string hzText(double v) {
    const double a = std::fabs(v);
    if (!std::isfinite(v)) {
        return "unknown";
    }
    if (a >= 1e9) {
        return format("%.6g GHz", v / 1e9);
    }
    if (a >= 1e6) {
        return format("%.6g MHz", v / 1e6);
    }
    if (a >= 1e3) {
        return format("%.6g kHz", v / 1e3);
    }
    return format("%.6g Hz", v);
}

// Uses %.10g so that large cycle counts print in full, e.g. 1000000 rather than 1e+06.
std::string countText(double v) {
    return format("%.10g", v);
}

// A value in turns wrapped to [-1/2, 1/2].
inline double wrapTurns(double v) {
    // For example 0.7 gives -0.3 and -0.6 gives 0.4. Exact halves follow the rounding mode, which
    // is to even by default: 0.5 stays 0.5 and 1.5 gives -0.5.
    return v - std::nearbyint(v);
}

std::size_t pieceCount(std::size_t n) {
    // Ceiling division: 65537 samples make 2 pieces, and the last of them is one sample long.
    return (n + kPiece - 1) / kPiece;
}

// ---- what the parameters ask for ---------------------------------------------------

struct Request {
    bool periodic = false;
    int shape = kShapeSine;
    double rateHz = 0;
    double pkPkUi = 0;       // as the synthesis makes it; NaN when unknown (unread custom file)
    double cycles = 0;       // cycles (file repeats) in the loop
    std::uint64_t step = 0;  // cycles reduced modulo N: pattern index of sample k is step k mod N
    // One-sided bin of the fundamental in an N-point transform of the TIE. A value of 0 means the
    // loop has no periodic line.
    std::size_t lineBin = 0;
    std::size_t patternLength = 1;
    // Whole patterns in the loop; this stays N when no periodic jitter is asked for.
    std::size_t repeats = 0;
    bool whole = true;           // the loop holds whole patterns
    std::vector<double> custom;  // custom values scaled to peak magnitude 1
    std::string note;
    bool random = false;
    // Filled from the jitterRandomPkPk parameter, and compared below with the measured rms.
    double randomRmsUi = 0;
};

// Folds a bin into the one-sided half: with N = 1000, bin 997 gives 3, and bins 0 and N give 0.
std::size_t oneSided(std::uint64_t bin, std::size_t n) {
    const auto b = static_cast<std::size_t>(bin % n);
    return std::min(b, n - b);
}

// Fills the random part first, so the early return for "no periodic jitter" still carries it, with
// repeats = N and pattern length 1.
Request readRequest(const Parameters& p, std::size_t n, double sr) {
    Request r;
    r.random = p.jitterRandomEnable == 1;
    r.randomRmsUi = p.jitterRandomPkPk;
    r.repeats = n;
    if (p.jitterPeriodicEnable != 1) {
        return r;
    }
    r.periodic = true;
    // User mode takes the custom rate, pk-pk and type; any other mode plays a sine at jitterRate
    // with jitterPkPk.
    const bool user = p.jitterMode == kModeUser;
    r.rateHz = user ? p.jitterCustomRate : p.jitterRate;
    const double pkPk = user ? p.jitterCustomPkPk : p.jitterPkPk;
    const double type = user ? p.jitterType : kShapeSine;
    // Any type outside the five listed shapes is checked as a sine.
    r.shape = (type == kShapeCustomFile || type == kShapeExponential || type == kShapeSawtooth ||
               type == kShapeSquare || type == kShapeTriangle)
                  ? static_cast<int>(type)
                  : kShapeSine;

    if (r.shape == kShapeCustomFile) {
        TextFileData file = LoadTextFile(Arg(p.jitterCustomFilename));
        std::size_t size = 0;
        if (file.actualCount > 0) {
            const auto [lo, hi] = std::minmax_element(file.userData.begin(), file.userData.end());
            const double low = *lo;
            const double high = *hi;
            // scale is the largest magnitude, so the stored values peak at magnitude 1. An
            // all-zero file keeps scale 0, leaves its zeros as they are and requests 0 pk-pk.
            const double scale = std::max(std::fabs(low), std::fabs(high));
            r.custom = std::move(file.userData);
            if (scale != 0) {
                for (double& v : r.custom) {
                    v /= scale;
                }
            }
            // Values -2..2 give scale 2 and a span of 4, so the request is pkPk; values 0..4 give
            // scale 4 and a span of 4, so the request is pkPk / 2.
            r.pkPkUi = scale != 0 ? pkPk / 2 * (high - low) / scale : 0;
            size = file.actualCount;
            if (!file.fError.empty()) {
                r.note = "custom file: " + file.fError;
            }
        } else {
            // With no values read, the length comes from jitterCustomFileSize, rounded and at
            // least 1, so repeats and bins can still be worked out although the shape stays
            // unknown.
            size = static_cast<std::size_t>(std::max(1.0, std::round(p.jitterCustomFileSize)));
            r.pkPkUi = kNaN;
            r.note = "the custom jitter file '" + p.jitterCustomFilename + "' gave no values" +
                     (file.fError.empty() ? "" : " (" + file.fError + ")") +
                     ": the shape it asks for is unknown";
        }
        r.patternLength = size;
        r.repeats = n / size;
        r.whole = n % size == 0;
        r.cycles = static_cast<double>(n) / static_cast<double>(size);
        r.step = static_cast<std::uint64_t>(std::llround(r.cycles)) % n;
        r.lineBin = oneSided(r.step, n);
        return r;
    }

    // The exponential's pattern spans only half the parameter (see shapeUi), so its request is
    // halved here.
    r.pkPkUi = r.shape == kShapeExponential ? pkPk / 2 : pkPk;
    // As the synthesis counts them: the cycles nearest the rate.
    r.cycles = std::round(r.rateHz / (sr / static_cast<double>(n)));
    // With N = 1000, sr = 1 MHz and a rate of 250 kHz, the bin width is 1 kHz, so there are 250
    // cycles and the step is 250.
    const double reduced = std::fmod(r.cycles, static_cast<double>(n));
    // A negative or non-finite count, or a whole multiple of N, gives step 0 and so no periodic
    // line.
    r.step = std::isfinite(reduced) && reduced > 0 ? static_cast<std::uint64_t>(reduced) : 0;
    if (r.step == 0) {
        r.note = "the rate makes " + countText(r.cycles) +
                 " cycles in the loop: the synthesis puts no periodic jitter in it";
        return r;
    }
    // g = gcd(N, step) whole patterns of N / g samples each: step 250 with N = 1000 gives g = 250
    // and L = 4, while step 3 gives g = 1 and L = 1000.
    const std::uint64_t g = std::gcd(static_cast<std::uint64_t>(n), r.step);
    r.repeats = static_cast<std::size_t>(g);
    r.patternLength = n / r.repeats;
    r.lineBin = oneSided(r.step, n);
    return r;
}

// The requested TIE of the built-in shape at pattern position u = m / N
// (m = step k mod N), for 1 UI peak-to-peak; `lowest` is the exponential's
// smallest decay value in the loop.
double shapeUi(int shape, double u, double lowest) {
    // tri is 1 at u = 0 and u = 1 and -1 at u = 1/2. The triangle is half of it, and the square is
    // half its sign.
    const double tri = std::fabs(4 * u - 2) - 1;
    switch (shape) {
        case kShapeExponential:
            // The decay exp(-D u) runs from 1 down to `lowest`; this maps it to [0, 1], centres it
            // and halves it. The result spans -1/4 .. 1/4, so it is 1/2 UI peak-to-peak per UI of
            // parameter.
            return 0.5 * ((std::exp(-kExponentialDecay * u) - lowest) / (1 - lowest) - 0.5);
        case kShapeSawtooth:
            return 0.5 * (2 * u - 1);
        case kShapeSquare:
            // Gives +1/2 for u < 1/4 or u > 3/4 and -1/2 in between; exactly at u = 1/4 or 3/4,
            // tri is 0 and so is the result.
            return 0.5 * static_cast<double>((tri > 0) - (tri < 0));
        case kShapeTriangle:
            return 0.5 * tri;
        default:
            return 0.5 * numeric::dmath::sincos2pi(u).s;
    }
}

// The requested TIE at every sample of the loop, for 1 UI as the parameter
// (the periodic part is this times jitterPkPk / jitterCustomPkPk).
std::vector<double> requestedShape(const Request& r, std::size_t n) {
    std::vector<double> shape(n);
    if (r.shape == kShapeCustomFile) {
        for (std::size_t k = 0; k < n; ++k) {
            // Tiles the file's values over the loop; when N is not a multiple of their count, the
            // last copy is cut short.
            shape[k] = 0.5 * r.custom[k % r.custom.size()];
        }
        return shape;
    }
    const double w = static_cast<double>(n);
    // Pattern indices m are multiples of g, so u reaches at most (N - g) / N. For example N = 8
    // and g = 2 give exp(-D 6/8).
    const double lowest = std::exp(-kExponentialDecay * (w - static_cast<double>(r.repeats)) / w);
    numeric::parallelFor(pieceCount(n), [&](std::size_t c) {
        const std::size_t k0 = c * kPiece;
        const std::size_t len = std::min(kPiece, n - k0);
        // The starting index is worked out directly for each piece, so the pieces need nothing
        // from one another and can run in parallel.
        std::uint64_t m = (r.step * k0) % n;  // pattern index of sample k: step k mod N
        for (std::size_t k = k0; k < k0 + len; ++k) {
            const double u = static_cast<double>(m) / w;
            shape[k] = shapeUi(r.shape, u, lowest);
            // m and step are both below N, so one subtraction keeps m in range.
            m += r.step;
            m = m >= n ? m - n : m;
        }
    });
    return shape;
}

struct FitSums {
    double shapeSum = 0;
    double shapeSquares = 0;
    double product = 0;  // of the TIE (mean 0) and the shape
};

// Partial sums per piece are added in piece order, so the totals do not depend on the number of
// threads.
FitSums fitSums(const double* tie, std::span<const double> shape) {
    const std::size_t n = shape.size();
    std::vector<FitSums> part(pieceCount(n));
    numeric::parallelFor(part.size(), [&](std::size_t c) {
        const std::size_t k0 = c * kPiece;
        FitSums f;
        for (std::size_t k = k0; k < std::min(n, k0 + kPiece); ++k) {
            f.shapeSum += shape[k];
            f.shapeSquares += shape[k] * shape[k];
            f.product += tie[k] * shape[k];
        }
        part[c] = f;
    });
    FitSums total;
    for (const FitSums& f : part) {
        total.shapeSum += f.shapeSum;
        total.shapeSquares += f.shapeSquares;
        total.product += f.product;
    }
    return total;
}

// Peak frequency deviation (Hz) of the requested shape's ramps; NaN where the
// shape has none to speak of (square: jumps only; custom: unknown).
double requestedDeviation(const Request& r, double pkPkParam) {
    // The peak slope of the TIE over one period, times the rate. A sine of pk/2 amplitude peaks at
    // pi pk f, a triangle rises pk in half a period and a sawtooth rises pk in a whole one. The
    // exponential is steepest at u = 0, and its lowest value is taken there as
    // exp(-kExponentialDecay).
    switch (r.shape) {
        case kShapeSine:
            return kPi * pkPkParam * r.rateHz;
        case kShapeTriangle:
            return 2 * pkPkParam * r.rateHz;
        case kShapeSawtooth:
            return pkPkParam * r.rateHz;
        case kShapeExponential:
            return pkPkParam / 2 * kExponentialDecay / (1 - std::exp(-kExponentialDecay)) *
                   r.rateHz;
        default:
            return kNaN;
    }
}

// ---- demodulation ------------------------------------------------------------------

// Per-thread room for one piece of TIE.
double* pieceScratch() {
    // Each thread has its own buffer of kPiece doubles. Any later use on the same thread
    // overwrites it, so a pointer returned by piece() into it stays good only until then.
    thread_local std::vector<double> scratch(kPiece);
    return scratch.data();
}

struct PieceDemod {
    double firstTurn = 0;  // phase of the piece's first and last sample
    double lastTurn = 0;
    double lastLocal = 0;  // TIE of the last sample, unwrapped from the piece's first
    double sum = 0;        // of the locally unwrapped TIE
    double minMag2 = kInf;
    double maxMag2 = 0;
    double peak = 0;
    // The maximum value means every sample of the piece is finite; otherwise this holds the
    // in-piece index of the first sample that is not.
    std::size_t bad = std::numeric_limits<std::size_t>::max();
};

// The TIE of the loop, piece by piece. A piece is computed again from the
// samples whenever it is needed (unless the whole TIE has been stored), so a
// long loop needs no array of its own: that costs less than filling and
// reading a fresh array of N values.
class TieStream {
  public:
    // Demodulates every sample once: the whole turns between the pieces, the
    // carrier's windings over the loop, the mean and the envelope.
    explicit TieStream(std::span<const std::complex<double>> x)
        : x_(x), n_(x.size()), demod_(pieceCount(n_)), offset_(demod_.size(), 0.0) {
        // Pieces are demodulated independently and in parallel; the chaining below has to run in
        // order, because each offset depends on the one before it.
        numeric::parallelFor(demod_.size(), [&](std::size_t c) { demodulate(c); });
        for (std::size_t c = 0; c < demod_.size(); ++c) {
            // Scanning the pieces in order reports the lowest non-finite sample, with a 1-based
            // number in the message.
            if (demod_[c].bad != std::numeric_limits<std::size_t>::max()) {
                const std::size_t k = first(c) + demod_[c].bad;
                throw std::invalid_argument(
                    "sample " + std::to_string(k + 1) + " of the waveform (" +
                    format("%g%+gj", x[k].real(), x[k].imag()) + ") is not a finite number");
            }
        }
        // offset_[c]: the whole turns before piece c (local TIE = -(phase + turns)).
        double localSum = demod_[0].sum;
        for (std::size_t c = 1; c < demod_.size(); ++c) {
            const PieceDemod& before = demod_[c - 1];
            // lastLocal = -(lastTurn + local turns), so -lastLocal - lastTurn is the piece's own
            // turn count at its last sample; adding the piece's offset gives the total.
            const double turnsBefore = offset_[c - 1] - before.lastLocal - before.lastTurn;
            // The same rounding rule as in unwrap, applied across the boundary: a last phase of
            // 0.45 followed by a first phase of -0.48 adds one turn.
            offset_[c] = turnsBefore + roundToInteger(before.lastTurn - demod_[c].firstTurn);
            // Turns each piece's local sum into a sum of the globally unwrapped TIE by subtracting
            // its offset once per sample.
            localSum += demod_[c].sum - offset_[c] * static_cast<double>(length(c));
        }
        const double nd = static_cast<double>(n_);
        firstTie = -demod_.front().firstTurn;
        lastTie = demod_.back().lastLocal - offset_.back();
        // The TIE steps from the last sample to the first by -(firstTurn - lastTurn). It is
        // wrapped because the whole turns across the seam cannot be seen.
        seamStep = -wrapTurns(demod_.front().firstTurn - demod_.back().lastTurn);
        // For example, a drift lastTie - firstTie of 2.93 plus a seam step of 0.06 gives 3
        // windings, that is a constant carrier offset of 3 turns per loop.
        windings = roundToInteger(lastTie - firstTie + seamStep);
        slope = windings / nd;
        // The sum over k of slope k is slope N (N - 1) / 2, so removing the slope moves the mean
        // by slope (N - 1) / 2.
        mean = localSum / nd - slope * (nd - 1) / 2;
        for (const PieceDemod& d : demod_) {
            minMagnitude2 = std::min(minMagnitude2, d.minMag2);
            maxMagnitude2 = std::max(maxMagnitude2, d.maxMag2);
            peak = std::max(peak, d.peak);
        }
    }

    std::size_t pieces() const { return demod_.size(); }
    std::size_t first(std::size_t c) const { return c * kPiece; }
    std::size_t length(std::size_t c) const { return std::min(kPiece, n_ - c * kPiece); }

    // The TIE of piece c, with its mean and the carrier's windings taken out:
    // TIE(k) = -(phase(k) + turns(k)) - mean - windings k / N.
    void compute(std::size_t c, double* out) const {
        // Needs offset_, mean and slope, so it gives correct values only once the constructor has
        // finished.
        numeric::phaseTurns(x_.data() + first(c), out, length(c));
        unwrap(c, out, offset_[c] + mean, slope);
    }
    // The TIE of piece c: in the stored TIE when there is one, else computed
    // into `scratch`.
    const double* piece(std::size_t c, double* scratch) const {
        if (stored_ != nullptr) {
            return stored_ + first(c);
        }
        compute(c, scratch);
        return scratch;
    }
    // The array must hold all N values exactly as compute writes them, and it is read for as long
    // as the stream is.
    void useStored(const double* tie) { stored_ = tie; }

    double firstTie =
        0;  // unwrapped TIE of the first and last sample, before anything is taken out
    double lastTie = 0;
    double seamStep = 0;  // from the last sample to the first, wrapped to +-1/2
    double windings = 0;
    double slope = 0;  // windings / N
    double mean = 0;
    double minMagnitude2 = kInf;
    double maxMagnitude2 = 0;
    double peak = 0;  // largest |I| or |Q|

  private:
    static double roundToInteger(double v) { return numeric::dmath::roundToInt(v); }

    // Phases (turns) in place to TIE: whole turns added where the phase
    // steps by more than half a turn, then `base` and the slope taken out.
    void unwrap(std::size_t c, double* t, double base, double perSample) const {
        const std::size_t len = length(c);
        const double k0 = static_cast<double>(first(c));
        // Starting prev at t[0] gives the first sample zero turns; each piece's offset supplies
        // the rest.
        double prev = t[0];
        double turns = 0;
        for (std::size_t i = 0; i < len; ++i) {
            const double th = t[i];
            // A phase going from 0.45 to -0.45 gives round(0.9) = 1, so -0.45 counts as 0.55 and
            // the TIE has no jump.
            turns += roundToInteger(prev - th);
            prev = th;
            t[i] = -(th + turns) - base - perSample * (k0 + static_cast<double>(i));
        }
    }

    void demodulate(std::size_t c) {
        PieceDemod& d = demod_[c];
        const std::size_t len = length(c);
        double* t = pieceScratch();
        numeric::phaseTurns(x_.data() + first(c), t, len);
        d.firstTurn = t[0];
        d.lastTurn = t[len - 1];
        // A zero base and slope give the piece's local TIE, because the offsets are not known
        // until every piece is done.
        unwrap(c, t, 0, 0);
        d.lastLocal = t[len - 1];
        for (std::size_t i = 0; i < len; ++i) {
            d.sum += t[i];
        }
        // The standard allows a std::complex<double> array to be read as interleaved real and
        // imaginary doubles.
        const auto* parts = reinterpret_cast<const double*>(x_.data() + first(c));
        double lo = kInf;
        double hi = 0;
        double peakPart = 0;
        double total = 0;  // not finite when a sample is not
        for (std::size_t i = 0; i < len; ++i) {
            const double re = parts[2 * i];
            const double im = parts[2 * i + 1];
            const double m2 = re * re + im * im;
            lo = m2 < lo ? m2 : lo;
            hi = m2 > hi ? m2 : hi;
            total += m2;
            const double p = std::max(std::fabs(re), std::fabs(im));
            peakPart = p > peakPart ? p : peakPart;
        }
        d.minMag2 = lo;
        d.maxMag2 = hi;
        d.peak = peakPart;
        // The total is only a cheap test; the piece is scanned again only to find where the
        // non-finite sample is.
        if (!std::isfinite(total)) {
            for (std::size_t i = 0; i < len; ++i) {
                if (!std::isfinite(std::norm(x_[first(c) + i]))) {
                    d.bad = i;
                    break;
                }
            }
        }
    }

    std::span<const std::complex<double>> x_;
    std::size_t n_;
    std::vector<PieceDemod> demod_;
    std::vector<double> offset_;
    const double* stored_ = nullptr;
};

struct PieceStats {
    double first = 0;  // TIE of the first and last sample
    double last = 0;
    double sumSquares = 0;
    double low = kInf;
    double high = -kInf;
    double largestStep = 0;
    double stepSquares = 0;
};

// Statistics of one piece; steps as the samples make them (with the slope).
PieceStats statsOf(const double* t, std::size_t len, double slope) {
    PieceStats s;
    double prev = t[0];
    for (std::size_t i = 0; i < len; ++i) {
        const double v = t[i];
        s.sumSquares += v * v;
        s.low = std::min(s.low, v);
        s.high = std::max(s.high, v);
        const double step = v - prev + slope;
        s.largestStep = i > 0 ? std::max(s.largestStep, std::fabs(step)) : 0;
        s.stepSquares += i > 0 ? step * step : 0;
        prev = v;
    }
    s.first = t[0];
    s.last = t[len - 1];
    return s;
}

// ---- the periodic part -------------------------------------------------------------

// Longest pattern averaged while streaming (per group of pieces).
constexpr std::size_t kStreamFoldMax = std::size_t{1} << 17;
// Groups of pieces for the statistics pass (fixed, so results do not depend
// on the number of threads).
constexpr std::size_t kGroups = 32;

// Average of the g = N / L repetitions of the L-sample pattern of a stored TIE.
std::vector<double> foldAverage(const double* tie, std::size_t n, std::size_t l) {
    // Each task adds the rows of its group into its own slice of `partial` for one block of
    // columns, so no two tasks write the same values. The number of groups depends only on L and
    // g, so the order of the sums is fixed.
    const std::size_t g = n / l;
    constexpr std::size_t kBudget = std::size_t{1} << 22;  // doubles of partial sums
    const std::size_t groups =
        std::clamp<std::size_t>(kBudget / l, 1, std::min<std::size_t>(g, 64));
    const std::size_t block = std::min(l, kPiece);
    const std::size_t blocks = (l + block - 1) / block;
    std::vector<double> partial(groups * l, 0.0);
    numeric::parallelFor(groups * blocks, [&](std::size_t task) {
        const std::size_t group = task / blocks;
        const std::size_t b = task % blocks;
        const std::size_t j0 = b * block;
        const std::size_t len = std::min(block, l - j0);
        double* acc = partial.data() + group * l + j0;
        // Rows are split as evenly as possible: g = 10 and 4 groups give rows 0-1, 2-4, 5-6 and
        // 7-9.
        for (std::size_t r = g * group / groups; r < g * (group + 1) / groups; ++r) {
            const double* row = tie + r * l + j0;
            for (std::size_t j = 0; j < len; ++j) {
                acc[j] += row[j];
            }
        }
    });
    std::vector<double> p(l, 0.0);
    for (std::size_t group = 0; group < groups; ++group) {
        for (std::size_t j = 0; j < l; ++j) {
            p[j] += partial[group * l + j];
        }
    }
    for (double& v : p) {
        v /= static_cast<double>(g);
    }
    return p;
}

struct Residual {
    double sumSquares = 0;
    double low = kInf;
    double high = -kInf;
    double boundarySum = 0;  // of the steps into sample r L inside the pieces
};

// TIE minus the pattern repeated over the loop; and the steps where the
// pattern starts again (at r L, r >= 1) inside the pieces.
Residual residualOf(const TieStream& tie, std::size_t n, std::span<const double> pattern) {
    const std::size_t l = pattern.size();
    std::vector<Residual> part(tie.pieces());
    numeric::parallelFor(tie.pieces(), [&](std::size_t c) {
        const std::size_t k0 = tie.first(c);
        const std::size_t len = tie.length(c);
        const double* t = tie.piece(c, pieceScratch());
        // Pattern position of the piece's first sample; with the shape fit L = N, so it is the
        // sample index itself.
        std::size_t j = k0 % l;
        Residual r;
        for (std::size_t i = 0; i < len; ++i) {
            const double v = t[i] - pattern[j];
            r.sumSquares += v * v;
            r.low = std::min(r.low, v);
            r.high = std::max(r.high, v);
            j = j + 1 == l ? 0 : j + 1;
        }
        // Starts at the first multiple of L strictly after k0, because a restart at k0 itself
        // needs the previous piece's last sample; the caller adds that one. k < n leaves out the
        // seam. The slope is added back so these are the real steps.
        for (std::size_t k = (k0 / l + 1) * l; k < k0 + len && k < n; k += l) {
            r.boundarySum += t[k - k0] - t[k - k0 - 1] + tie.slope;
        }
        part[c] = r;
    });
    Residual total;
    for (const Residual& r : part) {
        total.sumSquares += r.sumSquares;
        total.low = std::min(total.low, r.low);
        total.high = std::max(total.high, r.high);
        total.boundarySum += r.boundarySum;
    }
    return total;
}

// One-sided amplitude of line b of an N-point transform value X.
double lineAmplitude(std::complex<double> X, std::size_t b, std::size_t n) {
    // With N = 8, bins 0 and 4 have no mirror and are not doubled; a sine of amplitude A gives A
    // at its bin.
    const bool single = b == 0 || 2 * b == n;
    return (single ? 1.0 : 2.0) * std::abs(X) / static_cast<double>(n);
}

// ---- the rows ------------------------------------------------------------------------

CheckRow newRow(std::string key, std::string figure) {
    CheckRow r;
    r.key = std::move(key);
    r.figure = std::move(figure);
    return r;
}

// A failed check is only ever a warning.
Verdict verdictOf(bool pass) {
    return pass ? Verdict::Pass : Verdict::Warn;
}

}  // namespace

const char* verdictText(Verdict v) {
    switch (v) {
        case Verdict::Pass:
            return "pass";
        case Verdict::Warn:
            return "warn";
        default:
            return "n/a";
    }
}

const char* separationText(Separation s) {
    switch (s) {
        case Separation::CycleAverage:
            return "cycle average";
        case Separation::ShapeFit:
            return "shape fit";
        default:
            return "none";
    }
}

// Rows that are n/a count as passed.
bool JitterCheck::pass() const {
    return std::none_of(rows.begin(), rows.end(),
                        [](const CheckRow& r) { return r.verdict == Verdict::Warn; });
}

// Returns the first row with this key, or nullptr when there is none.
const CheckRow* JitterCheck::row(const std::string& key) const {
    for (const CheckRow& r : rows) {
        if (r.key == key) {
            return &r;
        }
    }
    return nullptr;
}

JitterCheck checkJitterWaveform(std::span<const std::complex<double>> x,
                                const JitterCheckSettings& settings) {
    const std::size_t n = x.size();
    const double sr = settings.sampleRate;
    if (n < 4) {
        throw std::invalid_argument("a waveform of " + std::to_string(n) +
                                    " samples is too short to check (at least 4)");
    }
    // !(sr > 0) also rejects NaN, which no comparison would catch.
    if (!(sr > 0) || !std::isfinite(sr)) {
        throw std::invalid_argument("the sample rate " + format("%g", sr) +
                                    " Hz is not a positive number");
    }
    const double nd = static_cast<double>(n);
    const Parameters& params = settings.parameters;
    const Request req = readRequest(params, n, sr);
    // The raw parameter, used for the requested deviation; req.pkPkUi differs from it for the
    // exponential and for a custom file.
    const double pkPkParam =
        params.jitterMode == kModeUser ? params.jitterCustomPkPk : params.jitterPkPk;

    JitterCheck out;
    out.samples = n;
    out.sampleRate = sr;

    // The periodic part and what remains.
    PeriodicFigures& pj = out.periodic;
    RandomFigures& rj = out.random;
    pj.requested = req.periodic;
    pj.shape = req.shape;
    pj.requestedRateHz = req.rateHz;
    pj.requestedPkPkUi = req.pkPkUi;
    pj.expectedCycles = req.cycles;
    pj.expectedBin = req.lineBin;
    pj.patternLength = req.patternLength;
    pj.repeats = req.repeats;
    rj.requested = req.random;
    rj.requestedRmsUi = req.randomRmsUi;
    // A line at bin 0 would be the mean, which is taken out, so it does not count as a periodic
    // line.
    const bool periodicLine = req.periodic && req.lineBin != 0;
    const bool shapeKnown = req.shape != kShapeCustomFile || !req.custom.empty();
    // Averaging needs whole patterns at least twice. A loop holding its pattern once, or a custom
    // file that does not fit a whole number of times, needs a known shape to fit; otherwise
    // nothing is separated.
    pj.separation = !periodicLine                     ? Separation::None
                    : (req.whole && req.repeats >= 2) ? Separation::CycleAverage
                    : shapeKnown                      ? Separation::ShapeFit
                                                      : Separation::None;
    const bool separated = !periodicLine || pj.separation != Separation::None;
    const std::size_t l = req.patternLength;
    const bool cycleAverage = pj.separation == Separation::CycleAverage;
    // Patterns of up to 2^17 samples are summed during pass 2. Longer ones are averaged afterwards
    // from the stored TIE.
    const bool streamFold = cycleAverage && l <= kStreamFoldMax;
    // The shape fit and foldAverage read the whole TIE, and so does the spectrum, so all of these
    // need it stored.
    const bool store = settings.keepTie || settings.keepSpectrum ||
                       pj.separation == Separation::ShapeFit || (cycleAverage && !streamFold);

    // Pass 1: phase of every sample; whole turns, windings, mean, envelope.
    TieStream stream(x);
    const double seamRaw = stream.seamStep;
    const double slope = stream.slope;
    out.seam.windings = static_cast<long long>(stream.windings);
    // For example, 1 winding over 1e6 samples at 1 GHz is a 1 kHz offset.
    out.seam.carrierOffsetHz = stream.windings * sr / nd;
    out.seam.stepUi = seamRaw;
    const double peak = stream.peak;
    out.amplitude = {std::sqrt(stream.maxMagnitude2), std::sqrt(stream.minMagnitude2), peak};

    // Pass 2: the TIE's statistics and steps (and the pattern's sums, or the
    // whole TIE when it is to be kept).
    JitterCheck::Series tie;
    if (store) {
        tie.resize(n);  // every value is written below
    }
    const std::size_t pieces = stream.pieces();
    // Groups cover consecutive pieces, and each has its own slice of foldSums, so the threads
    // share nothing they write.
    const std::size_t groups = std::min(pieces, kGroups);
    std::vector<PieceStats> stats(pieces);
    std::vector<double> foldSums(streamFold ? groups * l : 0, 0.0);
    numeric::parallelFor(groups, [&](std::size_t group) {
        double* acc = streamFold ? foldSums.data() + group * l : nullptr;
        for (std::size_t c = pieces * group / groups; c < pieces * (group + 1) / groups; ++c) {
            const std::size_t k0 = stream.first(c);
            const std::size_t len = stream.length(c);
            // Writes straight into the kept TIE when storing; otherwise it works in this thread's
            // scratch piece.
            double* t = store ? tie.data() + k0 : pieceScratch();
            stream.compute(c, t);
            stats[c] = statsOf(t, len, slope);
            if (acc != nullptr) {
                std::size_t j = k0 % l;
                for (std::size_t i = 0; i < len; ++i) {
                    acc[j] += t[i];
                    j = j + 1 == l ? 0 : j + 1;
                }
            }
        }
    });
    // This must come after pass 2 has written every value; from then on residualOf and the
    // spectrum read the stored TIE.
    if (store) {
        stream.useStored(tie.data());
    }
    double sumSquares = 0;
    double low = kInf;
    double high = -kInf;
    double largestStep = 0;
    double stepSquares = 0;
    double pieceBoundarySum = 0;  // steps into r L where a piece starts there
    for (std::size_t c = 0; c < pieces; ++c) {
        const PieceStats& st = stats[c];
        sumSquares += st.sumSquares;
        low = std::min(low, st.low);
        high = std::max(high, st.high);
        largestStep = std::max(largestStep, st.largestStep);
        stepSquares += st.stepSquares;
        if (c > 0) {
            // The step across a piece boundary, with the slope added back just as statsOf does
            // inside a piece.
            const double step = st.first - stats[c - 1].last + slope;
            largestStep = std::max(largestStep, std::fabs(step));
            stepSquares += step * step;
            // Restarts of the pattern that fall on a piece's first sample, which residualOf does
            // not count.
            if (stream.first(c) % l == 0) {
                pieceBoundarySum += step;
            }
        }
    }
    // The rms of the TIE with its mean and windings removed; the quantisation row compares against
    // it.
    const double jitterRms = std::sqrt(sumSquares / nd);
    // Divided by N - 1 because the loop has N - 1 steps inside it; the seam is left out.
    out.seam.typicalStepUi = std::sqrt(stepSquares / (nd - 1));
    out.seam.largestStepUi = largestStep;

    const auto& acf = randomJitterAutocorrelation();
    double sigma2 = 0;
    double pkPkAllowance = 0;  // for the random jitter left in the sample peak-to-peak
    std::vector<std::complex<double>> spectrum;  // rfft of the stored TIE, when made
    // Built at most once, and only where the TIE is stored; store guarantees that for the shape
    // fit and for keepSpectrum.
    auto needSpectrum = [&] {
        if (spectrum.empty()) {
            spectrum = numeric::rfft(std::span<const double>(tie.data(), n));
        }
    };

    if (cycleAverage) {
        const std::size_t g = req.repeats;
        std::vector<double> p;
        if (streamFold) {
            p.assign(l, 0.0);
            for (std::size_t group = 0; group < groups; ++group) {
                for (std::size_t j = 0; j < l; ++j) {
                    p[j] += foldSums[group * l + j];
                }
            }
            for (double& v : p) {
                v /= static_cast<double>(g);
            }
        } else {
            p = foldAverage(tie.data(), n, l);
        }
        const Residual res = residualOf(stream, n, p);
        // Share of the random jitter's power in the lines at multiples of g
        // (those the average takes out): 1/g, more when the pattern is
        // shorter than the filter's memory.
        double share = 1.0 / static_cast<double>(g);
        if (req.random) {
            double aliased = 0;
            // Only lags that are multiples of L and lie inside the filter's memory add; when L
            // reaches the number of taps, nothing is added.
            for (std::size_t lag = l; lag < acf.size(); lag += l) {
                aliased += 2 * acf[lag];
            }
            share *= 1 + aliased / acf[0];
        }
        // The residual lost `share` of the random power to the average, so it is scaled back up;
        // the 1e-300 floor keeps the divisor positive.
        sigma2 = res.sumSquares / (nd * std::max(1e-300, 1 - share));
        const auto [pLow, pHigh] = std::minmax_element(p.begin(), p.end());
        pj.pkPkUi = *pHigh - *pLow;
        rj.pkPkUi = res.high - res.low;
        // The average keeps noise of rms sigma / sqrt(g) at each of its L
        // samples; their extremes lie about sqrt(2 ln L) of that out.
        const double spread =
            std::sqrt(2 * std::log(static_cast<double>(std::max<std::size_t>(l, 2))));
        pkPkAllowance = 2 * (spread + 2) * std::sqrt(sigma2 / static_cast<double>(g));
        // The pattern's lines are the loop's lines at multiples of g.
        const std::vector<std::complex<double>> lines = numeric::rfft(p);
        // Searching from 1 skips the pattern's mean.
        std::size_t best = 1;
        for (std::size_t h = 1; h < lines.size(); ++h) {
            if (std::abs(lines[h]) > std::abs(lines[best])) {
                best = h;
            }
        }
        // Line h of the L-point pattern is line h g of the loop.
        pj.peakBin = best * g;
        // lineBin is a multiple of g in both the built-in and the custom case, so the division is
        // exact. Twice a sine line's amplitude is its pk-pk.
        pj.fundamentalPkPkUi = 2 * lineAmplitude(lines[req.lineBin / g], req.lineBin / g, l);
        // The steps where the pattern starts again inside the loop: the seam
        // should make the same.
        out.seam.expectedStepUi = (res.boundarySum + pieceBoundarySum) / static_cast<double>(g - 1);
        out.patternUi = std::move(p);
    } else if (pj.separation == Separation::ShapeFit) {
        // The loop holds the pattern once: the requested shape, fitted in
        // amplitude, is the periodic part.
        const std::vector<double> shape = requestedShape(req, n);
        const FitSums sums = fitSums(tie.data(), shape);
        // The TIE has mean 0, so the sum of TIE times shape equals the sum of TIE times the
        // centred shape, and a is the least-squares amplitude. A constant shape gives centred 0
        // and a = 0.
        const double centred = sums.shapeSquares - sums.shapeSum * sums.shapeSum / nd;
        const double a = centred > 0 ? sums.product / centred : 0;
        const double shapeMean = sums.shapeSum / nd;
        std::vector<double> p(n);
        for (std::size_t k = 0; k < n; ++k) {
            p[k] = a * (shape[k] - shapeMean);
        }
        const Residual res = residualOf(stream, n, p);
        // N - 2 because the mean and the amplitude were both fitted.
        sigma2 = res.sumSquares / (nd - 2);
        const auto [sLow, sHigh] = std::minmax_element(shape.begin(), shape.end());
        pj.pkPkUi = std::fabs(a) * (*sHigh - *sLow);
        rj.pkPkUi = res.high - res.low;
        // The fitted amplitude's standard error, in peak-to-peak.
        pkPkAllowance =
            centred > 0 ? kEstimateSigmas * (*sHigh - *sLow) * std::sqrt(sigma2 / centred) : 0;
        needSpectrum();
        std::size_t best = 1;
        for (std::size_t b = 1; b < spectrum.size(); ++b) {
            if (std::norm(spectrum[b]) > std::norm(spectrum[best])) {
                best = b;
            }
        }
        pj.peakBin = best;
        pj.fundamentalPkPkUi = 2 * lineAmplitude(spectrum[req.lineBin], req.lineBin, n);
        // The step from the fitted pattern's last sample to its first, which the seam should
        // repeat.
        out.seam.expectedStepUi = p.front() - p.back();
        out.patternUi = std::move(p);
    } else {
        // All of it is random jitter (or nothing at all): only the mean,
        // whose line holds 1 / acf[0] of the filtered noise's mean power per
        // line, is taken out.
        const double share = (req.random ? 1 / acf[0] : 1.0) / nd;
        sigma2 = sumSquares / (nd * (1 - share));
        rj.pkPkUi = high - low;
        // With no separation possible there is nothing to compare. Otherwise the average step over
        // the loop is expected; the seam row wraps it, so any windings drop out.
        out.seam.expectedStepUi = separated ? (stream.lastTie - stream.firstTie) / (nd - 1) : kNaN;
        out.patternUi.assign(1, 0.0);
    }
    rj.rmsUi = std::sqrt(sigma2);

    if (periodicLine) {
        pj.rateHz = static_cast<double>(pj.peakBin) * sr / nd;
        const double measured = pj.shape == kShapeSine ? pj.fundamentalPkPkUi : pj.pkPkUi;
        // Gives NaN when the request is unknown, and infinity when the request is 0.
        pj.ratio = measured / req.pkPkUi;
    }
    rj.ratio = req.random ? rj.rmsUi / req.randomRmsUi : 0;

    // DAC words.
    QuantisationFigures& q = out.quantisation;
    q.bits = settings.dacBits;
    q.scalingPercent = settings.arbScaling;
    q.jitterRmsUi = jitterRms;
    const double scaling = settings.arbScaling / 100;
    // For example, 16 bits give 32767.
    const double fullScale = std::ldexp(1.0, settings.dacBits - 1) - 1;
    q.lsbUi = 1 / (fullScale * scaling) / (2 * kPi);
    // An all-zero waveform, or a scaling of 0 or less, leaves the rounding figures as they were.
    if (peak > 0 && scaling > 0) {
        // The download's words round(x / peak x fullScale), then the ARB
        // scaling applied to them and rounded to the DAC's words again.
        std::vector<numeric::RoundingError> part(pieceCount(n));
        numeric::parallelFor(part.size(), [&](std::size_t c) {
            const std::size_t k0 = c * kPiece;
            part[c] = numeric::roundedPhaseError(x.data() + k0, std::min(kPiece, n - k0),
                                                 fullScale / peak, scaling);
        });
        double errorSquares = 0;
        double largestError = 0;
        for (const numeric::RoundingError& e : part) {
            errorSquares += e.sumSquares;
            largestError = std::max(largestError, e.largest);
        }
        // Dividing by 2 pi converts the rounding errors to UI, as for lsbUi.
        q.rmsUi = std::sqrt(errorSquares / nd) / (2 * kPi);
        q.peakUi = largestError / (2 * kPi);
    }

    // Bandwidth.
    BandwidthFigures& bw = out.bandwidth;
    // The seam counts as one of the loop's steps.
    const double largestAll = std::max(largestStep, std::fabs(seamRaw));
    // A phase step of s turns per sample is an instantaneous frequency of s x sr: 0.01 UI per
    // sample at 100 MHz is 1 MHz.
    bw.deviationHz = largestAll * sr;
    bw.requestedDeviationHz = req.periodic ? requestedDeviation(req, pkPkParam) : kNaN;
    bw.jitterRateHz = req.periodic ? req.rateHz : 0;
    // Uses the larger of the two deviations; the requested one is left out when it is NaN (square,
    // custom or no periodic jitter).
    const double deviation = std::isfinite(bw.requestedDeviationHz)
                                 ? std::max(bw.deviationHz, bw.requestedDeviationHz)
                                 : bw.deviationHz;
    // Carson's rule: 2 x (deviation + modulating rate).
    bw.carsonHz = 2 * (deviation + bw.jitterRateHz);
    bw.filterHz = filterCutoff(settings.basebandFilter);

    if (settings.keepSpectrum) {
        needSpectrum();
        // One-sided line amplitudes in UI, one per rfft bin.
        out.spectrumUi.resize(spectrum.size());
        for (std::size_t b = 0; b < spectrum.size(); ++b) {
            out.spectrumUi[b] = lineAmplitude(spectrum[b], b, n);
        }
    }

    // ---- the table ----
    const double sigma = rj.rmsUi;
    std::vector<CheckRow>& rows = out.rows;
    std::string separationNote;
    if (pj.separation == Separation::CycleAverage) {
        separationNote = format(
            "pattern of %zu samples, %zu times in the loop (periodic part "
            "averaged over them)",
            req.patternLength, req.repeats);
    } else if (pj.separation == Separation::ShapeFit) {
        separationNote = "the loop holds its pattern once: the requested shape fitted to it";
    }

    {
        CheckRow r = newRow("periodicFrequency", "periodic jitter frequency");
        if (!req.periodic) {
            r.measured = "not measured";
            r.note = "no periodic jitter asked for";
        } else if (!periodicLine) {
            r.measured = "no line";
            r.requested = hzText(req.rateHz);
            r.tolerance = "a line at the rate";
            r.verdict = Verdict::Warn;
            r.note =
                req.note.empty() ? "no periodic jitter line can be told in the loop" : req.note;
        } else {
            // Only a custom file may peak at a harmonic of its pattern; peakBin is a multiple of
            // lineBin there.
            const bool harmonic = req.shape == kShapeCustomFile && pj.peakBin % req.lineBin == 0;
            const double fundamental =
                harmonic ? static_cast<double>(req.lineBin) * sr / nd : pj.rateHz;
            const bool binOk = pj.peakBin == req.lineBin || harmonic;
            // With N = 1000 at 1 MHz, a rate of 3.2 kHz plays 3 cycles, that is 3 kHz; that is far
            // outside 1 ppm, so the row warns.
            const bool rateOk = req.whole && std::fabs(fundamental - req.rateHz) <=
                                                 kRateTolerance * std::fabs(req.rateHz);
            r.measured = hzText(pj.rateHz) + " (line " + std::to_string(pj.peakBin) + ")";
            r.requested = hzText(req.rateHz) + " (" + countText(req.cycles) + " cycles a loop)";
            r.tolerance = std::string("strongest line at the loop's cycles") +
                          (req.shape == kShapeCustomFile ? " or a harmonic of them" : "") +
                          "; rate within 1 ppm of the request";
            r.verdict = verdictOf(binOk && rateOk);
            if (!binOk) {
                r.note = "the strongest line is at " + std::to_string(pj.peakBin) +
                         " cycles a loop, not at the " + std::to_string(req.lineBin) + " asked for";
            } else if (!req.whole) {
                r.note = "the loop holds " + countText(req.cycles) +
                         " patterns of the custom file: not a whole number";
            } else if (!rateOk) {
                r.note = "the loop's whole cycles play " + hzText(fundamental) + " for the " +
                         hzText(req.rateHz) + " asked for";
            } else {
                r.note = separationNote;
            }
            // The request's own note, such as a custom file's read error, is added to whichever
            // note was chosen.
            if (!req.note.empty()) {
                r.note += (r.note.empty() ? "" : "; ") + req.note;
            }
        }
        rows.push_back(std::move(r));
    }
    {
        CheckRow r = newRow("periodicPkPk", "periodic jitter peak-to-peak");
        if (!periodicLine) {
            // Periodic jitter was asked for but has no line, so the row warns with a measured
            // value of zero.
            r.measured = req.periodic ? uiText(0) : "not measured";
            r.requested = req.periodic ? uiText(req.pkPkUi) : "";
            r.verdict = req.periodic ? Verdict::Warn : Verdict::NotApplicable;
            r.note = req.periodic ? "the loop carries no periodic jitter"
                                  : "no periodic jitter asked for";
        } else {
            const bool sine = req.shape == kShapeSine;
            const double measured = sine ? pj.fundamentalPkPkUi : pj.pkPkUi;
            // The random jitter left in the estimate: a line's amplitude has a
            // standard error of sigma sqrt(2 / N).
            const double noise =
                sine ? kEstimateSigmas * 2 * sigma * std::sqrt(2 / nd) : pkPkAllowance;
            r.measured = uiText(measured);
            r.requested = uiText(req.pkPkUi);
            // A positive request is checked by ratio, a zero request against a small absolute
            // limit, and an unknown one gets no verdict.
            if (std::isfinite(req.pkPkUi) && req.pkPkUi > 0) {
                const double tol = kPkPkTolerance + noise / req.pkPkUi;
                r.measured += format(" (ratio %.4f)", pj.ratio);
                r.tolerance = format(
                    "ratio 1 +- %.3g (3 %% + the random jitter left in the "
                    "estimate)",
                    tol);
                r.verdict = verdictOf(std::fabs(pj.ratio - 1) <= tol);
            } else if (std::isfinite(req.pkPkUi)) {
                r.tolerance = "<= " + uiText(kResidualFloorUi + noise);
                r.verdict = verdictOf(measured <= kResidualFloorUi + noise);
            } else {
                r.tolerance = "none: the request is unknown";
            }
            r.note = sine ? "from the sine's line; at the samples " + uiText(pj.pkPkUi)
                          : "at the samples";
            // A warning replaces the note with one that quotes both figures and keeps the old note
            // in brackets.
            if (r.verdict == Verdict::Warn) {
                r.note = "the loop carries " + uiText(measured) + " of the " + uiText(req.pkPkUi) +
                         " asked for (" + r.note + ")";
            }
        }
        rows.push_back(std::move(r));
    }
    {
        CheckRow r = newRow("randomRms", "random jitter rms");
        r.measured = uiText(rj.rmsUi);
        if (req.random) {
            // An rms of N Gaussian samples has a relative standard error of 1 / sqrt(2N): N = 1e6
            // gives a tolerance of about 0.0328.
            const double tol = kRandomTolerance + kRmsSigmas / std::sqrt(2 * nd);
            r.measured += format(" (ratio %.4f)", rj.ratio);
            r.requested = uiText(req.randomRmsUi) + " rms";
            r.tolerance = format(
                "ratio 1 +- %.3g (3 %% + 4 standard errors of an rms of %zu "
                "samples)",
                tol, n);
            r.verdict = verdictOf(std::fabs(rj.ratio - 1) <= tol);
            if (r.verdict == Verdict::Warn) {
                r.note = "the loop carries " + uiText(rj.rmsUi) + " rms of random jitter for the " +
                         uiText(req.randomRmsUi) + " asked for";
            }
        } else {
            // With no random request, what remains may be 1 % of the periodic pk-pk, and never
            // less than 1e-5 UI.
            const double limit = std::max(
                kResidualShare * (periodicLine && std::isfinite(req.pkPkUi) ? req.pkPkUi : 0),
                kResidualFloorUi);
            r.requested = "none";
            r.tolerance = "<= " + uiText(limit);
            r.verdict = verdictOf(rj.rmsUi <= limit);
            if (r.verdict == Verdict::Warn) {
                r.note = "the loop carries " + uiText(rj.rmsUi) +
                         " rms of jitter that is not periodic at the rate";
            }
        }
        // Without a separation the residual still holds the periodic part, so the verdict set
        // above is overridden.
        if (!separated) {
            r.verdict = Verdict::NotApplicable;
            r.note =
                "the loop holds its pattern once and its shape is unknown: periodic and "
                "random jitter cannot be told apart";
        }
        rows.push_back(std::move(r));
    }
    {
        CheckRow r = newRow("carrierOffset", "carrier frequency offset");
        r.measured = format("%lld turns a loop (", out.seam.windings) +
                     hzText(out.seam.carrierOffsetHz) + ")";
        r.requested = "none";
        r.tolerance = "0 turns";
        // Any winding at all warns, since even one turn per loop is a frequency offset.
        r.verdict = verdictOf(out.seam.windings == 0);
        if (out.seam.windings != 0) {
            r.note =
                "the carrier's phase does not come back to where it started: the loop plays "
                "a frequency offset of " +
                hzText(out.seam.carrierOffsetHz) +
                " (jumps of 1 UI or more in the jitter turn into this: a phase step of a "
                "whole UI is no step at all)";
        }
        rows.push_back(std::move(r));
    }
    {
        CheckRow r = newRow("seam", "loop seam step");
        // Random jitter moves the seam's step as any other: by the amount
        // asked for (what the loop holds beyond that is the random row's).
        const double tol = kSeamFloorUi + kSeamSigmas * (req.random ? req.randomRmsUi : 0);
        const double expected = out.seam.expectedStepUi;
        r.measured = uiText(seamRaw) + format(" (steps inside: %.4g UI rms, %.4g UI largest)",
                                              out.seam.typicalStepUi, largestStep);
        r.requested = uiText(expected) + " (the pattern's step)";
        r.tolerance = "within " + uiText(tol) +
                      " of the pattern's step (1e-4 UI + 8 x the random " + "jitter rms asked for)";
        if (std::isfinite(expected)) {
            // Wrapped so that whole turns between the two steps do not count.
            const double off = std::fabs(wrapTurns(seamRaw - expected));
            r.verdict = verdictOf(off <= tol);
            if (r.verdict == Verdict::Warn) {
                r.note = "the phase jumps by " + uiText(off) +
                         " more than the pattern does where the loop starts again";
            }
        } else {
            r.note = "the pattern's step is unknown";
        }
        rows.push_back(std::move(r));
    }
    {
        CheckRow r = newRow("envelope", "constant envelope");
        // A zero magnitude gives an infinite ratio, so the row warns and says which case it is.
        const double ratio = out.amplitude.minMagnitude > 0
                                 ? out.amplitude.maxMagnitude / out.amplitude.minMagnitude
                                 : kInf;
        r.measured = format("|x| %.7g .. %.7g (max/min %.7f)", out.amplitude.minMagnitude,
                            out.amplitude.maxMagnitude, ratio);
        r.tolerance = format("max/min <= %g", kEnvelopeRatio);
        r.verdict = verdictOf(ratio <= kEnvelopeRatio);
        if (r.verdict == Verdict::Warn) {
            r.note = out.amplitude.minMagnitude > 0
                         ? format("the magnitude varies by %.3g %%: not a pure phase modulation",
                                  100 * (ratio - 1))
                         : std::string("a sample is zero: it has no phase");
        }
        rows.push_back(std::move(r));
    }
    {
        CheckRow r = newRow("iqPeak", "I/Q peak");
        r.measured = format("%.6f of full scale", peak);
        r.tolerance = "<= full scale (1)";
        // The 1e-12 slack lets a waveform that peaks exactly at full scale pass despite rounding.
        r.verdict = verdictOf(peak <= 1 + 1e-12);
        if (r.verdict == Verdict::Warn) {
            r.note = format(
                "I or Q reaches %.4g times full scale: the download scales the whole "
                "waveform down by that",
                peak);
        }
        rows.push_back(std::move(r));
    }
    {
        CheckRow r = newRow("quantisation", format("DAC quantisation (%d-bit, scaling %g %%)",
                                                   settings.dacBits, settings.arbScaling));
        r.measured = uiText(q.rmsUi) + " rms, " + uiText(q.peakUi) + " largest";
        // 5 % of the jitter's rms; with no jitter at all there is no verdict.
        const double limit = kQuantisationShare * jitterRms;
        r.tolerance = "rms <= 5 % of the jitter's rms (" + uiText(limit) + ")";
        if (jitterRms > 0) {
            r.verdict = verdictOf(q.rmsUi <= limit);
            r.note = format("one DAC step is %.3g UI at full scale", q.lsbUi);
            if (r.verdict == Verdict::Warn) {
                r.note = "the DAC words add " + uiText(q.rmsUi) + " rms to " + uiText(jitterRms) +
                         " rms of jitter: too fine a jitter for " +
                         std::to_string(settings.dacBits) + "-bit words";
            }
        } else {
            r.note = "the loop carries no jitter to compare with";
        }
        rows.push_back(std::move(r));
    }
    {
        CheckRow r = newRow("phaseStep", "largest phase step");
        r.measured = uiText(largestAll) + " a sample";
        r.tolerance = "<= 0.25 UI (a step of 0.5 UI cannot be told from its alias)";
        // Uses the seam as well as the steps inside the loop.
        r.verdict = verdictOf(largestAll <= kStepLimitUi);
        if (r.verdict == Verdict::Warn) {
            r.note = "the phase moves up to " + uiText(largestAll) +
                     " from one sample to the next: the samples cannot carry the jitter's "
                     "fastest changes, and the figures of this check may be wrong";
        }
        rows.push_back(std::move(r));
    }
    const std::string carsonText = hzText(bw.carsonHz) + " = 2 x (" + hzText(deviation) + " + " +
                                   hzText(bw.jitterRateHz) + ")";
    {
        CheckRow r = newRow("bandwidthSampleRate", "Carson bandwidth vs sample rate");
        r.measured = carsonText;
        if (std::isfinite(bw.requestedDeviationHz)) {
            r.requested = "deviation " + hzText(bw.requestedDeviationHz) + " (the shape asked for)";
        }
        r.tolerance = "<= the sample rate, " + hzText(sr);
        // A complex sample rate holds +-sr/2 around the carrier, which is sr in all, hence the
        // comparison with sr.
        r.verdict = verdictOf(bw.carsonHz <= sr);
        if (r.verdict == Verdict::Warn) {
            r.note = "the jitter needs " + hzText(bw.carsonHz) +
                     " of bandwidth; a sample rate of " + hzText(sr) + " holds +-" +
                     hzText(sr / 2) +
                     " around the carrier: the instrument's reconstruction will alias the jitter";
        }
        rows.push_back(std::move(r));
    }
    {
        CheckRow r =
            newRow("bandwidthFilter", std::string("Carson bandwidth vs baseband filter (") +
                                          filterName(settings.basebandFilter) + ")");
        r.measured = carsonText;
        // The filter passes +-filterHz around the carrier, so the Carson width is compared with
        // twice that; through (0) gets no verdict.
        if (bw.filterHz > 0) {
            r.tolerance = "<= 2 x " + hzText(bw.filterHz) + " (the filter passes +-" +
                          hzText(bw.filterHz) + " around the carrier)";
            r.verdict = verdictOf(bw.carsonHz <= 2 * bw.filterHz);
            if (r.verdict == Verdict::Warn) {
                r.note = std::string("the ") + filterName(settings.basebandFilter) +
                         " baseband filter passes +-" + hzText(bw.filterHz) +
                         " around the carrier; the jitter needs +-" + hzText(bw.carsonHz / 2) +
                         ": the filter will cut it down";
            }
        } else {
            r.tolerance = "none";
            r.note = "through: no baseband filter";
        }
        rows.push_back(std::move(r));
    }

    // Moved out last, because the spectrum and the residuals above still read it.
    if (settings.keepTie) {
        out.tieUi = std::move(tie);
    }
    return out;
}

}  // namespace engine
