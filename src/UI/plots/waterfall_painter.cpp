/*
 * Draws the waterfall data as an orthographic 3-D plot with QPainter, each paint done in fixed
 * layers: title, back walls and floor grid, then the slices from back to front, then the front
 * axes and their labels. `project` maps box coordinates, each in -1 .. 1, to pixels. It uses `az_`
 * and `el_` together with the `origin_` and `k_` that `paintEvent` recomputes on every paint, so
 * its results only fit the widget after a paint. The mouse and wheel handlers change `az_`, `el_`
 * or `scale_` only while the matching mode is on, then ask for a repaint.
 */
#include "UI/plots/waterfall_painter.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>
#include <numbers>

namespace ui {
namespace {

// Multiplies degrees into radians; the view angles are kept in degrees.
constexpr double kDeg = std::numbers::pi / 180;

// About `count` round tick values covering lo .. hi.
std::vector<double> ticks(double lo, double hi, int count) {
    std::vector<double> out;
    // An empty or reversed range, or a NaN bound, yields the single tick `lo`, so a flat axis
    // still gets one label; callers pass a positive `count`.
    if (!(hi > lo)) {
        out.push_back(lo);
        return out;
    }
    // Example: lo 0, hi 7, count 5 gives raw 1.4 and mag 1; the first multiple with m·mag ≥ 1.4 is
    // 2, so the step is 2 and the ticks are 0, 2, 4, 6.
    const double raw = (hi - lo) / count;
    const double mag = std::pow(10.0, std::floor(std::log10(raw)));
    double step = mag;
    for (double m : {1.0, 2.0, 2.5, 5.0, 10.0}) {
        if (m * mag >= raw) {
            step = m * mag;
            break;
        }
    }
    // The 1e-9 slack keeps a tick that sits on `lo` or `hi` but that rounding error pushes just
    // outside the range.
    for (double t = std::ceil(lo / step - 1e-9) * step; t <= hi + step * 1e-9; t += step) {
        // Snaps a sum that should be zero but is left at, say, 1e-17 to exactly 0, so its label
        // reads "0".
        out.push_back(std::abs(t) < step * 1e-9 ? 0.0 : t);
    }
    return out;
}

QString number(double v) {
    // Four significant digits; 'g' switches to exponent form for very large or very small values.
    return QString::number(v, 'g', 4);
}

QColor sliceColor(std::size_t s, std::size_t slices) {
    // Blue to red across the slices, as a colour map on the time axis.
    const double f = slices > 1 ? double(s) / double(slices - 1) : 0.0;
    // f runs from 0 on the first slice to 1 on the last, so the hue goes from 0.66 (blue) to 0
    // (red); a single slice takes f = 0 and so avoids dividing by zero.
    return QColor::fromHsvF(0.66 * (1 - f), 0.9, 0.85);
}

}  // namespace

WaterfallPainter::WaterfallPainter(const plotdata::WaterfallData& data, QWidget* parent)
    : QWidget(parent), data_(data) {
    // A white window matches the white curtains that slices are filled with, so the curtains hide
    // what lies behind without showing themselves.
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);
    setMinimumSize(200, 200);
}

void WaterfallPainter::resetView() {
    // Same values as the member defaults; the rotate and zoom modes are left as they are.
    az_ = -37.5;
    el_ = 30;
    scale_ = 1;
    update();
}

// Turns the box about the vertical z axis by the azimuth, giving the screen-horizontal `u` and the
// `depth` into the view. The elevation then tilts it: z shrinks by cos e and depth lifts by sin e.
// Screen y is negated because Qt's y grows downward. Example: az 0, el 0 gives u = x and v = z,
// with y unseen.
QPointF WaterfallPainter::project(double x, double y, double z) const {
    const double a = az_ * kDeg, e = el_ * kDeg;
    const double u = x * std::cos(a) - y * std::sin(a);
    const double depth = x * std::sin(a) + y * std::cos(a);
    const double v = z * std::cos(e) + depth * std::sin(e);
    return {origin_.x() + k_ * u, origin_.y() - k_ * v};
}

