/*
 * Builds and drives the main jitter window. A callback module maps control tags to handlers: each
 * handler writes a control's input into the engine or the shared records, then redraws the groups
 * of controls that depend on it. Start-up registers the modules and initializes the records in a
 * fixed order. It then loads the windows, sets the controls' tooltips and fonts, draws every
 * control, and shows the main window once the splash has been up long enough. The redraw functions
 * read the engine's state and set each control's value, text, enable state and background. They do
 * this through a Look chosen from the periodic, mode, custom-type, random and automatic-setup
 * flags. The three mask modes share one redraw through a table of tags and rate getters.
 */
#include "app/jitter_gui_c.h"

#include <QApplication>
#include <QComboBox>
#include <QEventLoop>
#include <QIcon>
#include <QMainWindow>
#include <QTimer>
#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "UI/about.h"
#include "UI/at_sig_gen.h"
#include "UI/controls.h"
#include "UI/figures.h"
#include "UI/menus.h"
#include "UI/splash.h"
#include "app/at_toolbar.h"
#include "app/kestrel_config_adv_c.h"
#include "app/kestrel_config_c.h"
#include "app/rf_common_ui.h"
#include "app/session.h"
#include "common/app_records.h"
#include "common/calculate.h"
#include "common/sig_gen_edit.h"
#include "engine/masks.h"
#include "engine/parameters.h"
#include "engine/text_formats.h"
#include "host/numbers.h"
#include "host/ui_service.h"

