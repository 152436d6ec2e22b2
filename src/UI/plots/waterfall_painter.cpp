#include "UI/plots/waterfall_painter.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>
#include <numbers>

namespace ui {
namespace {

constexpr double kDeg = std::numbers::pi / 180;

// About `count` round tick values covering lo .. hi.
std::vector<double> ticks(double lo, double hi, int count) {
    std::vector<double> out;
    if (!(hi > lo)) {
        out.push_back(lo);
        return out;
    }
    const double raw = (hi - lo) / count;
    const double mag = std::pow(10.0, std::floor(std::log10(raw)));
    double step = mag;
    for (double m : {1.0, 2.0, 2.5, 5.0, 10.0}) {
        if (m * mag >= raw) {
            step = m * mag;
            break;
        }
    }
    for (double t = std::ceil(lo / step - 1e-9) * step; t <= hi + step * 1e-9; t += step) {
        out.push_back(std::abs(t) < step * 1e-9 ? 0.0 : t);
    }
    return out;
}

QString number(double v) {
    return QString::number(v, 'g', 4);
}

QColor sliceColor(std::size_t s, std::size_t slices) {
    // Blue to red across the slices, as a colour map on the time axis.
    const double f = slices > 1 ? double(s) / double(slices - 1) : 0.0;
    return QColor::fromHsvF(0.66 * (1 - f), 0.9, 0.85);
}

}  // namespace

WaterfallPainter::WaterfallPainter(const plotdata::WaterfallData& data, QWidget* parent)
    : QWidget(parent), data_(data) {
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);
    setMinimumSize(200, 200);
}

void WaterfallPainter::resetView() {
    az_ = -37.5;
    el_ = 30;
    scale_ = 1;
    update();
}

QPointF WaterfallPainter::project(double x, double y, double z) const {
    const double a = az_ * kDeg, e = el_ * kDeg;
    const double u = x * std::cos(a) - y * std::sin(a);
    const double depth = x * std::sin(a) + y * std::cos(a);
    const double v = z * std::cos(e) + depth * std::sin(e);
    const QPointF c = frame_.center();
    const double k = scale_ * std::min(frame_.width(), frame_.height()) / 3.6;
    return {c.x() + k * u, c.y() - k * v};
}

