// The spectrum waterfall drawn with QPainter, for where no OpenGL context
// can be made: one line per time slice in an orthographic 3-D view, each
// slice hiding what lies behind it, with a box of labelled axes. Rotation
// (drag while the rotate mode is on) and zoom (drag up and down, or the
// wheel, while the zoom mode is on) change the view.
#pragma once

#include <QWidget>

#include "UI/plots/data/frequency_data.h"

namespace ui {

class WaterfallPainter : public QWidget {
  public:
    explicit WaterfallPainter(const plotdata::WaterfallData& data, QWidget* parent = nullptr);

    void setRotateMode(bool on) { rotate_ = on; }
    void setZoomMode(bool on) { zoom_ = on; }
    void resetView();
    double azimuth() const { return az_; }
    double elevation() const { return el_; }

  protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;

  private:
    QPointF project(double x, double y, double z) const;  // each in -1 .. 1
    const plotdata::WaterfallData& data_;
    double az_ = -37.5, el_ = 30, scale_ = 1;
    bool rotate_ = false, zoom_ = false;
    QPointF lastMouse_;
    QPointF origin_;  // where (0, 0, 0) of the view lands
    double k_ = 1;    // pixels per unit of the normalised box
};

}  // namespace ui
