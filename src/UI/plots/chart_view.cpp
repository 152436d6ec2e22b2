#include "UI/plots/chart_view.h"

#include <QFontMetrics>
#include <QLogValueAxis>
#include <QResizeEvent>
#include <QTimer>
#include <algorithm>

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
    : QChartView(parent), chart_(new QChart), box_(box), square_(square) {
    chart_->legend()->hide();
    chart_->setBackgroundRoundness(0);
    chart_->setMargins(QMargins(0, 0, 0, 0));
    chart_->setTitleBrush(Qt::black);
    QFont title = chart_->titleFont();
    title.setPointSizeF(title.pointSizeF() * 1.15);
    title.setBold(true);
    chart_->setTitleFont(title);
    setChart(chart_);
    setRenderHint(QPainter::Antialiasing);
    setRubberBand(QChartView::NoRubberBand);
}

QValueAxis* ChartView::addValueAxis(Qt::Alignment side, double lo, double hi,
                                    const QString& title) {
    auto* axis = new QValueAxis;
    addAxis(axis, side, lo, hi, title);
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
    chart_->zoomReset();
    for (const Home& h : home_) {
        h.axis->setRange(h.lo, h.hi);
    }
    refreshEnvelopes();
}

void ChartView::setZoomMode(bool on) {
    setRubberBand(on ? QChartView::RectangleRubberBand : QChartView::NoRubberBand);
}

QLineSeries* ChartView::addEnvelopeLine(std::span<const float> y, double x0, double dx,
                                        QAbstractAxis* xAxis, QAbstractAxis* yAxis) {
    auto* series = new QLineSeries;
    chart_->addSeries(series);
    series->attachAxis(xAxis);
    series->attachAxis(yAxis);
    envelopes_.push_back({series, y, x0, dx, qobject_cast<QValueAxis*>(xAxis)});
    return series;
}

void ChartView::refreshEnvelopes() {
    refreshPending_ = false;
    const qreal ratio = devicePixelRatioF();
    const auto columns =
        static_cast<std::size_t>(std::max(1.0, chart_->plotArea().width() * ratio));
    for (const Envelope& e : envelopes_) {
        const double lo = e.xAxis ? e.xAxis->min() : e.x0;
        const double hi = e.xAxis ? e.xAxis->max() : e.x0 + e.dx * double(e.y.size());
        const auto [first, last] = plotdata::visibleRange(lo, hi, e.x0, e.dx, e.y.size());
        const auto points = plotdata::minMaxEnvelope(e.y, first, last, columns);
        QList<QPointF> list;
        list.reserve(qsizetype(points.size()));
        for (const auto& p : points) {
            list.append(QPointF(e.x0 + e.dx * double(p.index), double(p.value)));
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

// The axes box in proportion to the window, widened where the tick labels
// and titles would not fit.
void ChartView::layoutPlotArea() {
    const QFontMetrics fm(font());
    const double w = width(), h = height();
    const double line = fm.height();
    const double minLeft = fm.horizontalAdvance("-0.0000") + 2.2 * line;
    const double minBottom = 3.2 * line, minTop = 2.6 * line, minRight = 2.0 * line;
    double left = std::max(box_.left * w, minLeft);
    double bottom = std::max(box_.bottom * h, minBottom);
    double right = std::max((1 - box_.left - box_.width) * w, minRight);
    double top = std::max((1 - box_.bottom - box_.height) * h, minTop);
    double pw = std::max(10.0, w - left - right), ph = std::max(10.0, h - top - bottom);
    if (square_) {
        const double side = std::min(pw, ph);
        left += (pw - side) / 2;
        top += (ph - side) / 2;
        pw = ph = side;
    }
    chart_->setPlotArea(QRectF(left, top, pw, ph));
}

void ChartView::resizeEvent(QResizeEvent* event) {
    QChartView::resizeEvent(event);
    layoutPlotArea();
    scheduleRefresh();
}

}  // namespace ui
