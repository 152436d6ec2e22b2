// The jitter parameter record, its access functions and its validator.
//
// JitterEngine owns one record; every change goes through
// CheckJitterParameters, which validates the value, stores it and re-couples
// rates, deviations, sample rate and length. The exported free functions
// below forward to the application-wide engine (jitterEngine()).
#pragma once

#include <functional>
#include <string>
#include <utility>

#include "engine/arg.h"

namespace engine {

// Field order is the order of the parameter file and of the defaults step.
struct Parameters {
    std::string ParameterFileFormat_ID = "Jitter - Format 1.2";
    double jitterPeriodicEnable = 1;
    double jitterMode = 4;
    double jitterOc48Rate = 1;
    double jitterOc192Rate = 1;
    double jitterOc768Rate = 1;
    double jitterRate = 1'000'000;
    double jitterPkPk = 1;
    double jitterType = 4;
    double jitterCustomRate = 1'000'000;
    double jitterCustomPkPk = 1;
    double jitterPkPkUnits = 1;
    std::string jitterCustomFilename;
    double jitterCustomFileSize = 1000;
    double jitterRandomEnable = 0;
    double jitterRandomPkPk = 0.01;
    double jitterRandomSeed = 99991;
    double autoSigGenConfig = 1;
    double sampleRate = 100'000'000;
    double ProjectedLength = 10000;
    double expRate = 5;
    double OverSampling = 10;
    double MirrorSpectrum = 0;
    double format = 0;
    std::string LastPath;

    bool operator==(const Parameters&) const = default;
};

// Parameter numbers of the validator.
enum ParamNumber : int {
    kPeriodicEnable = 1,
    kJitterMode = 2,
    kOc48Rate = 3,
    kOc192Rate = 4,
    kOc768Rate = 5,
    kJitterRate = 6,
    kJitterPkPk = 7,
    kCustomType = 8,
    kCustomRate = 9,
    kCustomPkPk = 10,
    kCustomPkPkUi = 11,
    kCustomFileName = 12,
    kRandomEnable = 13,
    kRandomPkPk = 14,
    kRandomSeed = 15,
    kAutoConfig = 16,
    kSampleRate = 17,
    kWaveformSize = 18,
    kCustomFileSize = 19,
    kExpRate = 20,
};

// Status for an empty or NaN parameter number or value.
inline constexpr int kStatusEmptyValue = -99;

class JitterEngine {
  public:
    // Where the baseband option ("001", "002", "602", ...) comes from; by
    // default the option told with setBasebandOption.
    using BasebandOptionSource = std::function<std::string()>;

    JitterEngine();  // defaults stored through CheckJitterParameters(0)

    const Parameters& parameters() const { return p_; }
    // Replaces the whole record as stored (a loaded parameter file); the
    // caller has checked it.
    void replaceParameters(const Parameters& p) { p_ = p; }

    void setBasebandOption(std::string option);
    void setBasebandOptionSource(BasebandOptionSource source);
    std::string ReadBBGOptionParameter() const;
    double maxWaveformSize() const;  // fbWsMax for the current baseband option

    // What the custom-file reader said in the last SetCustomFileName: the
    // platform's message for a file that could not be opened, "File contains
    // non numeric data", ...; empty when the file read cleanly or the step
    // read no file.
    const std::string& customFileMessage() const { return customFileMessage_; }

    int CheckJitterParameters(const Arg& pNum, const Arg& v, const Arg& u = {});
    int CheckJitterParameters(ParamNumber pNum, const Arg& v, const Arg& u = {}) {
        return CheckJitterParameters(static_cast<double>(pNum), v, u);
    }

    double GetPeriodicEnable() const { return p_.jitterPeriodicEnable; }
    double GetJitterMode() const { return p_.jitterMode; }
    double GetOc48JitterRate() const { return p_.jitterOc48Rate; }
    double GetOc192JitterRate() const { return p_.jitterOc192Rate; }
    double GetOc768JitterRate() const { return p_.jitterOc768Rate; }
    double GetJitterRate() const { return p_.jitterRate; }
    double GetJitterPkPk() const { return p_.jitterPkPk; }
    double GetCustomJitterType() const { return p_.jitterType; }
    double GetCustomJitterRate() const { return p_.jitterCustomRate; }
    // Value in display units and the unit (1 UI, 2 rad, 3 deg).
    std::pair<double, double> GetCustomJitterPkPk() const;
    const std::string& GetCustomFileName() const { return p_.jitterCustomFilename; }
    double GetCustomFileSize() const { return p_.jitterCustomFileSize; }
    double GetRandomEnable() const { return p_.jitterRandomEnable; }
    double GetRandomPkPk() const { return p_.jitterRandomPkPk; }
    double GetRandomSeed() const { return p_.jitterRandomSeed; }
    double GetAutoSigGenSetupEnable() const { return p_.autoSigGenConfig; }
    double GetSampleRate() const { return p_.sampleRate; }
    double GetWaveformSize() const { return p_.ProjectedLength; }
    double GetExponentialRate() const { return p_.expRate; }
    double GetOc48JitterRateFreq() const;
    double GetOc192JitterRateFreq() const;
    double GetOc768JitterRateFreq() const;

