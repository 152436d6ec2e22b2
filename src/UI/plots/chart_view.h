// A Qt Charts view for the plot windows: its axes box follows the window's
// proportions (with room for the labels), rubber-band zoom while the zoom
// mode is on, and lines of any length drawn as min/max envelopes that are
// recomputed from the full data whenever the visible range changes.
#pragma once

#include <QChart>
#include <QChartView>
#include <QLineSeries>
#include <QValueAxis>
#include <functional>
#include <span>
#include <vector>

#include "UI/plots/data/placement.h"

namespace ui {

class ChartView : public QChartView {
  public:
    // `box`: the axes box in normalised window units (bottom-left origin).
    // `square`: the plot area is kept square (scatter diagrams).
    ChartView(const plotdata::PlotRect& box, bool square = false, QWidget* parent = nullptr);

    QChart* chart() const { return chart_; }

    // Axes with their limits, which zoom reset returns to.
    QValueAxis* addValueAxis(Qt::Alignment side, double lo, double hi, const QString& title);
    void addAxis(QAbstractAxis* axis, Qt::Alignment side, double lo, double hi,
                 const QString& title);
    void zoomHome();
    void setZoomMode(bool on);

    // y[k] drawn at x0 + k * dx as its envelope on the plot's pixel columns;
    // with `decibels`, y holds powers drawn as 10 log10(y).
    QLineSeries* addEnvelopeLine(std::span<const float> y, double x0, double dx,
                                 QAbstractAxis* xAxis, QAbstractAxis* yAxis, bool decibels = false);
    // Recomputes every envelope now (also done by itself after zoom and resize).
    void refreshEnvelopes();

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    struct Envelope {
        QLineSeries* series;
        std::span<const float> y;
        double x0, dx;
        QValueAxis* xAxis;
        bool decibels;
    };
    void layoutPlotArea();
    void scheduleRefresh();

    QChart* chart_;
    plotdata::PlotRect box_;
    bool square_;
    bool refreshPending_ = false;
    int layoutPasses_ = 0;
    double drawnWidth_ = -1;  // plot area width of the envelopes drawn
    std::vector<Envelope> envelopes_;
    struct Home {
        QAbstractAxis* axis;
        double lo, hi;
    };
    std::vector<Home> home_;
};

// A round tick interval giving about `ticks` intervals over `range`.
double niceStep(double range, int ticks);

// Styles shared by the plots.
void styleAxis(QAbstractAxis* axis, bool dottedGrid);
QPen linePen(const QColor& color, qreal width = 1.0);

}  // namespace ui
