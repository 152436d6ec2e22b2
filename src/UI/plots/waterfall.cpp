// The spectrum waterfall window: Qt Data Visualization's surface where
// OpenGL works, the painter-drawn waterfall elsewhere.
#include <Q3DInputHandler>
#include <Q3DSurface>
#include <QGuiApplication>
#include <QLabel>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QPainter>
#include <QSurface3DSeries>
#include <QVBoxLayout>
#include <QValue3DAxis>
#include <algorithm>

#include "UI/plots/data/frequency_data.h"
#include "UI/plots/plot_window.h"
#include "UI/plots/plots.h"
#include "UI/plots/waterfall_painter.h"

namespace ui {
namespace {

// Frequency columns shown per slice: each the largest level of its bins.
constexpr std::size_t kWaterfallColumns = 512;

// The checks run from cheapest to costliest: the override variable, then the platform, then a real
// context made current on an offscreen surface. Any failure selects the painter waterfall.
bool probeOpenGL() {
    if (qEnvironmentVariable("PW_WATERFALL") == "painter") {
        return false;
    }
    const QString platform = QGuiApplication::platformName();
    if (platform == "offscreen" || platform == "minimal") {
        return false;  // Data Visualization cannot render there (it crashes)
    }
    QOpenGLContext context;
    if (!context.create()) {
        return false;
    }
    QOffscreenSurface surface;
    surface.setFormat(context.format());
    surface.create();
    if (!surface.isValid() || !context.makeCurrent(&surface)) {
        return false;
    }
    // The context is released before it and the surface are destroyed at the end of the scope. The
    // probe leaves nothing current.
    context.doneCurrent();
    return true;
}

class WaterfallWindow : public PlotWindow {
  public:
    WaterfallWindow(QWidget* owner, const QString& name, plotdata::WaterfallData d)
        : PlotWindow(owner, name, plotdata::PlotKind::Waterfall, true), data_(std::move(d)) {
        auto* central = new QWidget;
        central->setObjectName("AT_PlotArea");
        central->setAutoFillBackground(true);
        QPalette pal = central->palette();
        pal.setColor(QPalette::Window, Qt::white);
        central->setPalette(pal);
        auto* layout = new QVBoxLayout(central);
        layout->setContentsMargins(0, 0, 0, 0);
        // The choice is made once per process, so every waterfall window uses the same renderer.
        if (waterfallUsesOpenGL()) {
            buildSurface(layout);
        } else {
            painter_ = new WaterfallPainter(data_);
            painter_->setObjectName("AT_Waterfall");
            layout->addWidget(painter_);
        }
        setCentralWidget(central);
    }

    void zoomReset() override {
        if (painter_) {
            painter_->resetView();
        } else if (graph_) {
            // The host's default 3-D view: azimuth -37.5, elevation 30 degrees,
            // zoomed out far enough for the axis labels.
            Q3DCamera* camera = graph_->scene()->activeCamera();
            camera->setCameraPosition(-37.5f, 30.0f, 75.0f);
        }
    }

    // The OpenGL surface is not in a widget grab: it is rendered on its own
    // and painted into the grab of the rest.
    QImage snapshot() override {
        QImage image = PlotWindow::snapshot();
        // renderToImage draws the graph with 4 antialiasing samples at the container's size. The
        // result is painted over the container's rectangle in the widget grab.
        if (graph_ && !image.isNull()) {
            QPainter painter(&image);
            painter.drawImage(QRectF(container_->geometry()),
                              graph_->renderToImage(4, container_->size()));
        }
        return image;
    }

  protected:
    // With the surface, the modes go to the input handler. If that handler is not a
    // Q3DInputHandler, input_ is null and the modes change nothing on screen.
    void zoomModeChanged(bool on) override {
        if (painter_) {
            painter_->setZoomMode(on);
        } else if (input_) {
            input_->setZoomEnabled(on);
        }
    }
    void rotateModeChanged(bool on) override {
        if (painter_) {
            painter_->setRotateMode(on);
        } else if (input_) {
            input_->setRotationEnabled(on);
        }
    }

