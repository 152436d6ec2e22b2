// The validator of the jitter parameter record: one step per parameter
// number, each guarded by the jitter configuration it belongs to, most of them
// ending with the sample-rate step that re-couples rates, deviation, sample
// rate and length.
#include <cmath>
#include <exception>
#include <numbers>
#include <optional>
#include <string>
#include <variant>

#include "engine/codes.h"
#include "engine/custom_file.h"
#include "engine/limits.h"
#include "engine/masks.h"
#include "engine/parameters.h"
#include "engine/sample_rate.h"

namespace engine {
namespace {

constexpr double kPi = std::numbers::pi;

// The user's deviation is kept to 5 decimals.
constexpr double kPkPkSteps = 100'000;
// CheckRate's rates are whole multiples of 10 kHz.
constexpr double kRateGrid = 10'000;

// Thrown inside a step: the step ends there with its number as the status,
// keeping what it stored before.
struct StepFailure : std::exception {
    const char* what() const noexcept override { return "validation step failed"; }
};

// max(min(v, hi), lo); a NaN v gives hi, as the record's clamps always have.
double clamp(double v, double lo, double hi) {
    return std::fmax(std::fmin(v, hi), lo);
}

bool isEmptyOrNaN(const Arg& a) {
    const auto* d = std::get_if<double>(&a);
    return isEmpty(a) || (d != nullptr && std::isnan(*d));
}

// The number a step reads; text where a number belongs fails the step.
double numberOf(const Arg& a) {
    const auto* d = std::get_if<double>(&a);
    if (d == nullptr) {
        throw StepFailure{};
    }
    return *d;
}

class Validator {
  public:
    Validator(Parameters& p, double wsMax, std::string& fileMessage)
        : p_(p), wsMax_(wsMax), fileMessage_(fileMessage) {}

    int check(const Arg& pNum, const Arg& v, const Arg& u) {
        const auto* n = std::get_if<double>(&pNum);
        if (n == nullptr || std::isnan(*n)) {
            return kStatusEmptyValue;  // empty, or text: not a parameter number
        }
        constexpr double kFirst = kPeriodicEnable;
        constexpr double kLast = kExpRate;
        const bool known = *n >= kFirst && *n <= kLast && std::floor(*n) == *n;
        const int k = known ? static_cast<int>(*n) : 0;
        if (k != kCustomFileName && isEmptyOrNaN(v)) {
            return kStatusEmptyValue;
        }
        if (k == 0) {
            return defaults();
        }
        try {
            return step(k, v, u);
        } catch (const std::exception&) {
            return k;
        }
    }

  private:
    bool periodic() const { return p_.jitterPeriodicEnable == 1; }
    bool random() const { return p_.jitterRandomEnable == 1; }
    bool automatic() const { return p_.autoSigGenConfig == 1; }
    bool userMode() const { return p_.jitterMode == kModeUser; }
    bool customFile() const { return p_.jitterType == kShapeCustomFile; }

    // The recursive sample-rate step.
    int sampleRateStep(double v) { return check(static_cast<double>(kSampleRate), v, 0.0); }
    int sampleRateStep() { return sampleRateStep(p_.sampleRate); }

    int step(int k, const Arg& arg, const Arg& u) {
        if (k == kCustomFileName) {
            return customFileName(arg);
        }
        const double v = numberOf(arg);
        // A unit given as text fails the deviation steps, whatever the configuration.
        if ((k == kCustomPkPk || k == kCustomPkPkUi) && !isEmpty(u) &&
            std::holds_alternative<std::string>(u)) {
            throw StepFailure{};
        }
        switch (k) {
            case kPeriodicEnable:
                p_.jitterPeriodicEnable = v != 0 ? 1 : 0;
                return sampleRateStep();
            case kJitterMode:
                return jitterMode(v);
            case kOc48Rate:
                return maskIndex(v, kModeOc48);
            case kOc192Rate:
                return maskIndex(v, kModeOc192);
            case kOc768Rate:
                return maskIndex(v, kModeOc768);
            case kJitterRate:
                if (!periodic() || userMode()) {
                    return 0;
                }
                p_.jitterRate = clamp(v, kRateMin, kRateMax);
                return sampleRateStep(0);
            case kJitterPkPk:
                if (periodic() && !userMode()) {
                    p_.jitterPkPk = clamp(v, kMaskPkPkMin, kPkPkMax);
                }
                return 0;
            case kCustomType:
                if (!periodic() || !userMode()) {
                    return 0;
                }
                p_.jitterType = (v == kShapeTriangle || v == kShapeSquare || v == kShapeSawtooth ||
                                 v == kShapeExponential || v == kShapeCustomFile)
                                    ? v
                                    : kShapeSine;
                return sampleRateStep();
            case kCustomRate:
                if (!periodic() || !userMode()) {
                    return 0;
                }
                p_.jitterCustomRate = std::round(clamp(v, kRateMin, kRateMax));
                return sampleRateStep();
            case kCustomPkPk:
                return customPkPk(v, u);
            case kCustomPkPkUi:
                return customPkPkUi(v, u);
            case kRandomEnable:
                p_.jitterRandomEnable = v != 0 ? 1 : 0;
                return periodic() ? 0 : sampleRateStep();
            case kRandomPkPk:
                p_.jitterRandomPkPk = std::fmin(std::fmax(v, kRandomPkPkMin), kRandomPkPkMax);
                return 0;
            case kRandomSeed:
                p_.jitterRandomSeed = clamp(std::round(v), 0, kSeedMax);
                return 0;
            case kAutoConfig:
                return autoConfig(v);
            case kSampleRate:
                return sampleRate(v);
            case kWaveformSize:
                return waveformSize(v);
            case kCustomFileSize:
                return customFileSize(v);
            case kExpRate:
                if (periodic() && userMode() && p_.jitterType == kShapeExponential) {
                    p_.expRate = std::fmin(std::fmax(v, kExpRateMin), kExpRateMax);
                }
                return 0;
            default:
                return 0;
        }
    }

