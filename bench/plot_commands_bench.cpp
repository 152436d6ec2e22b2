// Every plot command of the window on a large waveform, as a user reaches it:
// the main window started, Option 602 chosen from the menu, automatic size
// off and the waveform size typed (the memory question answered Yes), the
// waveform calculated, then each Plot menu item. For each command: the time
// from the menu item to the end of the new window's first draw, beside its
// peer, the same plot opened directly on the same samples (the plot layer
// alone, as bench_plots times it; for the jitter check, the engine's check
// and the window without the worker thread). Prints the calculation time and
// one line per plot, "ITEM N command_s direct_s stall_s", stall_s the longest
// the window went without serving its events during the command, then the
// process's peak resident memory beside the waveform's 16 bytes per sample.
//
//   bench_plot_commands [N]     (default 64000000)
//
// Runs on the offscreen platform unless QT_QPA_PLATFORM says otherwise
// (under xvfb-run with QT_QPA_PLATFORM=xcb the waterfall uses OpenGL).
#include <sys/resource.h>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPointer>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>

#include "UI/handles.h"
#include "UI/plots/data/traces.h"
#include "UI/plots/jitter_check_window.h"
#include "UI/plots/plots.h"
#include "app/jitter_gui_c.h"
#include "app/rf_common_ui.h"
#include "common/app_records.h"
#include "engine/jitter_check.h"
#include "engine/parameters.h"
#include "support/scripted_ui.h"

namespace {

class NoWait : public app::StartupClock {
  public:
    double seconds() override { return 0; }
    void pause(double) override {}
};

// The longest gap between two events of a 5 ms timer while it lives: how
// long the window went without serving its events.
class StallWatch {
  public:
    StallWatch() {
        since_.start();
        QObject::connect(&tick_, &QTimer::timeout, [this] {
            longest_ = std::max(longest_, since_.nsecsElapsed() * 1e-9);
            since_.restart();
        });
        tick_.start(5);
    }
    double longest() const { return longest_; }

  private:
    QTimer tick_;
    QElapsedTimer since_;
    double longest_ = 0;
};

// Opens a window, lets its deferred layout and envelope work run, draws it
// once; the seconds that took. The window is closed afterwards.
double firstDraw(const std::function<QWidget*()>& open, double* stall = nullptr) {
    const StallWatch watch;
    QElapsedTimer timer;
    timer.start();
    QPointer<QWidget> w = open();
    if (!w) {
        return -1;
    }
    for (int i = 0; i < 8; ++i) {
        QApplication::processEvents();
    }
    w->repaint();
    const double seconds = timer.nsecsElapsed() * 1e-9;
    QApplication::processEvents();  // the timer's event after the last step
    if (stall != nullptr) {
        *stall = watch.longest();
    }
    w->close();
    QApplication::processEvents();
    return seconds;
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication application(argc, argv);
    const double n = argc > 1 ? std::stod(argv[1]) : 64e6;

    pw_test::ScriptedUi answers;
    const host::ScopedUi installed(answers);
    NoWait clock;
    QWidget* main = app::jitter_GUI_c(clock);
    const ui::Handles h = ui::guidata(main);
    h.get<QAction>("menuConfigBBG1Opt602")->trigger();
    h.get<QCheckBox>("cbAutoSgConfig")->click();
    answers.answerQuestion("Yes");  // Warning Severe Memory Usage
    auto* size = h.get<QLineEdit>("editWaveformSize");
    size->setText(QString::number(n, 'f', 0));
    emit size->returnPressed();
    answers = pw_test::ScriptedUi();  // below 5 M samples nothing was asked
    const auto& records = common::appRecords();
    if (engine::GetWaveformSize() != n) {
        std::fprintf(stderr, "the window took %.0f samples, not %.0f\n", engine::GetWaveformSize(),
                     n);
        return 1;
    }
    QElapsedTimer timer;
    timer.start();
    if (!app::executeCalculation(h)) {
        std::fprintf(stderr, "the calculation failed\n");
        return 1;
    }
    std::printf("calculate %.0f %.3f\n", n, timer.nsecsElapsed() * 1e-9);

    const engine::Waveform& x = records.waveform;
    const double rate = records.SigGenSettings.SamplingRate;
    const double os = engine::jitterEngine().parameters().OverSampling;
    const QString title = "Phase Wobble (07DEC2026 9:05:03)";
    const auto eye = ui::plotdata::eyeArguments(2, 0, os, x.size(), rate);
    const auto scatter = ui::plotdata::scatterArguments(1, 0, os);
    struct Plot {
        const char* item;
        std::function<QWidget*()> direct;
    };
    const Plot plots[] = {
        {"menuPlotSpectrum", [&] { return ui::AT_PlotSpectrum(main, title, rate, x, 14); }},
        {"menuPlotWaterfall",
         [&] {
             return ui::AT_PlotWaterfall(main, title, rate, double(x.size()) / rate / 200, x, 14);
         }},
        {"menuPlotIQTime", [&] { return ui::AT_PlotIQTime(main, title, rate, false, x, 14); }},
        {"menuPlotIQTimeSameAxes",
         [&] { return ui::AT_PlotIQTime(main, title, rate, true, x, 14); }},
        {"menuPlotEyeDiagram",
         [&] {
             return ui::AT_PlotEyeDiagram(main, title, x, eye.samplesPerTrace, eye.tracePeriod,
                                          eye.offset, 14);
         }},
        {"menuPlotScatterDiagram",
         [&] {
             return ui::AT_PlotScatterDiagram(main, title, x, scatter.samplesPerSymbol,
                                              scatter.offset, scatter.trace, 14);
         }},
        {"menuPlotCCDF", [&] { return ui::AT_PlotCCDF(main, title, x, 14); }},
        {"menuPlotJitterCheck",
         [&] {
             engine::JitterCheckSettings s;
             s.sampleRate = rate;
             s.parameters = engine::jitterEngine().parameters();
             s.basebandFilter = records.SigGenSettings.BBfilter;
             s.arbScaling = records.SigGenSettings.Scaling;
             s.keepTie = s.keepSpectrum = true;
             return ui::AT_PlotJitterCheck(
                 main, title, ui::jitterCheckPlot(engine::checkJitterWaveform(x, s), "direct"));
         }},
    };
    bool ok = true;
    for (const Plot& p : plots) {
        const bool asks = std::string(p.item) == "menuPlotEyeDiagram" ||
                          std::string(p.item) == "menuPlotScatterDiagram";
        if (asks) {
            answers.answerInput({std::string(p.item) == "menuPlotEyeDiagram" ? "2" : "1", "0"});
        }
        double stall = 0;
        const double command = firstDraw(
            [&]() -> QWidget* {
                const std::size_t before = records.appInfo.ClientWindows.size();
                h.get<QAction>(p.item)->trigger();
                const auto& windows = records.appInfo.ClientWindows;
                return windows.size() > before ? static_cast<QWidget*>(windows.back()) : nullptr;
            },
            &stall);
        const double direct = firstDraw(p.direct);
        std::printf("%s %.0f %.3f %.3f %.3f\n", p.item, n, command, direct, stall);
        ok = ok && command >= 0 && direct >= 0;
    }
    for (const auto& c : answers.callsOf(pw_test::ScriptedUi::Kind::Console)) {
        std::fprintf(stderr, "%s\n", c.text.c_str());  // what failed
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("peak_MiB %.0f waveform_MiB %.0f\n", usage.ru_maxrss / 1024.0, n * 16 / 1048576.0);
    delete main;
    return ok ? 0 : 1;
}
