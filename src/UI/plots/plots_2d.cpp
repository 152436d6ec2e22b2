// The two-dimensional plot windows: CCDF, magnitude spectrum, I and Q
// against time, eye and scatter diagrams.
#include <QLogValueAxis>
#include <QScatterSeries>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <exception>

#include "UI/plots/chart_view.h"
#include "UI/plots/data/ccdf.h"
#include "UI/plots/data/frequency_data.h"
#include "UI/plots/data/traces.h"
#include "UI/plots/plot_window.h"
#include "UI/plots/plots.h"
#include "host/ui_service.h"

namespace ui {
namespace {

using plotdata::PlotKind;
using plotdata::PlotSamples;

const QColor kBlue(0, 0, 255);
const QColor kMagenta(255, 0, 255);
const QColor kCyan(0, 190, 210);  // cyan that stays visible on white

// A plot window of chart views; zoom reset and the zoom mode act on all.
class ChartWindow : public PlotWindow {
  public:
    // Rotate is passed as not rotatable, so its menu item stays disabled. The views go into a
    // zero-margin, zero-spacing vertical layout on white, which stacks them top to bottom in the
    // order addView is called and lets them share the height.
    ChartWindow(QWidget* owner, const QString& name, PlotKind kind)
        : PlotWindow(owner, name, kind, false) {
        auto* central = new QWidget;
        central->setObjectName("AT_PlotArea");
        central->setAutoFillBackground(true);
        QPalette pal = central->palette();
        pal.setColor(QPalette::Window, Qt::white);
        central->setPalette(pal);
        layout_ = new QVBoxLayout(central);
        layout_->setContentsMargins(0, 0, 0, 0);
        layout_->setSpacing(0);
        setCentralWidget(central);
    }

    // The tag becomes the view's object name. The view is also kept in views_, which is how
    // zoomReset and the zoom mode reach every view, not just the first.
    ChartView* addView(const QString& tag, const plotdata::PlotRect& box, bool square = false) {
        auto* view = new ChartView(box, square);
        view->setObjectName(tag);
        layout_->addWidget(view);
        views_.push_back(view);
        return view;
    }

    void zoomReset() override {
        for (ChartView* v : views_) {
            v->zoomHome();
        }
    }

  protected:
    // Only the zoom mode is forwarded. The rotate hook keeps the base class's empty body, so chart
    // windows ignore rotate.
    void zoomModeChanged(bool on) override {
        for (ChartView* v : views_) {
            v->setZoomMode(on);
        }
    }

