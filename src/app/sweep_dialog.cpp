/*
 * Implements the tolerance-sweep dialog. It has a form for the mask or points file, margin or
 * search mode, dwell and an optional check command, plus a results table and a log-log chart.
 * Start builds sweep::Settings and a sweep::Setup from the form and the shared records, then runs
 * sweep::runSweep on one worker thread. That worker reaches the widgets only through calls posted
 * to the dialog, and blocks on the GUI thread when the user must judge a point. Closing during a
 * run only requests a stop; finish joins the worker, reports the RF state and then closes the
 * dialog.
 */
#include "app/sweep_dialog.h"

#include <QChart>
#include <QChartView>
#include <QCloseEvent>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLineSeries>
#include <QLogValueAxis>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QScatterSeries>
#include <QSplitter>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>
#include <optional>
#include <thread>

#include "common/app_records.h"
#include "engine/parameters.h"
#include "engine/text_formats.h"
#include "host/file_services.h"
#include "host/numbers.h"
#include "host/ui_service.h"
#include "sweep/check_command.h"
#include "sweep/sweep.h"

namespace app {

namespace {

// Mask names in the order of the combo's first three items; index 3 is the points file.
const char* const kMasks[] = {"oc48", "oc192", "oc768"};

// NaN values appear in the table as "-".
QString number(double v) {
    return std::isnan(v) ? QStringLiteral("-") : QString::fromStdString(host::num2str(v));
}

// Log axes over the points, a decade's room either side where they end.
void fitAxis(QLogValueAxis* axis, double lo, double hi) {
    // Each end is rounded out to a power of ten. For example, data from 0.15 to 20 gives
    // floor(-0.82) = -1 and ceil(1.30) = 2, so the range is 0.1 to 100.
    axis->setRange(std::pow(10, std::floor(std::log10(lo))),
                   std::pow(10, std::ceil(std::log10(hi))));
}

}  // namespace

// Holds the widgets and the run state. stopFlag is atomic because the worker reads it while the
// GUI thread sets it. closeWhenDone, settings, results and resource are written only on the GUI
// thread.
struct SweepDialog::Parts {
    QComboBox* points;
    QLineEdit* file;
    QRadioButton* margin;
    QDoubleSpinBox* marginPct;
    QRadioButton* search;
    QDoubleSpinBox* resolutionPct;
    QDoubleSpinBox* dwell;
    QLineEdit* check;
    QPushButton* start;
    QPushButton* stop;
    QPushButton* save;
    QTableWidget* table;
    QLabel* status;
    QChart* chart;
    QLineSeries* mask;
    QLineSeries* curve;
    QScatterSeries* passed;
    QScatterSeries* failed;
    QLogValueAxis* xAxis;
    QLogValueAxis* yAxis;

    std::thread worker;
    std::atomic<bool> stopFlag{false};
    std::atomic<bool> busy{false};
    bool closeWhenDone = false;
    sweep::Settings settings;
    sweep::Results results;
    std::string resource;
};

SweepDialog::SweepDialog(QWidget* parent) : QDialog(parent), parts_(std::make_unique<Parts>()) {
    Parts& p = *parts_;
    setWindowTitle(QStringLiteral("Tolerance Sweep"));
    setObjectName(QStringLiteral("sweepDialog"));

    // Sets an object name and returns the same pointer with its own type, so construction and
    // naming fit in one expression.
    auto named = [](auto* w, const char* name) {
        w->setObjectName(QString::fromUtf8(name));
        return w;
    };
    p.points = named(new QComboBox, "points");
    p.points->addItems({QStringLiteral("OC-48 mask"), QStringLiteral("OC-192 mask"),
                        QStringLiteral("OC-768 mask"), QStringLiteral("Points file")});
    p.file = named(new QLineEdit, "file");
    p.file->setPlaceholderText(QStringLiteral("CSV: rate, peak-to-peak (\"20 kHz, 1.5 UI\")"));
    auto* browse = new QPushButton(QStringLiteral("Browse..."));
    auto* fileRow = new QHBoxLayout;
    fileRow->addWidget(p.file);
    fileRow->addWidget(browse);

    p.margin = named(new QRadioButton(QStringLiteral("Margin")), "margin");
    p.margin->setChecked(true);
    p.marginPct = named(new QDoubleSpinBox, "marginPct");
    p.marginPct->setRange(-99, 10000);
    p.marginPct->setSuffix(QStringLiteral(" %"));
    p.search = named(new QRadioButton(QStringLiteral("Search, to")), "search");
    p.resolutionPct = named(new QDoubleSpinBox, "resolutionPct");
    p.resolutionPct->setRange(0.1, 100);
    p.resolutionPct->setValue(5);
    p.resolutionPct->setSuffix(QStringLiteral(" % of the mask"));
    auto* modeRow = new QHBoxLayout;
    modeRow->addWidget(p.margin);
    modeRow->addWidget(p.marginPct);
    modeRow->addSpacing(16);
    modeRow->addWidget(p.search);
    modeRow->addWidget(p.resolutionPct);
    modeRow->addStretch();

    p.dwell = named(new QDoubleSpinBox, "dwell");
    p.dwell->setRange(0, 3600);
    p.dwell->setValue(1);
    p.dwell->setSuffix(QStringLiteral(" s"));
    p.check = named(new QLineEdit, "check");
    p.check->setPlaceholderText(
        QStringLiteral("run after each dwell: exit 0 pass, 1 fail (empty: asked here)"));

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Points"), p.points);
    form->addRow(QStringLiteral("File"), fileRow);
    form->addRow(QStringLiteral("Deviation"), modeRow);
    form->addRow(QStringLiteral("Dwell"), p.dwell);
    form->addRow(QStringLiteral("Check command"), p.check);

    // Eight columns, matching the eight cells that showResults writes per row.
    p.table = named(new QTableWidget(0, 8), "results");
    p.table->setHorizontalHeaderLabels(
        {"Point", "Step", "Rate", "Mask UI", "Played UI", "Measured UI", "Verdict", "Time"});
    p.table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    p.table->verticalHeader()->hide();
    p.table->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);