    int defaults() {
        p_ = Parameters{};
        p_.jitterCustomFileSize = kLenMin;
        p_.LastPath.clear();
        return sampleRateStep();
    }

    int jitterMode(double v) {
        if (!periodic()) {
            return 0;
        }
        p_.jitterMode = clamp(std::round(v), kModeOc48, kModeUser);
        const int mode = static_cast<int>(p_.jitterMode);
        if (mode != kModeUser) {
            const Mask& mask = maskOfMode(mode);
            const double index = p_.*mask.index;
            p_.jitterPkPk = GetOcJitterPkPk(index);
            p_.jitterRate = maskPoint(index).*mask.frequency;
            p_.autoSigGenConfig = 1;
        }
        return sampleRateStep();
    }

    // Steps 3 to 5: the mask point of the active mask.
    int maskIndex(double v, int mode) {
        if (!periodic() || p_.jitterMode != mode) {
            return 0;
        }
        const Mask& mask = maskOfMode(mode);
        const double i = clamp(std::round(v), 1, mask.pointMax);
        p_.*mask.index = i;
        p_.jitterRate = maskPoint(i).*mask.frequency;
        p_.jitterPkPk = GetOcJitterPkPk(i);
        return sampleRateStep(0);
    }

    // The unit a deviation comes with; empty or NaN means the stored unit.
    double unitOf(const Arg& u) const {
        const double unit = isEmptyOrNaN(u) ? p_.jitterPkPkUnits : numberOf(u);
        return clamp(std::round(unit), kUnitUi, kUnitDeg);
    }

    int customPkPk(double v, const Arg& uArg) {
        if (!periodic()) {
            return 0;
        }
        if (!userMode()) {
            throw StepFailure{};
        }
        const double u = unitOf(uArg);
        v = std::round(kPkPkSteps * v) / kPkPkSteps / unitsPerUi(u);
        p_.jitterCustomPkPk = clamp(v, kUserPkPkMin, kPkPkMax);
        p_.jitterPkPkUnits = u;
        limitUserRate();
        return sampleRateStep();
    }

    int customPkPkUi(double v, const Arg& uArg) {
        if (!periodic()) {
            return 0;
        }
        if (!userMode()) {
            throw StepFailure{};
        }
        v = clamp(v, kUserPkPkMin, kPkPkMax);
        const double u = unitOf(uArg);
        p_.jitterCustomPkPk = std::round(kPkPkSteps * v) / kPkPkSteps;
        p_.jitterPkPkUnits = u;
        limitUserRate();
        return sampleRateStep();
    }

    // Lowers the user rate to what the sample rate supports at the deviation.
    // A custom file played automatically takes its sample rate from the rate
    // (one sample per value): there the rate stays and the sample-rate step
    // limits the deviation instead.
    void limitUserRate() {
        if (customFile() && automatic()) {
            return;
        }
        const double rate = CheckRate(p_.jitterCustomPkPk, p_.jitterCustomRate, p_.sampleRate);
        if (rate < p_.jitterCustomRate) {
            p_.jitterCustomRate = std::round(rate);
        }
    }