void WaterfallPainter::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QFontMetrics fm(font());
    const double line = fm.height();
    const auto& d = data_;
    const double zLo = d.zBottom, zHi = d.zTop;
    // The frequency axis is symmetric about zero, from -fmax to fmax.
    const double fLo = -d.axis.fmax, fHi = d.axis.fmax;
    const double tMax = d.timeMax();
    // Example with fmax 10: f = 5 maps to 2·15/20 - 1 = 0.5. A zero or negative fmax puts every
    // frequency at 0.
    auto nx = [&](double f) { return fHi > fLo ? 2 * (f - fLo) / (fHi - fLo) - 1 : 0.0; };
    auto ny = [&](double t) { return tMax > 0 ? 2 * t / tMax - 1 : 0.0; };
    // Levels are clamped to zBottom .. zTop, so curves never leave the box.
    auto nz = [&](double z) { return 2 * (std::clamp(z, zLo, zHi) - zLo) / (zHi - zLo) - 1; };

    // Title.
    QFont titleFont = font();
    titleFont.setBold(true);
    p.setFont(titleFont);
    // The title takes a strip two lines tall across the top, which `room` keeps clear.
    p.drawText(QRectF(0, 0, width(), line * 2), Qt::AlignCenter, "Spectrum");
    p.setFont(font());

    // Scale and place the box so that its projection fills the room left
    // for it beside the labels.
    const QRectF room = QRectF(rect()).adjusted(line * 5.5, line * 2.5, -line * 2, -line * 4);
    // With origin 0 and scale 1, `project` returns the raw view coordinates, so the loop below
    // measures the extent of the box's eight corners.
    origin_ = {0, 0};
    k_ = 1;
    double umin = 1e9, umax = -1e9, vmin = 1e9, vmax = -1e9;
    for (double x : {-1.0, 1.0}) {
        for (double y : {-1.0, 1.0}) {
            for (double z : {-1.0, 1.0}) {
                const QPointF q = project(x, y, z);
                umin = std::min(umin, q.x());
                umax = std::max(umax, q.x());
                vmin = std::min(vmin, q.y());
                vmax = std::max(vmax, q.y());
            }
        }
    }
    // The smaller of the two width and height ratios makes the whole box fit the room; `scale_`
    // then zooms, so above 1 the box may overflow.
    k_ = scale_ * std::min(room.width() / (umax - umin), room.height() / (vmax - vmin));
    // Shifts the view so that the centre of the projected box lands on the centre of the room.
    origin_ = room.center() - QPointF((umin + umax) / 2 * k_, (vmin + vmax) / 2 * k_);

    // Which floor corner lies at the back, which at the front, which leftmost.
    const double a = az_ * kDeg;
    // Depth x·sin a + y·cos a is largest at x = sign(sin a), y = sign(cos a), which is the corner
    // farthest back. Example: az -37.5 gives backX -1 and backY +1.
    const double backX = std::sin(a) > 0 ? 1 : -1, backY = std::cos(a) > 0 ? 1 : -1;
    const double frontX = -backX, frontY = -backY;
    // The leftmost of the four projected floor corners is found by comparing screen x; the level
    // axis stands on it.
    double leftX = -1, leftY = -1;
    for (double x : {-1.0, 1.0}) {
        for (double y : {-1.0, 1.0}) {
            if (project(x, y, -1).x() < project(leftX, leftY, -1).x()) {
                leftX = x;
                leftY = y;
            }
        }
    }

    // Back walls and floor with grid lines at the ticks.
    const auto fT = ticks(fLo, fHi, 6), tT = ticks(0, tMax, 5), zT = ticks(zLo, zHi, 5);
    const QPen gridPen(QColor(200, 200, 200), 0.8, Qt::DotLine);
    const QPen boxPen(QColor(60, 60, 60), 1);
    p.setPen(gridPen);
    for (double f : fT) {
        // Each frequency tick draws a line across the floor and a line up the back wall at y =
        // backY.
        p.drawLine(project(nx(f), -1, -1), project(nx(f), 1, -1));
        p.drawLine(project(nx(f), backY, -1), project(nx(f), backY, 1));
    }
    for (double t : tT) {
        p.drawLine(project(-1, ny(t), -1), project(1, ny(t), -1));
        p.drawLine(project(backX, ny(t), -1), project(backX, ny(t), 1));
    }
    for (double z : zT) {
        p.drawLine(project(-1, backY, nz(z)), project(1, backY, nz(z)));
        // Level ticks run across both back walls, at y = backY and at x = backX.
        p.drawLine(project(backX, -1, nz(z)), project(backX, 1, nz(z)));
    }
    p.setPen(boxPen);
    // Solid outlines of the two back floor edges and the back vertical edge.
    p.drawLine(project(-1, backY, -1), project(1, backY, -1));
    p.drawLine(project(backX, -1, -1), project(backX, 1, -1));
    p.drawLine(project(backX, backY, -1), project(backX, backY, 1));

    // Slices from the back to the front, each filled white down to the floor
    // so that it hides the slices behind it.
    std::vector<std::size_t> order(d.slices);
    for (std::size_t s = 0; s < d.slices; ++s) {
        // When backY is +1, the slices are visited from the last index to the first, and from the
        // first otherwise. This draws far slices first whenever timeAt grows with s.
        order[s] = backY > 0 ? d.slices - 1 - s : s;
    }
    for (const std::size_t s : order) {
        const double y = ny(d.timeAt(s));
        QPolygonF curve;
        for (std::size_t c = 0; c < d.columns; ++c) {
            // Levels are stored slice by slice: slice s, column c sits at s·columns + c.
            curve << project(nx(d.columnFrequency[c]), y, nz(d.level[s * d.columns + c]));
        }
        QPolygonF curtain = curve;
        // The curtain closes the curve down to the floor at the last and first column frequency,
        // so `columnFrequency` must not be empty here.
        curtain << project(nx(d.columnFrequency.back()), y, -1)
                << project(nx(d.columnFrequency.front()), y, -1);
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::white);
        // The white fill has no outline and hides the parts of slices already drawn behind it; the
        // coloured curve is drawn on top afterwards.
        p.drawPolygon(curtain);
        p.setPen(QPen(sliceColor(s, d.slices), 1));
        p.setBrush(Qt::NoBrush);
        p.drawPolyline(curve);
    }

    // Axes: frequency along the front edge of the floor, time along its
    // other front edge, level up the leftmost corner; labels outside.
    p.setPen(boxPen);
    // The front edges and the level axis are drawn after the slices, so the curves never cover
    // them.
    p.drawLine(project(-1, frontY, -1), project(1, frontY, -1));
    p.drawLine(project(frontX, -1, -1), project(frontX, 1, -1));
    p.drawLine(project(leftX, leftY, -1), project(leftX, leftY, 1));
    const QPointF floorCentre = project(0, 0, -1);
    // Returns an offset of length `dist` pointing from the projected floor centre out through
    // `at`; at the centre itself it points straight down.
    auto away = [&](QPointF at, double dist) {
        const QPointF v = at - floorCentre;
        const double len = std::hypot(v.x(), v.y());
        return len > 0 ? v * (dist / len) : QPointF(0, dist);
    };
    auto text = [&](QPointF centre, const QString& s) {
        // Text is centred on the point; 4 pixels of slack keep the width from clipping it.
        const double w = fm.horizontalAdvance(s) + 4;
        p.drawText(QRectF(centre.x() - w / 2, centre.y() - line / 2, w, line), Qt::AlignCenter, s);
    };
    p.setPen(Qt::black);
    for (double f : fT) {
        const QPointF at = project(nx(f), frontY, -1);
        // Tick labels go 0.4 lines outward from the box and 0.8 lines down, below the edge.
        text(at + away(at, line * 0.4) + QPointF(0, line * 0.8), number(f));
    }
    const QPointF fMid = project(0, frontY, -1);
    // The axis title sits farther out than the tick labels so the two do not overlap.
    text(fMid + away(fMid, line * 2.0) + QPointF(0, line * 1.6),
         "Frequency (" + QString::fromStdString(d.axis.unit.unit) + ")");
    for (double t : tT) {
        const QPointF at = project(frontX, ny(t), -1);
        text(at + away(at, line * 0.4) + QPointF(0, line * 0.8), number(t));
    }
    const QPointF tMid = project(frontX, 0, -1);
    text(tMid + away(tMid, line * 2.0) + QPointF(0, line * 1.6),
         "Time (" + QString::fromStdString(d.timeUnit.unit) + ")");
    // The width of the widest level label is kept so that the rotated title can clear all of them.
    double widest = 0;
    for (double z : zT) {
        const QPointF at = project(leftX, leftY, nz(z));
        const double w = fm.horizontalAdvance(number(z));
        widest = std::max(widest, w);
        // Each label is right-aligned 0.6 lines left of the vertical edge, with a short tick mark
        // of 0.3 lines.
        p.drawText(QRectF(at.x() - w - line * 0.6, at.y() - line / 2, w, line),
                   Qt::AlignRight | Qt::AlignVCenter, number(z));
        p.drawLine(at, at + QPointF(-line * 0.3, 0));
    }
    p.save();
    // The title goes at the height of the middle of the level range (z = 0), 1.4 lines beyond the
    // widest label, and is turned so it reads from bottom to top.
    p.translate(project(leftX, leftY, 0) - QPointF(widest + line * 1.4, 0));
    p.rotate(-90);
    p.drawText(QRectF(-100, -line / 2, 200, line), Qt::AlignCenter, "LogMag (dB)");
    p.restore();
}

