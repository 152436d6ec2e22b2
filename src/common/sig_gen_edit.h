// The editing rules of the signal generator settings: what the settings
// panel, the advanced settings dialog and the main window's amplitude field do
// with the text a user typed. Each rule is a plain function from the text
// (and the chosen unit) to the record, so that the window callbacks and the
// command line apply exactly the same clamps, steps and filters.
//
// Text that is not a finite number leaves the field as it was (the rule
// reports NotANumber); the window then redraws the field from the record.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "common/app_records.h"

namespace common {

// The ranges the rules keep the settings in. A stored record (a parameter
// file) is checked against the same.
struct Range {
    double lo;
    double hi;
};
inline constexpr Range kFrequencyRange{100'000, 44'000'000'000};  // Hz
inline constexpr Range kAmplitudeRange{-136, 25};                 // dBm, the main window's field
inline constexpr double kPanelAmplitudeMax = 20;                  // dBm, the panel's own field
inline constexpr Range kSamplingRateRange{1, 100'000'000};        // Hz
inline constexpr Range kScalingRange{1, 100};                     // percent
inline constexpr Range kModAttenRange{0, 40};                     // dB
inline constexpr std::size_t kTitleMax = 20;                      // characters

// Units of the frequency pop-ups, by index: 1 Hz, 2 kHz, 3 MHz, 4 GHz. The
// carrier's pop-up goes up to GHz, the sample rate's up to MHz.
inline constexpr int kFrequencyUnits = 4;
inline constexpr int kSamplingRateUnits = 3;

// BBfilter, the baseband filter pop-up, by index, and the names the
// instrument takes for them.
inline constexpr int kBasebandFilter2_1MHz = 1;
inline constexpr int kBasebandFilter40MHz = 2;
inline constexpr int kBasebandFilterThrough = 3;
inline constexpr const char* kBasebandFilterNames[] = {"2.1MHz", "40MHz", "Through"};

// Whether a title keeps this character: A-Z, 0-9 and _ $ & # + - [ ].
bool isTitleCharacter(char c);

enum class EditResult { Applied, NotANumber };

// The host's plain text-to-number conversion, restricted to finite values.
// NaN for anything else (inf and nan included).
double fieldNumber(std::string_view text);

// Waveform title: upper case; only A-Z, 0-9 and _ $ & # + - [ ] are kept
// (blanks and everything else are dropped); at most 20 characters; "BLANK"
// when nothing is left.
std::string filterTitle(std::string_view text);
void setTitle(SigGenSettingsRecord& s, std::string_view text);

// A frequency as a field shows it: the value in the unit of a pop-up index.
struct ShownValue {
    int unit;      // pop-up index (1 Hz, 2 kHz, 3 MHz, 4 GHz)
    double value;  // in that unit
};

// Carrier frequency: text x unit (index 1 Hz, 2 kHz, 3 MHz, 4 GHz), clamped
// to 100 kHz .. 44 GHz.
EditResult updateFrequency(SigGenSettingsRecord& s, std::string_view text, int unit);
// The unit and value the panel shows for a frequency (Hz below 1 kHz, ...,
// GHz from 1 GHz).
ShownValue shownFrequency(double hz);

// ARB sample rate: text x unit (index 1 Hz, 2 kHz, 3 MHz), clamped to
// 1 Hz .. 100 MHz.
EditResult updateSamplingRate(SigGenSettingsRecord& s, std::string_view text, int unit);
// The unit and value the dialog shows for a sample rate (Hz, kHz, MHz).
ShownValue shownSamplingRate(double hz);

// I/Q scaling in percent: rounded to 0.01, clamped to 1 .. 100.
EditResult setScaling(SigGenSettingsRecord& s, std::string_view text);
// Modulator attenuation: rounded to a whole dB, clamped to 0 .. 40.
EditResult setModAtten(SigGenSettingsRecord& s, std::string_view text);
// The main window's amplitude field: clamped to -136 .. +25 dBm, then
// rounded to 0.1 dB.
EditResult setAmplitude(SigGenSettingsRecord& s, std::string_view text);
// The settings panel's own amplitude field: rounded to a whole dB, clamped
// to -136 .. +20 dBm.
EditResult setPanelAmplitude(SigGenSettingsRecord& s, std::string_view text);

}  // namespace common
