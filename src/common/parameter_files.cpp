/*
 * Writes and reads parameter files and the configuration file through the host MAT-file services.
 * readParameterFile checks the file in stages (the variable is present, a single record, the
 * format identifier, then every field) and returns both records only when all stages pass.
 * loadParameters applies the records to the engine and the settings only after that, so a refused
 * file changes nothing. Parameter-file failures are shown in the UI error box, while configuration
 * failures are only reported as false or an empty value.
 */
#include "common/parameter_files.h"

#include <cstdint>
#include <exception>
#include <system_error>
#include <vector>

#include "common/record_values.h"
#include "host/file_services.h"
#include "host/mat_file.h"

namespace common {
namespace fs = std::filesystem;
using host::Value;

namespace {

const char* const kLoadTitle = "Error Loading File";

// The variables a parameter file is read for; a record takes a few kilobytes,
// so anything larger is not one.
const std::vector<std::string> kParameterVariables = {"fileParameters", "sigGenParameters"};
const std::vector<std::string> kConfigVariables = {"fileParameters"};
// 16 << 20 is 16,777,216 bytes, the read limit passed to readMatVariables for both kinds of file.
constexpr std::uint64_t kMaxRecordBytes = 16 << 20;

}  // namespace

// The suffix test is exact, e.g. ("setup", ".mat") gives "setup.mat", and ("a.MAT", ".mat") gives
// "a.MAT.mat".
std::string addFileExtention(std::string_view name, std::string_view ext) {
    if (name.size() >= ext.size() && name.substr(name.size() - ext.size()) == ext) {
        return std::string(name);
    }
    return std::string(name) + std::string(ext);
}

bool saveParameters(const std::string& filename, const engine::Parameters& fileParameters,
                    const SigGenSettingsRecord& sigGenParameters, host::UiService& ui) {
    try {
        std::error_code ec;
        // The absolute path is used only for the stored `filename` variable; if it cannot be
        // formed, the name as given is stored. The writer always opens the name as given.
        fs::path full = fs::absolute(filename, ec);
        if (ec) {
            full = filename;
        }
        host::MatFileWriter writer(filename);
        writer.write("fileParameters", toValue(fileParameters));
        writer.write("filename", Value::text(full.string()));
        writer.write("sigGenParameters", toValue(sigGenParameters));
        // An exception from any of the three writes skips commit and is caught below, where it is
        // reported and false is returned.
        writer.commit();
        return true;
    } catch (const std::exception& e) {
        ui.error(e.what(), "Error Saving " + filename);
        return false;
    }
}

std::optional<ParameterFile> readParameterFile(const std::string& filename,
                                               const std::string& formatId, host::UiService& ui) {
    Value contents;
    try {
        // The file is opened once and only the two records are read from it:
        // no copy is made, and other variables are skipped unread.
        contents = host::readMatVariables(filename, kParameterVariables, kMaxRecordBytes);
    } catch (const std::exception& e) {
        ui.error(e.what(), kLoadTitle);
        return std::nullopt;
    }
    // Every refusal after the read shows the file name, a newline and the reason under the same
    // title.
    auto refuse = [&](const char* why) -> std::optional<ParameterFile> {
        ui.error(filename + "\n" + why, kLoadTitle);
        return std::nullopt;
    };
    if (!contents.hasField("fileParameters")) {
        return refuse("has an Invalid File Format.");
    }
    const Value& stored = contents.field("fileParameters");
    // A structure array with several elements is refused here, because field() is then read as a
    // single record.
    if (!stored.hasField("ParameterFileFormat_ID") || stored.numel() != 1) {
        return refuse("has an Invalid File Structure.");
    }
    if (stored.field("ParameterFileFormat_ID").toText() != formatId) {
        return refuse("has an Invalid File Parameter ID.");
    }
    // Every field is checked before anything changes: a missing field, one of
    // the wrong class or one out of range would corrupt the application state.
    std::string problem;
    // The signal generator record is read only when the parameters pass. `problem` then names the
    // record that failed first, and the detail goes to the console while the box shows the generic
    // reason.
    auto parameters = parametersFromValue(stored, &problem);
    std::optional<SigGenSettingsRecord> settings;
    if (parameters) {
        if (!contents.hasField("sigGenParameters")) {
            problem = "variable 'sigGenParameters' is missing";
        } else {
            settings = sigGenSettingsFromValue(contents.field("sigGenParameters"), &problem);
            if (!settings) {
                problem = "sigGenParameters: " + problem;
            }
        }
    } else {
        problem = "fileParameters: " + problem;
    }
    if (!parameters || !settings) {
        ui.console(filename + ": " + problem);
        return refuse("has an Invalid File Structure.");
    }
    return ParameterFile{std::move(*parameters), std::move(*settings)};
}

int loadParameters(const std::string& filename, engine::JitterEngine& engine,
                   SigGenSettingsRecord& sigGenSettings, host::UiService& ui,
                   const std::function<void()>& redraw) {
    // The identifier expected is the one the running record holds, so a file passes only when it
    // carries the same identifier.
    auto file = readParameterFile(filename, engine.parameters().ParameterFileFormat_ID, ui);
    if (!file) {
        return 0;
    }
    // This point is reached only when both records have passed every check, so the engine and the
    // settings are replaced together.
    engine.replaceParameters(file->parameters);
    sigGenSettings = std::move(file->sigGenSettings);
    if (redraw) {
        redraw();
    }
    return 1;
}

int loadParameters(const std::string& filename, const std::function<void()>& redraw) {
    return loadParameters(filename, engine::jitterEngine(), appRecords().SigGenSettings, host::ui(),
                          redraw);
}

fs::path configFilePath() {
    return host::userConfigDirectory() / kConfigFileName;
}

bool saveConfig(const Value& fileParameters, const fs::path& file) {
    try {
        // A bare file name has an empty parent, and there is no folder to create.
        if (!file.parent_path().empty()) {
            fs::create_directories(file.parent_path());
        }
        Value variables = Value::structure();
        variables.setField("fileParameters", fileParameters);
        host::writeMatFile(file, variables);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

Value loadConfig(const fs::path& file) {
    try {
        Value contents = host::readMatVariables(file, kConfigVariables, kMaxRecordBytes);
        if (!contents.hasField("fileParameters")) {
            return {};
        }
        Value record = contents.field("fileParameters");
        // Anything but a single record would break every later use of it.
        if (!record.isStruct() || record.numel() != 1) {
            // Only a single structure is returned as the record; anything else gives the empty
            // value, the same as when the file is missing.
            return {};
        }
        // The last file name is cleared on every load, whatever the file held.
        record.setField("LastParameterFilename", Value::text(""));
        return record;
    } catch (const std::exception&) {
        return {};
    }
}

}  // namespace common
