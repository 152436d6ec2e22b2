// Saves a PNG of every plot window to the folder given (default
// build/screenshots): each plot of the default waveform with random jitter
// added, as the plot commands open them (14-bit view, the main window as
// owner), and the plots of their test data. Run under xvfb-run for the
// OpenGL waterfall; on the offscreen platform the waterfall is painted.
#include <QApplication>
#include <QDir>
#include <QPainter>
#include <QPointer>
#include <QThread>
#include <cstdio>

#include "UI/plots/data/traces.h"
#include "UI/plots/plot_window.h"
#include "UI/plots/plots.h"
#include "engine/synthesis.h"

namespace {

void settle() {
    for (int i = 0; i < 20; ++i) {
        QApplication::processEvents();
        QThread::msleep(20);
    }
}

bool save(QWidget* w, const QString& dir, const QString& file) {
    if (!w) {
        std::fprintf(stderr, "%s: no window\n", qPrintable(file));
        return false;
    }
    settle();
    QImage image = w->grab().toImage();
    // OpenGL content is not in a widget grab: the window paints it in.
    if (auto* pw = dynamic_cast<ui::PlotWindow*>(w); pw && pw->centralWidget()) {
        QPainter painter(&image);
        const QImage content = pw->snapshot();
        painter.drawImage(QRectF(pw->centralWidget()->geometry()), content);
    }
    const QString path = dir + "/" + file;
    if (!image.save(path)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return false;
    }
    std::printf("%s %dx%d\n", qPrintable(path), image.width(), image.height());
    w->close();
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const QString dir = argc > 1 ? argv[1] : "build/screenshots";
    QDir().mkpath(dir);

    engine::JitterEngine jitter;
    jitter.SetRandomEnable(1.0);
    jitter.SetRandomPkPk(0.05);
    const engine::Waveform x = engine::CreateJitterWaveform(jitter).x;
    const double rate = jitter.GetSampleRate();
    const double os = jitter.parameters().OverSampling;
    const QString title = "Phase Wobble (07DEC2026 9:05:03)";

    QWidget owner;
    owner.setWindowTitle("Phase Wobble");
    owner.setGeometry(80, 60, 1000, 720);
    owner.show();

    const auto eye = ui::plotdata::eyeArguments(2, 0.5, os, x.size(), rate);
    const auto scatter = ui::plotdata::scatterArguments(1, 0, os);
    const QString waterfall = ui::waterfallUsesOpenGL() ? "waterfall_opengl" : "waterfall_painter";
    bool ok = true;
    ok &= save(ui::AT_PlotCCDF(&owner, title, x, 14), dir, "ccdf.png");
    ok &= save(ui::AT_PlotCCDF(nullptr, title, {}, 14), dir, "ccdf_test_data.png");
    ok &= save(ui::AT_PlotSpectrum(&owner, title, rate, x, 14), dir, "spectrum.png");
    ok &= save(ui::AT_PlotWaterfall(&owner, title, rate, x.size() / rate / 200, x, 14), dir,
               waterfall + ".png");
    ok &= save(ui::AT_PlotWaterfall(&owner, title, rate, 0, {}, 14), dir,
               waterfall + "_test_data.png");
    ok &= save(ui::AT_PlotIQTime(&owner, title, rate, false, x, 14), dir, "iq_time.png");
    ok &= save(ui::AT_PlotIQTime(&owner, title, rate, true, x, 14), dir, "iq_time_same_axes.png");
    ok &= save(ui::AT_PlotEyeDiagram(&owner, title, x, eye.samplesPerTrace, eye.tracePeriod,
                                     eye.offset, 14),
               dir, "eye_diagram.png");
    ok &= save(ui::AT_PlotScatterDiagram(&owner, title, x, scatter.samplesPerSymbol, scatter.offset,
                                         scatter.trace, 14),
               dir, "scatter_diagram.png");
    return ok ? 0 : 1;
}
