// The main window's menu bar and toolbar.
#pragma once

#include <QMainWindow>
#include <QMenu>
#include <string>

namespace ui {

// The top-level menus of the main window; null where a menu is not built.
struct MenuHeaders {
    QMenu* File = nullptr;
    QMenu* Plot = nullptr;
    QMenu* Config = nullptr;
    QMenu* Special = nullptr;
    QMenu* Help = nullptr;
};

// Builds the menu bar of `window`. Today it holds the Help menu (tag
// `menuHelp`) with the item that opens the application's log window
// (`menuHelpLog`); the menus of the controller's commands join it with the
// commands themselves. Without a window it builds nothing.
MenuHeaders AT_AddMenu(QMainWindow* window);

// The toolbar `FigureToolBar` of `window` from the icon file `iconFile`;
// returns the failure flag (0 built, 1 failed). The toolbar stays hidden
// until it holds buttons; its eight buttons come with the controller
// commands they call.
int InitializeToolBar(QMainWindow* window, const std::string& iconFile);

}  // namespace ui
