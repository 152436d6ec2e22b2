// The advanced signal generator settings dialog `KestrelConfigAdv_c`: a
// modal dialog that edits a working copy of the whole settings record
// (`newSettings`) and hands it back with OK or discards it with Cancel or
// the window's close button. The dialog is made hidden at start-up and
// reused: each run shows it, waits and hides it again.
#pragma once

#include <QWidget>
#include <string>

#include "UI/handles.h"
#include "UI/module.h"
#include "common/app_records.h"

namespace app {

const ui::Module& kestrelConfigAdvModule();

// The dialog's working copy of the settings record.
common::SigGenSettingsRecord& newSettings();

// What a dialog run gives back: "OK" or "Cancel", and `newSettings`.
struct AdvancedAnswer {
    std::string answer;
    common::SigGenSettingsRecord settings;
};

// A dialog run on the dialog `window`, working on a copy of `settings`
// (without one, on the dialog's own defaults). When the window is gone the
// answer is "Cancel" and nothing is shown.
AdvancedAnswer KestrelConfigAdv_c(QWidget* window, const common::SigGenSettingsRecord& settings);
AdvancedAnswer KestrelConfigAdv_c(QWidget* window);
// The same on a dialog of its own (loaded once, then reused), with defaults.
AdvancedAnswer KestrelConfigAdv_c();

// Scales the dialog's fonts and sets its tooltips.
void InitializeAdvancedFigure(const ui::Handles& handles);
// The dialog's own defaults into `newSettings`.
void defaultSettings();
// Every control of the dialog from `newSettings`.
void redrawAll(const ui::Handles& handles);
// The sample rate field and its unit into `newSettings`, then redrawAll.
void updateSamplingRate(const ui::Handles& handles);

}  // namespace app
