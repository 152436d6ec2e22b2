/*
 * Runs the advanced settings dialog as one modal edit of a single shared working copy. `run` loads
 * that copy from the caller's settings or from `kDefaults`, redraws every control, sets the
 * window's `answer` property to "Cancel", and blocks in `exec`. Meanwhile the module's callbacks
 * write control values into `newSettings`. pbOK, pbCancel and closeFig store their answer on the
 * window and end `exec`. `run` then reads the answer, hides the dialog for reuse, and returns the
 * answer with the copy. The close button and Escape go through the module's closeFig_Callback
 * rather than Qt's own close or reject.
 */
#include "app/kestrel_config_adv_c.h"

#include <QDialog>
#include <QEvent>
#include <QKeyEvent>
#include <QPointer>
#include <QVariant>
#include <array>
#include <utility>

#include "UI/controls.h"
#include "UI/figures.h"
#include "common/sig_gen_edit.h"
#include "host/numbers.h"

namespace app {
namespace {

using ui::Handles;

// The record's `answer` entry: the button that ended the run.
constexpr const char* kAnswerProperty = "answer";

// In the order they are set.
constexpr std::array<std::pair<const char*, const char*>, 11> kDialogTooltips{{
    {"txtSamplingRate",
     "Sets the baseband samping rate.\nValid Range: 1 Hz - 100 MHz\n(Configures automatically to "
     "be consistent\nwith the selected Oversampling Ratio.)"},
    {"pdBBfilter", "Selects the Kestrel/Merlin IQ Baseband filter."},
    {"txtScaling", "Sets the I & Q scaling ratio.\nValid Range: 1 - 100 %"},
    {"txtModAtten", "Sets the Modulator Attentuation.\nValid Range: 0 - 40 dB"},
    {"chkModAttenAuto", "Sets the Modulator Attentuation\nAuto On or Off"},
    {"chkRFblanking", "Toggles the state of the\nRF Blanking feature."},
    {"chkALC", "Toggles the state of the\nAutomatic Level Control (ALC)."},
    {"chkBBrefSource",
     "Toggles the source of the ARB reference\nbetween internal and external.\n(Note: Ensure that "
     "an external reference\nis connected to the Kestrel/Merlin before setting\nthe ARB "
     "reference source to external.)"},
    {"chkMarkerPolarity",
     "Toggles the Event marker polarity.\n(Note: The Event 2 Marker is used by\nthe internal RF "
     "Blanking feature, inverting the\npolarity while RF Blanking is active may\nlead to "
     "unexpected behaivour.)"},
    {"pbOK", "Apply all changes."},
    {"pbCancel", "Discards all changes."},
}};

// The dialog's own defaults, used when it is run without a record.
const common::SigGenSettingsRecord kDefaults{
    "NoName", 1'000'000'000, -50, 1'000'000, 2, 95, 0, 0, 1, 1, 0, 0,
};

// The window's close button and Escape ask the module's closeFig_Callback
// instead of closing the dialog themselves.
class CloseRequest : public QObject {
  public:
    using QObject::QObject;

