// The part of the common command controller `rfCommonUI` that the start-up
// and the main window's Calculate button need: the window's dressing at
// start-up, its title, and the calculation step that records when it ran.
#pragma once

#include "UI/handles.h"
#include "UI/module.h"

namespace app {

const ui::Module& rfCommonUIModule();

// The saved connection record (when there is one) becomes `configuration`;
// tooltips of the buttons, the sample count and the event outputs; the check
// marks of the baseband generator options where the menu has them.
void InitializeControllerFigure(const ui::Handles& handles);
// "Corvane Wavemill - <Name>", and " : <parameter file>" when there is one.
void redrawAppTitle(const ui::Handles& handles);
// Sends "Calculate" to appInfo.ApplicationFunction with the busy pointer up;
// when it ran to its end, records the time stamp and the parameters it used.
void executeCalculation(const ui::Handles& handles);

}  // namespace app
