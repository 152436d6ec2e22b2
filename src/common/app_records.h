// The application-wide records: application information, the instrument
// connection record, the signal generator settings and the computed waveform
// with its markers.
// The jitter parameter record lives in the engine (engine::jitterEngine()).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "engine/parameters.h"
#include "engine/synthesis.h"
#include "host/clock.h"
#include "value/value.h"

namespace common {

// `appInfo`, fields in the record's order with their start values.
struct AppInfoRecord {
    std::string Name = "Phase Wobble";
    std::string Platform = "c";
    double IsRelease = 1;
    std::string Rev = "A.01.00.031";
    std::string Date = "22-Aug-2005";
    std::string Notes = "Release Notes:";
    std::string NotesLine2 = "Phase Wobble Signal Generation Applet for Corvane";
    std::string NotesLine3 = "T7702C Kestrel Vector Signal Generators and ";
    std::string NotesLine4 = "T9105C and T9105D Merlin Vector Signal Generators.";
    std::string NotesLine5 = "Phase Wobble applies preditable jitter to the RF carrier.";
    std::string ApplicationFunction = "jitter_GUI_c";
    std::string ParameterFileExtension = ".mat";
    // Plot windows opened by the plot commands, in opening order (owned by
    // the window layer).
    std::vector<void*> ClientWindows;
    // Copy of the parameters at the last calculation, and when it ran.
    std::optional<engine::Parameters> LastCaluclatedParameterSet;
    std::optional<host::ClockVector> LastCalcTimeStamp;
};

// `SigGenSettings`, fields in the record's order with the application's start
// values; SamplingRate starts as the parameter record's sample rate.
struct SigGenSettingsRecord {
    std::string Title = "Jitter";
    double Frequency = 1'000'000'000;
    double Amplitude = 0;
    double SamplingRate = 100'000'000;
    double BBfilter = 2;
    double Scaling = 95;
    double ModAtten = 10;
    double ModAttenAuto = 0;
    double RFblanking = 0;
    double ALC = 1;
    double ArbRefSource = 0;
    double MarkerPolarity = 0;

    bool operator==(const SigGenSettingsRecord&) const = default;
};

// Start values of `SigGenSettings` for a parameter record's sample rate.
SigGenSettingsRecord startSigGenSettings(double samplingRate);

// Start value of the connection record `configuration`: type "GPIB", the
// GPIB, RS232 and TCPIP sub-records, BBGtype "001", LastParameterFilename empty.
host::Value startConfiguration();

struct AppRecords {
    AppInfoRecord appInfo;
    host::Value configuration = startConfiguration();
    host::Value configurationSA;  // spectrum analyser connection, kept in memory only
    SigGenSettingsRecord SigGenSettings;
    engine::Waveform waveform;  // the last calculated waveform
    host::Value markers;        // 2 x N marker matrix of the waveform (0/1 uint8)
};

// The application's records (one instance for the life of the process). The
// application-wide engine (engine::jitterEngine()) reads its baseband option
// from their configuration.BBGtype.
AppRecords& appRecords();

// Makes `engine` read its baseband option from records.configuration.BBGtype
// (empty when the record has none), so the two never disagree.
void bindBasebandOption(engine::JitterEngine& engine, const AppRecords& records);

}  // namespace common
