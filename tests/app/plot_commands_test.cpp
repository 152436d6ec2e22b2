// The controller's plot commands through the Plot menu: the calculation
// gate, the window each opens beside the main window (closed at shutdown),
// what the eye and scatter input dialogs' answers become in the plot, and the
// jitter check's table against the engine's own check.
#include <QAction>
#include <QChart>
#include <QChartView>
#include <QLineSeries>
#include <QScatterSeries>
#include <QTableWidget>
#include <QTest>
#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "app/rf_common_ui.h"
#include "common/app_records.h"
#include "engine/jitter_check.h"
#include "engine/parameters.h"
#include "engine/synthesis.h"
#include "window_test.h"

namespace {

using Kind = pw_test::ScriptedUi::Kind;
using Texts = std::vector<std::string>;

// Adds helpers that read the windows the plot commands opened from the application's records.
class PlotCommands : public apptest::WindowTest {
  protected:
    // The windows the commands opened, newest last.
    std::vector<QWidget*> plots() const {
        std::vector<QWidget*> out;
        // The records hold each window as an untyped pointer, which is cast back to QWidget here.
        for (void* w : common::appRecords().appInfo.ClientWindows) {
            out.push_back(static_cast<QWidget*>(w));
        }
        return out;
    }
    QList<QAbstractSeries*> series(const char* view) const {
        // Looks only in the newest window and needs at least one to be open; a missing view gives
        // an empty list.
        auto* v = plots().back()->findChild<QChartView*>(view);
        return v != nullptr ? v->chart()->series() : QList<QAbstractSeries*>{};
    }
};

TEST_F(PlotCommands, GateFirstThenEachWindowBesideTheMainWindow) {
    // Nothing calculated: Cancel plots nothing, the other answer calculates first.
    scripted.answerQuestion("Cancel");
    h.get<QAction>("menuPlotCCDF")->trigger();
    EXPECT_TRUE(plots().empty());
    EXPECT_FALSE(common::appRecords().appInfo.LastCalcTimeStamp);

    // A single answer is enough, because only the first command finds nothing calculated; after
    // that the commands plot without asking, so two questions were asked in all.
    scripted.answerQuestion("Calculate & Plot");
    struct Case {
        const char* item;
        const char* name;
    };
    for (const Case& t :
         {Case{"menuPlotCCDF", "CCDF "}, Case{"menuPlotSpectrum", "Magnitude Spectrum "},
          Case{"menuPlotWaterfall", "Spectrum Waterfall "}, Case{"menuPlotIQTime", "I(t) Q(t) "},
          Case{"menuPlotIQTimeSameAxes", "I(t) Q(t) "}}) {
        SCOPED_TRACE(t.item);
        const std::size_t before = plots().size();
        h.get<QAction>(t.item)->trigger();
        ASSERT_EQ(plots().size(), before + 1);
        const std::string title = plots().back()->windowTitle().toStdString();
        // Each title starts with the plot's name and the program name and ends with a closing
        // bracket around the details.
        const std::string expected = std::string(t.name) + "Phase Wobble (";
        EXPECT_EQ(title.substr(0, expected.size()), expected);
        EXPECT_EQ(title.back(), ')');
        // Each window is a child of the main window.
        EXPECT_EQ(plots().back()->parentWidget(), main.data());
        EXPECT_TRUE(plots().back()->isVisible());
    }
    EXPECT_EQ(scripted.callsOf(Kind::Question).size(), 2u);
    EXPECT_EQ(scripted.unusedAnswers(), 0u);

    // A window the user closes leaves the list; the others close at Exit.
    QPointer<QWidget> last = plots().back();
    last->close();
    // Closing deletes the window once deferred deletes are delivered, and the QPointer then reads
    // null.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(last, nullptr);
    // Five windows were opened and one was closed, which leaves four.
    EXPECT_EQ(plots().size(), 4u);
    QPointer<QWidget> first = plots().front();
    // Exit closes the remaining windows; the oldest is checked to be gone.
    h.get<QAction>("menuFileExit")->trigger();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(first, nullptr);
}

TEST_F(PlotCommands, EyeAndScatterAnswersBecomeTracesDelayAndTrajectory) {
    // Calculating first means no plot command stops at the calculation gate.
    ASSERT_TRUE(app::executeCalculation(h));
    const auto& r = common::appRecords();
    // The plots show the waveform at 14 bits, so the expected values come from the same
    // quantisation.
    const engine::Waveform dac = engine::applyDacRes(r.waveform, 14);
    const double os = engine::jitterEngine().parameters().OverSampling;
    // The point counts and sample positions below assume 10 samples per symbol.
    ASSERT_EQ(os, 10);
    struct Case {
        const char* item;
        std::optional<Texts> answers;  // nothing: cancelled
        std::size_t points;            // eye: points per trace; scatter: series (1: no trace)
        std::size_t sample;            // the sample the first trace centres on / first symbol
    };
    // Eye traces span n symbols, or n*10+1 points; 2 symbols give 21 points. A delay of d puts the
    // centre at sample d*10, so 0.5 gives 5. Zero symbols are treated as one, and a delay of 1.5
    // is capped at sample 9. Scatter with trace 1 adds a second series, and delay 0.3 starts at
    // sample 3.
    const Case cases[] = {
        {"menuPlotEyeDiagram", std::nullopt, 0, 0},
        {"menuPlotEyeDiagram", Texts{"2", "0.5"}, 21, 5},
        {"menuPlotEyeDiagram", Texts{"0", "1.5"}, 11, 9},  // a whole symbol, limited to n - 1
        {"menuPlotEyeDiagram", Texts{"two", ""}, 11, 0},   // no numbers: 1 symbol, no delay
        {"menuPlotScatterDiagram", Texts{"0", "0.3"}, 1, 3},
        {"menuPlotScatterDiagram", Texts{"1", "0"}, 2, 0},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(std::string(t.item) + (t.answers ? " " + (*t.answers)[0] : " cancelled"));
        // A new scripted UI per case, so exactly one input dialog is expected.
        scripted = pw_test::ScriptedUi();
        if (t.answers) {
            scripted.answerInput(*t.answers);
        } else {
            scripted.cancelInput();
        }
        const std::size_t before = plots().size();
        h.get<QAction>(t.item)->trigger();
        const auto inputs = scripted.callsOf(Kind::Input);
        ASSERT_EQ(inputs.size(), 1u);
        const bool eye = std::string(t.item) == "menuPlotEyeDiagram";
        EXPECT_EQ(inputs[0].title,
                  eye ? "Eye Diagram Configuration" : "Scatter Diagram Configuration");
        EXPECT_EQ(inputs[0].buttons,
                  eye ? Texts({"Enter number of symbols:", "Enter symbol delay (0-1):"})
                      : Texts({"Trace On (0|1):", "Enter symbol delay (0-1):"}));
        // Both dialogs offer 1 and 0 as their default answers.
        EXPECT_EQ(inputs[0].defaults, Texts({"1", "0"}));
        if (!t.answers) {
            EXPECT_EQ(plots().size(), before);
            continue;
        }
        ASSERT_EQ(plots().size(), before + 1);
        if (eye) {
            const auto s = series("AT_EyeI");
            ASSERT_FALSE(s.empty());
            const QList<QPointF> p = static_cast<QLineSeries*>(s.front())->points();
            ASSERT_EQ(static_cast<std::size_t>(p.size()), t.points);
            // Centre point of the first trace: index 10 of 21 points, placed at time 0.
            const QPointF centre = p[p.size() / 2];
            EXPECT_EQ(centre.x(), 0);
            EXPECT_FLOAT_EQ(centre.y(), static_cast<float>(dac[t.sample].real()));
        } else {
            const auto s = series("AT_Scatter");
            ASSERT_EQ(static_cast<std::size_t>(s.size()), t.points);
            const QPointF p = static_cast<QScatterSeries*>(s.back())->points().front();
            EXPECT_FLOAT_EQ(p.x(), static_cast<float>(dac[t.sample].real()));
            EXPECT_FLOAT_EQ(p.y(), static_cast<float>(dac[t.sample].imag()));
        }
    }
}

TEST_F(PlotCommands, JitterCheckShowsTheEnginesFiguresAndVerdicts) {
    ASSERT_TRUE(app::executeCalculation(h));
    auto& r = common::appRecords();
    struct Case {
        double bbFilter;
        const char* summary;
    };
    // The default 1 MHz, 1 UI sine fits the 40 MHz filter, not the 2.1 MHz one.
    for (const Case& t : {Case{2, "Every check passes."}, Case{1, "1 of 11 checks warn."}}) {
        SCOPED_TRACE(t.bbFilter);
        r.SigGenSettings.BBfilter = t.bbFilter;
        const std::size_t before = plots().size();
        h.get<QAction>("menuPlotJitterCheck")->trigger();
        ASSERT_EQ(plots().size(), before + 1);
        QWidget* w = plots().back();
        EXPECT_TRUE(w->windowTitle().startsWith("Jitter Check Phase Wobble ("));
        EXPECT_TRUE(w->findChild<QWidget*>("AT_JitterSummary")
                        ->property("text")
                        .toString()
                        .contains(t.summary));

        // The window's table is the engine's, with the settings the instrument gets.
        engine::JitterCheckSettings s;
        s.sampleRate = r.SigGenSettings.SamplingRate;
        s.parameters = engine::jitterEngine().parameters();
        s.basebandFilter = t.bbFilter;
        s.dacBits = 16;
        s.arbScaling = r.SigGenSettings.Scaling;
        const engine::JitterCheck check = engine::checkJitterWaveform(r.waveform, s);
        auto* table = w->findChild<QTableWidget*>("AT_JitterTable");
        ASSERT_NE(table, nullptr);
        ASSERT_EQ(table->rowCount(), static_cast<int>(check.rows.size()));
        for (int i = 0; i < table->rowCount(); ++i) {
            const engine::CheckRow& row = check.rows[static_cast<std::size_t>(i)];
            // The table's columns are verdict, figure, measured, requested, tolerance and note, in
            // that order.
            const Texts expected{engine::verdictText(row.verdict),
                                 row.figure,
                                 row.measured,
                                 row.requested,
                                 row.tolerance,
                                 row.note};
            Texts shown;
            // Every column is read, so an extra or missing column makes the rows compare unequal.
            for (int c = 0; c < table->columnCount(); ++c) {
                shown.push_back(table->item(i, c)->text().toStdString());
            }
            EXPECT_EQ(shown, expected) << row.key;
        }

        // The plots: the TIE swings 1 UI; the spectrum's largest line is the
        // 1 MHz one at 0.5 UI.
        auto points = [&](const char* view) {
            return static_cast<QLineSeries*>(series(view).front())->points();
        };
        // Drawn once the plots' layout has settled.
        EXPECT_TRUE(QTest::qWaitFor([&] {
            return !points("AT_JitterTie").isEmpty() && !points("AT_JitterSpectrum").isEmpty();
        }));
        const QList<QPointF> tie = points("AT_JitterTie");
        // The TIE's peak-to-peak is taken over the y values.
        const auto [lo, hi] = std::minmax_element(
            tie.begin(), tie.end(), [](QPointF a, QPointF b) { return a.y() < b.y(); });
        EXPECT_NEAR(hi->y() - lo->y(), 1, 1e-6);
        const QList<QPointF> lines = points("AT_JitterSpectrum");
        // The spectrum's tallest line is found by its y value.
        const QPointF top = *std::max_element(lines.begin(), lines.end(),
                                              [](QPointF a, QPointF b) { return a.y() < b.y(); });
        EXPECT_NEAR(top.x(), 1, 1e-9);  // MHz
        EXPECT_NEAR(top.y(), 0.5, 1e-6);
    }
}

}  // namespace
