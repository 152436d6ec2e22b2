/*
 * Shows a modal About box. `run` opens the "AT_About" layout, which must be a dialog, and gives it
 * the application's button colour as its background. It binds callbacks only when the box is
 * fresh, then checks the parent, fills the labels and logo from an `AboutInfo`, and blocks in
 * `exec`. A `BoxOwner` destroys the box on every way out of `run`, including each throw after it
 * is made. All three `AT_About` overloads call `run`, and `aboutModule`'s pbOK_Callback accepts
 * the dialog to end `exec`.
 */
#include "UI/about.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QPalette>
#include <QPixmap>
#include <QPointer>
#include <memory>
#include <optional>
#include <stdexcept>

#include "UI/controls.h"
#include "UI/figures.h"
#include "UI/handles.h"

namespace ui {
namespace {

constexpr const char* kParentError = "Input argument must be a handle to parent";

// Deletes the box when the scope ends, unless it is gone already.
struct BoxOwner {
    QPointer<QDialog> box;
    // `box.data()` is null once the dialog has been destroyed elsewhere, and deleting null does
    // nothing, so this never deletes twice.
    ~BoxOwner() { delete box.data(); }
};

void run(std::optional<QObject*> parent, const AboutInfo& app) {
    QWidget* window = openLayout("AT_About", nullptr, true);
    auto* box = qobject_cast<QDialog*>(window);
    if (box == nullptr) {
        // No `BoxOwner` holds the window yet, so it has to be deleted here before throwing.
        delete window;
        throw std::runtime_error("the layout AT_About is not a dialog");
    }
    // The owner is made before the parent check, so an invalid parent throws only after the box is
    // in hand, and the box is still destroyed.
    const BoxOwner owner{box};
    QPalette p = box->palette();
    p.setColor(QPalette::Window, QApplication::palette().color(QPalette::Button));
    box->setPalette(p);
    Handles handles = guidata(box);
    // Empty guidata marks a box that has never been set up; a reused box keeps its handles, so its
    // callbacks are not bound twice.
    if (handles.empty()) {  // a fresh box; a reused one is set up already
        handles = Handles::of(box);
        setGuidata(box, handles);
        bindCallbacks(handles);
        resizeAllFonts(handles);
    }

    QWidget* parentWindow = nullptr;
    if (parent) {
        auto* w = qobject_cast<QWidget*>(*parent);
        // A non-widget, or a widget that is not a top-level window, is rejected.
        if (w == nullptr || !w->isWindow()) {
            throw std::invalid_argument(kParentError);
        }
        parentWindow = w;
    }
    setTitle(box, app.Name);
    setText(handles.get("lblRevision"), aboutRevision(app.Rev, app.IsRelease));
    setText(handles.get("lblDate"), app.Date);
    setText(handles.get("lblNotes"), app.Notes);
    setText(handles.get("txtNotesLine2"), app.NotesLine2);
    setText(handles.get("txtNotesLine3"), app.NotesLine3);
    setText(handles.get("txtNotesLine4"), app.NotesLine4);
    setText(handles.get("txtNotesLine5"), app.NotesLine5);
    const std::string image = dataFile("resources/Corvane.jpg").string();
    const QPixmap logo(QString::fromStdString(image));
    if (logo.isNull()) {
        throw std::runtime_error("cannot read the logo " + image);
    }
    handles.get<QLabel>("txtLogo")->setPixmap(logo);
    box->adjustSize();
    positionChildWindow(parentWindow, box);
    box->raise();
    box->exec();  // until pbOK_Callback or the window's close button
}

}  // namespace

std::string aboutRevision(const std::string& rev, bool isRelease) {
    if (isRelease) {
        // Padding before cutting makes a short revision exactly seven characters too, e.g. "A.1"
        // becomes "A.1" followed by four blanks.
        return (rev + "       ").substr(0, 7);
    }
    return rev + "  Proto";
}

void AT_About() {
    run(std::nullopt, AboutInfo{});
}

void AT_About(QObject* parent) {
    run(parent, AboutInfo{});
}

void AT_About(QObject* parent, const AboutInfo& app) {
    run(parent, app);
}

const Module& aboutModule() {
    static const Module module("AT_About", {
                                               {"pbOK_Callback",
                                                [](const Call& c) {
                                                    auto* box =
                                                        c.record().get<QDialog>("figureAT_About");
                                                    box->accept();
                                                }},
                                           });
    return module;
}

}  // namespace ui
