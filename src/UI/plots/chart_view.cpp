#include "UI/plots/chart_view.h"

#include <QLogValueAxis>
#include <QResizeEvent>
#include <QTimer>
#include <algorithm>
#include <cmath>

#include "UI/plots/data/envelope.h"

namespace ui {

void styleAxis(QAbstractAxis* axis, bool dottedGrid) {
    axis->setLabelsColor(Qt::black);
    axis->setTitleBrush(Qt::black);
    QFont title = axis->titleFont();
    title.setBold(false);
    axis->setTitleFont(title);
    QPen grid(QColor(150, 150, 150));
    grid.setWidthF(0.8);
    if (dottedGrid) {
        grid.setStyle(Qt::DotLine);
    }
    axis->setGridLinePen(grid);
    axis->setLinePen(QPen(Qt::black));
}

QPen linePen(const QColor& color, qreal width) {
    QPen pen(color);
    pen.setWidthF(width);
    pen.setCosmetic(true);
    return pen;
}

ChartView::ChartView(const plotdata::PlotRect& box, bool square, QWidget* parent)
    // The chart is handed over at construction: a view made without one
    // makes a chart of its own, which setChart would let go of without
    // deleting it.
    : QChartView(new QChart, parent), chart_(QChartView::chart()), box_(box), square_(square) {
    chart_->legend()->hide();
    chart_->setBackgroundRoundness(0);
    chart_->setMargins(QMargins(0, 0, 0, 0));
    chart_->setTitleBrush(Qt::black);
    QFont title = chart_->titleFont();
    title.setPointSizeF(title.pointSizeF() * 1.15);
    title.setBold(true);
    chart_->setTitleFont(title);
    setRenderHint(QPainter::Antialiasing);
    setRubberBand(QChartView::NoRubberBand);
}

double niceStep(double range, int ticks) {
    if (!(range > 0) || !std::isfinite(range)) {
        return 1;
    }
    const double raw = range / ticks;
    const double mag = std::pow(10.0, std::floor(std::log10(raw)));
    for (double m : {1.0, 2.0, 2.5, 5.0}) {
        if (m * mag >= raw * 0.999) {
            return m * mag;
        }
    }
    return 10 * mag;
}

QValueAxis* ChartView::addValueAxis(Qt::Alignment side, double lo, double hi,
                                    const QString& title) {
    auto* axis = new QValueAxis;
    addAxis(axis, side, lo, hi, title);
    axis->setLabelFormat("%g");
    // Round tick values from 0, about six of them across the visible range
    // whatever it is zoomed to; the limits stay where the plot puts them.
    axis->setTickType(QValueAxis::TicksDynamic);
    axis->setTickAnchor(0);
    const int ticks = (side & (Qt::AlignLeft | Qt::AlignRight)) ? 5 : 7;
    auto retick = [axis, ticks](qreal a, qreal b) {
        axis->setTickInterval(niceStep(b - a, ticks));
    };
    retick(lo, hi);
    connect(axis, &QValueAxis::rangeChanged, axis, retick);
    return axis;
}

void ChartView::addAxis(QAbstractAxis* axis, Qt::Alignment side, double lo, double hi,
                        const QString& title) {
    chart_->addAxis(axis, side);
    axis->setRange(lo, hi);
    axis->setTitleText(title);
    home_.push_back({axis, lo, hi});
    if (side & (Qt::AlignBottom | Qt::AlignTop)) {
        if (auto* v = qobject_cast<QValueAxis*>(axis)) {
            connect(v, &QValueAxis::rangeChanged, this, [this] { scheduleRefresh(); });
        }
    }
}

void ChartView::zoomHome() {
    for (const Home& h : home_) {
        // The tick interval first: the axis lays its labels out as soon as its
        // range changes, and the interval of a deep zoom over the whole range
        // would be thousands of labels.
        if (auto* v = qobject_cast<QValueAxis*>(h.axis);
            v && v->tickType() == QValueAxis::TicksDynamic && v->tickInterval() > 0) {
            v->setTickInterval(std::max(v->tickInterval(), (h.hi - h.lo) / 40));
        }
        h.axis->setRange(h.lo, h.hi);
    }
    refreshEnvelopes();
}

void ChartView::setZoomMode(bool on) {
    setRubberBand(on ? QChartView::RectangleRubberBand : QChartView::NoRubberBand);
}

QLineSeries* ChartView::addEnvelopeLine(std::span<const float> y, double x0, double dx,
                                        QAbstractAxis* xAxis, QAbstractAxis* yAxis, bool decibels) {
    auto* series = new QLineSeries;
    chart_->addSeries(series);
    series->attachAxis(xAxis);
    series->attachAxis(yAxis);
    envelopes_.push_back({series, y, x0, dx, qobject_cast<QValueAxis*>(xAxis), decibels});
    return series;
}

void ChartView::refreshEnvelopes() {
    refreshPending_ = false;
    drawnWidth_ = chart_->plotArea().width();
    const auto columns = static_cast<std::size_t>(std::max(1.0, drawnWidth_ * devicePixelRatioF()));
    for (const Envelope& e : envelopes_) {
        const double lo = e.xAxis ? e.xAxis->min() : e.x0;
        const double hi = e.xAxis ? e.xAxis->max() : e.x0 + e.dx * double(e.y.size());
        const auto [first, last] = plotdata::visibleRange(lo, hi, e.x0, e.dx, e.y.size());
        const auto points = plotdata::minMaxEnvelope(e.y, first, last, columns);
        QList<QPointF> list;
        list.reserve(qsizetype(points.size()));
        for (const auto& p : points) {
            const double v = e.decibels ? 10 * std::log10(double(p.value)) : double(p.value);
            // Levels of minus infinity (powers that underflowed) lie below the axes.
            list.append(QPointF(e.x0 + e.dx * double(p.index), std::max(v, -1e4)));
        }
        e.series->replace(list);
    }
}

void ChartView::scheduleRefresh() {
    if (!refreshPending_ && !envelopes_.empty()) {
        refreshPending_ = true;
        QTimer::singleShot(0, this, [this] { refreshEnvelopes(); });
    }
}

// The axes box in proportion to the window. The chart lays its labels and
// titles out between its margins and the plot area, so the margins are set
// to the box less the room the labels took in the last layout (a second
// pass when that room changes), never less than a few pixels: the box
// widens where the labels would not fit.
void ChartView::layoutPlotArea() {
    const QRectF area = chart_->plotArea();
    const QMargins m = chart_->margins();
    const double w = chart_->size().width(), h = chart_->size().height();
    if (area.isEmpty() || w <= 0 || h <= 0) {
        return;
    }
    // Room the labels and titles take on each side.
    const double labelLeft = area.left() - m.left();
    const double labelTop = area.top() - m.top();
    const double labelRight = w - area.right() - m.right();
    const double labelBottom = h - area.bottom() - m.bottom();
    constexpr double kGap = 6;
    double left = std::max(box_.left * w, labelLeft + kGap);
    double right = std::max((1 - box_.left - box_.width) * w, labelRight + 2 * kGap);
    double top = std::max((1 - box_.bottom - box_.height) * h, labelTop + kGap);
    double bottom = std::max(box_.bottom * h, labelBottom + kGap);
    if (square_) {
        const double pw = w - left - right, ph = h - top - bottom;
        if (pw > ph) {
            left += (pw - ph) / 2;
            right += (pw - ph) / 2;
        } else {
            top += (ph - pw) / 2;
            bottom += (ph - pw) / 2;
        }
    }
    const QMargins want(int(std::lround(left - labelLeft)), int(std::lround(top - labelTop)),
                        int(std::lround(right - labelRight)),
                        int(std::lround(bottom - labelBottom)));
    if (want != m && layoutPasses_ < 4) {
        ++layoutPasses_;
        chart_->setMargins(want);
        QTimer::singleShot(0, this, [this] { layoutPlotArea(); });
        return;
    }
    // The layout has settled: envelopes for its width (once, not per pass:
    // at 64 M samples each takes a pass over the data).
    if (!envelopes_.empty() && chart_->plotArea().width() != drawnWidth_) {
        refreshEnvelopes();
    }
}

void ChartView::resizeEvent(QResizeEvent* event) {
    QChartView::resizeEvent(event);
    layoutPasses_ = 0;
    QTimer::singleShot(0, this, [this] { layoutPlotArea(); });
}

}  // namespace ui