    int customFileName(const Arg& v) {
        fileMessage_.clear();
        if (!periodic() || !userMode() || !customFile()) {
            return 0;
        }
        if (isEmpty(v)) {
            p_.jitterCustomFilename.clear();
            p_.jitterCustomFileSize = kLenMin;
            return 0;
        }
        // The file is opened and read once; a name that is not text, a file
        // that cannot be opened or is not a regular file stores nothing.
        const TextFileData data = LoadTextFile(v);
        fileMessage_ = data.fError;
        if (!data.opened) {
            throw StepFailure{};
        }
        const std::string* name = std::get_if<std::string>(&v);
        const double size = data.actualCount > 0 ? static_cast<double>(data.actualCount) : kLenMin;
        // A file longer than the longest waveform cannot loop: refused, nothing stored.
        requireFileFits(size);
        p_.jitterCustomFilename = *name;
        p_.jitterCustomFileSize = size;
        p_.ProjectedLength =
            customLength(size < kLenMin ? std::ceil(kLenMin / size) * size : size, size);
        const int x = sampleRateStep();
        return data.fError.empty() ? x : kCustomFileName;
    }

    int autoConfig(double v) {
        if (!periodic()) {
            if (!random()) {
                return 0;
            }
            p_.autoSigGenConfig = v != 0 ? 1 : 0;
            return sampleRateStep();
        }
        if (!userMode()) {
            p_.autoSigGenConfig = 1;
            return sampleRateStep(0);
        }
        p_.autoSigGenConfig = v != 0 ? 1 : 0;
        return sampleRateStep();
    }

    int sampleRate(double v) {
        if (!periodic()) {
            if (!random()) {
                p_.autoSigGenConfig = 1;
                apply(CalculateSampleRate(0.0, kSearchRandomOnly));
            } else if (automatic()) {
                apply(CalculateSampleRate(0.0, kSearchRandomOnly));
            } else {
                keepLengthInRange();
                snapUserRate();
            }
            return 0;
        }
        if (!userMode()) {
            p_.autoSigGenConfig = 1;
            apply(CalculateSampleRate(p_.jitterRate, kSearchNearest));
            clipUserPkPk();
            return 0;
        }
        if (!automatic()) {
            // A failure in the manual branch leaves the status as it is.
            try {
                manualUserSampleRate(v);
            } catch (const std::exception&) {
            }
            return 0;
        }
        automaticUserSetup();
        clipUserPkPk();
        return 0;
    }

    void manualUserSampleRate(double v) {
        if (customFile()) {
            requireFileFits(p_.jitterCustomFileSize);
        }
        p_.sampleRate = std::round(clamp(v, kClkMin, kClkMax));
        if (!customFile()) {
            keepLengthInRange();
            snapUserRate();
        } else {
            const double size = p_.jitterCustomFileSize;
            p_.sampleRate = clamp(p_.sampleRate, fileRateLow(size), fileRateHigh(size));
            p_.jitterCustomRate = p_.sampleRate / size;
            double length = std::round(p_.ProjectedLength / size) * size;
            if (length < kLenMin) {
                length = std::ceil(kLenMin / size) * size;
            }
            p_.ProjectedLength = customLength(length, size);
        }
        clipUserPkPk();
    }

    int waveformSize(double v) {
        if (!periodic()) {
            if (!random()) {
                return 0;
            }
            if (automatic()) {
                apply(CalculateSampleRate(0.0, kSearchRandomOnly));
            } else {
                p_.ProjectedLength = manualLength(v);
                snapUserRate();
            }
            return 0;
        }
        if (!userMode()) {
            p_.autoSigGenConfig = 1;
            apply(CalculateSampleRate(p_.jitterRate, kSearchNearest));
            return 0;
        }
        if (!automatic()) {
            if (!customFile()) {
                p_.ProjectedLength = manualLength(v);
                snapUserRate();
            } else {
                const double size = p_.jitterCustomFileSize;
                requireFileFits(size);
                v = std::fmax(v, size);
                // Whole periods, never below the shortest waveform (as the
                // sample-rate step has it): 1100 samples of a 900-value file
                // make 1800, not 900.
                double length =
                    v < kLenMin ? std::ceil(kLenMin / size) * size : std::round(v / size) * size;
                if (length < kLenMin) {
                    length = std::ceil(kLenMin / size) * size;
                }
                p_.ProjectedLength = customLength(length, size);
            }
        } else {
            automaticUserSetup();
        }
        clipUserPkPk();
        return 0;
    }

    int customFileSize(double v) {
        if (!periodic() || !userMode() || !customFile()) {
            return 0;
        }
        // Only a whole, positive count of values whose loop fits the longest waveform.
        requireFileFits(v);
        p_.jitterCustomFileSize = v;
        return sampleRateStep();
    }

