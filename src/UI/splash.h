// The splash window shown while the application starts.
#pragma once

#include <QWidget>

namespace ui {

// Opens the layout "AT_Splash" (reusing an open splash window), stores its
// control record with it, centres it on the screen, shows "splash.jpg" in its
// image control `txtLogo`, makes it visible and returns it.
QWidget* AT_Splash();

}  // namespace ui
