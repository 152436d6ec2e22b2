/*
 * Edits the application's live `SigGenSettings` record straight from the main window's signal
 * generator panel; there is no working copy. Each frequency or title callback runs a shared
 * editing rule and then redraws the panel from the record, so rejected text is replaced by the
 * kept value. The amplitude field uses the panel's own rule and rewrites only itself. The advanced
 * button runs the dialog on a copy of the record and keeps the result only on OK. The module table
 * maps the dispatcher's callback names to these functions.
 */
#include "app/kestrel_config_c.h"

#include <array>
#include <utility>

#include "UI/controls.h"
#include "app/kestrel_config_adv_c.h"
#include "app/session.h"
#include "common/app_records.h"
#include "common/sig_gen_edit.h"
#include "host/numbers.h"

namespace app {
namespace {

using ui::Handles;

constexpr std::array<std::pair<const char*, const char*>, 4> kPanelTooltips{{
    {"txtFrequency",
     "Sets the carrier frequency.\nValid Range: 100 kHz - 6 GHz\n(Note: Kestrel option "
     "determines the\nmaximum frequency.)"},
    {"txtAmplitude",
     "Sets the output power.\nValid Range: -136 dBm to +20 dBm\n(Note: Kestrel option determines "
     "the\nmaximum amplitude.)"},
    {"txtWaveformTitle", "Enter the title used to store the \nwaveform in the Kestrel."},
    {"pbAdvancedSettings", "Configures advanced Signal Generator options."},
}};

// This is the application record itself, so every edit here takes effect at once.
common::SigGenSettingsRecord& settings() {
    return common::appRecords().SigGenSettings;
}

ui::Subfunction onHandles(void (*f)(const Handles&)) {
    return [f](const ui::Call& c) { f(c.record()); };
}

}  // namespace

void InitializeSigGenScreenObjects(const Handles& handles) {
    for (const auto& [tag, tip] : kPanelTooltips) {
        ui::setTooltip(handles.get(tag), tip);
    }
}

void redrawSigGenSettings(const Handles& handles) {
    // The frequency is shown as a unit index in the pop-up and a value in that unit in the text
    // field.
    const common::ShownValue f = common::shownFrequency(settings().Frequency);
    ui::setValue(handles.get("pdFrequencyUnits"), f.unit);
    ui::setText(handles.get("txtFrequency"), host::num2str(f.value));
    ui::setText(handles.get("txtWaveformTitle"), settings().Title);
    ui::setText(handles.get("txtAmplitude"), host::num2str(settings().Amplitude));
}

void pbAdvancedSettings(const Handles&) {
    // The dialog made at start-up works on a copy of the record, so Cancel leaves `settings()`
    // untouched.
    const AdvancedAnswer result = KestrelConfigAdv_c(figureList().AdvSettings, settings());
    if (result.answer == "OK") {
        // The whole record is replaced. Fields the dialog did not change keep their values,
        // because its copy started from this record.
        settings() = result.settings;
    }
    // Nothing to redraw: the main window shows none of the dialog's fields.
}

void updateFrequency(const Handles& handles) {
    // Text that is not a number keeps the frequency; the redraw shows it.
    common::updateFrequency(settings(), ui::text(handles.get("txtFrequency")),
                            static_cast<int>(ui::value(handles.get("pdFrequencyUnits"))));
    redrawSigGenSettings(handles);
}

const ui::Module& kestrelConfigModule() {
    // Built once. The text field and its unit pop-up both go through `updateFrequency`.
    static const ui::Module module(
        "Kestrelconfig_c",
        {
            {"InitializeSigGenScreenObjects", onHandles(InitializeSigGenScreenObjects)},
            {"redrawSigGenSettings", onHandles(redrawSigGenSettings)},
            {"updateFrequency", onHandles(updateFrequency)},
            {"pdFrequencyUnits_Callback", onHandles(updateFrequency)},
            {"txtFrequency_Callback", onHandles(updateFrequency)},
            {"txtWaveformTitle_Callback",
             [](const ui::Call& c) {
                 common::setTitle(settings(), ui::text(&c.source()));
                 redrawSigGenSettings(c.record());
             }},
            {"pbAdvancedSettings_Callback", onHandles(pbAdvancedSettings)},
            {"txtAmplitude_Callback",
             [](const ui::Call& c) {
                 common::setPanelAmplitude(settings(), ui::text(&c.source()));
                 // Only this field is rewritten, with the record's amplitude through `num2str`, so
                 // text the rule rejected is replaced by the kept amplitude.
                 ui::setText(&c.source(), host::num2str(settings().Amplitude));
             }},
        });
    return module;
}

}  // namespace app
