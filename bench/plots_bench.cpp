// One plot of a large waveform as the plot command opens it, in a fresh
// process: the time from the call to the end of the window's first draw,
// and the process's peak resident memory beside the waveform's 16 bytes per
// sample.
//
//   bench_plots PLOT N [RUNS]     PLOT: ccdf spectrum waterfall iq iq1 eye scatter
//
// The waveform is a unit carrier with sine phase jitter (what the engine
// makes), in the engine's waveform type; the plot reads it through the
// 14-bit DAC view, as the plot commands pass it. Prints one line:
// "PLOT N first_s warm_s peak_MiB waveform_MiB". `warm_s` is the median of
// RUNS - 1 further opens in the same process (0 when RUNS is 1). Runs on
// the offscreen platform unless QT_QPA_PLATFORM says otherwise.
#include <QApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <sys/resource.h>
#include <vector>

#include "UI/plots/data/traces.h"
#include "UI/plots/plots.h"
#include "engine/synthesis.h"
#include "numeric/parallel.h"

namespace {

engine::Waveform carrier(std::size_t n) {
    engine::Waveform x(n);
    // Phase pi/4 + 0.5 pi sin(2 pi 3 k / n), by a rotating phasor per piece.
    const std::size_t pieces = 64;
    numeric::parallelFor(pieces, [&](std::size_t p) {
        const std::size_t b = p * n / pieces, e = (p + 1) * n / pieces;
        for (std::size_t k = b; k < e; ++k) {
            const double phi = 0.785 + 1.5708 * std::sin(6.283185307179586 * 3 * double(k) / double(n));
            x[k] = {std::cos(phi), std::sin(phi)};
        }
    });
    return x;
}

QWidget* open(const std::string& plot, QWidget* owner, const engine::Waveform& x, double rate) {
    const QString title = "Phase Wobble (07DEC2026 9:05:03)";
    const double os = 10;
    if (plot == "ccdf") {
        return ui::AT_PlotCCDF(owner, title, x, 14);
    }
    if (plot == "spectrum") {
        return ui::AT_PlotSpectrum(owner, title, rate, x, 14);
    }
    if (plot == "waterfall") {
        return ui::AT_PlotWaterfall(owner, title, rate, double(x.size()) / rate / 200, x, 14);
    }
    if (plot == "iq" || plot == "iq1") {
        return ui::AT_PlotIQTime(owner, title, rate, plot == "iq1", x, 14);
    }
    if (plot == "eye") {
        const auto a = ui::plotdata::eyeArguments(2, 0, os, x.size(), rate);
        return ui::AT_PlotEyeDiagram(owner, title, x, a.samplesPerTrace, a.tracePeriod, a.offset,
                                     14);
    }
    if (plot == "scatter") {
        const auto a = ui::plotdata::scatterArguments(1, 0, os);
        return ui::AT_PlotScatterDiagram(owner, title, x, a.samplesPerSymbol, a.offset, a.trace,
                                         14);
    }
    return nullptr;
}

// Open, let the deferred layout and envelope work run, draw once.
double firstDraw(const std::string& plot, QWidget* owner, const engine::Waveform& x, double rate) {
    QElapsedTimer timer;
    timer.start();
    QPointer<QWidget> w = open(plot, owner, x, rate);
    if (!w) {
        return -1;
    }
    for (int i = 0; i < 8; ++i) {
        QApplication::processEvents();
    }
    w->repaint();
    const double seconds = timer.nsecsElapsed() * 1e-9;
    w->close();
    QApplication::processEvents();
    return seconds;
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: bench_plots PLOT N [RUNS]\n");
        return 2;
    }
    const std::string plot = argv[1];
    const auto n = static_cast<std::size_t>(std::stod(argv[2]));
    const int runs = argc > 3 ? std::stoi(argv[3]) : 1;
    const double rate = 100e6;
    QWidget owner;
    owner.setGeometry(80, 60, 1000, 720);
    const engine::Waveform x = carrier(n);

    const double first = firstDraw(plot, &owner, x, rate);
    std::vector<double> warm;
    for (int r = 1; r < runs; ++r) {
        warm.push_back(firstDraw(plot, &owner, x, rate));
    }
    std::sort(warm.begin(), warm.end());
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("%s %zu %.3f %.3f %.0f %.0f\n", plot.c_str(), n, first,
                warm.empty() ? 0.0 : warm[warm.size() / 2], usage.ru_maxrss / 1024.0,
                double(n) * 16 / 1048576.0);
    return first < 0 ? 1 : 0;
}