namespace app {
namespace {

using ui::Handles;
using ui::Look;

// The jitter mode of the custom pattern; modes 1 to 3 are the masks in the MaskControls table.
constexpr double kCustomMode = 4;
// Custom jitter types compared with GetCustomJitterType: the first enables the file name and
// browse controls, the second the exponential rate field.
constexpr double kTypeFromFile = 1;
constexpr double kTypeExponential = 2;
constexpr double kLargeWaveform = 5'000'000;  // samples: ask before building more

// Tooltips of the main window, set at start-up in this order (after the
// settings panel's own, which three of them replace).
constexpr std::array<std::pair<const char*, const char*>, 14> kTooltips{{
    {"pbDownload", "Downloads the current waveform and\nsettings to the Kestrel/Merlin."},
    {"pbRefresh", "Downloads just the current settings\nto the Kestrel/Merlin."},
    {"txtNumberOfSamples",
     "The number of samples generated \nby the current settings.\n(Note: The Kestrel/Merlin can "
     "hold up to\n           8, 32 or 64 M samples.)"},
    {"txtFrequency",
     "Sets the carrier frequency.\nValid Range: 100 kHz - 20 GHz\n(Note: Kestrel/Merlin option "
     "determines the\n           maximum frequency.)"},
    {"txtAmplitude",
     "Sets the output power.\nValid Range: -136 dBm to +25 dBm\n(Note: Kestrel/Merlin option "
     "determines the\n           maximum amplitude.)"},
    {"txtWaveformTitle", "Enter the title used to store the \nwaveform in the Kestrel/Merlin."},
    {"editJitterRate", "Set the periodic jitter rate.\nNote: The rate and deviation are coupled."},
    {"editJitterPkPk",
     "Set the peak to peak jitter deviation.\nUnits: UI, Radians, Degrees.\nNote: The rate and "
     "deviation are coupled."},
    {"pmJitterType",
     "Select the jitter type.\nNote: The rate and deviation coupling is optimized for\n         "
     "sinusoidal jitter. The other jitter types\n         require a lower ratio of (rate * "
     "deviation)."},
    {"editRandomStdDev",
     "Set the random jitter standard deviation\nin UI (Unit Intervals).\nNote: Large values of "
     "deviation will\n          exceed the hardware bandwidth."},
    {"cbAutoSgConfig",
     "Auto select waveform size and sample rate.\nNote: For random only jitter, you may want\n    "
     "      to manually set the sample rate\n          and waveform size."},
    {"editSampleRate", "Set the DAC sample rate. Higher\nsample rates are typically better."},
    {"editCustomFileName",
     "Select the custom jitter file.\nNote: It is assumed that the file contains\n          ASCII "
     "values separated by spaces,\n          tabs, or cr/lf. It is also assumed\n          that "
     "the file contains one cycle of\n          the custom jitter pattern. The\n          number "
     "of samples is used in the\n          jitter rate calculation. The pattern\n          is "
     "normalized before use."},
    {"editRandomSeed", "Set the starting point of the random pattern."},
}};

// The advanced dialog's controls whose tooltips start-up sets once more.
constexpr std::array<std::pair<const char*, const char*>, 2> kDialogTooltips{{
    {"chkBBrefSource",
     "Toggles the source of the ARB reference\nbetween internal and external.\n(Note: Ensure that "
     "an external reference\nis connected to the Kestrel/Merlin before setting\nthe ARB "
     "reference source to external.)"},
    {"pdBBfilter", "Selects the Kestrel/Merlin IQ Baseband filter."},
}};

// The controls of one mask mode.
struct MaskControls {
    // The GetJitterMode value that selects this mask; compared with ==.
    double mode;
    const char* popup;
    const char* deviation;
    const char* radio;
    // Getter of the mask's selected point. Its value serves both as the pop-up's selection and as
    // the point passed to GetOcJitterPkPkS.
    double (*rate)();
    // How many mask points maskPointLabels lists for this mode.
    int points;
};
const MaskControls kOc48{
    1, "pmOc48JitterRate", "editOC48JitterPkPk", "rbJitterStandard1", engine::GetOc48JitterRate, 5};
const MaskControls kOc192{
    2, "pmOc192JitterRate", "editOC192JitterPkPk", "rbJitterStandard2", engine::GetOc192JitterRate,
    4};
const MaskControls kOc768{
    3, "pmOc768JitterRate", "editOC768JitterPkPk", "rbJitterStandard3", engine::GetOc768JitterRate,
    4};

common::AppRecords& records() {
    return common::appRecords();
}

Look lookIf(bool active) {
    return active ? Look::Active : Look::Inactive;
}

// Active only when the periodic enable is exactly 1.
Look periodicLook() {
    return lookIf(engine::GetPeriodicEnable() == 1);
}

// Enable and background both follow the Look, so an inactive control is also drawn in the inactive
// colour.
void applyLook(QObject* control, Look look) {
    ui::setEnable(control, ui::isOn(look));
    ui::setBackground(control, ui::backgroundOf(look));
}

// An integer as "%d" prints it; other values in short number text.
std::string integerText(double v) {
    // Only finite whole numbers below 1e15 in magnitude take the integer path, which keeps the
    // cast in range: 5000000.0 gives "5000000", while 2.5 goes to num2str.
    if (std::isfinite(v) && v == std::floor(v) && std::fabs(v) < 1e15) {
        return std::to_string(static_cast<long long>(v));
    }
    return host::num2str(v);
}

double fieldValue(const QObject* control) {
    return common::fieldNumber(ui::text(control));
}

// The deviation field is always disabled and only shows the mask's text. The radio button is
// enabled whenever periodic jitter is on. The pop-up and the deviation colour are active only for
// the selected mode: with periodic on and mode 2, the OC192 pop-up is active and the other two are
// inactive.
void redrawMask(const Handles& h, const MaskControls& m) {
    const Look p = periodicLook();
    const double rate = m.rate();
    QObject* popup = h.get(m.popup);
    QObject* deviation = h.get(m.deviation);
    QObject* radio = h.get(m.radio);
    ui::setValue(popup, rate);
    ui::setText(deviation, engine::GetOcJitterPkPkS(rate));
    ui::setEnable(deviation, false);
    const bool selected = engine::GetJitterMode() == m.mode;
    const Look e = selected ? p : Look::Inactive;
    ui::setValue(radio, selected ? 1 : 0);
    ui::setEnable(radio, ui::isOn(p));
    applyLook(popup, e);
    ui::setBackground(deviation, ui::backgroundOf(e));
}

// The mask points of a mode as pop-up items.
void fillMaskPopup(const Handles& h, const MaskControls& m) {
    // The pop-up is cleared first, so filling it again does not duplicate the items.
    auto* popup = h.get<QComboBox>(m.popup);
    popup->clear();
    for (const std::string& label : maskPointLabels(static_cast<int>(m.mode))) {
        popup->addItem(QString::fromStdString(label));
    }
}

// The process's current directory for the life of a scope: changed to
// `folder`, put back at the end whatever happens.
class CurrentDirectory {
  public:
    // If changing to folder throws, construction fails, the destructor never runs, and the
    // directory stays as it was.
    explicit CurrentDirectory(const std::filesystem::path& folder)
        : previous_(std::filesystem::current_path()) {
        std::filesystem::current_path(folder);
    }
    // The error_code overload keeps the destructor from throwing; a failed restore is silently
    // ignored.
    ~CurrentDirectory() {
        std::error_code ec;
        std::filesystem::current_path(previous_, ec);
    }
    // Copying is deleted, so only one object restores the directory.
    CurrentDirectory(const CurrentDirectory&) = delete;
    CurrentDirectory& operator=(const CurrentDirectory&) = delete;

