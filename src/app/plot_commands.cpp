// The controller's plot commands: each passes the calculation gate with the
// verb "Plot", then opens its analysis window beside the main window on the
// last calculated waveform as the instrument's 14-bit DAC holds it, titled
// with the application's name and the time, and hands the window to
// addClientWindow so that shutdown closes it. The jitter check measures the
// waveform on a worker thread first (seconds at 64 M samples), with the
// progress dialog when it takes longer than a moment.
#include <QString>
#include <QWidget>
#include <cmath>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "UI/background_task.h"
#include "UI/plots/data/traces.h"
#include "UI/plots/jitter_check_window.h"
#include "UI/plots/plots.h"
#include "app/rf_common_ui.h"
#include "common/app_records.h"
#include "common/time_stamp.h"
#include "engine/jitter_check.h"
#include "engine/parameters.h"
#include "host/clock.h"
#include "host/numbers.h"
#include "host/ui_service.h"

namespace app {
namespace {

using ui::Handles;

// The DAC of the instruments: the plots show the samples as it holds them
// (the plots quantise as they read, without a copy of the waveform).
constexpr double kDacBits = 14;

common::AppRecords& records() {
    return common::appRecords();
}

// appInfo.Name and the time to the whole second: "Phase Wobble (07DEC2026 9:05:03)".
QString plotTitle() {
    host::ClockVector now = host::clockVector();
    now[5] = std::trunc(now[5]);
    return QString::fromStdString(records().appInfo.Name + " (" + common::clock2str(now) + ")");
}

using OpenPlot = std::function<QWidget*(QWidget* owner, const QString& title, ui::PlotInput x,
                                        double sampleRate)>;

// The plot of the last calculated waveform with the busy pointer up; the
// window it opens is closed at shutdown.
void openPlot(const Handles& h, const OpenPlot& open) {
    QWidget* owner = h.get<QWidget>("main");
    const common::AppRecords& r = records();
    host::BusyPointer busy(host::ui());
    if (QWidget* window = open(owner, plotTitle(), r.waveform, r.SigGenSettings.SamplingRate)) {
        addClientWindow(window);
    }
}

// The two answers of an eye or scatter input dialog as numbers (not-a-number
// for text that is none); nothing when it was cancelled.
std::optional<std::pair<double, double>> askTwo(const std::string& title,
                                                const std::vector<std::string>& prompts,
                                                const std::vector<std::string>& defaults) {
    const auto answer = host::ui().input(prompts, title, defaults);
    if (!answer || answer->size() < 2) {
        return std::nullopt;
    }
    return std::make_pair(host::str2double((*answer)[0]), host::str2double((*answer)[1]));
}

ui::Subfunction onHandles(void (*f)(const Handles&)) {
    return [f](const ui::Call& c) { f(c.record()); };
}

}  // namespace

void menuPlotSpectrum(const Handles& h) {
    if (checkWaveformReady(h, "Plot") == 0) {
        return;
    }
    openPlot(h, [](QWidget* owner, const QString& title, ui::PlotInput x, double rate) {
        return ui::AT_PlotSpectrum(owner, title, rate, x, kDacBits);
    });
}

void menuPlotWaterfall(const Handles& h) {
    if (checkWaveformReady(h, "Plot") == 0) {
        return;
    }
    openPlot(h, [](QWidget* owner, const QString& title, ui::PlotInput x, double rate) {
        const double sliceTime = (static_cast<double>(x.size()) / rate) / 200;
        return ui::AT_PlotWaterfall(owner, title, rate, sliceTime, x, kDacBits);
    });
}

void menuPlotIQTime(const Handles& h) {
    if (checkWaveformReady(h, "Plot") == 0) {
        return;
    }
    openPlot(h, [](QWidget* owner, const QString& title, ui::PlotInput x, double rate) {
        return ui::AT_PlotIQTime(owner, title, rate, false, x, kDacBits);
    });
}

void menuPlotIQTimeSameAxes(const Handles& h) {
    if (checkWaveformReady(h, "Plot") == 0) {
        return;
    }
    openPlot(h, [](QWidget* owner, const QString& title, ui::PlotInput x, double rate) {
        return ui::AT_PlotIQTime(owner, title, rate, true, x, kDacBits);
    });
}

void menuPlotEyeDiagram(const Handles& h) {
    if (checkWaveformReady(h, "Plot") == 0) {
        return;
    }
    const auto answer =
        askTwo("Eye Diagram Configuration",
               {"Enter number of symbols:", "Enter symbol delay (0-1):"}, {"1", "0"});
    if (!answer) {
        return;
    }
    const double os = engine::jitterEngine().parameters().OverSampling;
    openPlot(h, [&](QWidget* owner, const QString& title, ui::PlotInput x, double rate) {
        const ui::plotdata::EyeArguments a =
            ui::plotdata::eyeArguments(answer->first, answer->second, os, x.size(), rate);
        return ui::AT_PlotEyeDiagram(owner, title, x, a.samplesPerTrace, a.tracePeriod, a.offset,
                                     kDacBits);
    });
}

void menuPlotScatterDiagram(const Handles& h) {
    if (checkWaveformReady(h, "Plot") == 0) {
        return;
    }
    const auto answer = askTwo("Scatter Diagram Configuration",
                               {"Trace On (0|1):", "Enter symbol delay (0-1):"}, {"1", "0"});
    if (!answer) {
        return;
    }
    const double os = engine::jitterEngine().parameters().OverSampling;
    openPlot(h, [&](QWidget* owner, const QString& title, ui::PlotInput x, double) {
        const ui::plotdata::ScatterArguments a =
            ui::plotdata::scatterArguments(answer->first, answer->second, os);
        return ui::AT_PlotScatterDiagram(owner, title, x, a.samplesPerSymbol, a.offset, a.trace,
                                         kDacBits);
    });
}

void menuPlotCCDF(const Handles& h) {
    if (checkWaveformReady(h, "Plot") == 0) {
        return;
    }
    openPlot(h, [](QWidget* owner, const QString& title, ui::PlotInput x, double) {
        return ui::AT_PlotCCDF(owner, title, x, kDacBits);
    });
}

// Ours: the jitter self-check of the waveform as it was calculated (the
// check models the DAC words itself), with the settings the instrument gets.
void menuPlotJitterCheck(const Handles& h) {
    if (checkWaveformReady(h, "Plot") == 0) {
        return;
    }
    const common::AppRecords& r = records();
    const common::SigGenSettingsRecord& sg = r.SigGenSettings;
    engine::JitterCheckSettings settings;
    settings.sampleRate = sg.SamplingRate;
    settings.parameters = engine::jitterEngine().parameters();
    settings.basebandFilter = sg.BBfilter;
    // The current generation ("c") takes 16-bit words, the older one 14-bit.
    settings.dacBits = r.appInfo.Platform == "c" ? 16 : 14;
    settings.arbScaling = sg.Scaling;
    settings.keepTie = true;
    settings.keepSpectrum = true;
    const char* filter = sg.BBfilter == 1 ? "2.1 MHz" : sg.BBfilter == 3 ? "through" : "40 MHz";
    std::string conditions = std::to_string(settings.dacBits) + "-bit DAC words, ARB scaling " +
                             host::num2str(sg.Scaling) + " %, " + filter + " baseband filter";

    host::BusyPointer busy(host::ui());
    QWidget* owner = h.get<QWidget>("main");
    std::optional<ui::JitterCheckPlot> plot;
    ui::TaskOptions options;
    options.title = "Jitter Check";
    options.stages = {"Measuring the jitter the waveform carries", "Preparing the plots"};
    try {
        // The worker reads the waveform in place: until it ends the user's
        // input waits, then goes to the modal progress dialog, so nothing
        // can calculate a new one meanwhile.
        ui::runInBackground(
            [&](ui::TaskProgress& progress) {
                engine::JitterCheck check = engine::checkJitterWaveform(r.waveform, settings);
                progress.setStage(1);
                plot = ui::jitterCheckPlot(std::move(check), std::move(conditions));
            },
            options, owner);
    } catch (const std::exception& e) {
        host::ui().error(std::string("Unable to Plot Jitter Check\n") + e.what(), "Plot Error");
        return;
    }
    if (QWidget* window = ui::AT_PlotJitterCheck(owner, plotTitle(), std::move(*plot))) {
        addClientWindow(window);
    }
}

std::vector<std::pair<std::string, ui::Subfunction>> plotCommands() {
    return {
        {"menuPlotSpectrum_Callback", onHandles(menuPlotSpectrum)},
        {"menuPlotWaterfall_Callback", onHandles(menuPlotWaterfall)},
        {"menuPlotIQTime_Callback", onHandles(menuPlotIQTime)},
        {"menuPlotIQTimeSameAxes_Callback", onHandles(menuPlotIQTimeSameAxes)},
        {"menuPlotEyeDiagram_Callback", onHandles(menuPlotEyeDiagram)},
        {"menuPlotScatterDiagram_Callback", onHandles(menuPlotScatterDiagram)},
        {"menuPlotCCDF_Callback", onHandles(menuPlotCCDF)},
        {"menuPlotJitterCheck_Callback", onHandles(menuPlotJitterCheck)},
    };
}

}  // namespace app
