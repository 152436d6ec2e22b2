// Parameter files (the jitter parameters and the signal generator settings of
// one setup) and the configuration file keeping the instrument connection
// record from one run to the next. Both are MAT-files, written whole under a
// temporary name and renamed into place.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "common/app_records.h"
#include "engine/parameters.h"
#include "host/ui_service.h"
#include "value/value.h"

namespace common {

inline constexpr std::string_view kConfigFileName = "rfIOConfig.mat";

// `name` when it already ends in `ext` (exactly, case-sensitive), else name + ext.
std::string addFileExtention(std::string_view name, std::string_view ext);

// Writes the parameter file: `fileParameters`, `filename` (the full path
// written) and `sigGenParameters`, in that order. A failure shows the error
// box "Error Saving <filename>" with the reason and leaves any previous file
// as it was. True when the file was written.
bool saveParameters(const std::string& filename, const engine::Parameters& fileParameters,
                    const SigGenSettingsRecord& sigGenParameters, host::UiService& ui = host::ui());

struct ParameterFile {
    engine::Parameters parameters;
    SigGenSettingsRecord sigGenSettings;
};

// Reads the two records of a parameter file (a regular file, opened once;
// its other variables are skipped unread) and checks them against the format
// identifier `formatId` and the values the records can hold. On failure shows
// the modal error box "Error Loading File" (the reason naming the file, or the
// path with "has an Invalid File Format.", "has an Invalid File Structure." or
// "has an Invalid File Parameter ID.") and gives nothing.
std::optional<ParameterFile> readParameterFile(const std::string& filename,
                                               const std::string& formatId, host::UiService& ui);

// Reads a parameter file into the engine's record and the settings, then
// calls `redraw`; 1 on success, 0 (nothing changed) on failure.
int loadParameters(const std::string& filename, engine::JitterEngine& engine,
                   SigGenSettingsRecord& sigGenSettings, host::UiService& ui,
                   const std::function<void()>& redraw = {});
// The same on the application's records and UI services.
int loadParameters(const std::string& filename, const std::function<void()>& redraw = {});

// Where the configuration file lives: the user's configuration folder
// ($XDG_CONFIG_HOME/phase-wobble, else ~/.config/phase-wobble).
std::filesystem::path configFilePath();

// Writes the connection record as the variable `fileParameters` of the
// configuration file, creating its folder when needed. Failures are silent;
// the result tells whether the file was written.
bool saveConfig(const host::Value& fileParameters,
                const std::filesystem::path& file = configFilePath());

// The connection record of the configuration file with its
// LastParameterFilename emptied, or the empty value when the file is missing,
// unreadable or holds no record.
host::Value loadConfig(const std::filesystem::path& file = configFilePath());

}  // namespace common
