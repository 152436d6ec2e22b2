/*
 * Builds the jitter check window: a time interval error (TIE) plot over time, a log-log TIE
 * spectrum, an HTML summary with the verdict and each warning, and a table of every check row.
 * jitterCheckPlot first converts the check's TIE and spectrum series to float, freeing each double
 * series as it goes. It also finds the ranges the axes need. AT_PlotJitterCheck passes that result
 * to JitterCheckWindow, whose constructor stacks the two plots, the summary and the table in a
 * white central widget. The spectrum view keeps a span into the window's spectrum data and redraws
 * its line series later in the event loop whenever the frequency range or plot width changes.
 */
#include "UI/plots/jitter_check_window.h"

#include <QHeaderView>
#include <QLabel>
#include <QLogValueAxis>
#include <QStringList>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <limits>
#include <tuple>
#include <utility>
#include <vector>

#include "UI/plots/chart_view.h"
#include "UI/plots/data/envelope.h"
#include "UI/plots/data/units.h"
#include "UI/plots/plot_window.h"
#include "engine/text_formats.h"
#include "numeric/parallel.h"

namespace ui {
namespace {

using plotdata::BigVector;

const QColor kBlue(0, 0, 255);
// These are the verdict cell backgrounds for a pass and a warning. Not-applicable rows keep the
// default background.
const QColor kPass(214, 240, 214);
const QColor kWarn(255, 214, 153);

// Decades of line amplitude the spectrum shows below its largest line.
constexpr double kSpectrumDecades = 6;

// The series in single precision, the check's own let go as each is done.
BigVector<float> toFloat(engine::JitterCheck::Series& from) {
    const std::size_t n = from.size();
    BigVector<float> to(n);
    numeric::parallelFor(plotdata::pieceCount(n), [&](std::size_t p) {
        for (std::size_t k = plotdata::pieceBegin(n, p); k < plotdata::pieceBegin(n, p + 1); ++k) {
            to[k] = static_cast<float>(from[k]);
        }
    });
    // Swapping with an empty series releases the double storage at once, so the check does not
    // keep both copies of a large series.
    engine::JitterCheck::Series().swap(from);
    return to;
}

// Smallest and largest finite value of y[first, n).
std::pair<float, float> finiteRange(const BigVector<float>& y, std::size_t first) {
    const std::size_t n = y.size();
    const std::size_t pieces = plotdata::pieceCount(n);
    constexpr float kInf = std::numeric_limits<float>::infinity();
    // Each piece starts at +inf .. -inf, so a piece with no finite value leaves the result alone.
    // With no finite value anywhere, the result stays (inf, -inf), which callers test with
    // isfinite or > 0.
    std::vector<std::pair<float, float>> part(pieces, {kInf, -kInf});
    numeric::parallelFor(pieces, [&](std::size_t p) {
        auto& [lo, hi] = part[p];
        // Starting at max(first, the piece's begin) skips indices before first. A piece lying
        // wholly before first runs no iterations.
        for (std::size_t k = std::max(first, plotdata::pieceBegin(n, p));
             k < plotdata::pieceBegin(n, p + 1); ++k) {
            if (std::isfinite(y[k])) {
                lo = std::min(lo, y[k]);
                hi = std::max(hi, y[k]);
            }
        }
    });
    std::pair<float, float> r{kInf, -kInf};
    for (const auto& [lo, hi] : part) {
        r = {std::min(r.first, lo), std::max(r.second, hi)};
    }
    return r;
}

// Smallest positive finite line above 0 Hz; 0 for none.
float smallestPositive(const BigVector<float>& y) {
    const std::size_t n = y.size();
    const std::size_t pieces = plotdata::pieceCount(n);
    std::vector<float> part(pieces, 0);
    numeric::parallelFor(pieces, [&](std::size_t p) {
        float lo = 0;
        // Starting at 1 skips the 0 Hz line. Here lo = 0 means none found yet, since every
        // candidate is positive.
        for (std::size_t k = std::max<std::size_t>(1, plotdata::pieceBegin(n, p));
             k < plotdata::pieceBegin(n, p + 1); ++k) {
            if (y[k] > 0 && std::isfinite(y[k]) && (lo == 0 || y[k] < lo)) {
                lo = y[k];
            }
        }
        part[p] = lo;
    });
    float lo = 0;
    for (float v : part) {
        // Pieces that found nothing report 0 and are ignored.
        if (v > 0 && (lo == 0 || v < lo)) {
            lo = v;
        }
    }
    return lo;
}

QString text(const std::string& s) {
    return QString::fromStdString(s);
}

// The spectrum on logarithmic axes: lines drawn through a peak detector on
// the plot's pixel columns, again whenever the frequency range or the plot's
// width changes (zoom, resize).
class LogSpectrumView : public ChartView {
  public:
    LogSpectrumView(const plotdata::PlotRect& box, std::span<const float> lines, double df,
                    double floor)
        : ChartView(box), lines_(lines), df_(df), floor_(floor) {
        // A resize changes the plot area and so the number of pixel columns, so it schedules a
        // redraw.
        connect(chart(), &QChart::plotAreaChanged, this, [this] { schedule(); });
    }

