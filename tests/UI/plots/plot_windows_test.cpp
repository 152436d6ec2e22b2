// The plot windows on the offscreen platform: names, menus, the exclusive
// zoom and rotate modes, and what zoom does to an envelope.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QChart>
#include <QChartView>
#include <QClipboard>
#include <QLineSeries>
#include <QMenuBar>
#include <QPointer>
#include <QValueAxis>
#include <complex>
#include <vector>

#include "UI/plots/plot_window.h"
#include "UI/plots/plots.h"

namespace ui {
namespace {

std::vector<std::complex<double>> tone(std::size_t n) {
    std::vector<std::complex<double>> x(n);
    for (std::size_t k = 0; k < n; ++k) {
        x[k] = std::polar(1.0, 0.01 * double(k));
    }
    return x;
}

struct Opened {
    const char* name;
    QWidget* (*open)(QWidget*, const std::vector<std::complex<double>>&);
    bool rotatable;
};

const Opened kPlots[] = {
    {"CCDF T", [](QWidget* o, const auto& x) { return AT_PlotCCDF(o, "T", x); }, false},
    {"Magnitude Spectrum T",
     [](QWidget* o, const auto& x) { return AT_PlotSpectrum(o, "T", 1e6, x); }, false},
    {"Spectrum Waterfall T",
     [](QWidget* o, const auto& x) { return AT_PlotWaterfall(o, "T", 1e6, 1e-4, x); }, true},
    {"I(t) Q(t) T", [](QWidget* o, const auto& x) { return AT_PlotIQTime(o, "T", 1e6, false, x); },
     false},
    {"Eye Diagram T",
     [](QWidget* o, const auto& x) { return AT_PlotEyeDiagram(o, "T", x, 20, 2e-5, 3); }, false},
    {"Scatter Diagram T",
     [](QWidget* o, const auto& x) { return AT_PlotScatterDiagram(o, "T", x, 10, 0, true); },
     false},
};

bool checked(QWidget* w, const char* tag) {
    return w->findChild<QAction*>(tag)->isChecked();
}

TEST(PlotWindows, NamesMenusAndExclusiveModes) {
    const auto x = tone(5000);
    QWidget owner;
    owner.setGeometry(100, 100, 800, 600);
    for (const Opened& p : kPlots) {
        QPointer<QWidget> w = p.open(&owner, x);
        ASSERT_TRUE(w) << p.name;
        EXPECT_EQ(w->windowTitle().toStdString(), p.name);
        EXPECT_TRUE(w->isVisible());
        EXPECT_EQ(w->findChild<QAction*>("AT_Rotate")->isEnabled(), p.rotatable) << p.name;
        QStringList menus;
        for (QAction* a : static_cast<QMainWindow*>(w.data())->menuBar()->actions()) {
            menus << a->text();
        }
        EXPECT_EQ(menus, (QStringList{"&File", "&Edit", "&Tools"}));

        // Each step: the command, then the expected Zoom and Rotate check marks.
        struct Step {
            void (*command)(QWidget*);
            bool zoom, rotate;
        };
        const Step steps[] = {{AT_Zoom, true, false},   {AT_Rotate, false, true},
                              {AT_Zoom, true, false},   {AT_Zoom, false, false},
                              {AT_Rotate, false, true}, {AT_Rotate, false, false}};
        AT_Zoom(w);  // start from no mode at all (the waterfall starts rotating)
        if (checked(w, "AT_Zoom")) {
            AT_Zoom(w);
        }
        for (const Step& s : steps) {
            s.command(w);
            EXPECT_EQ(checked(w, "AT_Zoom"), s.zoom) << p.name;
            EXPECT_EQ(checked(w, "AT_Rotate"), s.rotate) << p.name;
            auto* pw = dynamic_cast<PlotWindow*>(w.data());
            EXPECT_EQ(pw->zoomOn(), s.zoom);
            EXPECT_EQ(pw->rotateOn(), s.rotate);
        }
        // The menu item does what the command does.
        w->findChild<QAction*>("AT_Zoom")->trigger();
        EXPECT_TRUE(checked(w, "AT_Zoom"));
        // Copy puts the plot on the clipboard as a picture.
        QApplication::clipboard()->clear();
        w->findChild<QAction*>("AT_Copy")->trigger();
        EXPECT_FALSE(QApplication::clipboard()->image().isNull()) << p.name;
        w->close();
        QApplication::processEvents();
        EXPECT_FALSE(w) << p.name << " is deleted when closed";
    }
}

TEST(PlotWindows, ZoomRecomputesTheEnvelopeFromAllSamples) {
    // 200 000 samples of noise-free tone with one spike: the spike stays in
    // the full view and in a zoom around it.
    auto x = tone(200'000);
    x[123'457] = {5, 0};
    QPointer<QWidget> w = AT_PlotIQTime(nullptr, "T", 1e6, true, x);
    auto settle = [] {
        for (int i = 0; i < 10; ++i) {
            QApplication::processEvents();
        }
    };
    settle();
    auto* view = w->findChild<QChartView*>("AT_IQwave");
    auto* iLine = static_cast<QLineSeries*>(view->chart()->series().at(0));
    auto peak = [&] {
        double m = 0;
        for (const QPointF& p : iLine->points()) {
            m = std::max(m, p.y());
        }
        return m;
    };
    EXPECT_LT(iLine->count(), 20'000);
    EXPECT_EQ(peak(), 5);
    auto* axis = static_cast<QValueAxis*>(view->chart()->axes(Qt::Horizontal).at(0));
    axis->setRange(123.3, 123.6);  // milliseconds: samples 123 300 .. 123 600
    settle();
    EXPECT_EQ(peak(), 5);
    EXPECT_GE(iLine->count(), 300);  // every sample of the zoomed range
    EXPECT_LT(iLine->count(), 310);
    AT_Zoom(w);
    w->findChild<QAction*>("AT_ZoomReset")->trigger();
    EXPECT_EQ(axis->min(), 0);
    EXPECT_EQ(axis->max(), 200);
    w->close();
}

}  // namespace
}  // namespace ui

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
