/*
 * Implements the shared command controller of the main window. makeModule builds a table from
 * subfunction names to handlers, and rfCommonUIModule hands out one static copy of it as the
 * module "rfCommonUI". Every handler works on the shared records from common::appRecords() and on
 * the engine's parameter record, and reaches the main window module through the name held in
 * appInfo.ApplicationFunction. Commands that need a waveform first pass through
 * checkWaveformReady, which compares the parameter set stored by the last successful
 * executeCalculation with the current one. Plot windows are recorded by addClientWindow and closed
 * by shutDownSession, which also saves the configuration.
 */
#include "app/rf_common_ui.h"

#include <QAction>
#include <QApplication>
#include <QDesktopServices>
#include <QMenu>
#include <QPointer>
#include <QUrl>
#include <algorithm>
#include <cctype>
#include <exception>
#include <filesystem>
#include <string>

#include "UI/controls.h"
#include "UI/figures.h"
#include "app/connection_dialog.h"
#include "app/instrument_jobs.h"
#include "app/session.h"
#include "app/sweep_dialog.h"
#include "common/app_records.h"
#include "common/compare_struct.h"
#include "common/parameter_files.h"
#include "common/record_values.h"
#include "engine/parameters.h"
#include "host/clock.h"
#include "host/ui_service.h"