    void attach(QLogValueAxis* x, QLineSeries* series) {
        x_ = x;
        series_ = series;
        // Until attach runs, redraw returns without drawing. This first schedule draws the series
        // for the initial range.
        connect(x, &QLogValueAxis::rangeChanged, this, [this] { schedule(); });
        schedule();
    }

  private:
    void schedule() {
        // Coalesces updates: any number of range and area changes before control returns to the
        // event loop give a single redraw.
        if (!pending_) {
            pending_ = true;
            QTimer::singleShot(0, this, [this] { redraw(); });
        }
    }

    void redraw() {
        pending_ = false;
        if (x_ == nullptr || series_ == nullptr) {
            return;
        }
        // One column per device pixel, and at least one, so high-DPI screens get full detail.
        const auto columns = static_cast<std::size_t>(
            std::max(1.0, chart()->plotArea().width() * devicePixelRatioF()));
        const auto points = plotdata::logPeakEnvelope(lines_, df_, x_->min(), x_->max(), columns);
        QList<QPointF> list;
        list.reserve(qsizetype(points.size()));
        for (const auto& p : points) {
            // Lines of 0 (or below the axes) drawn just under its bottom.
            list.append(QPointF(df_ * double(p.index), std::max(double(p.value), floor_)));
        }
        series_->replace(list);
    }

    std::span<const float> lines_;
    double df_;
    double floor_;
    QLogValueAxis* x_ = nullptr;
    QLineSeries* series_ = nullptr;
    bool pending_ = false;
};

class JitterCheckWindow : public PlotWindow {
  public:
    JitterCheckWindow(QWidget* owner, const QString& name, JitterCheckPlot d)
        : PlotWindow(owner, name, plotdata::PlotKind::JitterCheck, false), data_(std::move(d)) {
        auto* central = new QWidget;
        central->setObjectName("AT_PlotArea");
        central->setAutoFillBackground(true);
        QPalette pal = central->palette();
        pal.setColor(QPalette::Window, Qt::white);
        central->setPalette(pal);
        auto* layout = new QVBoxLayout(central);
        // The only margin is 6 at the bottom, under the table.
        layout->setContentsMargins(0, 0, 0, 6);
        layout->setSpacing(0);
        // The two plots take stretch 1 each and so share the height the fixed-height table leaves.
        layout->addWidget(tiePlot(), 1);
        layout->addWidget(spectrumPlot(), 1);
        auto* summary = new QLabel(summaryText());
        summary->setObjectName("AT_JitterSummary");
        summary->setContentsMargins(8, 4, 8, 4);
        summary->setWordWrap(true);
        layout->addWidget(summary);
        layout->addWidget(table());
        setCentralWidget(central);
    }

    void zoomReset() override {
        for (ChartView* v : views_) {
            v->zoomHome();
        }
    }

  protected:
    void zoomModeChanged(bool on) override {
        for (ChartView* v : views_) {
            v->setZoomMode(on);
        }
    }

  private:
    // Both plots: axes a little wider than the other plots' (the window is wide).
    static plotdata::PlotRect box() { return {0.09, 0.2, 0.86, 0.66}; }

