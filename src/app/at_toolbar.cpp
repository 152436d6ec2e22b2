/*
 * Defines the main window's toolbar buttons and their icon numbers. It builds them from row 2 of
 * the set through buildToolBar, and registers the module "AT_ToolBar". The module's entries are
 * named "<tag>_clickedcallback", matching the handler buildToolBar binds to each button. Seven
 * buttons forward their click to an `rfCommonUI` command; Stop runs the stop sequence itself.
 */
#include "app/at_toolbar.h"

#include <QWidget>

#include "app/instrument_jobs.h"
#include "common/app_records.h"
#include "host/ui_service.h"

namespace app {
namespace {

// Row 2 is the 24 × 24 pixel row of the set.
constexpr int kIconRow = 2;

const std::vector<ui::ToolButton> kButtons = {
    {"pbNewFile", 1, "New"},
    {"pbOpenFile", 2, "Open"},
    {"pbSaveFile", 3, "Save"},
    {"pbConnect", 10, "Connect to Instrument"},
    {"pbDownloadPlay", 11, "Download and Play"},
    {"pbPlay", 12,
     "Play\n  Refresh the SigGen parameters\n  Turn the Arb on.\n  Turn the Modulation on\n  Turn "
     "the RF output on"},
    {"pbStop", 13, "Stop\n  Turn the RF output off\n  Turn the Modulation off\n  Turn the Arb off"},
    {"pbPlotSpectrum", 15, "Plot the spectrum"},
};

// A button that hands its click to the controller's `command`.
ui::Subfunction forward(const char* command) {
    // The command is a string literal, so capturing its pointer stays valid for the program's
    // life.
    return [command](const ui::Call& c) { ui::callModule("rfCommonUI", command, c); };
}

void pbStop(const ui::Call& c) {
    common::AppRecords& r = common::appRecords();
    // On any other platform code Stop does nothing.
    if (r.appInfo.Platform != "c") {
        return;  // the stop sequence is the current generation's
    }
    // With no handles, the stop sequence runs with no parent window.
    QWidget* main = c.handles.empty() ? nullptr : c.handles.window();
    const instrument::Result result = stopInstrument(r, main);
    if (!result.ok()) {
        // A failed stop shows its response text as a message.
        host::ui().message(result.response, "Error Occured During Instrument Setup");
    }
}

}  // namespace

const std::vector<ui::ToolButton>& toolBarButtons() {
    return kButtons;
}

int InitializeToolBar(QMainWindow* fig, const std::string& iconFile) {
    return ui::buildToolBar(fig, iconFile, kIconRow, kButtons, "AT_ToolBar");
}

const ui::Module& toolBarModule() {
    // Built once, on the first call.
    static const ui::Module module(
        "AT_ToolBar", {
                          {"InitializeToolBar",
                           [](const ui::Call& c) {
                               // qobject_cast yields null when the record's window is not a
                               // QMainWindow; buildToolBar then returns 1 and builds nothing. The
                               // flag is discarded here.
                               InitializeToolBar(qobject_cast<QMainWindow*>(c.record().window()),
                                                 "RfIcons.mat");
                           }},
                          {"pbNewFile_clickedcallback", forward("menuFileNew_Callback")},
                          {"pbOpenFile_clickedcallback", forward("menuFileOpen_Callback")},
                          {"pbSaveFile_clickedcallback", forward("menuFileSave_Callback")},
                          {"pbConnect_clickedcallback", forward("menuConfigSigGenIO_Callback")},
                          {"pbDownloadPlay_clickedcallback", forward("pbDownload_Callback")},
                          {"pbPlay_clickedcallback", forward("pbRefresh_Callback")},
                          {"pbStop_clickedcallback", pbStop},
                          {"pbPlotSpectrum_clickedcallback", forward("menuPlotSpectrum_Callback")},
                      });
    return module;
}

}  // namespace app
