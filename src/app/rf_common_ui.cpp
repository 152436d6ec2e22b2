#include "app/rf_common_ui.h"

#include <string>

#include "UI/controls.h"
#include "common/app_records.h"
#include "common/parameter_files.h"
#include "engine/parameters.h"
#include "host/clock.h"
#include "host/ui_service.h"

namespace app {
namespace {

using ui::Handles;

std::string eventText(int n) {
    return "Description of the signal available on\nthe Event " + std::to_string(n) +
           " Connector of the rear panel.";
}

void setTip(const Handles& h, const char* tag, const std::string& tip) {
    ui::setTooltip(h.get(tag), tip);
}

}  // namespace

void InitializeControllerFigure(const Handles& h) {
    common::AppRecords& r = common::appRecords();
    host::Value saved = common::loadConfig();
    if (!saved.isEmpty()) {
        r.configuration = std::move(saved);
    }
    setTip(h, "pbCalculate", "Calculates the waveform based\non current settings.");
    setTip(h, "pbDownload", "Downloads the current waveform and\nsettings to the Kestrel/Merlin.");
    setTip(h, "pbRefresh", "Downloads just the current settings\nto the Kestrel/Merlin.");
    setTip(h, "txtNumberOfSamples", "The number of samples generated\nby the current settings.");
    setTip(h, "txtEvent1", eventText(1));
    setTip(h, "txtEvent2", eventText(2));
    if (r.appInfo.Platform == "c") {
        setTip(h, "txtNumberOfSamples",
               "The number of samples generated \nby the current settings.\n(The signal generator "
               "can hold up to 8, 32 or 64 M samples.)");
        setTip(h, "txtEvent3", eventText(3));
        setTip(h, "txtEvent4", eventText(4));
        const host::Value& c = r.configuration;
        const std::string option = c.hasField("BBGtype") ? c.field("BBGtype").toText() : "";
        const char* checked = option == "001"   ? "menuConfigBBG1Opt1"
                              : option == "002" ? "menuConfigBBG1Opt2"
                                                : "menuConfigBBG1Opt602";
        for (const char* item :
             {"menuConfigBBG1Opt1", "menuConfigBBG1Opt2", "menuConfigBBG1Opt602"}) {
            if (QObject* o = h.find(item)) {
                ui::setValue(o, std::string(item) == checked ? 1 : 0);
            }
        }
    } else {
        setTip(h, "txtNumberOfSamples",
               "The number of samples generated \nby the current settings.\n(An Kestrel can hold "
               "up to 1 M samples.)");
    }
}

void redrawAppTitle(const Handles& h) {
    const common::AppRecords& r = common::appRecords();
    std::string title = "Corvane Wavemill - " + r.appInfo.Name;
    const host::Value& c = r.configuration;
    if (c.hasField("LastParameterFilename")) {
        const std::string file = c.field("LastParameterFilename").toText();
        if (!file.empty()) {
            title += " : " + file;
        }
    }
    ui::setText(h.get("main"), title);
}

void executeCalculation(const Handles&) {
    common::AppRecords& r = common::appRecords();
    host::BusyPointer busy(host::ui());
    if (!ui::callModule(r.appInfo.ApplicationFunction, "Calculate")) {
        return;  // the console has the reason; the last calculation stays the last
    }
    r.appInfo.LastCalcTimeStamp = host::clockVector();
    r.appInfo.LastCaluclatedParameterSet = engine::jitterEngine().parameters();
}

const ui::Module& rfCommonUIModule() {
    static const ui::Module module(
        "rfCommonUI",
        {
            {"InitializeFigure", [](const ui::Call& c) { InitializeControllerFigure(c.record()); }},
            {"redrawAppTitle", [](const ui::Call& c) { redrawAppTitle(c.record()); }},
            {"pbCalculate_Callback", [](const ui::Call& c) { executeCalculation(c.record()); }},
            {"executeCalculation", [](const ui::Call& c) { executeCalculation(c.record()); }},
        });
    return module;
}

}  // namespace app
