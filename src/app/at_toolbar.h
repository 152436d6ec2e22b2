// The main window's toolbar `AT_ToolBar`: eight push buttons, each handing
// its click to a command of the controller, and Stop, which runs the stop
// sequence on the application's connection record.
#pragma once

#include <QMainWindow>
#include <string>
#include <vector>

#include "UI/module.h"
#include "UI/toolbar.h"

namespace app {

const ui::Module& toolBarModule();

// The buttons in order, with their icon numbers and tooltips.
const std::vector<ui::ToolButton>& toolBarButtons();

// Builds the toolbar on `fig` from the icon set `iconFile` ("RfIcons.mat"),
// row 2. Returns the failure flag: 0 built, 1 incomplete (the buttons made
// so far stay).
int InitializeToolBar(QMainWindow* fig, const std::string& iconFile);

}  // namespace app
