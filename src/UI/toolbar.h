// Toolbars of push buttons with icons from an icon set shipped with the
// program: a folder of SVG images, one sub-folder per icon size (the rows
// of the set) and one file per icon number (the columns).
#pragma once

#include <QIcon>
#include <QMainWindow>
#include <string>
#include <vector>

namespace ui {

// The sizes of the rows of an icon set, in pixels: row 1 16 x 16, row 2
// 24 x 24.
inline constexpr int kIconRowSizes[] = {16, 24};

// The image file of icon `column` in row `row` of the set `iconSet`:
// resources/<set>/<size>x<size>/<column, two digits>.svg. The set may be
// named as its old table file was ("RfIcons.mat"). Throws std::runtime_error
// naming the file when it is not there, std::out_of_range for a row the set
// does not have.
std::string iconFile(const std::string& iconSet, int row, int column);

// The icon of `column`, drawn from row `row` and, for other sizes, from the
// set's other rows.
QIcon iconOf(const std::string& iconSet, int row, int column);

// One push button of a toolbar.
struct ToolButton {
    const char* tag;
    int column;           // icon number in the set
    const char* tooltip;  // its first line is the button's text
};

// Makes the toolbar `FigureToolBar` on `window` and puts the buttons on it
// in order, each with its icon from row `row` of the set, its tag, tooltip
// and the click handler <module>('<tag>_clickedcallback', button, [],
// guidata(window)). Returns the failure flag: 0 when every button was made,
// 1 when something failed (a missing icon, say); the buttons made before
// the failure stay. The reason goes to the console.
int buildToolBar(QMainWindow* window, const std::string& iconSet, int row,
                 const std::vector<ToolButton>& buttons, const std::string& module);

}  // namespace ui
