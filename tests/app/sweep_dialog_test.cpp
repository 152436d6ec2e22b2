// Configuration > Tolerance Sweep on the simulated instrument: the dialog
// runs the sweep on its worker, fills the table and the tolerance curve,
// and reports a check that stops the sweep; the RF output ends off.
#include <QApplication>
#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <QXYSeries>

#include "../instrument/sim_instrument.h"
#include "app/sweep_dialog.h"
#include "common/app_records.h"
#include "window_test.h"

namespace {

using instrument::testing::SimInstrument;

// Adds nothing to WindowTest, so each test gets a freshly built main window in `main`, made after
// the saved configuration file was removed, with the scripted UI services installed.
class SweepDialogTest : public apptest::WindowTest {};

template <class W>
W* child(QWidget* dialog, const char* name) {
    W* w = dialog->findChild<W*>(QString::fromUtf8(name));
    EXPECT_NE(w, nullptr) << name;
    return w;
}

// Returns the point count of the chart series with this name, or -1 when no series has it; no
// expected count is -1, so a missing series shows as a mismatch. The cast treats every series in
// the chart as an XY series.
int seriesPoints(QWidget* dialog, const char* name) {
    for (QAbstractSeries* s : child<QChartView>(dialog, "chart")->chart()->series()) {
        if (s->name() == QString::fromUtf8(name)) {
            return static_cast<int>(static_cast<QXYSeries*>(s)->count());
        }
    }
    return -1;
}

TEST_F(SweepDialogTest, RunsTheSweepIntoTheTableAndTheCurveAndStopsOnACheckError) {
    // A port above zero shows the simulator is listening before its address is put into the
    // application's record.
    SimInstrument sim("C");
    ASSERT_GT(sim.port(), 0);
    const host::Value lan = sim.lanRecord();
    // Only the connection type and the LAN record are taken from the simulator, so the rest of the
    // application's configuration keeps its start values.
    common::appRecords().configuration.setField("type", lan.field("type"));
    common::appRecords().configuration.setField("LAN", lan.field("LAN"));

    struct Case {
        const char* check;
        int rows;         // played and checked
        int passed;       // points on the tolerance curve
        const char* end;  // in the status line
    };
    // "true" exits 0 at every point, so all 5 points are played and tolerated. The second check
    // exits with the point number: point 1 gives status 1, a fail that still adds a row but no
    // tolerated point; point 2 gives status 2, which stops the sweep before a second row.
    const Case cases[] = {
        {"true", 5, 5, "5 point(s) played: sweep complete. RF output off."},
        {"sh -c 'exit $PW_POINT'", 1, 0,
         "1 point(s) played: sweep stopped: the check command 'sh -c 'exit $PW_POINT'' exited "
         "with status 2 at point 2 (5 kHz, 1.65 UI) (0 is pass, 1 fail; anything else stops the "
         "sweep) RF output off."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.check);
        bool ran = false;
        // A zero-delay timer fires only once runSweepDialog below has entered its modal wait; the
        // lambda must close the dialog to end that wait.
        QTimer::singleShot(0, [&] {
            QWidget* dialog = nullptr;
            for (QWidget* w : QApplication::topLevelWidgets()) {
                if (w->objectName() == QLatin1String("sweepDialog") && w->isVisible()) {
                    dialog = w;
                }
            }
            ASSERT_NE(dialog, nullptr);
            auto* sweeping = static_cast<app::SweepDialog*>(dialog);
            child<QComboBox>(dialog, "points")->setCurrentIndex(0);
            child<QDoubleSpinBox>(dialog, "marginPct")->setValue(10);
            child<QDoubleSpinBox>(dialog, "dwell")->setValue(0);
            child<QLineEdit>(dialog, "check")->setText(QString::fromUtf8(c.check));
            child<QPushButton>(dialog, "start")->click();
            // qWaitFor processes events while it polls, so the worker's results reach the table,
            // the chart and the status label; it gives up after 60 s.
            EXPECT_TRUE(QTest::qWaitFor([&] { return !sweeping->running(); }, 60'000));
            EXPECT_EQ(child<QTableWidget>(dialog, "results")->rowCount(), c.rows);
            // The mask series holds all 5 points whether or not they passed; only "tolerated"
            // depends on the check.
            EXPECT_EQ(seriesPoints(dialog, "mask"), 5);
            EXPECT_EQ(seriesPoints(dialog, "tolerated"), c.passed);
            EXPECT_EQ(child<QLabel>(dialog, "status")->text().toStdString(), c.end);
            EXPECT_EQ(child<QPushButton>(dialog, "save")->isEnabled(), c.rows > 0);
            ran = true;
            sweeping->close();
        });
        // Blocks until the timer's lambda closes the dialog; `ran` stays false if the lambda
        // returned early at its ASSERT.
        app::runSweepDialog(main);
        EXPECT_TRUE(ran);
        // Both after a completed sweep and after one stopped by the check, the simulator reports
        // RF output and its ARB as off.
        sim.inspect([](sim::Instrument& in) {
            EXPECT_FALSE(in.settings().rfOutput);
            EXPECT_FALSE(in.settings().arb.on);
        });
    }
}

}  // namespace
