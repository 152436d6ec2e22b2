// The advanced signal generator settings dialog `KestrelConfigAdv_c`: loaded
// hidden at start-up and dressed once (fonts and tooltips).
#pragma once

#include "UI/handles.h"
#include "UI/module.h"

namespace app {

const ui::Module& kestrelConfigAdvModule();

// Scales the dialog's fonts and sets its tooltips.
void InitializeAdvancedFigure(const ui::Handles& handles);

}  // namespace app