    p.chart = new QChart;
    p.chart->setTitle(QStringLiteral("Tolerance against the mask"));
    p.xAxis = new QLogValueAxis;
    p.xAxis->setTitleText(QStringLiteral("jitter rate (Hz)"));
    // One label a decade, all of one width ("%g" turns to exponents at 1e+06
    // and the wider labels before it were cut short).
    p.xAxis->setLabelFormat(QStringLiteral("%.0e"));
    p.yAxis = new QLogValueAxis;
    p.yAxis->setTitleText(QStringLiteral("peak-to-peak (UI)"));
    p.yAxis->setLabelFormat(QStringLiteral("%g"));
    p.chart->addAxis(p.xAxis, Qt::AlignBottom);
    p.chart->addAxis(p.yAxis, Qt::AlignLeft);
    p.mask = new QLineSeries;
    p.mask->setName(QStringLiteral("mask"));
    p.curve = new QLineSeries;
    p.curve->setName(QStringLiteral("tolerated"));
    p.passed = new QScatterSeries;
    p.passed->setName(QStringLiteral("pass"));
    p.passed->setMarkerSize(8);
    p.passed->setColor(QColor(0, 150, 0));
    p.failed = new QScatterSeries;
    p.failed->setName(QStringLiteral("fail"));
    p.failed->setMarkerSize(8);
    p.failed->setColor(QColor(200, 0, 0));
    // All four series share both log axes, so the mask, the curve and the points line up.
    for (QAbstractSeries* s :
         std::initializer_list<QAbstractSeries*>{p.mask, p.curve, p.passed, p.failed}) {
        p.chart->addSeries(s);
        s->attachAxis(p.xAxis);
        s->attachAxis(p.yAxis);
    }
    auto* view = named(new QChartView(p.chart), "chart");
    view->setRenderHint(QPainter::Antialiasing);
    view->setMinimumSize(420, 320);

    auto* split = new QSplitter;
    split->addWidget(p.table);
    split->addWidget(view);
    split->setSizes({640, 520});  // the table's columns whole, the curve beside them

    p.status = named(new QLabel, "status");
    p.status->setWordWrap(true);
    p.start = named(new QPushButton(QStringLiteral("Start")), "start");
    p.stop = named(new QPushButton(QStringLiteral("Stop")), "stop");
    p.stop->setEnabled(false);
    p.save = named(new QPushButton(QStringLiteral("Save Results...")), "save");
    p.save->setEnabled(false);
    auto* close = new QPushButton(QStringLiteral("Close"));
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(p.start);
    buttons->addWidget(p.stop);
    buttons->addWidget(p.save);
    buttons->addStretch();
    buttons->addWidget(close);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(split, 1);
    layout->addWidget(p.status);
    layout->addLayout(buttons);
    resize(1200, 600);

