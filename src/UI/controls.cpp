/*
 * Reads and writes the properties of Qt controls for the window modules, choosing the Qt call by
 * the control's class through qobject_cast. Each function tries the kinds in a fixed order and the
 * first match wins; a control of no listed kind, or a null one, ends in noProperty, which throws
 * std::invalid_argument naming the control's object name and class. Properties that only widgets
 * have go through widget(), so an action passed to them throws instead of being ignored.
 */
#include "UI/controls.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPalette>
#include <QPlainTextEdit>
#include <cmath>
#include <stdexcept>

namespace ui {
namespace {

// A null control gets a message of its own, having no name or class to report.
[[noreturn]] void noProperty(const QObject* control, const char* property) {
    if (control == nullptr) {
        throw std::invalid_argument(std::string("no control to read or set the ") + property +
                                    " of");
    }
    throw std::invalid_argument("the control '" + control->objectName().toStdString() + "' (" +
                                control->metaObject()->className() + ") has no " + property);
}

// Both overloads turn a control that is no widget, such as an action, into the invalid_argument
// error for the property asked for.
QWidget* widget(QObject* control, const char* property) {
    auto* w = qobject_cast<QWidget*>(control);
    if (w == nullptr) {
        noProperty(control, property);
    }
    return w;
}

const QWidget* widget(const QObject* control, const char* property) {
    const auto* w = qobject_cast<const QWidget*>(control);
    if (w == nullptr) {
        noProperty(control, property);
    }
    return w;
}

QString q(const std::string& s) {
    return QString::fromStdString(s);
}

// A dynamic property on the window holding the pointer name as set last; the arrow is set by
// unsetting the cursor, so the cursor alone can't tell which name was used.
constexpr const char* kPointerProperty = "pw_pointer";

// Unknown names throw here, before setPointer has changed anything.
Qt::CursorShape cursorShape(const std::string& shape) {
    if (shape == "watch") {
        return Qt::WaitCursor;
    }
    if (shape == "ibeam") {
        return Qt::IBeamCursor;
    }
    if (shape == "crosshair") {
        return Qt::CrossCursor;
    }
    if (shape == "hand") {
        return Qt::PointingHandCursor;
    }
    if (shape == "arrow") {
        return Qt::ArrowCursor;
    }
    throw std::invalid_argument("unknown mouse pointer '" + shape +
                                "' (arrow, watch, ibeam, crosshair or hand)");
}

}  // namespace

// Buttons cover push buttons, check boxes and radio buttons; the window title comes last, so a
// top-level line edit or label still reports its own text.
std::string text(const QObject* control) {
    if (const auto* e = qobject_cast<const QLineEdit*>(control)) {
        return e->text().toStdString();
    }
    if (const auto* l = qobject_cast<const QLabel*>(control)) {
        return l->text().toStdString();
    }
    if (const auto* b = qobject_cast<const QAbstractButton*>(control)) {
        return b->text().toStdString();
    }
    if (const auto* c = qobject_cast<const QComboBox*>(control)) {
        return c->currentText().toStdString();
    }
    if (const auto* g = qobject_cast<const QGroupBox*>(control)) {
        return g->title().toStdString();
    }
    if (const auto* p = qobject_cast<const QPlainTextEdit*>(control)) {
        return p->toPlainText().toStdString();
    }
    if (const auto* a = qobject_cast<const QAction*>(control)) {
        return a->text().toStdString();
    }
    if (const auto* m = qobject_cast<const QMenu*>(control)) {
        return m->title().toStdString();
    }
    if (const auto* w = qobject_cast<const QWidget*>(control); w != nullptr && w->isWindow()) {
        return w->windowTitle().toStdString();
    }
    noProperty(control, "text");
}

void setText(QObject* control, const std::string& text) {
    if (auto* e = qobject_cast<QLineEdit*>(control)) {
        e->setText(q(text));
        e->setCursorPosition(0);  // long paths show their beginning
    } else if (auto* l = qobject_cast<QLabel*>(control)) {
        l->setText(q(text));
    } else if (auto* b = qobject_cast<QAbstractButton*>(control)) {
        b->setText(q(text));
    } else if (auto* g = qobject_cast<QGroupBox*>(control)) {
        g->setTitle(q(text));
    } else if (auto* p = qobject_cast<QPlainTextEdit*>(control)) {
        p->setPlainText(q(text));
    } else if (auto* a = qobject_cast<QAction*>(control)) {
        a->setText(q(text));
    } else if (auto* m = qobject_cast<QMenu*>(control)) {
        m->setTitle(q(text));
    } else if (auto* w = qobject_cast<QWidget*>(control); w != nullptr && w->isWindow()) {
        w->setWindowTitle(q(text));
    } else {
        noProperty(control, "text");
    }
}

double value(const QObject* control) {
    if (const auto* b = qobject_cast<const QAbstractButton*>(control)) {
        return b->isChecked() ? 1 : 0;
    }
    if (const auto* c = qobject_cast<const QComboBox*>(control)) {
        // currentIndex is -1 when nothing is chosen, so the value is then 0; the second item gives
        // 2.
        return c->currentIndex() + 1;
    }
    if (const auto* a = qobject_cast<const QAction*>(control)) {
        return a->isChecked() ? 1 : 0;
    }
    noProperty(control, "value");
}

void setValue(QObject* control, double value) {
    if (auto* b = qobject_cast<QAbstractButton*>(control)) {
        // Every non-zero value checks, negative ones and NaN included.
        b->setChecked(value != 0);
    } else if (auto* a = qobject_cast<QAction*>(control)) {
        a->setChecked(value != 0);
    } else if (auto* c = qobject_cast<QComboBox*>(control)) {
        // A value outside the list shows no item, as an invalid index does.
        const bool inList =
            std::isfinite(value) && value >= 1 && value <= c->count() && value == std::floor(value);
        // With 4 items, 3 selects index 2, while 0, 5 and 2.5 all give -1 and clear the choice.
        c->setCurrentIndex(inList ? static_cast<int>(value) - 1 : -1);
    } else {
        noProperty(control, "value");
    }
}

bool enabled(const QObject* control) {
    if (const auto* a = qobject_cast<const QAction*>(control)) {
        return a->isEnabled();
    }
    if (const auto* m = qobject_cast<const QMenu*>(control)) {
        // A menu's enable state is that of the action through which it shows in its menu bar or
        // parent menu.
        return m->menuAction()->isEnabled();
    }
    return widget(control, "enable state")->isEnabled();
}

void setEnable(QObject* control, bool on) {
    if (auto* a = qobject_cast<QAction*>(control)) {
        a->setEnabled(on);
    } else if (auto* m = qobject_cast<QMenu*>(control)) {
        m->menuAction()->setEnabled(on);
    } else {
        widget(control, "enable state")->setEnabled(on);
    }
}

bool visible(const QObject* control) {
    if (const auto* a = qobject_cast<const QAction*>(control)) {
        return a->isVisible();
    }
    // A menu shows in its menu bar or parent menu through its action.
    if (const auto* m = qobject_cast<const QMenu*>(control)) {
        return m->menuAction()->isVisible();
    }
    // Whether the control itself is shown, whatever its window does.
    return !widget(control, "visibility")->isHidden();
}

void setVisible(QObject* control, bool on) {
    if (auto* a = qobject_cast<QAction*>(control)) {
        a->setVisible(on);
    } else if (auto* m = qobject_cast<QMenu*>(control)) {
        m->menuAction()->setVisible(on);
    } else {
        widget(control, "visibility")->setVisible(on);
    }
}

void setTooltip(QObject* control, const std::string& tip) {
    if (auto* a = qobject_cast<QAction*>(control)) {
        a->setToolTip(q(tip));
    } else {
        widget(control, "tooltip")->setToolTip(q(tip));
    }
}

std::string tooltip(const QObject* control) {
    if (const auto* a = qobject_cast<const QAction*>(control)) {
        return a->toolTip().toStdString();
    }
    return widget(control, "tooltip")->toolTip().toStdString();
}

void setBackground(QObject* control, Background background) {
    QWidget* w = widget(control, "background colour");
    // The application's standard palette for this widget's class, so Default is that kind of
    // control's button colour whatever palette the widget itself was given.
    const QPalette standard = QApplication::palette(w);
    const QColor colour =
        background == Background::White ? QColor(Qt::white) : standard.color(QPalette::Button);
    // Starts from the widget's own palette so that its other roles keep their colours.
    QPalette p = w->palette();
    // Fields paint their face with the Base role, pop-up lists (drawn as
    // buttons) with the Button role; the colour holds whatever the state.
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        p.setColor(group, QPalette::Base, colour);
        if (qobject_cast<QComboBox*>(w) != nullptr) {
            p.setColor(group, QPalette::Button, colour);
        }
    }
    w->setPalette(p);
}