  protected:
    // Only Close events and Escape key presses are taken over; every other event passes on
    // untouched.
    bool eventFilter(QObject* watched, QEvent* event) override {
        const bool close = event->type() == QEvent::Close;
        const bool escape = event->type() == QEvent::KeyPress &&
                            static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape;
        if (!close && !escape) {
            return false;
        }
        auto* window = qobject_cast<QWidget*>(watched);
        if (close && window != nullptr && !window->isVisible()) {
            return false;  // the run ended: hiding and deleting go on as usual
        }
        // Ignoring and consuming the event keeps Qt from closing or rejecting the dialog itself.
        // closeFig_Callback then stores "Cancel" and ends the run the same way pbCancel does.
        event->ignore();
        ui::callModule("KestrelConfigAdv_c", "closeFig_Callback", {watched, ui::guidata(window)});
        return true;
    }
};

void installCloseRequest(QWidget* dialog) {
    constexpr const char* kInstalled = "pw_closeRequest";
    // The dialog is loaded once and run many times, so this property guards the filter. A second
    // filter would call closeFig_Callback twice for each close or Escape.
    if (!dialog->property(kInstalled).toBool()) {
        dialog->installEventFilter(new CloseRequest(dialog));  // owned by the dialog
        dialog->setProperty(kInstalled, true);
    }
}

// pbOK, pbCancel and closeFig: the answer stored with the window, and the
// waiting run resumed.
ui::Subfunction finish(const char* answer) {
    // With no window in the record, the figAdvSettings handle is used. `done(Accepted)` ends both
    // OK and Cancel runs, because the `answer` property, not `exec`'s result, carries the outcome.
    return [answer](const ui::Call& c) {
        QWidget* window = c.record().window();
        if (window == nullptr) {
            window = c.record().get<QWidget>("figAdvSettings");
        }
        window->setProperty(kAnswerProperty, QString::fromLatin1(answer));
        if (auto* dialog = qobject_cast<QDialog*>(window)) {
            dialog->done(QDialog::Accepted);
        }
    };
}

// Adapts a function of the handles into a subfunction that gets the call's record.
ui::Subfunction onHandles(void (*f)(const Handles&)) {
    return [f](const ui::Call& c) { f(c.record()); };
}

// A check box or pop-up value into a field of the working copy.
ui::Subfunction valueInto(double common::SigGenSettingsRecord::*field) {
    // The control's value goes through the member pointer, as a double, into the working copy,
    // with no redraw.
    return [field](const ui::Call& c) { newSettings().*field = ui::value(&c.source()); };
}

// A text field through its editing rule, then every control redrawn.
ui::Subfunction textInto(common::EditResult (*rule)(common::SigGenSettingsRecord&,
                                                    std::string_view)) {
    // The rule's EditResult is not looked at. The redraw puts the working copy's value back into
    // every field, so text the rule rejected is replaced by the kept value.
    return [rule](const ui::Call& c) {
        rule(newSettings(), ui::text(&c.source()));
        redrawAll(c.record());
    };
}

// The `QPointer` turns null if the dialog is deleted, so a dialog destroyed before or during
// `exec` gives "Cancel" and the current working copy instead of a dangling access.
AdvancedAnswer run(QWidget* window, const common::SigGenSettingsRecord* settings) {
    QPointer<QWidget> dialog = window;
    if (dialog == nullptr) {
        return {"Cancel", newSettings()};
    }
    const Handles handles = ui::guidata(dialog);
    // The copy is set before the redraw so the controls show this run's values. Without `settings`
    // the run starts from `kDefaults`, for example a 1'000'000 sampling rate.
    newSettings() = settings != nullptr ? *settings : kDefaults;
    redrawAll(handles);
    installCloseRequest(dialog);
    // Preset so that a run ending without pbOK, pbCancel or closeFig reports "Cancel".
    dialog->setProperty(kAnswerProperty, QStringLiteral("Cancel"));
    dialog->show();
    dialog->raise();
    dialog->activateWindow();
    if (auto* modal = qobject_cast<QDialog*>(dialog.data())) {
        modal->exec();  // until OK, Cancel or the close request
    }
    if (dialog == nullptr) {
        return {"Cancel", newSettings()};
    }
    const std::string answer = dialog->property(kAnswerProperty).toString().toStdString();
    // Hidden, not deleted, so the next run can show the same dialog again.
    dialog->hide();
    return {answer, newSettings()};
}

}  // namespace

// A function-local static: one working copy shared by every run, whichever dialog window is used,
// and by every callback. It starts as `kDefaults` on first use.
common::SigGenSettingsRecord& newSettings() {
    static common::SigGenSettingsRecord settings = kDefaults;
    return settings;
}

AdvancedAnswer KestrelConfigAdv_c(QWidget* window, const common::SigGenSettingsRecord& settings) {
    return run(window, &settings);
}

AdvancedAnswer KestrelConfigAdv_c(QWidget* window) {
    return run(window, nullptr);
}

AdvancedAnswer KestrelConfigAdv_c() {
    // Loaded and initialised on the first call. If the dialog is deleted later, the null
    // `QPointer` makes the next call load it again.
    static QPointer<QWidget> own;
    if (own == nullptr) {
        own = ui::loadFigure("KestrelConfigAdv_c", nullptr);
        InitializeAdvancedFigure(ui::guidata(own));
    }
    return run(own, nullptr);
}

void InitializeAdvancedFigure(const Handles& handles) {
    ui::resizeAllFonts(handles);
    for (const auto& [tag, tip] : kDialogTooltips) {
        ui::setTooltip(handles.get(tag), tip);
    }
}

void defaultSettings() {
    newSettings() = kDefaults;
}

void redrawAll(const Handles& h) {
    const common::SigGenSettingsRecord& s = newSettings();
    // The rate is split into a unit index for the pop-up and a value in that unit for the text
    // field.
    const common::ShownValue rate = common::shownSamplingRate(s.SamplingRate);
    ui::setValue(h.get("pdSamplingRateUnits"), rate.unit);
    ui::setText(h.get("txtSamplingRate"), host::num2str(rate.value));
    ui::setValue(h.get("pdBBfilter"), s.BBfilter);
    ui::setText(h.get("txtScaling"), host::num2str(s.Scaling));
    ui::setText(h.get("txtModAtten"), host::num2str(s.ModAtten));
    ui::setValue(h.get("chkModAttenAuto"), s.ModAttenAuto);
    // Attenuation can be typed only while automatic attenuation is off.
    ui::setEnable(h.get("txtModAtten"), s.ModAttenAuto == 0);
    ui::setValue(h.get("chkRFblanking"), s.RFblanking);
    ui::setValue(h.get("chkALC"), s.ALC);
    ui::setValue(h.get("chkBBrefSource"), s.ArbRefSource);
    ui::setValue(h.get("chkMarkerPolarity"), s.MarkerPolarity);
}

// The field and its unit are read together, so the text callback and the unit callback give the
// same rate.
void updateSamplingRate(const Handles& h) {
    // Text that is not a number keeps the rate; the redraw shows it.
    common::updateSamplingRate(newSettings(), ui::text(h.get("txtSamplingRate")),
                               static_cast<int>(ui::value(h.get("pdSamplingRateUnits"))));
    redrawAll(h);
}

const ui::Module& kestrelConfigAdvModule() {
    using R = common::SigGenSettingsRecord;
    // Built once. The dispatcher looks subfunctions up by these names, and closeFig_Callback
    // shares pbCancel's "Cancel" answer.
    static const ui::Module module(
        "KestrelConfigAdv_c", {
                                  {"InitializeFigure", onHandles(InitializeAdvancedFigure)},
                                  {"defaultSettings", [](const ui::Call&) { defaultSettings(); }},
                                  {"redrawAll", onHandles(redrawAll)},
                                  {"updateSamplingRate", onHandles(updateSamplingRate)},
                                  {"pdBBfilter_Callback", valueInto(&R::BBfilter)},
                                  {"chkRFblanking_Callback", valueInto(&R::RFblanking)},
                                  {"chkALC_Callback", valueInto(&R::ALC)},
                                  {"chkBBrefSource_Callback", valueInto(&R::ArbRefSource)},
                                  {"chkMarkerPolarity_Callback", valueInto(&R::MarkerPolarity)},
                                  {"chkModAttenAuto_Callback",
                                   [](const ui::Call& c) {
                                       // Unlike the other check boxes this one redraws, since it
                                       // switches whether txtModAtten is enabled.
                                       newSettings().ModAttenAuto = ui::value(&c.source());
                                       redrawAll(c.record());
                                   }},
                                  {"pdSamplingRateUnits_Callback", onHandles(updateSamplingRate)},
                                  {"txtSamplingRate_Callback", onHandles(updateSamplingRate)},
                                  {"txtScaling_Callback", textInto(common::setScaling)},
                                  {"txtModAtten_Callback", textInto(common::setModAtten)},
                                  {"pbOK_Callback", finish("OK")},
                                  {"pbCancel_Callback", finish("Cancel")},
                                  {"closeFig_Callback", finish("Cancel")},
                              });
    return module;
}

}  // namespace app
