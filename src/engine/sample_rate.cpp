#include "engine/sample_rate.h"

#include <array>
#include <cmath>

#include "engine/codes.h"

namespace engine {
namespace {

// Continued fractions are developed to at most this many terms.
constexpr int kMaxTerms = 27;

// A rate error beyond this makes the exact search move the sample rate.
constexpr double kExactToleranceHz = 0.0001;

bool isInteger(double b) {
    return std::floor(b) == b;
}

double roundToMultiple(double v, double step) {
    return std::round(v / step) * step;
}

}  // namespace

RationalFit sinePQ(double wsMin, double wsMax, double wsStep, double frequency, double sampleRate) {
    const double waveStep = std::fmax(std::round(wsStep), 1.0);
    const double waveMin = roundToMultiple(std::fmax(std::round(wsMin), waveStep), waveStep);
    const double waveMax =
        roundToMultiple(std::fmax(std::round(wsMax), waveMin + waveStep), waveStep);

    // One cycle longer than the longest waveform: settle for one cycle per loop.
    if (sampleRate / frequency > waveMax) {
        frequency = sampleRate / waveMax;
    }

    const double nMax = waveMax / waveStep;
    const double fClock = sampleRate / waveStep;
    double b = frequency / fClock;

    // Terms, numerators and denominators, 1-based as the recurrences read.
    // Entries never developed stay 0; the semi-convergent check relies on that.
    std::array<double, kMaxTerms + 2> a{}, P{}, Q{};
    int i = 1;
    a[1] = std::floor(b);
    P[1] = a[1];
    Q[1] = 1;

    if (std::isfinite(b) && !isInteger(b)) {
        b = b - a[1];
        i = 2;
        a[2] = std::floor(1 / b);
        b = 1 / b - a[2];
        Q[2] = a[2];
        P[2] = a[2] * P[1] + 1;
        if (Q[2] > nMax) {
            i = 1;  // the integer part is the best approximation within the limit
        } else if (!isInteger(b)) {
            while (i < kMaxTerms) {
                ++i;
                a[i] = std::floor(1 / b);
                b = 1 / b - a[i];
                Q[i] = a[i] * Q[i - 1] + Q[i - 2];
                P[i] = a[i] * P[i - 1] + P[i - 2];
                if (Q[i] > nMax) {
                    --i;  // Q[i + 1] keeps the rejected denominator
                    break;
                }
                if (isInteger(b)) {
                    break;
                }
            }
        }

        // Semi-convergent between the last two convergents, when it fits and is
        // at least as close. Skipped once all terms were used (no Q[i + 1]).
        const double aErr = fClock * (P[i] / Q[i] - frequency / fClock);
        if (aErr != 0 && i > 1 && i < kMaxTerms && Q[i + 1] <= 50 * nMax) {
            a[i + 1] = std::floor((nMax - Q[i - 1]) / Q[i]);
            Q[i + 1] = a[i + 1] * Q[i] + Q[i - 1];
            P[i + 1] = a[i + 1] * P[i] + P[i - 1];
            const double aErr2 = fClock * P[i + 1] / Q[i + 1] - frequency;
            if (std::fabs(aErr) >= std::fabs(aErr2)) {
                ++i;
            }
        }
    }

    // Scale to samples and repeat the period until the loop reaches the minimum.
    double q = Q[i] * waveStep;
    double p = P[i];
    const double n = std::ceil(waveMin / q);
    q *= n;
    p *= n;
    if (q > waveMax) {
        q = waveMax;
    }
    if (p == 0) {
        p = 1;
    }
    return {p, q, sampleRate * p / q - frequency};
}

std::optional<SampleRateChoice> CalculateSampleRate(std::optional<double> f,
                                                    std::optional<double> mode) {
    if (!f) {
        return std::nullopt;
    }
    // fmax/fmin ignore NaN, so a NaN rate or mode falls to the lower limit.
    const double freq = std::fmin(std::fmax(*f, 1.0), kSrMax / 2);
    const double m =
        mode ? std::fmin(std::fmax(std::round(*mode), kSearchNearest), kSearchRandomOnly)
             : kSearchNearest;

    // The smallest divisor whose jitter period fits the longest waveform.
    std::size_t i = 0;
    double ws = std::round(kSrMax / (freq * kSrDiv[i]));
    while (ws > kWsMax && i + 1 < std::size(kSrDiv)) {
        ++i;
        ws = std::round(kSrMax / (freq * kSrDiv[i]));
    }
    double sr = kSrMax / kSrDiv[i];

    const RationalFit fit = sinePQ(kWsMin, kWsMax, kWsInc, freq, sr);
    ws = fit.points;

    if (m == kSearchExact && std::fabs(fit.errorHz) > kExactToleranceHz) {
        // No exact fraction: make the sample rate a whole multiple of the rate.
        ws = std::floor(sr / freq);
        sr = ws * freq;
        ws *= std::ceil(kWsMin / ws);
        if (std::fmod(ws, 2) != 0) {
            ws *= 2;
        }
    }
    if (m == kSearchRandomOnly) {
        sr = kSrMax;
        ws = kWsMax / 4;
    }
    return SampleRateChoice{sr, ws};
}

}  // namespace engine
