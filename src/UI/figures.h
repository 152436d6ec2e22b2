// Window layouts by name and the small window utilities: loadFigure,
// positionChildWindow and resizeAllFonts.
#pragma once

#include <QRect>
#include <QWidget>
#include <filesystem>
#include <string>
#include <string_view>

#include "UI/handles.h"

namespace ui {

// A data file delivered with the program ("layouts/AT_Splash.ui",
// "resources/splash.jpg"), looked for in order: under $PW_DATA_DIR; under
// <program>/../share/phase-wobble (installed); in the source tree the program
// was built from. Throws std::runtime_error naming the places looked in when
// none has it.
std::filesystem::path dataFile(std::string_view relative);

// Opens the Qt Designer layout of a window by name: "jitter_GUI_c" (a ".fig"
// or ".ui" ending is ignored) is layouts/jitter_GUI_c.ui. The window is
// created hidden, with `parent` as its owner when given. With `reuse`, an
// open top-level window of the layout's object name is returned instead.
// Throws std::runtime_error when the layout is missing or does not load.
QWidget* openLayout(std::string_view name, QWidget* parent = nullptr, bool reuse = false);

// Opens a layout, gives it the default control colour as background, builds
// its control record and stores it with the window, binds its callbacks, runs
// its creation handlers and centres it on `parent` (the screen when null).
// The window stays hidden, as its layout has it.
QWidget* loadFigure(std::string_view figName, QWidget* parent = nullptr);

// The rectangle of `child` centred on `parent`, sizes kept.
QRect centredRect(const QRect& parent, const QRect& child);
// Centres `child` on `parent`; a null parent means the screen.
void positionChildWindow(const QWidget* parent, QWidget* child);

// The font size after scaling for a screen of `dpi` dots per inch: on a
// 96 dpi screen round(size x 1.1), otherwise unchanged.
int scaledFontSize(int pointSize, double dpi);
// Scales the fonts of every control of a window record (see above), each
// from the size it had before, so inherited fonts are not scaled twice.
void resizeAllFonts(const Handles& handles);

}  // namespace ui