Background background(const QObject* control) {
    const QWidget* w = widget(control, "background colour");
    // Only an exactly white base reads as White; any other colour reads as Default.
    return w->palette().color(QPalette::Active, QPalette::Base) == QColor(Qt::white)
               ? Background::White
               : Background::Default;
}

std::string title(const QObject* control) {
    // The title is that of the control's window, so every control of one window reads and sets the
    // same title.
    return widget(control, "window title")->window()->windowTitle().toStdString();
}

void setTitle(QObject* control, const std::string& title) {
    widget(control, "window title")->window()->setWindowTitle(q(title));
}

QRect position(const QObject* control) {
    // Qt's geometry is relative to the parent for a child widget and, for a window, the area
    // inside its frame.
    return widget(control, "position")->geometry();
}

void setPosition(QObject* control, const QRect& rect) {
    widget(control, "position")->setGeometry(rect);
}

std::string pointer(const QObject* control) {
    const QWidget* w = widget(control, "mouse pointer")->window();
    const QVariant shape = w->property(kPointerProperty);
    return shape.isValid() ? shape.toString().toStdString() : "arrow";
}

void setPointer(QObject* control, const std::string& shape) {
    QWidget* w = widget(control, "mouse pointer")->window();
    const Qt::CursorShape cursor = cursorShape(shape);
    if (cursor == Qt::ArrowCursor) {
        // Unsetting the cursor lets the window fall back to the cursor it inherits instead of
        // pinning an arrow.
        w->unsetCursor();
    } else {
        w->setCursor(cursor);
    }
    // The name is stored as given so pointer() can return it; an unknown one has already thrown in
    // cursorShape.
    w->setProperty(kPointerProperty, q(shape));
}

}  // namespace ui