    QVBoxLayout* layout_;
    std::vector<ChartView*> views_;
};

QString unitText(const std::string& unit) {
    return QString::fromStdString(unit);
}

// The axes box of the CCDF, spectrum and I/Q windows; a stacked pair shares
// the window's height.
plotdata::PlotRect axesBox() {
    return plotdata::shiftedAxesBox();
}

QLineSeries* lineSeries(QChart* chart, QAbstractAxis* x, QAbstractAxis* y, const QColor& color) {
    // The series is added to the chart before attachAxis, because Qt Charts attaches axes only to
    // a series already in the chart.
    auto* s = new QLineSeries;
    s->setPen(linePen(color));
    chart->addSeries(s);
    s->attachAxis(x);
    s->attachAxis(y);
    return s;
}

// --- CCDF -------------------------------------------------------------------

class CcdfWindow : public ChartWindow {
  public:
    CcdfWindow(QWidget* owner, const QString& name, const plotdata::CcdfData& d)
        : ChartWindow(owner, name, PlotKind::CCDF) {
        ChartView* view = addView("AT_CCDF", axesBox());
        QChart* chart = view->chart();
        chart->setTitle("CCDF");
        auto* x = view->addValueAxis(Qt::AlignBottom, 0, d.xMax, "dB above Average");
        // Ticks every 2 dB from 0 (wider when they would crowd each other).
        x->disconnect(x, &QValueAxis::rangeChanged, x, nullptr);
        // Up to 40 dB the ticks stay 2 dB apart; for example, 30 dB gives 15 intervals. Beyond 40
        // dB, niceStep(xMax, 20) chooses the step.
        x->setTickInterval(d.xMax > 40 ? niceStep(d.xMax, 20) : 2);
        auto* y = new QLogValueAxis;
        y->setBase(10);
        y->setLabelFormat("%g");
        y->setMinorTickCount(8);
        y->setMinorGridLinePen(QPen(QColor(220, 220, 220), 0.5, Qt::DotLine));
        // The bottom a hair below L so that its decade (0.001) gets its label.
        view->addAxis(y, Qt::AlignLeft, d.yMin * (1 - 1e-9), 100, "Frequency of occurence (%)");
        styleAxis(x, true);
        styleAxis(y, true);
        // Percentages of 0 (lifted to 1e-300) fall off the bottom of the axes,
        // drawn just below it so the log scale is not stretched.
        const double floor = d.yMin / 10;
        auto* p = lineSeries(chart, x, y, kBlue);
        p->setPen(linePen(kBlue, 1.5));
        auto* r = lineSeries(chart, x, y, QColor::fromRgbF(0.7, 0.7, 0.7));
        // Each of the kCcdfThresholds thresholds gives one point of the measured curve (blue,
        // thicker) and one of the reference curve (grey).
        for (int i = 0; i < plotdata::kCcdfThresholds; ++i) {
            // Example: with yMin 0.001 the floor is 0.0001, so a zero percentage is drawn one
            // decade below the axis bottom and not at the lifted 1e-300.
            p->append(d.threshold[i], std::max(d.percent[i], floor));
            r->append(d.threshold[i], std::max(d.reference[i], floor));
        }
    }
};

// --- magnitude spectrum -----------------------------------------------------

class SpectrumWindow : public ChartWindow {
  public:
    SpectrumWindow(QWidget* owner, const QString& name, plotdata::SpectrumData d)
        : ChartWindow(owner, name, PlotKind::Spectrum), data_(std::move(d)) {
        ChartView* view = addView("AT_Spectrum", axesBox());
        view->chart()->setTitle("Spectrum");
        const auto& a = data_.axis;
        auto* x = view->addValueAxis(Qt::AlignBottom, -a.fmax, a.fmax,
                                     "Frequency (" + unitText(a.unit.unit) + ")");
        auto* y = view->addValueAxis(Qt::AlignLeft, data_.yBottom, data_.yTop, "LogMag (dB)");
        styleAxis(x, false);
        styleAxis(y, false);
        // The points spread evenly from -fmax to +fmax. Example: fmax 50 and 101 points give dx =
        // 100 / 100 = 1. A single point falls back to dx 1, which avoids dividing by zero.
        const double dx = a.points > 1 ? 2 * a.fmax / double(a.points - 1) : 1;
        auto* line = view->addEnvelopeLine(data_.power, -a.fmax, dx, x, y, true);
        line->setPen(linePen(kBlue));
    }

  private:
    plotdata::SpectrumData data_;
};

// --- I and Q against time ---------------------------------------------------

class IQWindow : public ChartWindow {
  public:
    IQWindow(QWidget* owner, const QString& name, plotdata::IQTimeData d, bool sameAxes)
        : ChartWindow(owner, name, PlotKind::IQTime), data_(std::move(d)) {
        const QString timeTitle = "Time (" + unitText(data_.timeUnit.unit) + ")";
        const std::size_t n = data_.i.size();
        // Sample k is drawn at k * dx, so the last sample lands on timeMax. Example: 1001 samples
        // over 1 ms give dx = 1 µs. Fewer than two samples use dx 1.
        const double dx = n > 1 ? data_.timeMax / double(n - 1) : 1;
        // The lambda returns the time axis so that the stacked pair can be linked below.
        auto plot = [&](const QString& tag, const QString& title,
                        std::vector<std::pair<std::span<const float>, QColor>> lines,
                        const plotdata::PlotRect& box) {
            ChartView* view = addView(tag, box);
            view->chart()->setTitle(title);
            auto* x = view->addValueAxis(Qt::AlignBottom, 0, data_.timeMax, timeTitle);
            auto* y = view->addValueAxis(Qt::AlignLeft, -data_.limit, data_.limit, "Amplitude (V)");
            styleAxis(x, false);
            styleAxis(y, false);
            for (const auto& [values, color] : lines) {
                view->addEnvelopeLine(values, 0, dx, x, y)->setPen(linePen(color));
            }
            return x;
        };
        if (sameAxes) {
            plot("AT_IQwave", "I(t) Q(t)", {{data_.i, kBlue}, {data_.q, kMagenta}}, axesBox());
        } else {
            // Two stacked axes, each with the proportions of a whole window's
            // box in its half; zooming the time of one zooms the other.
            const plotdata::PlotRect box = axesBox();
            QValueAxis* xi = plot("AT_Iwave", "I(t)", {{data_.i, kBlue}}, box);
            QValueAxis* xq = plot("AT_Qwave", "Q(t)", {{data_.q, kBlue}}, box);
            auto link = [](QValueAxis* from, QValueAxis* to) {
                // The check stops the echo. Setting to's range emits to's own rangeChanged, which
                // calls back into from; from already holds that range, so nothing is set again.
                connect(from, &QValueAxis::rangeChanged, to, [to](qreal lo, qreal hi) {
                    if (to->min() != lo || to->max() != hi) {
                        to->setRange(lo, hi);
                    }
                });
            };
            link(xi, xq);
            link(xq, xi);
        }
    }