    int SetPeriodicEnable(const Arg& v) { return CheckJitterParameters(kPeriodicEnable, v); }
    int SetJitterMode(const Arg& v) { return CheckJitterParameters(kJitterMode, v); }
    int SetOc48JitterRate(const Arg& v) { return CheckJitterParameters(kOc48Rate, v); }
    int SetOc192JitterRate(const Arg& v) { return CheckJitterParameters(kOc192Rate, v); }
    int SetOc768JitterRate(const Arg& v) { return CheckJitterParameters(kOc768Rate, v); }
    int SetCustomJitterType(const Arg& v) { return CheckJitterParameters(kCustomType, v); }
    int SetCustomJitterRate(const Arg& v) { return CheckJitterParameters(kCustomRate, v); }
    int SetCustomJitterPkPk(const Arg& v, const Arg& u = {}) {
        return CheckJitterParameters(kCustomPkPk, v, u);
    }
    int SetCustomFileName(const Arg& v) { return CheckJitterParameters(kCustomFileName, v); }
    int SetRandomEnable(const Arg& v) { return CheckJitterParameters(kRandomEnable, v); }
    int SetRandomPkPk(const Arg& v) { return CheckJitterParameters(kRandomPkPk, v); }
    int SetRandomSeed(const Arg& v) { return CheckJitterParameters(kRandomSeed, v); }
    int SetAutoSigGenSetupEnable(const Arg& v) { return CheckJitterParameters(kAutoConfig, v); }
    int SetSampleRate(const Arg& v) { return CheckJitterParameters(kSampleRate, v); }
    int SetWaveformSize(const Arg& v) { return CheckJitterParameters(kWaveformSize, v); }
    int SetCustomFileSize(const Arg& v) { return CheckJitterParameters(kCustomFileSize, v); }
    int SetExponetialRate(const Arg& v) { return CheckJitterParameters(kExpRate, v); }

  private:
    Parameters p_;
    std::string basebandOption_;
    BasebandOptionSource basebandSource_;
    std::string customFileMessage_;
};

// Highest jitter rate sample rate sr supports at deviation uipkpk, at most rate.
double CheckRate(double uipkpk, double rate, double sr);
// Largest deviation (UI) sample rate sr supports at jitter rate rate, at most uipkpk.
double CheckUI(double uipkpk, double rate, double sr);
// Mask amplitude in UI for a mask point index, and its text ("15 UI", "1.5 UI", "0.15 UI").
double GetOcJitterPkPk(double rate);
std::string GetOcJitterPkPkS(double rate);

// The application-wide engine that the exported functions use.
JitterEngine& jitterEngine();

// Exported access functions of the application-wide record.
int CheckJitterParameters(const Arg& pNum, const Arg& v, const Arg& u = {});
inline int CheckJitterParameters(ParamNumber pNum, const Arg& v, const Arg& u = {}) {
    return CheckJitterParameters(static_cast<double>(pNum), v, u);
}
std::string ReadBBGOptionParameter();
double GetPeriodicEnable();
double GetJitterMode();
double GetOc48JitterRate();
double GetOc192JitterRate();
double GetOc768JitterRate();
double GetJitterRate();
double GetJitterPkPk();
double GetCustomJitterType();
double GetCustomJitterRate();
std::pair<double, double> GetCustomJitterPkPk();
std::string GetCustomFileName();
double GetCustomFileSize();
double GetRandomEnable();
double GetRandomPkPk();
double GetRandomSeed();
double GetAutoSigGenSetupEnable();
double GetSampleRate();
double GetWaveformSize();
double GetExponentialRate();
double GetOc48JitterRateFreq();
double GetOc192JitterRateFreq();
double GetOc768JitterRateFreq();
int SetPeriodicEnable(const Arg& v);
int SetJitterMode(const Arg& v);
int SetOc48JitterRate(const Arg& v);
int SetOc192JitterRate(const Arg& v);
int SetOc768JitterRate(const Arg& v);
int SetCustomJitterType(const Arg& v);
int SetCustomJitterRate(const Arg& v);
int SetCustomJitterPkPk(const Arg& v, const Arg& u = {});
int SetCustomFileName(const Arg& v);
int SetRandomEnable(const Arg& v);
int SetRandomPkPk(const Arg& v);
int SetRandomSeed(const Arg& v);
int SetAutoSigGenSetupEnable(const Arg& v);
int SetSampleRate(const Arg& v);
int SetWaveformSize(const Arg& v);
int SetCustomFileSize(const Arg& v);
int SetExponetialRate(const Arg& v);

}  // namespace engine