    // Sample rate and length of the user's jitter set up automatically: the
    // exact search for a shape, one sample per value for a custom file.
    void automaticUserSetup() {
        if (customFile()) {
            customFileAutomatic();
        } else {
            apply(CalculateSampleRate(p_.jitterCustomRate, kSearchExact));
        }
    }

    // Sample rate and length of the automatic custom-file configuration: one
    // sample per value, so the file repeats at the user rate unless that needs
    // more than the highest sample rate. Slow patterns get sample rates below
    // the lowest one set by hand (the generator's ARB clock goes down to 1 Hz).
    void customFileAutomatic() {
        const double size = p_.jitterCustomFileSize;
        requireFileFits(size);
        p_.sampleRate = std::fmin(kClkMax, size * p_.jitterCustomRate);
        p_.jitterCustomRate = p_.sampleRate / size;
        double length = size >= kLenMin ? size : std::ceil(kLenMin / size) * size;
        length = std::ceil(kWsMin / length) * length;
        p_.ProjectedLength = customLength(length, size);
    }

    // Sample rates set by hand at which a file of size values repeats at 1 Hz .. 40 MHz.
    static double fileRateLow(double size) { return std::fmax(kClkMin, size * kRateMin); }
    static double fileRateHigh(double size) { return std::fmin(kClkMax, size * kRateMax); }

    // Shortest loop of whole file periods with an even length.
    static double filePeriod(double size) {
        return std::fmod(size, kLenInc) == 0 ? size : size * kLenInc;
    }
    void requireFileFits(double size) const {
        if (!(size >= 1 && std::floor(size) == size && filePeriod(size) <= wsMax_)) {
            throw StepFailure{};
        }
    }

    // A length that is a whole multiple of the file: doubled when odd, and
    // brought down to the last whole multiple that fits the longest waveform.
    double customLength(double length, double size) const {
        if (std::fmod(length, kLenInc) != 0) {
            length *= kLenInc;
        }
        if (!(length <= wsMax_)) {
            const double period = filePeriod(size);
            length = std::floor(wsMax_ / period) * period;
        }
        return length;
    }

    double manualLength(double v) const {
        v = clamp(v, kLenMin, wsMax_);
        return kLenInc * std::round(v / kLenInc);
    }

    // A length kept from another baseband option may exceed this one's maximum.
    void keepLengthInRange() { p_.ProjectedLength = std::fmin(p_.ProjectedLength, wsMax_); }

    // The user rate becomes a whole number of cycles in the waveform, within 1 Hz .. 40 MHz.
    void snapUserRate() {
        const double res = p_.sampleRate / p_.ProjectedLength;
        double n = std::fmax(std::round(p_.jitterCustomRate / res), 1);
        n = std::fmin(n, std::floor(p_.sampleRate / res));
        n = clamp(n, std::ceil(kRateMin / res), std::floor(kRateMax / res));
        p_.jitterCustomRate = clamp(n * res, kRateMin, kRateMax);
    }

    void clipUserPkPk() {
        p_.jitterCustomPkPk = std::fmin(
            p_.jitterCustomPkPk, CheckUI(p_.jitterCustomPkPk, p_.jitterCustomRate, p_.sampleRate));
    }

    void apply(const std::optional<SampleRateChoice>& choice) {
        if (!choice) {
            throw StepFailure{};
        }
        p_.sampleRate = choice->sampleRate;
        p_.ProjectedLength = choice->length;
    }

    Parameters& p_;
    double wsMax_;
    std::string& fileMessage_;
};

}  // namespace

int JitterEngine::CheckJitterParameters(const Arg& pNum, const Arg& v, const Arg& u) {
    return Validator(p_, maxWaveformSize(), customFileMessage_).check(pNum, v, u);
}

double CheckRate(double uipkpk, double rate, double sr) {
    double maxRate =
        kRateGrid * std::floor(sr / kSamplesPerBandwidth / (kPi * uipkpk / 2 + 1) / kRateGrid);
    maxRate = std::fmax(kRateMin, maxRate);
    return std::fmin(rate, maxRate);
}

double CheckUI(double uipkpk, double rate, double sr) {
    double maxUi = 2 * (sr / kSamplesPerBandwidth / rate - 1) / kPi;
    double f = std::ceil(-std::log10(maxUi));
    f = std::fmax(2, f + 2);
    f = std::pow(10, f);
    maxUi = std::floor(maxUi * f) / f;  // truncated to f decimals, at least two
    maxUi = std::fmax(kUserPkPkMin, maxUi);
    return std::fmin(uipkpk, maxUi);
}

}  // namespace engine