  private:
    std::filesystem::path previous_;
};

// A new custom file name: read while the busy pointer shows, then redrawn.
void changeCustomFile(const Handles& h, const std::string& name) {
    // The busy pointer lasts until return, covering the file read and both redraws.
    host::BusyPointer busy(host::ui());
    engine::SetCustomFileName(name);
    redrawCustom(h);
    redrawSigGenSetup(h);
}

void pbCustomBrowse(const Handles& h) {
    // The chooser starts in the folder of the current custom file.
    std::filesystem::path start = chooserStartDirectory(engine::GetCustomFileName());
    std::error_code ec;
    // If that folder is gone or cannot be checked, this is logged to the console and the current
    // folder is used.
    if (!std::filesystem::is_directory(start, ec)) {
        host::ui().console("jitter_GUI_c: the folder of the custom jitter file, " + start.string() +
                           ", is gone; choosing from the current folder");
        start = ".";
    }
    // The chooser opens in start because the process directory is changed for its duration. The
    // directory is restored when inStart leaves scope, also on an exception.
    const CurrentDirectory inStart(start);
    const host::FileChoice choice =
        host::ui().openFile("Text Files (*.txt);;All Files (*)", "Custom Jitter File");
    if (!choice.cancelled()) {
        changeCustomFile(h, choice.path());
    }
}

void editWaveformSize(const QObject& control, const Handles& h) {
    // The size before the change is kept so that a declined large size can be put back.
    const double before = engine::GetWaveformSize();
    engine::SetWaveformSize(fieldValue(&control));
    const double after = engine::GetWaveformSize();
    // The question is asked only when the size the engine kept reaches 5,000,000 samples and has
    // grown. Going from 4M to 6M asks, 6M to 7M asks, and 7M to 6M does not.
    if (after >= kLargeWaveform && after > before) {
        std::string answer = host::ui().question(
            "This signal requires significant memory and time to build.\n\nDO NOT PLOT THIS "
            "SIGNAL.\n\nDo you wish to continue?",
            "Warning Severe Memory Usage", {"Yes", "No", "Cancel"}, "No");
        // The answer is reduced to its first three letters in upper case, so "Yes" becomes "YES".
        // "No", "Cancel" or an empty answer restore the earlier size.
        answer = answer.substr(0, 3);
        std::transform(answer.begin(), answer.end(), answer.begin(),
                       [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
        if (answer != "YES") {
            engine::SetWaveformSize(before);
        }
    }
    // The redraws run whether or not the new size was kept, so the field shows what the engine
    // holds.
    redrawSigGenSetup(h);
    redrawCustom(h);
}

void txtAmplitude(QObject& control) {
    common::SigGenSettingsRecord& s = records().SigGenSettings;
    // The text is parsed into the record, then the field is rewritten from the stored amplitude so
    // it shows what was accepted.
    common::setAmplitude(s, ui::text(&control));
    ui::setText(&control, host::num2str(s.Amplitude));
}

// A callback: the control's input into the record, then the redraws.
using Redraw = void (*)(const Handles&);
// The redraws are copied into a vector because an initializer_list's array does not outlive the
// call. The returned lambda holds its own copy.
ui::Subfunction callback(void (*apply)(QObject&), std::initializer_list<Redraw> redraws) {
    std::vector<Redraw> then(redraws);
    return [apply, then](const ui::Call& c) {
        apply(c.source());
        for (Redraw r : then) {
            r(c.record());
        }
    };
}

// For handlers that need only the handles record, not the source control.
ui::Subfunction onHandles(Redraw f) {
    return [f](const ui::Call& c) { f(c.record()); };
}

// Changing the mode redraws all the format parameters, since the mode decides which mask or custom
// controls are active and whether automatic setup is enabled.
ui::Subfunction setMode(double mode) {
    return [mode](const ui::Call& c) {
        engine::SetJitterMode(mode);
        redrawFormatParameters(c.record());
    };
}

// The deviation fields of the mask points start on the default control colour.
ui::Subfunction defaultBackground() {
    return [](const ui::Call& c) { ui::setBackground(&c.source(), ui::Background::Default); };
}

// Maps each name a caller passes to its handler. The Initialize entries ignore the call's
// arguments.
ui::Module makeModule() {
    return ui::Module(
        "jitter_GUI_c",
        {
            {"InitializeFigures", [](const ui::Call&) { InitializeFigures(); }},
            {"InitializeAppInfo", [](const ui::Call&) { InitializeAppInfo(); }},
            {"InitializeConfiguration", [](const ui::Call&) { InitializeConfiguration(); }},
            {"InitializeSigGenSettings", [](const ui::Call&) { InitializeSigGenSettings(); }},
            {"InitializeParameters", [](const ui::Call&) { InitializeParameters(); }},
            {"InitializeFigure", onHandles(InitializeFigure)},
            {"redraw", onHandles(redraw)},
            {"redrawFormatParameters", onHandles(redrawFormatParameters)},
            {"redrawPeriodic", onHandles(redrawPeriodic)},
            {"redrawOc48", onHandles(redrawOc48)},
            {"redrawOc192", onHandles(redrawOc192)},
            {"redrawOc768", onHandles(redrawOc768)},
            {"redrawCustom", onHandles(redrawCustom)},
            {"redrawRandom", onHandles(redrawRandom)},
            {"redrawSigGenSetup", onHandles(redrawSigGenSetup)},
            {"Calculate", [](const ui::Call&) { Calculate(); }},
            {"cbPeriodicJitter_Callback",
             callback([](QObject& c) { engine::SetPeriodicEnable(ui::value(&c)); },
                      {redrawPeriodic, redrawSigGenSetup})},
            {"rbJitterStandard1_Callback", setMode(1)},
            {"rbJitterStandard2_Callback", setMode(2)},
            {"rbJitterStandard3_Callback", setMode(3)},
            {"rbJitterStandard4_Callback", setMode(kCustomMode)},
            {"pmOc48JitterRate_Callback",
             callback([](QObject& c) { engine::SetOc48JitterRate(ui::value(&c)); },
                      {redrawOc48, redrawSigGenSetup})},
            {"pmOc192JitterRate_Callback",
             callback([](QObject& c) { engine::SetOc192JitterRate(ui::value(&c)); },
                      {redrawOc192, redrawSigGenSetup})},
            {"pmOc768JitterRate_Callback",
             callback([](QObject& c) { engine::SetOc768JitterRate(ui::value(&c)); },
                      {redrawOc768, redrawSigGenSetup})},
            {"editJitterRate_Callback", callback(
                                            [](QObject& c) {
                                                // The text is parsed as a frequency before it is
                                                // stored as the custom rate.
                                                engine::SetCustomJitterRate(
                                                    engine::ParseFrequency(ui::text(&c)));
                                            },
                                            {redrawCustom, redrawSigGenSetup})},
            {"editJitterPkPk_Callback",
             callback(
                 [](QObject& c) {
                     // ParseUi gives a number and an optional unit. Without a unit, an empty Arg
                     // is passed.
                     const engine::UiValue v = engine::ParseUi(ui::text(&c));
                     engine::SetCustomJitterPkPk(
                         v.x, v.u ? engine::Arg(static_cast<double>(*v.u)) : engine::Arg());
                 },
                 {redrawCustom, redrawSigGenSetup})},
            {"pmJitterType_Callback",
             callback([](QObject& c) { engine::SetCustomJitterType(ui::value(&c)); },
                      {redrawCustom, redrawSigGenSetup})},
            {"editCustomFileName_Callback",
             [](const ui::Call& c) { changeCustomFile(c.record(), ui::text(&c.source())); }},
            {"pbCustomBrowse_Callback", onHandles(pbCustomBrowse)},
            {"editExponential_Callback",
             callback([](QObject& c) { engine::SetExponetialRate(fieldValue(&c)); },
                      {redrawCustom, redrawSigGenSetup})},
            {"cbRandomJitter_Callback",
             callback([](QObject& c) { engine::SetRandomEnable(ui::value(&c)); },
                      {redrawRandom, redrawSigGenSetup})},
            {"editRandomStdDev_Callback",
             callback(
                 [](QObject& c) { engine::SetRandomPkPk(engine::ParseRandomUi(ui::text(&c))); },
                 {redrawRandom})},
            {"editRandomSeed_Callback",
             callback([](QObject& c) { engine::SetRandomSeed(fieldValue(&c)); }, {redrawRandom})},
            {"cbAutoSgConfig_Callback",
             callback([](QObject& c) { engine::SetAutoSigGenSetupEnable(ui::value(&c)); },
                      {redrawSigGenSetup, redrawCustom})},
            {"editWaveformSize_Callback",
             [](const ui::Call& c) { editWaveformSize(c.source(), c.record()); }},
            {"editSampleRate_Callback",
             callback(
                 [](QObject& c) {
                     // Blank or whitespace-only text leaves the rate unchanged. The redraws after
                     // it still refill the field.
                     const std::string text = ui::text(&c);
                     if (text.find_first_not_of(" \t") != std::string::npos) {
                         engine::SetSampleRate(engine::ParseFrequency(text));
                     }
                 },
                 {redrawSigGenSetup, redrawCustom})},
            {"txtAmplitude_Callback", [](const ui::Call& c) { txtAmplitude(c.source()); }},
            {"editOC48JitterPkPk_CreateFcn", defaultBackground()},
            {"editOC192JitterPkPk_CreateFcn", defaultBackground()},
            {"editOC768JitterPkPk_CreateFcn", defaultBackground()},
        });
}

// Closing the main window with its close button is a way out as Exit is:
// the plot windows close and the connection is saved.
class ShutDownOnClose : public QObject {
  public:
    using QObject::QObject;

  protected:
    // Returning false lets the close go on. The session shuts down before the window closes and,
    // because of WA_DeleteOnClose, is deleted.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Close) {
            shutDownSession(qobject_cast<QWidget*>(watched));
        }
        return false;
    }
};

// The longest waveform the engine allows follows the baseband generator
// option of the connection record.
void bindBasebandOption() {
    // The lambda reads the configuration on every call, so a later change of connection takes
    // effect. A missing or non-character BBGtype gives an empty string.
    engine::jitterEngine().setBasebandOptionSource([] {
        const host::Value& c = records().configuration;
        return c.hasField("BBGtype") && c.field("BBGtype").isChar() ? c.field("BBGtype").toText()
                                                                    : std::string();
    });
}

class SteadyClock : public StartupClock {
  public:
    // Steady clock seconds; only differences between two readings are used.
    double seconds() override {
        return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }
    // Waits with the event loop running, so the splash keeps painting; the
    // user's input waits until the main window is up.
    void pause(double seconds) override {
        // The negated test also returns at once for zero, negative numbers and NaN.
        if (!(seconds > 0)) {
            return;
        }
        QEventLoop loop;
        // The wait is rounded up to whole milliseconds: 0.0004 s waits 1 ms.
        QTimer::singleShot(static_cast<int>(std::ceil(seconds * 1000)), &loop, &QEventLoop::quit);
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    }
};

}  // namespace

StartupClock& realClock() {
    static SteadyClock clock;
    return clock;
}

const ui::Module& jitterGuiModule() {
    // The module table is built once, on first use.
    static const ui::Module module = makeModule();
    return module;
}

// Registration lets callModule find the modules by name. Start-up does it first, before any call
// by name.
void registerModules() {
    ui::registerModule(jitterGuiModule());
    ui::registerModule(kestrelConfigModule());
    ui::registerModule(kestrelConfigAdvModule());
    ui::registerModule(rfCommonUIModule());
    ui::registerModule(toolBarModule());
    ui::registerModule(ui::aboutModule());
    ui::registerModule(ui::sigGenModule());
}

bool jitter_GUI_c(const host::Value& name, const ui::Call& call) {
    return jitterGuiModule()(name, call);
}

void Jitter_c() {
    jitter_GUI_c();
}

// The splash is held in a unique_ptr, so it is closed even if a later step throws.
QWidget* jitter_GUI_c(StartupClock& clock) {
    registerModules();
    bindBasebandOption();
    // 1. The splash window; closed at the end of start-up, or when start-up
    //    fails on the way.
    std::unique_ptr<QWidget> splash(ui::AT_Splash());
    // 2. The application's icon, on the splash and every window after it;
    //    start-up goes on without it.
    try {
        // A missing icon file or a failed load is swallowed, and start-up goes on.
        const QIcon icon(QString::fromStdString(ui::dataFile("resources/phase-wobble.png")));
        QApplication::setWindowIcon(icon);
        splash->setWindowIcon(icon);
    } catch (...) {
    }
    // 3. The stopwatch of the splash.
    const double start = clock.seconds();
    // 4-7. The records, parameters before the settings that read their sample rate.
    InitializeAppInfo();
    // This order matters: InitializeSigGenSettings reads the engine's sample rate, which is set
    // only after InitializeParameters.
    InitializeConfiguration();
    InitializeParameters();
    InitializeSigGenSettings();
    // 8. The windows, hidden.
    QWidget* main = InitializeFigures();
    // 9. The toolbar; start-up goes on with what could be built.
    InitializeToolBar(qobject_cast<QMainWindow*>(main), "RfIcons.mat");
    // 10-12. The control record, the controls' dressing, and every control drawn.
    const Handles handles = Handles::of(main);
    // The handles are stored on the main window so that callbacks can fetch them.
    ui::setGuidata(main, handles);
    InitializeFigure(handles);
    redraw(handles);
    // 13. The splash has been up for at least its time.
    const double elapsed = clock.seconds() - start;
    // A start-up that took 0.5 s less than kSplashSeconds pauses for those 0.5 s; a slower one
    // does not pause.
    if (elapsed < kSplashSeconds) {
        clock.pause(kSplashSeconds - elapsed);
    }
    // 14. Close the splash; a failure here is no reason to stop.
    try {
        // Resetting deletes the splash window.
        splash.reset();
    } catch (...) {
    }
    // 15. The main window.
    main->show();
    main->raise();
    main->activateWindow();
    return main;
}

void InitializeAppInfo() {
    // appInfo is reset to a default-constructed record.
    records().appInfo = common::AppInfoRecord{};
}

void InitializeConfiguration() {
    records().configuration = common::startConfiguration();
}

void InitializeParameters() {
    engine::CheckJitterParameters(0.0, 0.0, 0.0);
}

void InitializeSigGenSettings() {
    // The settings start from the engine's current sample rate.
    records().SigGenSettings = common::startSigGenSettings(engine::GetSampleRate());
}

QWidget* InitializeFigures() {
    QWidget* main = ui::loadFigure("jitter_GUI_c.fig", nullptr);
    // Closing the main window ends it, as closing any figure does.
    main->setAttribute(Qt::WA_DeleteOnClose);
    // The filter is a child of the main window and is deleted with it.
    main->installEventFilter(new ShutDownOnClose(main));
    Handles handles = Handles::of(main);
    for (const MaskControls* m : {&kOc48, &kOc192, &kOc768}) {
        fillMaskPopup(handles, *m);
    }
    const ui::MenuHeaders menus =
        ui::AT_AddMenu(qobject_cast<QMainWindow*>(main), records().appInfo.Platform);
    // The Special menu is shown only when the setting asks for it and the menu exists.
    if (specialMenuShown() && menus.Special != nullptr) {
        ui::setVisible(menus.Special, true);
    }
    // The handles are taken again after the menus are added, so the record includes the menu
    // items.
    handles = Handles::of(main);
    if (allPlotsShown()) {
        for (const char* tag :
             {"menuPlotWaterfall", "menuPlotEyeDiagram", "menuPlotScatterDiagram"}) {
            // find returns null for tags that are absent, and those are skipped.
            if (QObject* item = handles.find(tag)) {
                ui::setVisible(item, true);
            }
        }
    }
    // The handles are stored before the common UI module's InitializeFigure, which receives them.
    ui::setGuidata(main, handles);
    ui::callModule("rfCommonUI", "InitializeFigure", {nullptr, handles});
    applySessionConnection(records().configuration);

    // The advanced dialog is a child of main. It is kept in figureList so that InitializeFigure
    // can set its tooltips.
    QWidget* dialog = ui::loadFigure("KestrelConfigAdv_c.fig", main);
    figureList().AdvSettings = dialog;
    ui::callModule("KestrelConfigAdv_c", "InitializeFigure", {nullptr, ui::guidata(dialog)});
    return main;
}

void InitializeFigure(const Handles& handles) {
    // If the advanced dialog was not loaded, its tooltips are skipped.
    if (QWidget* dialog = figureList().AdvSettings) {
        for (const auto& [tag, tip] : kDialogTooltips) {
            if (QWidget* c = dialog->findChild<QWidget*>(QString::fromUtf8(tag))) {
                ui::setTooltip(c, tip);
            }
        }
    }
    ui::resizeAllFonts(handles);
    // The settings panel sets its own tooltips first. The loop after it then overwrites the three
    // that kTooltips shares with it.
    ui::callModule("Kestrelconfig_c", "InitializeSigGenScreenObjects", {nullptr, handles});
    for (const auto& [tag, tip] : kTooltips) {
        ui::setTooltip(handles.get(tag), tip);
    }
}

void redraw(const Handles& handles) {
    redrawFormatParameters(handles);
    ui::callModule("rfCommonUI", "redrawAppTitle", {nullptr, handles});
    ui::callModule("Kestrelconfig_c", "redrawSigGenSettings", {nullptr, handles});
}

void redrawFormatParameters(const Handles& handles) {
    // The periodic group comes first, and the sig-gen setup last, since it depends on both the
    // mode and the periodic enable.
    redrawPeriodic(handles);
    redrawRandom(handles);
    redrawSigGenSetup(handles);
}

void redrawPeriodic(const Handles& handles) {
    // The box is ticked only when the enable is exactly 1.
    ui::setValue(handles.get("cbPeriodicJitter"), engine::GetPeriodicEnable() == 1 ? 1 : 0);
    redrawOc48(handles);
    redrawOc192(handles);
    redrawOc768(handles);
    // The custom group is included here because its Look follows the periodic enable.
    redrawCustom(handles);
}

void redrawOc48(const Handles& handles) {
    redrawMask(handles, kOc48);
}

void redrawOc192(const Handles& handles) {
    redrawMask(handles, kOc192);
}

void redrawOc768(const Handles& handles) {
    redrawMask(handles, kOc768);
}

void redrawCustom(const Handles& h) {
    const Look p = periodicLook();
    const auto [pkpk, unit] = engine::GetCustomJitterPkPk();
    ui::setText(h.get("editJitterRate"), engine::formatFrequency(engine::GetCustomJitterRate()));
    ui::setText(h.get("editJitterPkPk"), engine::formatUi(pkpk, static_cast<int>(unit)));
    ui::setText(h.get("editCustomFileName"), engine::GetCustomFileName());
    ui::setText(h.get("editExponential"), engine::formatExpRate(engine::GetExponentialRate()));
    ui::setValue(h.get("pmJitterType"), engine::GetCustomJitterType());

    // Every custom control starts inactive. Custom mode with periodic on activates the group; then
    // type 1 also activates the file controls, and type 2 the exponential ones. With periodic off,
    // all of them stay inactive.
    Look custom = Look::Inactive;
    Look file = Look::Inactive;
    Look exponential = Look::Inactive;
    bool selected = false;
    if (engine::GetJitterMode() == kCustomMode) {
        custom = p;
        selected = true;
        if (engine::GetCustomJitterType() == kTypeFromFile) {
            file = custom;
        }
        if (engine::GetCustomJitterType() == kTypeExponential) {
            exponential = custom;
        }
    }
    ui::setValue(h.get("rbJitterStandard4"), selected ? 1 : 0);
    ui::setEnable(h.get("rbJitterStandard4"), ui::isOn(p));
    for (const char* tag : {"editJitterRate", "editJitterPkPk", "pmJitterType"}) {
        applyLook(h.get(tag), custom);
    }
    applyLook(h.get("editCustomFileName"), file);
    ui::setEnable(h.get("pbCustomBrowse"), ui::isOn(file));
    ui::setEnable(h.get("text94"), ui::isOn(custom));
    applyLook(h.get("editExponential"), exponential);
    ui::setEnable(h.get("textExponentialLbl"), ui::isOn(exponential));
}

void redrawRandom(const Handles& h) {
    // The box gets the raw enable value, while its controls are active only when it is exactly 1.
    ui::setValue(h.get("cbRandomJitter"), engine::GetRandomEnable());
    const Look r = lookIf(engine::GetRandomEnable() == 1);
    for (const char* tag :
         {"textRandomStdLbl", "editRandomStdDev", "textRandomSeedLbl", "editRandomSeed"}) {
        ui::setEnable(h.get(tag), ui::isOn(r));
    }
    ui::setText(h.get("editRandomStdDev"),
                engine::formatUi(engine::GetRandomPkPk(), engine::kUnitUi));
    // A whole-number seed is shown without decimals.
    ui::setText(h.get("editRandomSeed"), integerText(engine::GetRandomSeed()));
    ui::setBackground(h.get("editRandomStdDev"), ui::backgroundOf(r));
    ui::setBackground(h.get("editRandomSeed"), ui::backgroundOf(r));
}

void redrawSigGenSetup(const Handles& h) {
    const double automatic = engine::GetAutoSigGenSetupEnable();
    ui::setValue(h.get("cbAutoSgConfig"), automatic);
    // The manual size and rate controls are active only while automatic setup is not exactly 1.
    const Look s = lookIf(automatic != 1);
    ui::setEnable(h.get("textWaveformSize"), ui::isOn(s));
    applyLook(h.get("editWaveformSize"), s);
    const std::string size = integerText(engine::GetWaveformSize());
    ui::setText(h.get("editWaveformSize"), size);
    // The sample count shows the same text as the size field.
    ui::setText(h.get("txtNumberOfSamples"), size);
    ui::setEnable(h.get("textSampleRate"), ui::isOn(s));
    applyLook(h.get("editSampleRate"), s);
    ui::setText(h.get("editSampleRate"), engine::formatFrequency(engine::GetSampleRate()));
    // With periodic jitter on and a mask mode selected, the automatic setup box is disabled.
    const bool maskMode =
        engine::GetPeriodicEnable() == 1 && engine::GetJitterMode() != kCustomMode;
    ui::setEnable(h.get("cbAutoSgConfig"), !maskMode);
}

void Calculate() {
    common::Calculate();  // the custom-file reader's message is not the window's to show
}

std::vector<std::string> maskPointLabels(int mode) {
    std::vector<std::string> labels;
    // Mode 1 lists 5 points, mode 2 lists 4, and any other mode uses the OC768 table's 4.
    const int points = mode == 1 ? kOc48.points : mode == 2 ? kOc192.points : kOc768.points;
    for (int i = 1; i <= points; ++i) {
        // Points are numbered from 1. Each label is the mode's frequency for the point, a comma,
        // and the point's deviation text.
        const engine::MaskPoint& p = engine::maskPoint(i);
        const double hz = mode == 1 ? p.oc48Hz : mode == 2 ? p.oc192Hz : p.oc768Hz;
        labels.push_back(engine::formatFrequency(hz) + ", " + engine::GetOcJitterPkPkS(i));
    }
    return labels;
}

std::string chooserStartDirectory(const std::string& fileName) {
    // Linux paths: the folder ends at the last '/' (the original system cut
    // at the last backslash).
    const std::size_t slash = fileName.rfind('/');
    // An empty name or a name without '/' starts in the current folder, ".".
    if (fileName.empty() || slash == std::string::npos) {
        return ".";
    }
    // "/data/x.txt" gives "/data", "/x.txt" gives "/", and "a/b" gives "a".
    return slash == 0 ? "/" : fileName.substr(0, slash);
}

}  // namespace app