    // The file field is enabled only for index 3. It runs once now so that the initial mask choice
    // disables it.
    auto fileChosen = [this] {
        const bool file = parts_->points->currentIndex() == 3;
        parts_->file->setEnabled(file);
    };
    connect(p.points, &QComboBox::currentIndexChanged, this, fileChosen);
    fileChosen();
    // Choosing a file also switches the combo to the points-file item.
    connect(browse, &QPushButton::clicked, this, [this] {
        const QString f =
            QFileDialog::getOpenFileName(this, QStringLiteral("Points file"), QString(),
                                         QStringLiteral("CSV files (*.csv *.txt);;All files (*)"));
        if (!f.isEmpty()) {
            parts_->file->setText(f);
            parts_->points->setCurrentIndex(3);
        }
    });
    // Close goes through reject, which this class overrides to stop a running sweep first.
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    // Only raises the flag. runSweep sees it on the worker, and finish later reports whether the
    // RF output went off.
    connect(p.stop, &QPushButton::clicked, this, [this] {
        parts_->stopFlag = true;
        parts_->status->setText(QStringLiteral("Stopping: the RF output is switched off..."));
    });
    connect(p.save, &QPushButton::clicked, this, [this] {
        const QString f = QFileDialog::getSaveFileName(
            this, QStringLiteral("Save Results"), QStringLiteral("sweep.csv"),
            QStringLiteral("CSV (*.csv);;JSON (*.json)"));
        if (f.isEmpty()) {
            return;
        }
        // The file is written as JSON when its name ends in ".json" (any letter case), otherwise
        // as CSV. Only JSON also carries the settings and the resource.
        const std::string body =
            f.endsWith(QStringLiteral(".json"), Qt::CaseInsensitive)
                ? sweep::resultsJson(parts_->results, parts_->settings, parts_->resource)
                : sweep::resultsCsv(parts_->results);
        try {
            // A write failure shows a warning, and the results stay in memory for another try.
            host::writeWholeFile(f.toStdString(),
                                 std::as_bytes(std::span(body.data(), body.size())));
        } catch (const std::exception& e) {
            QMessageBox::warning(this, QStringLiteral("Save Results"), QString::fromUtf8(e.what()));
        }
    });
    connect(p.start, &QPushButton::clicked, this, [this] { start(); });
}

SweepDialog::~SweepDialog() {
    // The stop request and join happen before the parts are released, so the worker never runs
    // past them.
    parts_->stopFlag = true;
    if (parts_->worker.joinable()) {
        parts_->worker.join();
    }
}

bool SweepDialog::running() const {
    return parts_->busy;
}

