// The signal generator settings panel `Kestrelconfig_c` of the main window:
// carrier frequency with its unit, waveform title, and the panel's own
// amplitude rule. The fields write `SigGenSettings` through the shared editing
// rules and are redrawn from it.
#pragma once

#include "UI/handles.h"
#include "UI/module.h"

namespace app {

const ui::Module& kestrelConfigModule();

void InitializeSigGenScreenObjects(const ui::Handles& handles);
void redrawSigGenSettings(const ui::Handles& handles);
void updateFrequency(const ui::Handles& handles);
// Runs the advanced settings dialog on a copy of `SigGenSettings`; OK
// replaces the record with the dialog's, Cancel leaves it as it was.
void pbAdvancedSettings(const ui::Handles& handles);

}  // namespace app
