// The common command controller `rfCommonUI`: the commands that the main
// window's buttons, menu items and toolbar buttons share. It keeps no state
// of its own; it works on the application's records (common::appRecords(),
// the engine's parameter record) and reaches the main window module by the
// name in appInfo.ApplicationFunction.
#pragma once

#include <QWidget>
#include <string>
#include <utility>
#include <vector>

#include "UI/about.h"
#include "UI/handles.h"
#include "UI/module.h"
#include "common/app_records.h"

namespace app {

const ui::Module& rfCommonUIModule();

// --- start-up, title, calculation gate -----------------------------------

// The saved connection record (when there is one) becomes `configuration`;
// tooltips of the buttons, the sample count and the event outputs; the check
// marks of the baseband generator options where the menu has them.
void InitializeControllerFigure(const ui::Handles& handles);
// "Corvane Wavemill - <Name>", and " : <parameter file>" when there is one.
void redrawAppTitle(const ui::Handles& handles);
// Sends "Calculate" to appInfo.ApplicationFunction with the busy pointer up;
// when it ran to its end, records the time stamp and the parameters it used
// and returns true. A failed calculation records nothing (the console has
// the reason) and returns false.
bool executeCalculation(const ui::Handles& handles);
// The calculation gate before a plot, a save or a download (`actionString`
// "Plot", "Save", "Download"): asks to calculate when nothing was calculated
// yet, and whether to use the last waveform when the parameters changed
// since. 1 when the command may go on, 0 when the user cancelled (or the
// calculation it asked for failed).
int checkWaveformReady(const ui::Handles& handles, const std::string& actionString);

// --- instrument ------------------------------------------------------------

// Download and Play: the gate, then the waveform, its markers and the
// settings to the instrument and playback; a message tells how it went.
void pbDownload(const ui::Handles& handles);
// The settings only, then playback; a message only when it failed.
void pbRefresh(const ui::Handles& handles);

// --- baseband generator option ---------------------------------------------

// The menu's option items and the option each selects.
struct BasebandOption {
    const char* tag;       // menu item
    const char* type;      // configuration.BBGtype
    double limit;          // longest waveform without the question; 0: none
    const char* question;  // asked when the waveform is longer
};
const std::vector<BasebandOption>& basebandOptions();
// The check marks from configuration.BBGtype: "001" and "002" check their
// items, anything else Option 602.
void showBasebandOption(const ui::Handles& handles);
// Chooses `option`; a waveform longer than its limit asks first, and going
// on resets every setting to its default.
void selectBasebandOption(const ui::Handles& handles, const BasebandOption& option);

// --- connections, help, about, exit ----------------------------------------

void menuConfigSigGenIO(const ui::Handles& handles);
void menuConfigSpecAnIO(const ui::Handles& handles);
// Configuration > Tolerance Sweep: the sweep dialog over the main window.
void menuConfigSweep(const ui::Handles& handles);
// Opens the help pages shipped with the program in the desktop's browser.
void menuHelpHelp(const ui::Handles& handles);
void menuHelpAbout(const ui::Handles& handles);
// What the About box shows of the application information record.
ui::AboutInfo aboutInfo(const common::AppInfoRecord& appInfo);

// A plot window opened by a plot command: closed when the application shuts
// down (appInfo.ClientWindows).
void addClientWindow(QWidget* window);
// Closes the plot windows that are still open and saves the connection
// record to the configuration file (errors ignored): what every way out of
// the main window `main` does. Runs once for a window; later calls do nothing.
void shutDownSession(QWidget* main);
// Exit: shutDownSession, then the main window of `handles` is closed and
// deleted.
void AppShutDown(const ui::Handles& handles);

// --- file commands (file_commands.cpp) -------------------------------------

// configuration.LastParameterFilename, and setting it.
std::string lastParameterFilename();
void setLastParameterFilename(const std::string& path);

void menuFileNew(const ui::Handles& handles);
void menuFileOpen(const ui::Handles& handles);
void menuFileSave(const ui::Handles& handles);
// Asks again while the user declines to replace an existing file; a name
// beginning "zorvink." saves the waveform (Special Save) under the rest of
// the name instead of the parameters.
void menuFileSaveAs(const ui::Handles& handles);
void menuSpecialSaveWave(const ui::Handles& handles);

// --- plot commands (plot_commands.cpp) --------------------------------------

// Each passes the calculation gate with "Plot", then opens its window beside
// the main window on the last waveform as the 14-bit DAC holds it, titled
// "<appInfo.Name> (<time>)", and hands it to addClientWindow. The eye and
// scatter diagrams first ask for their symbols, delay and trace; cancelling
// ends the command.
void menuPlotSpectrum(const ui::Handles& handles);
void menuPlotWaterfall(const ui::Handles& handles);
void menuPlotIQTime(const ui::Handles& handles);
void menuPlotIQTimeSameAxes(const ui::Handles& handles);
void menuPlotEyeDiagram(const ui::Handles& handles);
void menuPlotScatterDiagram(const ui::Handles& handles);
void menuPlotCCDF(const ui::Handles& handles);
// Ours: the jitter self-check of the last waveform (as calculated, not
// quantised: the check models the DAC words of appInfo.Platform's
// generation), measured on a worker thread with the progress dialog
// "Jitter Check", opened as "Jitter Check <appInfo.Name> (<time>)". A check
// that fails shows "Unable to Plot Jitter Check" in the "Plot Error" box.
void menuPlotJitterCheck(const ui::Handles& handles);
// The plot commands as (subfunction name, command) pairs of the controller.
std::vector<std::pair<std::string, ui::Subfunction>> plotCommands();

}  // namespace app