void WaterfallPainter::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QFontMetrics fm(font());
    frame_ = QRectF(rect()).adjusted(fm.height() * 3, fm.height() * 2.5, -fm.height() * 2,
                                     -fm.height() * 3);
    const auto& d = data_;
    const double zLo = d.zBottom, zHi = d.zTop;
    const double fLo = -d.axis.fmax, fHi = d.axis.fmax;
    const double tHi = std::max(d.timeMax(), 1e-300);
    auto nx = [&](double f) { return fHi > fLo ? 2 * (f - fLo) / (fHi - fLo) - 1 : 0.0; };
    auto ny = [&](double t) { return d.timeMax() > 0 ? 2 * t / tHi - 1 : 0.0; };
    auto nz = [&](double z) { return 2 * (std::clamp(z, zLo, zHi) - zLo) / (zHi - zLo) - 1; };

    // Title.
    QFont titleFont = font();
    titleFont.setBold(true);
    p.setFont(titleFont);
    p.drawText(QRectF(0, 0, width(), fm.height() * 2), Qt::AlignCenter, "Spectrum");
    p.setFont(font());

    // The box: floor and the two back walls, with grid lines at the ticks.
    const double a = az_ * kDeg;
    const double backX = std::sin(a) > 0 ? 1 : -1;  // wall of constant x farther away
    const double backY = std::cos(a) > 0 ? 1 : -1;  // wall of constant y farther away
    const QPen gridPen(QColor(210, 210, 210), 0.8, Qt::DotLine);
    const QPen boxPen(QColor(80, 80, 80), 1);
    const auto fT = ticks(fLo, fHi, 6), tT = ticks(0, d.timeMax(), 5), zT = ticks(zLo, zHi, 5);
    p.setPen(gridPen);
    for (double f : fT) {
        p.drawLine(project(nx(f), -1, -1), project(nx(f), 1, -1));
        p.drawLine(project(nx(f), backY, -1), project(nx(f), backY, 1));
    }
    for (double t : tT) {
        p.drawLine(project(-1, ny(t), -1), project(1, ny(t), -1));
        p.drawLine(project(backX, ny(t), -1), project(backX, ny(t), 1));
    }
    for (double z : zT) {
        p.drawLine(project(-1, backY, nz(z)), project(1, backY, nz(z)));
        p.drawLine(project(backX, -1, nz(z)), project(backX, 1, nz(z)));
    }
    p.setPen(boxPen);
    p.drawLine(project(-1, backY, -1), project(1, backY, -1));
    p.drawLine(project(backX, -1, -1), project(backX, 1, -1));
    p.drawLine(project(backX, backY, -1), project(backX, backY, 1));

    // Slices from the back to the front, each filled white down to the floor
    // so that it hides the slices behind it.
    std::vector<std::size_t> order(d.slices);
    for (std::size_t s = 0; s < d.slices; ++s) {
        order[s] = s;
    }
    if (backY < 0) {
        std::reverse(order.begin(), order.end());
    }
    const bool reverseColumns = false;
    (void)reverseColumns;
    for (auto it = order.rbegin(); it != order.rend(); ++it) {
        const std::size_t s = *it;
        const double y = ny(d.timeAt(s));
        QPolygonF line;
        for (std::size_t c = 0; c < d.columns; ++c) {
            line << project(nx(d.columnFrequency[c]), y, nz(d.level[s * d.columns + c]));
        }
        QPolygonF curtain = line;
        curtain << project(nx(d.columnFrequency.back()), y, -1)
                << project(nx(d.columnFrequency.front()), y, -1);
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::white);
        p.drawPolygon(curtain);
        p.setPen(QPen(sliceColor(s, d.slices), 1));
        p.setBrush(Qt::NoBrush);
        p.drawPolyline(line);
    }

    // Front edges with tick labels and the axis titles.
    const double frontY = -backY, frontX = -backX;
    p.setPen(boxPen);
    p.drawLine(project(-1, frontY, -1), project(1, frontY, -1));
    p.drawLine(project(frontX, -1, -1), project(frontX, 1, -1));
    auto label = [&](QPointF at, const QString& text, QPointF away) {
        const QRectF r(at.x() - 60 + away.x(), at.y() - fm.height() / 2.0 + away.y(), 120,
                       fm.height());
        p.drawText(r, Qt::AlignCenter, text);
    };
    const QPointF centre = project(0, 0, -1);
    auto outward = [&](QPointF at, double dist) {
        QPointF v = at - centre;
        const double len = std::hypot(v.x(), v.y());
        return len > 0 ? v * (dist / len) : QPointF(0, dist);
    };
    p.setPen(Qt::black);
    for (double f : fT) {
        const QPointF at = project(nx(f), frontY, -1);
        label(at, number(f), outward(at, fm.height() * 1.1));
    }
    for (double t : tT) {
        const QPointF at = project(frontX, ny(t), -1);
        label(at, number(t), outward(at, fm.horizontalAdvance(number(t)) * 0.5 + fm.height()));
    }
    for (double z : zT) {
        const QPointF at = project(frontX, backY, nz(z));
        label(at, number(z),
              QPointF(backX * backY < 0 ? -fm.horizontalAdvance(number(z))
                                        : fm.horizontalAdvance(number(z)),
                      0) *
                  0.9);
    }
    const QPointF fMid = project(0, frontY, -1), tMid = project(frontX, 0, -1);
    label(fMid, "Frequency (" + QString::fromStdString(d.axis.unit.unit) + ")",
          outward(fMid, fm.height() * 2.6));
    label(tMid, "Time (" + QString::fromStdString(d.timeUnit.unit) + ")",
          outward(tMid, fm.height() * 3.2));
    const QPointF zTop = project(frontX, backY, 1);
    p.save();
    const double side = backX * backY < 0 ? -1 : 1;
    p.translate(project(frontX, backY, 0) + QPointF(side * fm.height() * 3.2, 0));
    p.rotate(-90);
    p.drawText(QRectF(-80, -fm.height() / 2.0, 160, fm.height()), Qt::AlignCenter, "LogMag (dB)");
    p.restore();
    (void)zTop;
}

void WaterfallPainter::mousePressEvent(QMouseEvent* e) {
    lastMouse_ = e->position();
}

void WaterfallPainter::mouseMoveEvent(QMouseEvent* e) {
    const QPointF delta = e->position() - lastMouse_;
    lastMouse_ = e->position();
    if (rotate_) {
        az_ -= delta.x() * 0.5;
        el_ = std::clamp(el_ + delta.y() * 0.5, -90.0, 90.0);
        update();
    } else if (zoom_) {
        scale_ = std::clamp(scale_ * std::exp(-delta.y() * 0.01), 0.2, 10.0);
        update();
    }
}

void WaterfallPainter::wheelEvent(QWheelEvent* e) {
    if (zoom_) {
        scale_ = std::clamp(scale_ * std::exp(e->angleDelta().y() / 1200.0), 0.2, 10.0);
        update();
    }
}

}  // namespace ui
