/*
 * Implements the parts of the jitter engine that choose the waveform length limit from the
 * baseband generator option, convert the custom peak-to-peak value, and look up mask frequencies
 * and amplitudes in the mask table. One process-wide engine, created on first use by
 * jitterEngine(), holds the parameter record. Each free function forwards to that engine, so all
 * callers read and change the same state.
 */
#include "engine/parameters.h"

#include <cstdio>

#include "engine/codes.h"
#include "engine/limits.h"
#include "engine/masks.h"
#include "engine/text.h"

namespace engine {

// The initial option "001" starts with neither "002" nor "602", so until the option is changed
// maxWaveformSize() gives kLenMaxStandard (8,000,000 samples).
JitterEngine::JitterEngine() : basebandOption_("001") {
    CheckJitterParameters(0.0, 0.0);
}

// Clearing the source makes the stored string the one ReadBBGOptionParameter() returns, even if a
// source had been set earlier.
void JitterEngine::setBasebandOption(std::string option) {
    basebandOption_ = std::move(option);
    basebandSource_ = nullptr;
}

void JitterEngine::setBasebandOptionSource(BasebandOptionSource source) {
    basebandSource_ = std::move(source);
}

// A set source is asked on every call, so a changed option shows at once; without one, the last
// string stored is used.
std::string JitterEngine::ReadBBGOptionParameter() const {
    return basebandSource_ ? basebandSource_() : basebandOption_;
}

// The option is upper-cased, so the prefix test ignores case: "602b" gives 64,000,000 and "002"
// gives 32,000,000. An empty string or any other prefix gives 8,000,000.
double JitterEngine::maxWaveformSize() const {
    const std::string option = upperCase(ReadBBGOptionParameter());
    if (option.starts_with("002")) {
        return kLenMaxOption002;
    }
    if (option.starts_with("602")) {
        return kLenMaxOption602;
    }
    return kLenMaxStandard;
}

// Returns the stored value multiplied by unitsPerUi of the stored units code, paired with that
// same units code.
std::pair<double, double> JitterEngine::GetCustomJitterPkPk() const {
    return {p_.jitterCustomPkPk * unitsPerUi(p_.jitterPkPkUnits), p_.jitterPkPkUnits};
}

// maskPoint() picks rows 1..4 only for exactly those indexes; 0, 5 or 2.5 all fall to the fifth
// row. For example, index 2 gives 5,000 Hz.
double JitterEngine::GetOc48JitterRateFreq() const {
    return maskPoint(p_.jitterOc48Rate).oc48Hz;
}

double JitterEngine::GetOc192JitterRateFreq() const {
    return maskPoint(p_.jitterOc192Rate).oc192Hz;
}

double JitterEngine::GetOc768JitterRateFreq() const {
    return maskPoint(p_.jitterOc768Rate).oc768Hz;
}

// The argument is used as a mask point index: 1 gives 15 UI and 4 gives 0.15 UI.
double GetOcJitterPkPk(double rate) {
    return maskPoint(rate).pkPkUi;
}

// %g drops trailing zeros, so the result reads "1.5 UI" or "15 UI". Every table value fits the
// 32-byte buffer.
std::string GetOcJitterPkPkS(double rate) {
    char text[32];
    std::snprintf(text, sizeof text, "%g UI", maskPoint(rate).pkPkUi);
    return text;
}

// The local static is built on the first call, and its constructor runs the validator then.
// Initialisation of a local static is thread-safe in C++11 and later.
JitterEngine& jitterEngine() {
    static JitterEngine engine;
    return engine;
}

// These wrappers keep a function-style interface over the shared engine. None of them holds any
// state of its own.
int CheckJitterParameters(const Arg& pNum, const Arg& v, const Arg& u) {
    return jitterEngine().CheckJitterParameters(pNum, v, u);
}
std::string ReadBBGOptionParameter() {
    return jitterEngine().ReadBBGOptionParameter();
}

double GetPeriodicEnable() {
    return jitterEngine().GetPeriodicEnable();
}
double GetJitterMode() {
    return jitterEngine().GetJitterMode();
}
double GetOc48JitterRate() {
    return jitterEngine().GetOc48JitterRate();
}
double GetOc192JitterRate() {
    return jitterEngine().GetOc192JitterRate();
}
double GetOc768JitterRate() {
    return jitterEngine().GetOc768JitterRate();
}
double GetJitterRate() {
    return jitterEngine().GetJitterRate();
}
double GetJitterPkPk() {
    return jitterEngine().GetJitterPkPk();
}
double GetCustomJitterType() {
    return jitterEngine().GetCustomJitterType();
}
double GetCustomJitterRate() {
    return jitterEngine().GetCustomJitterRate();
}
std::pair<double, double> GetCustomJitterPkPk() {
    return jitterEngine().GetCustomJitterPkPk();
}
std::string GetCustomFileName() {
    return jitterEngine().GetCustomFileName();
}
double GetCustomFileSize() {
    return jitterEngine().GetCustomFileSize();
}
double GetRandomEnable() {
    return jitterEngine().GetRandomEnable();
}
double GetRandomPkPk() {
    return jitterEngine().GetRandomPkPk();
}
double GetRandomSeed() {
    return jitterEngine().GetRandomSeed();
}
double GetAutoSigGenSetupEnable() {
    return jitterEngine().GetAutoSigGenSetupEnable();
}
double GetSampleRate() {
    return jitterEngine().GetSampleRate();
}
double GetWaveformSize() {
    return jitterEngine().GetWaveformSize();
}
double GetExponentialRate() {
    return jitterEngine().GetExponentialRate();
}
double GetOc48JitterRateFreq() {
    return jitterEngine().GetOc48JitterRateFreq();
}
double GetOc192JitterRateFreq() {
    return jitterEngine().GetOc192JitterRateFreq();
}
double GetOc768JitterRateFreq() {
    return jitterEngine().GetOc768JitterRateFreq();
}

int SetPeriodicEnable(const Arg& v) {
    return jitterEngine().SetPeriodicEnable(v);
}
int SetJitterMode(const Arg& v) {
    return jitterEngine().SetJitterMode(v);
}
int SetOc48JitterRate(const Arg& v) {
    return jitterEngine().SetOc48JitterRate(v);
}
int SetOc192JitterRate(const Arg& v) {
    return jitterEngine().SetOc192JitterRate(v);
}
int SetOc768JitterRate(const Arg& v) {
    return jitterEngine().SetOc768JitterRate(v);
}
int SetCustomJitterType(const Arg& v) {
    return jitterEngine().SetCustomJitterType(v);
}
int SetCustomJitterRate(const Arg& v) {
    return jitterEngine().SetCustomJitterRate(v);
}
int SetCustomJitterPkPk(const Arg& v, const Arg& u) {
    return jitterEngine().SetCustomJitterPkPk(v, u);
}
int SetCustomFileName(const Arg& v) {
    return jitterEngine().SetCustomFileName(v);
}
int SetRandomEnable(const Arg& v) {
    return jitterEngine().SetRandomEnable(v);
}
int SetRandomPkPk(const Arg& v) {
    return jitterEngine().SetRandomPkPk(v);
}
int SetRandomSeed(const Arg& v) {
    return jitterEngine().SetRandomSeed(v);
}
int SetAutoSigGenSetupEnable(const Arg& v) {
    return jitterEngine().SetAutoSigGenSetupEnable(v);
}
int SetSampleRate(const Arg& v) {
    return jitterEngine().SetSampleRate(v);
}
int SetWaveformSize(const Arg& v) {
    return jitterEngine().SetWaveformSize(v);
}
int SetCustomFileSize(const Arg& v) {
    return jitterEngine().SetCustomFileSize(v);
}
int SetExponetialRate(const Arg& v) {
    return jitterEngine().SetExponetialRate(v);
}

}  // namespace engine