namespace app {
namespace {

using ui::Handles;

// Titles of the message boxes for a failed download (pbDownload) and for a failed setup or
// playback (reportPlayback, pbRefresh).
constexpr const char* kDownloadError = "Error Occured During Waveform Download";
constexpr const char* kSetupError = "Error Occured During Instrument Setup";
// Titles of the connection dialogs. The two connection commands differ only in this title and in
// the record they edit.
constexpr const char* kSigGenTitle = "Signal Generator IO Connection";
constexpr const char* kSpecAnTitle = "Spectrum Analyzer IO Connection";
// Relative path that ui::dataFile resolves in menuHelpHelp.
constexpr const char* kHelpPage = "resources/help/index.html";

// Short access to the one shared records object that every command reads and writes.
common::AppRecords& records() {
    return common::appRecords();
}

// Tooltip for event output n, where n is placed into the sentence, e.g. n = 3 gives "...the Event
// 3 Connector...".
std::string eventText(int n) {
    return "Description of the signal available on\nthe Event " + std::to_string(n) +
           " Connector of the rear panel.";
}

// Looks up the control by its tag in the handles and sets its tooltip text.
void setTip(const Handles& h, const char* tag, const std::string& tip) {
    ui::setTooltip(h.get(tag), tip);
}

// Lower-cases the action word for the question texts, e.g. "Download" becomes "download". The cast
// to unsigned char keeps std::tolower defined for bytes above 127.
std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// Sends a command to the application's main window module; false when it
// failed (the console has the reason).
bool toApplication(const char* command, const Handles& h) {
    return ui::callModule(records().appInfo.ApplicationFunction, command, {nullptr, h});
}

// The main window is the handle tagged "main", and it is the parent of every dialog and message
// these commands open.
QWidget* mainWindow(const Handles& h) {
    return h.get<QWidget>("main");
}

// True when the current engine parameters differ from the set stored by the last successful
// calculation. Both are turned into generic values and compared with compareStruct. `last` is
// dereferenced, so callers must first check that a set was stored, as checkWaveformReady does.
bool parametersChanged() {
    const auto& last = records().appInfo.LastCaluclatedParameterSet;
    return !common::compareStruct(common::toValue(*last),
                                  common::toValue(engine::jitterEngine().parameters()));
}

// The message after an instrument operation: the pointer is back first.
void reportPlayback(const instrument::Result& play) {
    // ok() chooses between the success box and the instrument's own response text shown under the
    // setup-error title.
    if (play.ok()) {
        host::ui().message("Waveform has been successfully transferred to the instrument",
                           "Download Completed");
    } else {
        host::ui().message(play.response, kSetupError);
    }
}

// One entry per baseband option menu item, with limits on the engine's ProjectedLength. For
// example, a projected length of 10 000 000 exceeds the 8 000 000 of the first entry and asks, but
// stays under the 32 000 000 of the second. The limit of 0 means selecting the last entry never
// asks.
const std::vector<BasebandOption> kOptions = {
    {"menuConfigBBG1Opt1", "001", 8'000'000,
     "The waveform based on the current settings \nis too large to for Option 001/601. Changing "
     "to\nOption 001/601 will reset all settings to the defaults.\nDo you wish to change anyway ?"},
    {"menuConfigBBG1Opt2", "002", 32'000'000,
     "The waveform based on the current settings \nis too large to for Option 002. Changing "
     "to\nOption 002 will reset all settings to the defaults.\nDo you wish to change anyway ?"},
    {"menuConfigBBG1Opt602", "602", 0, ""},
};

// Checks `item` and unchecks every other item of its menu.
void checkOnly(QObject* item) {
    // A non-action, or an action whose parent is not a menu, skips the unchecking below but is
    // still checked at the end.
    auto* action = qobject_cast<QAction*>(item);
    auto* menu = action != nullptr ? qobject_cast<QMenu*>(action->parent()) : nullptr;
    if (menu != nullptr) {
        for (QAction* other : menu->actions()) {
            // Items are compared by object name, not by pointer. Non-checkable items are left
            // alone.
            if (other->objectName() != action->objectName() && other->isCheckable()) {
                other->setChecked(false);
            }
        }
    }
    ui::setValue(item, 1);
}

// Adapts a plain function on handles into a subfunction by passing it the call's record. The
// function pointer is captured by value.
ui::Subfunction onHandles(void (*f)(const Handles&)) {
    return [f](const ui::Call& c) { f(c.record()); };
}

// `o` is captured by reference. Every entry passed here comes from the static kOptions, which
// lives as long as the program.
ui::Subfunction option(const BasebandOption& o) {
    return [&o](const ui::Call& c) { selectBasebandOption(c.record(), o); };
}

// Builds the name-to-handler table in this order: the fixed entries, then one "<tag>_Callback" per
// baseband option, then the plot commands. Two pairs of names map to the same action:
// pbCalculate_Callback and executeCalculation, and menuFileExit_Callback and AppShutDown.
ui::Module makeModule() {
    std::vector<std::pair<std::string, ui::Subfunction>> table = {
        {"InitializeFigure", onHandles(InitializeControllerFigure)},
        {"redrawAppTitle", onHandles(redrawAppTitle)},
        {"pbCalculate_Callback", [](const ui::Call& c) { executeCalculation(c.record()); }},
        {"executeCalculation", [](const ui::Call& c) { executeCalculation(c.record()); }},
        {"pbDownload_Callback", onHandles(pbDownload)},
        {"pbRefresh_Callback", onHandles(pbRefresh)},
        {"menuFileNew_Callback", onHandles(menuFileNew)},
        {"menuFileOpen_Callback", onHandles(menuFileOpen)},
        {"menuFileSave_Callback", onHandles(menuFileSave)},
        {"menuFileSaveAs_Callback", onHandles(menuFileSaveAs)},
        {"menuSpecialSaveWave_Callback", onHandles(menuSpecialSaveWave)},
        {"menuConfigSigGenIO_Callback", onHandles(menuConfigSigGenIO)},
        {"menuConfigSpecAnIO_Callback", onHandles(menuConfigSpecAnIO)},
        {"menuConfigSweep_Callback", onHandles(menuConfigSweep)},
        {"menuHelpHelp_Callback", onHandles(menuHelpHelp)},
        {"menuHelpAbout_Callback", onHandles(menuHelpAbout)},
        {"menuFileExit_Callback", onHandles(AppShutDown)},
        {"AppShutDown", onHandles(AppShutDown)},
    };
    for (const BasebandOption& o : kOptions) {
        // For example, tag "menuConfigBBG1Opt1" gives the subfunction name
        // "menuConfigBBG1Opt1_Callback".
        table.emplace_back(std::string(o.tag) + "_Callback", option(o));
    }
    // `command` refers into the temporary vector returned by plotCommands(). That vector lives for
    // the whole loop, so moving its elements out is allowed.
    for (auto& command : plotCommands()) {
        table.push_back(std::move(command));
    }
    return ui::Module("rfCommonUI", std::move(table));
}

// Dynamic property set on the main window once shutDownSession has run for it. Later calls for
// that window see it and return at once.
constexpr const char* kShutDownProperty = "pw_shutDown";

}  // namespace

// --- start-up, title, calculation gate ----------------------------------------

void InitializeControllerFigure(const Handles& h) {
    // A loaded configuration replaces the record only when it is non-empty. Otherwise the record
    // keeps its current contents.
    common::AppRecords& r = records();
    host::Value saved = common::loadConfig();
    if (!saved.isEmpty()) {
        r.configuration = std::move(saved);
    }
    // General tips come first. Both platform branches below set the sample-count tip again with
    // their capacity text.
    setTip(h, "pbCalculate", "Calculates the waveform based\non current settings.");
    setTip(h, "pbDownload", "Downloads the current waveform and\nsettings to the Kestrel/Merlin.");
    setTip(h, "pbRefresh", "Downloads just the current settings\nto the Kestrel/Merlin.");
    setTip(h, "txtNumberOfSamples", "The number of samples generated\nby the current settings.");
    setTip(h, "txtEvent1", eventText(1));
    setTip(h, "txtEvent2", eventText(2));
    // Platform "c" gets tips for four event outputs and the baseband option check marks. Other
    // platforms get only the first two event tips.
    if (r.appInfo.Platform == "c") {
        setTip(h, "txtNumberOfSamples",
               "The number of samples generated \nby the current settings.\n(The signal generator "
               "can hold up to 8, 32 or 64 M samples.)");
        setTip(h, "txtEvent3", eventText(3));
        setTip(h, "txtEvent4", eventText(4));
        showBasebandOption(h);
    } else {
        setTip(h, "txtNumberOfSamples",
               "The number of samples generated \nby the current settings.\n(An Kestrel can hold "
               "up to 1 M samples.)");
    }
}

void redrawAppTitle(const Handles& h) {
    // The fixed prefix and the application name, then " : " and the parameter file name when
    // lastParameterFilename() is non-empty.
    std::string title = "Corvane Wavemill - " + records().appInfo.Name;
    const std::string file = lastParameterFilename();
    if (!file.empty()) {
        title += " : " + file;
    }
    ui::setText(mainWindow(h), title);
}

// The handles go unused, because the calculation runs in the main window module named by
// appInfo.ApplicationFunction. The records change only after that module reports success.
bool executeCalculation(const Handles&) {
    common::AppRecords& r = records();
    // The busy pointer is held across the module call for as long as `busy` is in scope.
    host::BusyPointer busy(host::ui());
    if (!ui::callModule(r.appInfo.ApplicationFunction, "Calculate")) {
        return false;  // the last calculation stays the last
    }
    // The stored time stamp and parameter set are what checkWaveformReady and parametersChanged
    // test later.
    r.appInfo.LastCalcTimeStamp = host::clockVector();
    r.appInfo.LastCaluclatedParameterSet = engine::jitterEngine().parameters();
    return true;
}

// Handles two cases. When nothing has been calculated, the default "Calculate & <action>" runs a
// calculation. When the parameters changed, "Yes" goes on with the old waveform and "Recalc &
// <action>" recalculates.
int checkWaveformReady(const Handles& h, const std::string& actionString) {
    const common::AppInfoRecord& info = records().appInfo;
    // A missing value in either field counts as never calculated. This check also keeps
    // parametersChanged from dereferencing an empty set.
    if (!info.LastCalcTimeStamp || !info.LastCaluclatedParameterSet) {
        const std::string calculate = "Calculate & " + actionString;
        const std::string answer = host::ui().question(
            "The waveform has not yet been calculated. Do you wish to calculate\nthe waveform and "
            "then " +
                lower(actionString) + " ?",
            "Waveform Not Calculated", {calculate, "Cancel"}, calculate);
        // A box closed without an answer is no "Cancel": the command goes on.
        if (answer == "Cancel") {
            return 0;
        }
        // Returns 1 only when the requested calculation succeeded, so a failed calculation stops
        // the command.
        return executeCalculation(h) ? 1 : 0;
    }
    if (parametersChanged()) {
        const std::string recalc = "Recalc & " + actionString;
        const std::string answer = host::ui().question(
            "Settings have changed since last calculating the waveform.\n" + actionString +
                " will use the last calculated waveform.\nDo you wish to " + lower(actionString) +
                " anyway ?",
            "Waveform Not Recalculated", {"Yes", recalc, "Cancel"}, recalc);
        if (answer == "Cancel") {
            return 0;
        }
        // Any answer other than Cancel or the recalculate button falls through to 1 and uses the
        // last calculated waveform. This includes "Yes" and an empty answer.
        if (answer == recalc) {
            return executeCalculation(h) ? 1 : 0;
        }
    }
    return 1;
}

// --- instrument -----------------------------------------------------------------

void pbDownload(const Handles& h) {
    if (checkWaveformReady(h, "Download") == 0) {
        return;
    }
    // The busy pointer covers only the transfer; restore() is called before any message box opens.
    host::BusyPointer busy(host::ui());
    const DownloadOutcome outcome = downloadAndPlay(records(), mainWindow(h));
    busy.restore();
    // Messages are chosen in priority order: a failed download, then errors the instrument
    // reported afterwards, then the playback result when there is one. A clean download without a
    // playback result shows nothing.
    if (!outcome.download.ok()) {
        host::ui().message(outcome.download.response, kDownloadError);
    } else if (!outcome.instrumentErrors.empty()) {
        // Each reported error goes on its own line under the heading, e.g. two entries give three
        // lines.
        std::string text = "The instrument reported errors after the download:";
        for (const std::string& entry : outcome.instrumentErrors) {
            text += "\n" + entry;
        }
        host::ui().message(text, kDownloadError);
    } else if (outcome.play) {
        reportPlayback(*outcome.play);
    }
}

void pbRefresh(const Handles& h) {
    // There is no calculation gate here, because only the settings are sent. Success shows
    // nothing.
    const instrument::Result play = playSettings(records(), mainWindow(h));
    if (!play.ok()) {
        host::ui().message(play.response, kSetupError);
    }
}

// --- baseband generator option ----------------------------------------------

const std::vector<BasebandOption>& basebandOptions() {
    return kOptions;
}

void showBasebandOption(const Handles& h) {
    const host::Value& c = records().configuration;
    // A missing BBGtype field gives an empty type, which selects the Option 602 item.
    const std::string type = c.hasField("BBGtype") ? c.field("BBGtype").toText() : "";
    const char* checked = type == "001"   ? "menuConfigBBG1Opt1"
                          : type == "002" ? "menuConfigBBG1Opt2"
                                          : "menuConfigBBG1Opt602";
    for (const BasebandOption& o : kOptions) {
        // Items not present in the menu (find gives null) are skipped, so a menu without these
        // items is left untouched.
        if (QObject* item = h.find(o.tag)) {
            ui::setValue(item, std::string(o.tag) == checked ? 1 : 0);
        }
    }
}

void selectBasebandOption(const Handles& h, const BasebandOption& o) {
    // A click has toggled the item already: the marks show the record until
    // the option really changes.
    showBasebandOption(h);
    // Only options with a non-zero limit can ask. With ProjectedLength 20 000 000, for example,
    // option "001" asks and "002" does not.
    if (o.limit > 0 && engine::jitterEngine().parameters().ProjectedLength > o.limit) {
        const std::string answer =
            host::ui().question(o.question, "Waveform too large", {"Yes", "Cancel"}, "Cancel");
        // Going on resets every setting: a box closed without an answer keeps
        // them, as "Cancel" does.
        if (answer == "Cancel" || answer.empty()) {
            return;
        }
        // Parameters are reset and the window redrawn before the type changes. If either module
        // call fails, BBGtype stays as it was and the marks restored above stand.
        if (!toApplication("InitializeParameters", h) || !toApplication("redraw", h)) {
            return;
        }
    }
    // The record changes first, then the marks; checkOnly clears the other checkable items of the
    // same menu.
    records().configuration.setField("BBGtype", host::Value::text(o.type));
    checkOnly(h.get(o.tag));
}

// --- connections, help, about, exit -----------------------------------------------

void menuConfigSigGenIO(const Handles& h) {
    common::AppRecords& r = records();
    ConnectionAnswer answer;
    try {
        // The dialog works on the signal generator's connection record. Its answer replaces that
        // record only on OK. An exception leaves the record as it was and writes a console line.
        answer =
            runConnectionDialog(mainWindow(h), r.configuration, r.appInfo.Platform, kSigGenTitle);
    } catch (const std::exception& e) {
        host::ui().console(std::string("rfCommonUI: the connection dialog failed: ") + e.what());
        return;
    }
    if (answer.button == "OK") {
        r.configuration = std::move(answer.record);
    }
}

void menuConfigSpecAnIO(const Handles& h) {
    common::AppRecords& r = records();
    ConnectionAnswer answer;
    try {
        // Same flow as menuConfigSigGenIO, but for the spectrum analyzer record configurationSA
        // and its own title.
        answer =
            runConnectionDialog(mainWindow(h), r.configurationSA, r.appInfo.Platform, kSpecAnTitle);
    } catch (const std::exception& e) {
        host::ui().console(std::string("rfCommonUI: the connection dialog failed: ") + e.what());
        return;
    }
    if (answer.button == "OK") {
        r.configurationSA = std::move(answer.record);
    }
}

void menuConfigSweep(const Handles& h) {
    runSweepDialog(mainWindow(h));
}

void menuHelpHelp(const Handles&) {
    std::filesystem::path page;
    try {
        // dataFile throws when the page cannot be located, and the message shows that exception's
        // text.
        page = ui::dataFile(kHelpPage);
    } catch (const std::exception& e) {
        host::ui().message(std::string("The help pages are not installed: ") + e.what(), "Help");
        return;
    }
    // The desktop's browser through the platform, never a shell command; a
    // second try when the first start fails.
    const QUrl url = QUrl::fromLocalFile(QString::fromStdString(page.string()));
    if (QDesktopServices::openUrl(url) || QDesktopServices::openUrl(url)) {
        return;
    }
    // Shows the full local path so the user can open the page by hand.
    host::ui().message(
        "Unable to automatically open your browser.\n\nYou can view the help file "
        "by manually opening\n\"" +
            page.string() + "\"\nin the browser of your choice.",
        "Open browser failed");
}

ui::AboutInfo aboutInfo(const common::AppInfoRecord& a) {
    // The braces fill ui::AboutInfo in order, so the sequence must follow its fields. IsRelease
    // becomes a bool by comparing it with zero.
    return {a.Name,       a.IsRelease != 0, a.Rev,        a.Date,      a.Notes,
            a.NotesLine2, a.NotesLine3,     a.NotesLine4, a.NotesLine5};
}

void menuHelpAbout(const Handles& h) {
    ui::AT_About(mainWindow(h), aboutInfo(records().appInfo));
}

void addClientWindow(QWidget* window) {
    // Windows are stored as untyped addresses. shutDownSession never dereferences them directly.
    records().appInfo.ClientWindows.push_back(window);
    // A window the user closed leaves the list, so that its address, when
    // reused by another window, is not taken for it at shutdown.
    QObject::connect(window, &QObject::destroyed, [window] {
        std::vector<void*>& windows = records().appInfo.ClientWindows;
        // Erase-remove drops every copy of the address from the list.
        windows.erase(std::remove(windows.begin(), windows.end(), static_cast<void*>(window)),
                      windows.end());
    });
}

void shutDownSession(QWidget* main) {
    // A null main window skips the once-only guard, so each such call closes windows and saves
    // again.
    if (main != nullptr) {
        if (main->property(kShutDownProperty).toBool()) {
            return;
        }
        main->setProperty(kShutDownProperty, true);
    }
    // Plot windows in opening order; one the user closed already is skipped
    // (only live widgets are closed).
    std::vector<void*>& windows = records().appInfo.ClientWindows;
    while (!windows.empty()) {
        // Each address is taken off the list before its window closes, so the loop only ever looks
        // at the list's front.
        void* first = windows.front();
        windows.erase(windows.begin());
        // The address is matched against the live widgets instead of being cast back, so an entry
        // whose widget is gone is just dropped.
        for (QWidget* w : QApplication::allWidgets()) {
            if (static_cast<void*>(w) == first) {
                w->close();
                break;
            }
        }
    }
    try {
        // configurationToSave puts back the saved connection if the command-line connection is
        // still the one in use. The catch-all swallows any failure of that step or of the save.
        common::saveConfig(configurationToSave(records().configuration));
    } catch (...) {
        // The next run starts from the defaults.
    }
}

void AppShutDown(const Handles& h) {
    QWidget* main = mainWindow(h);
    shutDownSession(main);
    // shutDownSession has already set the guard property, so any later shutDownSession for this
    // window returns at once.
    main->close();
    // A window with WA_DeleteOnClose is scheduled for deletion by close() itself. Any other window
    // is deleted on a later pass of the event loop.
    if (!main->testAttribute(Qt::WA_DeleteOnClose)) {
        main->deleteLater();
    }
}

const ui::Module& rfCommonUIModule() {
    // Function-local static: the module is built on the first call, initialised once even if first
    // calls run concurrently, and the same object is returned afterwards.
    static const ui::Module module = makeModule();
    return module;
}

}  // namespace app