    ChartView* tiePlot() {
        const engine::JitterCheck& c = data_.check;
        auto* view = new ChartView(box());
        view->setObjectName("AT_JitterTie");
        view->chart()->setTitle("Time Interval Error");
        const std::size_t n = data_.tieUi.size();
        // n samples span n - 1 intervals, so the first sample is at 0 and the last at duration.
        const double duration = n > 1 ? double(n - 1) / c.sampleRate : 0;
        const plotdata::AxisUnit unit = plotdata::DetermineTimeUnits(duration);
        // With one sample or none, the axis falls back to 0 .. 1.
        const double tMax = n > 1 ? duration * unit.factor : 1;
        // The TIE with a margin of 5 % of its swing (at least 1e-3 UI).
        const bool any = std::isfinite(data_.tieLow) && std::isfinite(data_.tieHigh);
        const double lo = any ? data_.tieLow : 0, hi = any ? data_.tieHigh : 0;
        // For example, a TIE from -0.02 to 0.04 UI gives span 0.06 and mid 0.01. The axis then
        // runs from -0.023 to 0.043.
        const double span = std::max(hi - lo, 1e-3);
        const double mid = (lo + hi) / 2;
        auto* x = view->addValueAxis(Qt::AlignBottom, 0, tMax, text("Time (" + unit.unit + ")"));
        auto* y =
            view->addValueAxis(Qt::AlignLeft, mid - 0.55 * span, mid + 0.55 * span, "TIE (UI)");
        styleAxis(x, false);
        styleAxis(y, false);
        // The time step per sample in axis units, matching tMax / (n - 1).
        const double dx = n > 1 ? tMax / double(n - 1) : 1;
        view->addEnvelopeLine(data_.tieUi, 0, dx, x, y)->setPen(linePen(kBlue));
        views_.push_back(view);
        return view;
    }

    ChartView* spectrumPlot() {
        const engine::JitterCheck& c = data_.check;
        const std::size_t n = c.samples;
        const double rate = c.sampleRate;
        // The unit is chosen from the highest frequency shown, half the sample rate.
        const plotdata::AxisUnit unit = plotdata::DetermineFrequencyUnits(rate / 2);
        // Line spacing is rate / n in that unit. For example, 1 MHz over 1000 samples gives rate /
        // 2 = 500 kHz, so the unit is kHz and df = 1.
        const double df = rate / double(n) / unit.factor;
        // Decades from the largest line down, fewer when every line is higher.
        const double high = data_.lineHigh > 0 ? double(data_.lineHigh) : 1;
        // top is the decade at or above the largest line. For example, 0.03 gives 0.1. Without a
        // positive line, it is 1.
        const double top = std::pow(10.0, std::ceil(std::log10(high)));
        double bottom = top * std::pow(10.0, -kSpectrumDecades);
        if (data_.lineLow > 0) {
            // For example, a smallest line of 0.002 raises bottom to 1e-3 when six decades below
            // top would be lower.
            bottom = std::max(bottom, std::pow(10.0, std::floor(std::log10(data_.lineLow))));
        }
        // This keeps at least one decade between bottom and top, so the axis always has a range.
        bottom = std::min(bottom, top / 10);
        // The floor of bottom / 2 draws zero or too-small lines just under the axis instead of
        // dropping them.
        auto* view = new LogSpectrumView(box(), data_.spectrumUi, df, bottom / 2);
        view->setObjectName("AT_JitterSpectrum");
        view->chart()->setTitle("TIE Spectrum");
        auto logAxis = [](double minorTicks) {
            auto* a = new QLogValueAxis;
            a->setBase(10);
            a->setLabelFormat("%g");
            a->setMinorTickCount(int(minorTicks));
            a->setMinorGridLinePen(QPen(QColor(225, 225, 225), 0.5, Qt::DotLine));
            return a;
        };
        auto* x = logAxis(8);
        // From half the loop's own rate (so that line 1 stands clear of the
        // axis) to half the sample rate.
        view->addAxis(x, Qt::AlignBottom, df / 2, df * double(n / 2),
                      text("Frequency (" + unit.unit + ")"));
        auto* y = logAxis(8);
        view->addAxis(y, Qt::AlignLeft, bottom, top, "Amplitude (UI)");
        styleAxis(x, true);
        styleAxis(y, true);
        auto* series = new QLineSeries;
        series->setPen(linePen(kBlue));
        view->chart()->addSeries(series);
        series->attachAxis(x);
        series->attachAxis(y);
        // Called after the series is attached to both axes. This triggers the first drawing and
        // follows later range changes of x.
        view->attach(x, series);
        views_.push_back(view);
        return view;
    }

    // The verdict, the waveform and what the check assumed; then each warning
    // with its reason, so that no warning needs a look into the table.
    QString summaryText() const {
        const engine::JitterCheck& c = data_.check;
        QStringList warnings;
        for (const engine::CheckRow& r : c.rows) {
            // Only Warn rows are listed. Pass and not-applicable rows count toward the total
            // alone.
            if (r.verdict == engine::Verdict::Warn) {
                // Uses the note when there is one, else the measured value. The text is escaped
                // because the summary is built as HTML.
                warnings << "<b>" + text(r.figure).toHtmlEscaped() + "</b>: " +
                                text(r.note.empty() ? r.measured : r.note).toHtmlEscaped();
            }
        }
        const QString verdict =
            warnings.isEmpty() ? QString("<b>Every check passes.</b>")
                               : QString("<b style=\"color:#b04000\">%1 of %2 checks warn.</b>")
                                     .arg(warnings.size())
                                     .arg(c.rows.size());
        QString out = verdict + QString(" %1 samples at %2; %3.")
                                    .arg(c.samples)
                                    .arg(text(engine::formatFrequency(c.sampleRate)))
                                    .arg(text(data_.conditions).toHtmlEscaped());
        for (const QString& w : warnings) {
            out += "<br>" + w;
        }
        return out;
    }