void SweepDialog::closeEvent(QCloseEvent* event) {
    // Ignoring the event keeps the window open. finish closes it through QDialog::reject once the
    // worker has returned.
    if (parts_->busy) {
        // Closed once the stop sequence has run.
        parts_->stopFlag = true;
        parts_->closeWhenDone = true;
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

void SweepDialog::reject() {
    // The Close button and the Escape key both arrive here, and they get the same deferral as
    // closeEvent.
    if (parts_->busy) {
        parts_->stopFlag = true;
        parts_->closeWhenDone = true;
        return;
    }
    QDialog::reject();
}

void SweepDialog::start() {
    Parts& p = *parts_;
    if (p.busy) {
        return;
    }
    // A thread whose run ended but was not yet joined is joined here, because assigning to a
    // joinable std::thread terminates the program.
    if (p.worker.joinable()) {
        p.worker.join();
    }
    sweep::Settings settings;
    std::vector<std::string> argv;
    const std::string command = p.check->text().trimmed().toStdString();
    try {
        // Everything that can throw is done before any state changes: the mask lookup, the file
        // read and the command split. A bad input therefore leaves the previous results on screen.
        const int index = p.points->currentIndex();
        settings.points = index < 3 ? sweep::maskPoints(kMasks[index])
                                    : sweep::readPointsFile(p.file->text().toStdString());
        settings.search = p.search->isChecked();
        // Search mode uses no fixed margin, so marginPct is 0 there. resolutionPct is read in both
        // modes.
        settings.marginPct = p.search->isChecked() ? 0 : p.marginPct->value();
        settings.resolutionPct = p.resolutionPct->value();
        settings.dwellSeconds = p.dwell->value();
        if (!command.empty()) {
            argv = sweep::splitCommand(command);
        }
    } catch (const std::exception& e) {
        QMessageBox::warning(this, windowTitle(), QString::fromUtf8(e.what()));
        return;
    }
    common::AppRecords& records = common::appRecords();
    // Built on the GUI thread before the worker starts, from the engine parameters and the shared
    // records as they are at Start.
    const sweep::Setup setup{engine::jitterEngine().parameters(),
                             records.configuration.field("BBGtype").toText(),
                             records.SigGenSettings, records.configuration, &host::ui()};
    p.resource = records.configuration.field("type").toText();
    p.settings = settings;
    p.results = {};
    p.table->setRowCount(0);
    p.mask->clear();
    p.curve->clear();
    p.passed->clear();
    p.failed->clear();
    // The mask line is drawn in rate order, while the settings keep the points in their given
    // order.
    std::vector<sweep::Point> sorted = settings.points;
    std::sort(sorted.begin(), sorted.end(),
              [](const sweep::Point& a, const sweep::Point& b) { return a.rateHz < b.rateHz; });
    for (const sweep::Point& point : sorted) {
        p.mask->append(point.rateHz, point.pkPkUi);
    }
    // Draws the empty table and the mask, and fits the axes, before any row arrives.
    showResults();

    // stopFlag must be cleared before the worker starts, or a stop left from the previous run
    // would end this one at once.
    p.stopFlag = false;
    p.busy = true;
    p.start->setEnabled(false);
    p.stop->setEnabled(true);
    p.save->setEnabled(false);
    p.status->setText(QStringLiteral("Sweeping..."));
    // The worker gets its own copies of setup, settings, argv and command. Only the dialog,
    // through `this`, is shared.
    p.worker = std::thread([this, setup, settings, argv, command] {
        Parts& parts = *parts_;
        sweep::Hooks hooks;
        // With a command, the verdict comes from running it on the worker thread. Without one, the
        // worker blocks until ask returns on the GUI thread, and nullopt means the user stopped.
        hooks.check = [&](const sweep::Probe& probe) -> std::optional<sweep::Verdict> {
            if (!argv.empty()) {
                return sweep::commandVerdict(argv, command, probe, parts.stopFlag);
            }
            std::optional<sweep::Verdict> verdict;
            QMetaObject::invokeMethod(
                this, [&] { verdict = ask(probe); }, Qt::BlockingQueuedConnection);
            return verdict;
        };
        // Status lines are posted without waiting, and each text is copied into its queued call.
        hooks.progress = [&](const std::string& line) {
            QMetaObject::invokeMethod(
                this,
                [this, text = QString::fromStdString(line)] { parts_->status->setText(text); },
                Qt::QueuedConnection);
        };
        // Each change posts a copy of the whole results. showResults then adds only the rows
        // beyond those already in the table.
        hooks.changed = [&](const sweep::Results& r) {
            QMetaObject::invokeMethod(
                this,
                [this, r] {
                    parts_->results = r;
                    showResults();
                },
                Qt::QueuedConnection);
        };
        // Runs the whole sweep on this thread until it completes, is stopped or fails.
        sweep::Results r = sweep::runSweep(setup, settings, hooks, parts.stopFlag);
        // The final results and finish run on the GUI thread. finish joins this thread, which is
        // leaving its lambda by then.
        QMetaObject::invokeMethod(
            this,
            [this, r = std::move(r)] {
                parts_->results = r;
                finish();
            },
            Qt::QueuedConnection);
    });
}

// Runs on the GUI thread, called from the worker through a blocking queued call. Pass and Fail
// give verdicts; any other outcome, Stop or a closed box, sets stopFlag and returns nullopt.
std::optional<sweep::Verdict> SweepDialog::ask(const sweep::Probe& probe) {
    QMessageBox box(QMessageBox::Question, windowTitle(),
                    QString::fromStdString(sweep::pointText(probe) + " is playing as \"" +
                                           probe.title + "\".\nDid the receiver pass?"),
                    QMessageBox::NoButton, this);
    QPushButton* pass = box.addButton(QStringLiteral("Pass"), QMessageBox::YesRole);
    QPushButton* fail = box.addButton(QStringLiteral("Fail"), QMessageBox::NoRole);
    box.addButton(QStringLiteral("Stop"), QMessageBox::RejectRole);
    box.exec();
    if (box.clickedButton() == pass) {
        return sweep::Verdict::Pass;
    }
    if (box.clickedButton() == fail) {
        return sweep::Verdict::Fail;
    }
    parts_->stopFlag = true;
    return std::nullopt;
}

void SweepDialog::showResults() {
    Parts& p = *parts_;
    const sweep::Results& r = p.results;
    // lo and hi collect positive finite deviations, rLo and rHi collect every rate. HUGE_VAL and 0
    // mean nothing has been seen yet.
    double lo = HUGE_VAL, hi = 0, rLo = HUGE_VAL, rHi = 0;
    auto extend = [&](double rate, double ui) {
        if (ui > 0 && std::isfinite(ui)) {
            lo = std::min(lo, ui);
            hi = std::max(hi, ui);
        }
        rLo = std::min(rLo, rate);
        rHi = std::max(rHi, rate);
    };
    // Mask points count toward the ranges, so the axes cover the mask even before any row arrives.
    for (const sweep::Point& point : p.settings.points) {
        extend(point.rateHz, point.pkPkUi);
    }
    // Starts at the current row count, so each call appends only new rows. start empties the table
    // before a run.
    for (int i = p.table->rowCount(); i < static_cast<int>(r.rows.size()); ++i) {
        const sweep::Row& row = r.rows[static_cast<std::size_t>(i)];
        const sweep::Probe& probe = row.probe;
        p.table->insertRow(i);
        const QString cells[] = {QString::number(probe.point),
                                 QString::number(probe.step),
                                 QString::fromStdString(engine::formatFrequency(probe.rateHz)),
                                 number(probe.maskPkPkUi),
                                 number(probe.requestedPkPkUi),
                                 number(probe.measuredPkPkUi),
                                 QString::fromUtf8(sweep::verdictText(row.verdict)),
                                 QString::fromStdString(row.time)};
        for (int c = 0; c < 8; ++c) {
            p.table->setItem(i, c, new QTableWidgetItem(cells[c]));
        }
        (row.verdict == sweep::Verdict::Pass ? p.passed : p.failed)
            ->append(probe.rateHz, probe.requestedPkPkUi);
    }
    if (!r.rows.empty()) {
        p.table->scrollToBottom();
    }
    // Every row, old and new, extends the ranges, because they are recomputed from scratch on each
    // call.
    for (const sweep::Row& row : r.rows) {
        extend(row.probe.rateHz, row.probe.requestedPkPkUi);
    }
    // The tolerance curve: the largest deviation that passed at each rate
    // (the search's answer, or the margin's points that passed).
    std::vector<std::pair<double, double>> curve;
    if (p.settings.search) {
        for (const sweep::CurvePoint& c : r.curve) {
            // A NaN means no deviation passed at that rate, so the rate is left out of the curve.
            if (!std::isnan(c.passedPkPkUi)) {
                curve.emplace_back(c.rateHz, c.passedPkPkUi);
            }
        }
    } else {
        for (const sweep::Row& row : r.rows) {
            if (row.verdict == sweep::Verdict::Pass) {
                curve.emplace_back(row.probe.rateHz, row.probe.requestedPkPkUi);
            }
        }
    }
    // Pairs sort by rate and then by deviation, so the line runs left to right.
    std::sort(curve.begin(), curve.end());
    p.curve->clear();
    for (const auto& [rate, ui] : curve) {
        p.curve->append(rate, ui);
    }
    // hi stays 0 when no positive finite deviation was seen, and then the axes keep their previous
    // range.
    if (hi > 0) {
        fitAxis(p.xAxis, rLo, rHi);
        fitAxis(p.yAxis, lo, hi);
    }
}

void SweepDialog::finish() {
    Parts& p = *parts_;
    // Called from the worker's last queued call, so the join only waits for the thread to leave
    // its lambda.
    if (p.worker.joinable()) {
        p.worker.join();
    }
    showResults();
    const sweep::Results& r = p.results;
    // For example, "3 point(s) played: stopped. RF output off."
    QString text = QStringLiteral("%1 point(s) played").arg(r.rows.size());
    // Complete takes precedence over interrupted, and the error text shows only when neither flag
    // is set.
    if (r.complete) {
        text += QStringLiteral(": sweep complete.");
    } else if (r.interrupted) {
        text += QStringLiteral(": stopped.");
    } else if (!r.error.empty()) {
        text += QStringLiteral(": sweep stopped: ") + QString::fromStdString(r.error);
    }
    text += r.rfOff ? QStringLiteral(" RF output off.")
                    : QStringLiteral(" The stop sequence failed, the RF output may still be on: ") +
                          QString::fromStdString(r.stopMessage);
    p.status->setText(text);
    host::ui().console("Tolerance Sweep: " + text.toStdString());
    // busy clears only after the join, so a new Start always finds the previous thread finished.
    p.busy = false;
    p.start->setEnabled(true);
    p.stop->setEnabled(false);
    p.save->setEnabled(!r.rows.empty());
    // A close requested during the run happens now. It calls the base reject directly rather than
    // the override.
    if (p.closeWhenDone) {
        p.closeWhenDone = false;
        QDialog::reject();
    }
}

// Modal: exec returns when the dialog closes, and the dialog's destructor then joins any remaining
// worker.
void runSweepDialog(QWidget* parent) {
    SweepDialog dialog(parent);
    dialog.exec();
}

}  // namespace app