  private:
    plotdata::IQTimeData data_;
};

// --- eye diagram ------------------------------------------------------------

class EyeWindow : public ChartWindow {
  public:
    EyeWindow(QWidget* owner, const QString& name, plotdata::EyeData d)
        : ChartWindow(owner, name, PlotKind::Eye), data_(std::move(d)) {
        const std::size_t len = data_.samplesPerTrace + 1;
        const std::size_t traces = data_.traceIndex.size();
        const double t0 = data_.timeAt(0), t1 = data_.timeAt(data_.samplesPerTrace);
        const QString timeTitle = "Time (" + unitText(data_.timeUnit.unit) + ")";
        auto plot = [&](const QString& tag, const QString& title, std::span<const float> v) {
            ChartView* view = addView(tag, axesBox());
            QChart* chart = view->chart();
            chart->setTitle(title);
            auto* x = view->addValueAxis(Qt::AlignBottom, t0, t1, timeTitle);
            auto* y = view->addValueAxis(Qt::AlignLeft, -data_.limit, data_.limit, "Amplitude");
            styleAxis(x, false);
            styleAxis(y, false);
            // A single trace longer than kEyePointBudget is drawn as an envelope line. Otherwise
            // each trace becomes its own line series, built in a list and passed in with one
            // replace call.
            if (traces == 1 && len > plotdata::kEyePointBudget) {
                const double dx = (t1 - t0) / double(len - 1);
                view->addEnvelopeLine(v, t0, dx, x, y)->setPen(linePen(kBlue));
                return;
            }
            for (std::size_t t = 0; t < traces; ++t) {
                QList<QPointF> points;
                points.reserve(qsizetype(len));
                for (std::size_t m = 0; m < len; ++m) {
                    // Every trace shares the same time points timeAt(0) ..
                    // timeAt(samplesPerTrace). Only the sample offset t * len changes from trace
                    // to trace.
                    points.append(QPointF(data_.timeAt(m), v[t * len + m]));
                }
                auto* s = new QLineSeries;
                s->setPen(linePen(kBlue, 0.8));
                s->replace(points);
                chart->addSeries(s);
                s->attachAxis(x);
                s->attachAxis(y);
            }
        };
        plot("AT_EyeI", "Eye Diagram for In-Phase Signal", data_.i);
        plot("AT_EyeQ", "Eye Diagram for Quadrature Signal", data_.q);
    }

