// The main window's menu bar (AT_AddMenu). Every item forwards to the common
// command controller: the item tagged T calls rfCommonUI('T_Callback', item,
// [], guidata(window)).
#pragma once

#include <QMainWindow>
#include <QMenu>
#include <string>

namespace ui {

// The module the menu items call.
inline constexpr const char* kMenuModule = "rfCommonUI";

// The top-level menus of the main window; all null when nothing was built.
struct MenuHeaders {
    QMenu* File = nullptr;
    QMenu* Plot = nullptr;
    QMenu* Config = nullptr;
    QMenu* Special = nullptr;
    QMenu* Help = nullptr;
};

// Builds the menu bar of `window`: File, Plot, Configuration (with the
// Baseband Generator submenu only for the platform "c"), the hidden Special
// menu and Help, each menu and item tagged, with its mnemonic, separators and
// the items that start hidden or disabled. Help also holds "Show Log", which
// opens the application's log window. Without a window it builds nothing.
MenuHeaders AT_AddMenu(QMainWindow* window, const std::string& platform = "c");

}  // namespace ui