  private:
    void buildSurface(QVBoxLayout* layout) {
        auto* title = new QLabel("<b>Spectrum</b>");
        title->setAlignment(Qt::AlignCenter);
        layout->addWidget(title);
        graph_ = new Q3DSurface;
        // Q3DSurface is a window, not a widget, so it is wrapped in a container to sit in the
        // layout. Stretch 1 gives it all the height the title leaves.
        container_ = QWidget::createWindowContainer(graph_);
        container_->setObjectName("AT_Waterfall");
        container_->setMinimumSize(200, 200);
        layout->addWidget(container_, 1);

        const auto& d = data_;
        // There is one row per time slice and one point per frequency column. x is frequency, y is
        // level and z is the slice's time. resetArray hands the array and its rows to the proxy.
        auto* array = new QSurfaceDataArray;
        array->reserve(qsizetype(d.slices));
        for (std::size_t s = 0; s < d.slices; ++s) {
            auto* row = new QSurfaceDataRow(qsizetype(d.columns));
            const float t = float(d.timeAt(s));
            for (std::size_t c = 0; c < d.columns; ++c) {
                // Levels beyond the z limits (minus infinity included) lie on them.
                const float z =
                    std::clamp(d.level[s * d.columns + c], float(d.zBottom), float(d.zTop));
                (*row)[qsizetype(c)].setPosition(QVector3D(float(d.columnFrequency[c]), z, t));
            }
            array->append(row);
        }
        auto* proxy = new QSurfaceDataProxy;
        auto* series = new QSurface3DSeries(proxy);
        proxy->resetArray(array);
        series->setDrawMode(QSurface3DSeries::DrawSurface);
        series->setFlatShadingEnabled(false);
        QLinearGradient gradient;
        gradient.setColorAt(0.0, QColor(20, 30, 140));
        gradient.setColorAt(0.4, QColor(0, 160, 200));
        gradient.setColorAt(0.7, QColor(240, 200, 40));
        gradient.setColorAt(1.0, QColor(220, 30, 20));
        series->setBaseGradient(gradient);
        // The range gradient colours each point by its height within the level axis range, from
        // dark blue at zBottom to red at zTop.
        series->setColorStyle(Q3DTheme::ColorStyleRangeGradient);
        graph_->addSeries(series);

        graph_->activeTheme()->setType(Q3DTheme::ThemeQt);
        graph_->activeTheme()->setBackgroundColor(Qt::white);
        graph_->activeTheme()->setWindowColor(Qt::white);
        graph_->activeTheme()->setLabelBackgroundEnabled(false);
        auto axis = [](QValue3DAxis* a, const QString& title, double lo, double hi) {
            a->setTitle(title);
            a->setTitleVisible(true);
            a->setRange(float(lo), float(hi));
            a->setLabelFormat("%.4g");
            a->setLabelAutoRotation(90);  // labels and titles face the viewer
            a->setTitleFixed(false);
        };
        axis(graph_->axisX(), "Frequency (" + QString::fromStdString(d.axis.unit.unit) + ")",
             -d.axis.fmax, d.axis.fmax);
        axis(graph_->axisY(), "LogMag (dB)", d.zBottom, d.zTop);
        // The lower bound keeps the time axis range non-empty. Example: a single slice with
        // timeMax 0 still gets the range 0 .. 1e-12.
        axis(graph_->axisZ(), "Time (" + QString::fromStdString(d.timeUnit.unit) + ")", 0,
             std::max(d.timeMax(), 1e-12));
        graph_->axisZ()->setReversed(true);
        // painter_ is still null here, so this sets the starting camera.
        zoomReset();
        input_ = qobject_cast<Q3DInputHandler*>(graph_->activeInputHandler());
        if (input_) {
            // All mouse actions start off. AT_PlotWaterfall then turns rotation on through
            // AT_Rotate.
            input_->setRotationEnabled(false);
            input_->setZoomEnabled(false);
            input_->setSelectionEnabled(false);
        }
    }

    plotdata::WaterfallData data_;
    WaterfallPainter* painter_ = nullptr;
    Q3DSurface* graph_ = nullptr;
    QWidget* container_ = nullptr;
    Q3DInputHandler* input_ = nullptr;
};

}  // namespace

bool waterfallUsesOpenGL() {
    // The probe runs on the first call only. The static keeps its answer for the life of the
    // process.
    static const bool usable = probeOpenGL();
    return usable;
}

QWidget* AT_PlotWaterfall(QWidget* owner, const QString& name, double sampleRate, double sliceTime,
                          PlotInput x, double dacBits) {
    // Computing the waterfall and building the window happen before the window is placed and
    // shown.
    auto* w =
        new WaterfallWindow(owner, "Spectrum Waterfall " + name,
                            plotdata::computeWaterfall(plotdata::PlotSamples(x, dacBits),
                                                       sampleRate, sliceTime, kWaterfallColumns));
    w->finish();
    // A 3-D plot is turned with the mouse from the start.
    AT_Rotate(w);
    // The Rotate item starts unchecked, so AT_Rotate switches rotate on, switches zoom off and
    // checks the item.
    return w;
}

}  // namespace ui
