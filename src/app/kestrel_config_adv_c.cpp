#include "app/kestrel_config_adv_c.h"

#include <array>
#include <utility>

#include "UI/controls.h"
#include "UI/figures.h"

namespace app {
namespace {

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

}  // namespace

void InitializeAdvancedFigure(const ui::Handles& handles) {
    ui::resizeAllFonts(handles);
    for (const auto& [tag, tip] : kDialogTooltips) {
        ui::setTooltip(handles.get(tag), tip);
    }
}

const ui::Module& kestrelConfigAdvModule() {
    static const ui::Module module(
        "KestrelConfigAdv_c",
        {
            {"InitializeFigure", [](const ui::Call& c) { InitializeAdvancedFigure(c.record()); }},
        });
    return module;
}

}  // namespace app