    QTableWidget* table() const {
        const auto& rows = data_.check.rows;
        auto* t = new QTableWidget(int(rows.size()), 6);
        t->setObjectName("AT_JitterTable");
        t->setHorizontalHeaderLabels(
            {"Verdict", "Check", "Measured", "Asked for", "Tolerance", "Note"});
        t->verticalHeader()->hide();
        t->setEditTriggers(QAbstractItemView::NoEditTriggers);
        t->setSelectionBehavior(QAbstractItemView::SelectRows);
        t->setWordWrap(false);
        t->setTextElideMode(Qt::ElideRight);
        for (int i = 0; i < int(rows.size()); ++i) {
            const engine::CheckRow& r = rows[std::size_t(i)];
            // The cell order matches the six header labels above.
            const std::string cells[] = {engine::verdictText(r.verdict),
                                         r.figure,
                                         r.measured,
                                         r.requested,
                                         r.tolerance,
                                         r.note};
            for (int col = 0; col < 6; ++col) {
                auto* item = new QTableWidgetItem(text(cells[col]));
                item->setToolTip(text(cells[col]));  // the whole text where a cell cuts it
                t->setItem(i, col, item);
            }
            QTableWidgetItem* v = t->item(i, 0);
            v->setTextAlignment(Qt::AlignCenter);
            // Not-applicable rows keep the default background.
            if (r.verdict != engine::Verdict::NotApplicable) {
                v->setBackground(r.verdict == engine::Verdict::Pass ? kPass : kWarn);
            }
        }
        // Columns as wide as their text up to a limit (longer text is cut
        // short with its tooltip whole), the note taking the rest: the table
        // fits the window's width and grows with it.
        QHeaderView* header = t->horizontalHeader();
        header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        // Sizes to contents first, so the cap below only ever narrows a column.
        t->resizeColumnsToContents();
        t->resizeRowsToContents();
        const int widest[] = {0, 275, 250, 190, 200, 0};
        for (int col = 1; col < 5; ++col) {
            t->setColumnWidth(col, std::min(t->columnWidth(col), widest[col]));
        }
        t->setColumnWidth(5, 60);  // the stretch below widens it, never narrows it
        header->setStretchLastSection(true);
        // No scroll bars: the width follows the window and the height fits every row.
        t->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        t->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        // Every row shows: the table is as high as its rows, the plots share the rest.
        const int height =
            t->verticalHeader()->length() + header->sizeHint().height() + 2 * t->frameWidth();
        // The vertical header's length is the sum of the row heights, so this must come after
        // resizeRowsToContents.
        t->setFixedHeight(height);
        return t;
    }

    // LogSpectrumView holds a span into data_.spectrumUi, so that buffer must stay unchanged while
    // the view exists.
    JitterCheckPlot data_;
    // Both plot views, so zoom reset and zoom mode apply to each of them.
    std::vector<ChartView*> views_;
};

}  // namespace

JitterCheckPlot jitterCheckPlot(engine::JitterCheck check, std::string conditions) {
    JitterCheckPlot p;
    // The series are converted before check is moved from, and each double series is emptied
    // during conversion.
    p.tieUi = toFloat(check.tieUi);
    p.spectrumUi = toFloat(check.spectrumUi);
    std::tie(p.tieLow, p.tieHigh) = finiteRange(p.tieUi, 0);
    p.lineHigh = p.spectrumUi.size() > 1 ? finiteRange(p.spectrumUi, 1).second : 0;
    p.lineLow = smallestPositive(p.spectrumUi);
    // By now tieUi and spectrumUi inside check are empty, so moving it carries only the rows and
    // the scalar fields.
    p.check = std::move(check);
    p.conditions = std::move(conditions);
    return p;
}

QWidget* AT_PlotJitterCheck(QWidget* owner, const QString& name, JitterCheckPlot plot) {
    auto* w = new JitterCheckWindow(owner, "Jitter Check " + name, std::move(plot));
    // finish is called only after the constructor has built every plot, the summary and the table.
    w->finish();
    return w;
}

}  // namespace ui
