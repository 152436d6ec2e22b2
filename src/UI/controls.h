// Control properties by kind, as the window modules read and write them:
// text, value, enable, visible, background, tooltip, check mark, window title,
// position and mouse pointer. Every function takes the control as the
// control record holds it (any QObject) and throws std::invalid_argument when
// the control has no such property, so that the module's dispatcher reports
// the fault instead of the window silently showing something else.
#pragma once

#include <QObject>
#include <QRect>
#include <QWidget>
#include <string>

namespace ui {

// Text: line edits, labels, buttons and check boxes, the current item of a
// pop-up list, group box titles, actions and menus; a window's title.
std::string text(const QObject* control);
void setText(QObject* control, const std::string& text);

// Value: 1/0 for check boxes, radio buttons and checkable actions; the
// 1-based index of the chosen item of a pop-up list (0 when none).
double value(const QObject* control);
void setValue(QObject* control, double value);

bool enabled(const QObject* control);
void setEnable(QObject* control, bool on);
bool visible(const QObject* control);
void setVisible(QObject* control, bool on);

void setTooltip(QObject* control, const std::string& tip);
std::string tooltip(const QObject* control);

// Background of fields and pop-up lists: white, or the platform's default
// control colour (the colour of buttons and window backgrounds).
enum class Background { White, Default };
void setBackground(QObject* control, Background background);
Background background(const QObject* control);

// The two looks of the main window: active is enabled on a white background,
// inactive disabled on the default control colour.
enum class Look { Active, Inactive };
inline bool isOn(Look look) {
    return look == Look::Active;
}
inline Background backgroundOf(Look look) {
    return look == Look::Active ? Background::White : Background::Default;
}

// A window's title (the window of any control).
std::string title(const QObject* control);
void setTitle(QObject* control, const std::string& title);

// Window geometry in screen pixels (left, top, width, height).
QRect position(const QObject* control);
void setPosition(QObject* control, const QRect& rect);

// Mouse pointer of a window: "arrow", "watch", "ibeam", "crosshair" or
// "hand"; the shape as set last ("arrow" when never set).
std::string pointer(const QObject* control);
void setPointer(QObject* control, const std::string& shape);

}  // namespace ui
