// The controller's file commands: parameter files (New, Open, Save, Save As)
// and the waveform files (Special Save through Save As, Save Wave). The file
// formats are common/parameter_files and common/waveform_export.
#include <filesystem>
#include <string>

#include "UI/handles.h"
#include "UI/module.h"
#include "app/rf_common_ui.h"
#include "common/app_records.h"
#include "common/parameter_files.h"
#include "common/waveform_export.h"
#include "engine/parameters.h"
#include "host/ui_service.h"

namespace app {
namespace {

using ui::Handles;

// The prefix of a Save As name that saves the waveform instead.
constexpr std::string_view kSpecialSavePrefix = "zorvink.";
constexpr const char* kOpenTitle = "Select File to Open";
constexpr const char* kWriteTitle = "Select File to Write";

// Every command reads and writes this one shared record set, so the remembered file name and the
// settings carry over from one command to the next.
common::AppRecords& records() {
    return common::appRecords();
}

// Sends a command name to the module named in appInfo.ApplicationFunction, with the handles and no
// source object; the boolean result lets callers chain steps with &&.
bool toApplication(const char* command, const Handles& h) {
    return ui::callModule(records().appInfo.ApplicationFunction, command, {nullptr, h});
}

// The parameter file extension from appInfo; the choosers' filters are "*" followed by it.
std::string extension() {
    return records().appInfo.ParameterFileExtension;
}

// Writes the engine's parameters and the signal generator settings under the remembered name, so
// callers set that name first.
void saveParameterFile() {
    common::saveParameters(lastParameterFilename(), engine::jitterEngine().parameters(),
                           records().SigGenSettings);
}

}  // namespace

// An empty string means no file yet: it is returned while the configuration lacks the field, and
// New stores it explicitly, which makes the next Save ask for a name.
std::string lastParameterFilename() {
    const host::Value& c = records().configuration;
    return c.hasField("LastParameterFilename") ? c.field("LastParameterFilename").toText() : "";
}

void setLastParameterFilename(const std::string& path) {
    records().configuration.setField("LastParameterFilename", host::Value::text(path));
}

void menuFileNew(const Handles& h) {
    setLastParameterFilename("");
    // The && chain stops at the first step that returns false, so a failed initialization skips
    // the steps after it, the redraw included.
    toApplication("InitializeParameters", h) && toApplication("InitializeSigGenSettings", h) &&
        toApplication("redraw", h);
}

void menuFileOpen(const Handles& h) {
    const host::FileChoice choice = host::ui().openFile("*" + extension(), kOpenTitle);
    if (choice.cancelled()) {
        return;
    }
    const std::string path = choice.path();  // as chosen: no extension added
    // Only a result of 1 counts as a successful load; any other result keeps the previous name and
    // title. The callback lets the loader redraw the window itself.
    if (common::loadParameters(path, [&h] { toApplication("redraw", h); }) == 1) {
        setLastParameterFilename(path);
        redrawAppTitle(h);
    }
}

void menuFileSave(const Handles& h) {
    if (!lastParameterFilename().empty()) {
        saveParameterFile();
        return;
    }
    const host::FileChoice choice = host::ui().saveFile("*" + extension(), kWriteTitle);
    if (choice.cancelled()) {
        return;
    }
    // The name is stored as addFileExtention returns it, so later Saves write the same file
    // without showing the chooser.
    setLastParameterFilename(common::addFileExtention(choice.path(), extension()));
    saveParameterFile();
    redrawAppTitle(h);
}

void menuFileSaveAs(const Handles& h) {
    const std::string ext = extension();
    const std::string filter = "*" + ext;
    host::FileChoice choice;
    // The chooser comes back until the user cancels, types a name that ends in the extension,
    // picks a name that does not exist, or agrees to replace one.
    for (;;) {
        choice = host::ui().saveFile(filter, kWriteTitle);
        if (choice.cancelled()) {
            return;
        }
        const std::string typed = choice.path();
        const std::string full = common::addFileExtention(typed, ext);
        // A name typed with the extension was the chooser's to question.
        const bool endsInExtension = typed.size() >= ext.size() && typed.ends_with(ext);
        std::error_code ec;
        // With the error_code overload, a path that cannot be checked counts as not existing
        // instead of throwing.
        if (endsInExtension || !std::filesystem::exists(full, ec)) {
            break;
        }
        // The dialog defaults to No. Any answer but "Yes" shows the chooser again.
        const std::string answer =
            host::ui().question(full + " already exists." + "\n" + "Do you want to replace it?",
                                kWriteTitle, {"Yes", "No"}, "No");
        if (answer == "Yes") {
            break;
        }
    }
    // A name that is longer than the prefix and starts with it saves the waveform, with the prefix
    // cut off, in the chosen folder: "zorvink.wave1" writes folder + "wave1". The remembered
    // parameter name and the title stay as they were. A name that is only the prefix is saved as a
    // parameter file.
    if (choice.name.size() > kSpecialSavePrefix.size() &&
        choice.name.starts_with(kSpecialSavePrefix)) {
        common::saveWaveform(choice.folder + choice.name.substr(kSpecialSavePrefix.size()));
        return;
    }
    setLastParameterFilename(common::addFileExtention(choice.path(), ext));
    saveParameterFile();
    redrawAppTitle(h);
}

void menuSpecialSaveWave(const Handles& h) {
    // A result of 0 means the waveform is not ready, and nothing is written.
    if (checkWaveformReady(h, "Save") == 0) {
        return;
    }
    const common::AppRecords& r = records();
    // The waveform is written with the sampling rate of the current settings.
    common::specialSaveWave(r.waveform, r.SigGenSettings.SamplingRate);
}

}  // namespace app