  private:
    plotdata::EyeData data_;
};

// --- scatter diagram --------------------------------------------------------

class ScatterWindow : public ChartWindow {
  public:
    ScatterWindow(QWidget* owner, const QString& name, const plotdata::ScatterData& d)
        : ChartWindow(owner, name, PlotKind::Scatter) {
        ChartView* view = addView("AT_Scatter", axesBox(), true);
        QChart* chart = view->chart();
        chart->setTitle("Scatter plot");
        auto* x = view->addValueAxis(Qt::AlignBottom, -d.limit, d.limit, "In-Phase");
        auto* y = view->addValueAxis(Qt::AlignLeft, -d.limit, d.limit, "Quadrature");
        for (QValueAxis* a : {x, y}) {
            styleAxis(a, false);
        }
        // Each run of the trajectory becomes its own cyan line. Because the runs are added first,
        // the symbol dots are added after them.
        for (const auto& run : d.trajectory) {
            QList<QPointF> points;
            points.reserve(qsizetype(run.size()));
            for (const auto& v : run) {
                points.append(QPointF(v.real(), v.imag()));
            }
            auto* s = lineSeries(chart, x, y, kCyan);
            s->replace(points);
        }
        auto* dots = new QScatterSeries;
        dots->setMarkerShape(QScatterSeries::MarkerShapeCircle);
        dots->setMarkerSize(5);
        dots->setColor(kBlue);
        dots->setBorderColor(kBlue);
        QList<QPointF> points;
        // Dots pair symbolI[k] with symbolQ[k] over the length of symbolI.
        for (std::size_t k = 0; k < d.symbolI.size(); ++k) {
            points.append(QPointF(d.symbolI[k], d.symbolQ[k]));
        }
        dots->replace(points);
        chart->addSeries(dots);
        dots->attachAxis(x);
        dots->attachAxis(y);
    }
};

template <class Window, class... Args>
QWidget* open(Args&&... args) {
    // The window is built hidden, then finish places it beside the owner and shows it. The caller
    // gets it as a plain QWidget.
    auto* w = new Window(std::forward<Args>(args)...);
    w->finish();
    return w;
}

}  // namespace

QWidget* AT_PlotCCDF(QWidget* owner, const QString& name, PlotInput x, double dacBits) {
    // An empty input is shown under the name "Test Data" in place of the caller's name.
    // PlotSamples applies the DAC resolution when dacBits is above 2.
    const QString shown = x.empty() ? QString("Test Data") : name;
    return open<CcdfWindow>(owner, "CCDF " + shown, plotdata::computeCcdf(PlotSamples(x, dacBits)));
}

QWidget* AT_PlotSpectrum(QWidget* owner, const QString& name, double sampleRate, PlotInput x,
                         double dacBits) {
    return open<SpectrumWindow>(owner, "Magnitude Spectrum " + name,
                                plotdata::computeSpectrum(PlotSamples(x, dacBits), sampleRate));
}

QWidget* AT_PlotIQTime(QWidget* owner, const QString& name, double sampleRate, bool sameAxes,
                       PlotInput x, double dacBits) {
    // An empty input is named "No Data".
    const QString shown = x.empty() ? QString("No Data") : name;
    return open<IQWindow>(owner, "I(t) Q(t) " + shown,
                          plotdata::computeIQTime(PlotSamples(x, dacBits), sampleRate), sameAxes);
}

QWidget* AT_PlotEyeDiagram(QWidget* owner, const QString& name, PlotInput x, double samplesPerTrace,
                           double tracePeriod, double offset, double dacBits) {
    // Any std::exception thrown while computing the eye or building and showing the window ends in
    // the error box and a null return.
    try {
        return open<EyeWindow>(
            owner, "Eye Diagram " + name,
            plotdata::computeEye(PlotSamples(x, dacBits), samplesPerTrace, tracePeriod, offset));
    } catch (const std::exception& e) {
        host::ui().error(std::string("Unable to Plot Eye Diagram\n") + e.what(), "Plot Error");
        return nullptr;
    }
}

QWidget* AT_PlotScatterDiagram(QWidget* owner, const QString& name, PlotInput x,
                               double samplesPerSymbol, double offset, bool trace, double dacBits) {
    try {
        return open<ScatterWindow>(
            owner, "Scatter Diagram " + name,
            plotdata::computeScatter(PlotSamples(x, dacBits), samplesPerSymbol, offset, trace));
    } catch (const std::exception& e) {
        host::ui().error(std::string("Unable to Plot Scatter Diagram\n") + e.what(), "Plot Error");
        return nullptr;
    }
}

}  // namespace ui