void WaterfallPainter::mousePressEvent(QMouseEvent* e) {
    // Records where the press happened, so that the first move measures its change from there.
    lastMouse_ = e->position();
}

void WaterfallPainter::mouseMoveEvent(QMouseEvent* e) {
    const QPointF delta = e->position() - lastMouse_;
    lastMouse_ = e->position();
    // Rotation wins when both modes are on.
    if (rotate_) {
        // Half a degree per pixel. Dragging right lowers the azimuth, and the elevation stays
        // within -90 .. 90.
        az_ -= delta.x() * 0.5;
        el_ = std::clamp(el_ + delta.y() * 0.5, -90.0, 90.0);
        update();
    } else if (zoom_) {
        // Zoom is exponential in the drag: dragging 100 pixels up multiplies the scale by e ≈
        // 2.72. The scale is held to 0.2 .. 10.
        scale_ = std::clamp(scale_ * std::exp(-delta.y() * 0.01), 0.2, 10.0);
        update();
    }
}

void WaterfallPainter::wheelEvent(QWheelEvent* e) {
    if (zoom_) {
        // Qt reports 120 per standard wheel notch, so one notch multiplies the scale by e^0.1 ≈
        // 1.105.
        scale_ = std::clamp(scale_ * std::exp(e->angleDelta().y() / 1200.0), 0.2, 10.0);
        update();
    }
}

}  // namespace ui
