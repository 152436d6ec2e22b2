// The controller's plot commands through the Plot menu: the calculation
// gate, the window each opens beside the main window (closed at shutdown),
// and what the eye and scatter input dialogs' answers become in the plot.
#include <QAction>
#include <QChart>
#include <QChartView>
#include <QLineSeries>
#include <QScatterSeries>
#include <optional>
#include <string>
#include <vector>

#include "app/rf_common_ui.h"
#include "common/app_records.h"
#include "engine/parameters.h"
#include "engine/synthesis.h"
#include "window_test.h"

namespace {

using Kind = pw_test::ScriptedUi::Kind;
using Texts = std::vector<std::string>;

class PlotCommands : public apptest::WindowTest {
  protected:
    // The windows the commands opened, newest last.
    std::vector<QWidget*> plots() const {
        std::vector<QWidget*> out;
        for (void* w : common::appRecords().appInfo.ClientWindows) {
            out.push_back(static_cast<QWidget*>(w));
        }
        return out;
    }
    QList<QAbstractSeries*> series(const char* view) const {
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
        const std::string expected = std::string(t.name) + "Phase Wobble (";
        EXPECT_EQ(title.substr(0, expected.size()), expected);
        EXPECT_EQ(title.back(), ')');
        EXPECT_EQ(plots().back()->parentWidget(), main.data());
        EXPECT_TRUE(plots().back()->isVisible());
    }
    EXPECT_EQ(scripted.callsOf(Kind::Question).size(), 2u);
    EXPECT_EQ(scripted.unusedAnswers(), 0u);

    // A window the user closes leaves the list; the others close at Exit.
    QPointer<QWidget> last = plots().back();
    last->close();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(last, nullptr);
    EXPECT_EQ(plots().size(), 4u);
    QPointer<QWidget> first = plots().front();
    h.get<QAction>("menuFileExit")->trigger();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(first, nullptr);
}

TEST_F(PlotCommands, EyeAndScatterAnswersBecomeTracesDelayAndTrajectory) {
    ASSERT_TRUE(app::executeCalculation(h));
    const auto& r = common::appRecords();
    const engine::Waveform dac = engine::applyDacRes(r.waveform, 14);
    const double os = engine::jitterEngine().parameters().OverSampling;
    ASSERT_EQ(os, 10);
    struct Case {
        const char* item;
        std::optional<Texts> answers;  // nothing: cancelled
        std::size_t points;            // eye: points per trace; scatter: series (1: no trace)
        std::size_t sample;            // the sample the first trace centres on / first symbol
    };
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

}  // namespace
