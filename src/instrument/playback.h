// Download, playback and stop sequences of the signal generator: the
// waveform with its markers into the instrument's memory, the settings and
// switches that play it, and the switches that stop it. All traffic goes
// through the wrappers (wrappers.h); every function returns the result pair.
#pragma once

#include <complex>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "common/app_records.h"
#include "host/ui_service.h"
#include "instrument/wrappers.h"
#include "value/value.h"

namespace instrument {

inline constexpr const char* kRs232Title = "RS-232 Download";
inline constexpr const char* kDownloadCancelled = "Download cancelled";
// Longest serial transfer, in minutes, that starts without asking.
inline constexpr double kRs232QuietMinutes = 0.75;

// The samples as the download takes them: a 1 x N complex double row. This
// one holds a copy of them;
host::Value iqRow(std::span<const std::complex<double>> samples);
// this one the samples themselves, kept alive by `owner` and never written.
host::Value iqRow(std::span<const std::complex<double>> samples, std::shared_ptr<const void> owner);

// Minutes an RS-232 download of `samples` I/Q samples takes at `baud`:
// 32 bits a sample, 1.125 for the serial framing.
double rs232Minutes(double samples, double baud, double segments = 1);
// The question asked before a serial download longer than 0.75 minutes; the
// time is shown to one decimal, halves rounded away from zero (6.25 -> 6.3).
std::string rs232Question(double minutes);

// The question KestrelDownLoadWrapSecure asks before sending IQData over
// `config`, when it asks one: a serial transfer of more than 0.75 minutes.
std::optional<std::string> downloadQuestion(const host::Value& IQData, const host::Value& config,
                                            double num_wfm_segments = 1);

// Sends the waveform and markers to the instrument under `Filename`:
// asks first when a serial transfer would take longer than 0.75 minutes
// (anything but "OK" ends with -1 and "Download cancelled", with no traffic);
// then queries the ARB state, switches the ARB off, downloads (code 4), sends
// a line feed, switches the ARB on again when it was on, and switches the
// modulation on. No step is skipped after a failure. The result is that of
// the line feed, or the download's own when the download failed.
// num_wfm_segments of 0 counts as 1.
Result KestrelDownLoadWrapSecure(host::Value IQData, const host::Value& Marker,
                                 const std::string& Filename, const host::Value& config,
                                 double num_wfm_segments = 1, host::UiService& ui = host::ui());

// The settings of the earlier instrument generation: the record plus its
// reconstruction filter (1 250 kHz, 2 2.5 MHz, 3 8 MHz, 4 through).
struct KestrelPlaySettings : common::SigGenSettingsRecord {
    double ReconFilter = 4;
};

// The 18 commands of the current generation's playback, in order, with
// their leading spaces.
std::vector<std::string> KestrelPlayCommands_c(const std::string& FileName,
                                               const common::SigGenSettingsRecord& setting);
// The 11 commands of the earlier generation's playback.
std::vector<std::string> KestrelPlayCommands(const std::string& FileName,
                                             const KestrelPlaySettings& setting);
// The 3 commands of the stop sequence: RF output off, modulation off, ARB off.
std::vector<std::string> KestrelStopCommands_c();

// Playback: sends every command of the list (a failure does not stop the
// list) and hands the instrument back to local control. The result is that
// of the last command.
Result KestrelPlay_c(const std::string& FileName, const common::SigGenSettingsRecord& setting,
                     const host::Value& config);
Result KestrelPlay(const std::string& FileName, const KestrelPlaySettings& setting,
                   const host::Value& config);

// Stop: sends the three stop commands (all of them, whatever fails) and hands
// the instrument back to local control. The result is that of the first
// command that failed, else that of the last.
Result KestrelStop_c(const host::Value& config);

}  // namespace instrument
