// The controller's plot commands. The analysis plot windows are not part of
// this build yet: each command says so in a message box. The plots replace
// this file with the commands that run the calculation gate
// (checkWaveformReady(handles, "Plot")), quantise the waveform to 14 bits,
// open their window over the main window and hand it to addClientWindow.
#include <string>
#include <utility>
#include <vector>

#include "app/rf_common_ui.h"
#include "host/ui_service.h"

namespace app {

std::vector<std::pair<std::string, ui::Subfunction>> plotCommands() {
    const auto notAvailable = [](const ui::Call&) {
        host::ui().message("The analysis plots are not available in this version of Phase Wobble.",
                           "Plot");
    };
    std::vector<std::pair<std::string, ui::Subfunction>> commands;
    for (const char* name :
         {"menuPlotSpectrum_Callback", "menuPlotWaterfall_Callback", "menuPlotIQTime_Callback",
          "menuPlotIQTimeSameAxes_Callback", "menuPlotEyeDiagram_Callback",
          "menuPlotScatterDiagram_Callback", "menuPlotCCDF_Callback"}) {
        commands.emplace_back(name, notAvailable);
    }
    return commands;
}

}  // namespace app
