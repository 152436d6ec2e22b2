// The main window module `jitter_GUI_c`: the application's start-up, the
// redraw functions that draw every control from the records, the control
// callbacks that hand the user's input to the jitter parameter record, and
// `Calculate`. It keeps no state of its own: the engine's parameter record
// and the application records (common::appRecords()) are the state.
#pragma once

#include <QWidget>

#include "UI/handles.h"
#include "UI/module.h"
#include "value/value.h"

namespace app {

// The time source of the start-up: the splash stays up for at least
// kSplashSeconds from the start of the records' initialisation.
class StartupClock {
  public:
    virtual ~StartupClock() = default;
    virtual double seconds() = 0;            // a monotonic time in seconds
    virtual void pause(double seconds) = 0;  // wait, windows still painting
};
StartupClock& realClock();
inline constexpr double kSplashSeconds = 3;

// Registers the application's window modules by name (jitter_GUI_c,
// Kestrelconfig_c, KestrelConfigAdv_c, rfCommonUI, AT_ToolBar, AT_About,
// AT_SigGen). Start-up does it; calling it again changes nothing.
void registerModules();

// `Jitter_c`: the application's start entry; runs the start-up.
void Jitter_c();

// `jitter_GUI_c()`: the start-up sequence. Returns the main window, shown;
// it is deleted when the user closes it.
QWidget* jitter_GUI_c(StartupClock& clock = realClock());
// `jitter_GUI_c(name, control, [], handles)`: the module's dispatcher.
bool jitter_GUI_c(const host::Value& name, const ui::Call& call);
const ui::Module& jitterGuiModule();

// Start-up steps, also reachable by name.
void InitializeAppInfo();
void InitializeConfiguration();
void InitializeParameters();
void InitializeSigGenSettings();
QWidget* InitializeFigures();
void InitializeFigure(const ui::Handles& handles);

// Redraw functions.
void redraw(const ui::Handles& handles);
void redrawFormatParameters(const ui::Handles& handles);
void redrawPeriodic(const ui::Handles& handles);
void redrawOc48(const ui::Handles& handles);
void redrawOc192(const ui::Handles& handles);
void redrawOc768(const ui::Handles& handles);
void redrawCustom(const ui::Handles& handles);
void redrawRandom(const ui::Handles& handles);
void redrawSigGenSetup(const ui::Handles& handles);

// The waveform of the parameter record into `waveform`, its ARB scaling and
// the sample rate into `SigGenSettings`, and the marker matrix.
void Calculate();

// The labels of the mask point pop-up items: the jitter rate and deviation
// of each point of a mask ("100 kHz, 1.5 UI"), in index order.
std::vector<std::string> maskPointLabels(int mode);

// Where the custom-file chooser starts for a stored file name: the file's
// folder, "/" for a file at the root, "." without a folder.
std::string chooserStartDirectory(const std::string& fileName);

}  // namespace app
