// The main window as a user drives it, on the offscreen platform with the
// scripted UI services: start-up, the looks of each jitter mode, the memory
// question, the custom file chooser, the amplitude field and Calculate.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>
#include <deque>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "UI/controls.h"
#include "UI/handles.h"
#include "app/jitter_gui_c.h"
#include "app/session.h"
#include "common/app_records.h"
#include "engine/parameters.h"
#include "support/scripted_ui.h"

namespace {

namespace fs = std::filesystem;
using pw_test::ScriptedUi;
using ui::Background;

// Times the start-up: the first reading is its start, the second the end of
// the drawing, `elapsed` later. Records each pause with what was on screen.
class FakeClock : public app::StartupClock {
  public:
    // The clock reads 100 first and then 100 plus `elapsed`, so a start-up that reads the clock
    // twice measures exactly `elapsed` seconds; for example 1.2 gives 100, then 101.2.
    explicit FakeClock(double elapsed = 0) : readings_{100, 100 + elapsed} {}
    // Only the first reading is dropped, so every read after the second keeps returning the end
    // time instead of running out.
    double seconds() override {
        const double t = readings_.front();
        if (readings_.size() > 1) {
            readings_.pop_front();
        }
        return t;
    }
    // Each pause is logged in call order, and at that moment the splash and main window visibility
    // are sampled; a later pause overwrites both flags.
    void pause(double s) override {
        paused.push_back(s);
        splashUp = topLevel("figSplash") != nullptr && topLevel("figSplash")->isVisible();
        mainHidden = topLevel("main") != nullptr && !topLevel("main")->isVisible();
    }
    // Finds the first top-level widget with this object name by a linear scan, or null if none is
    // open; the start-up test also uses it to prove the splash is gone.
    static QWidget* topLevel(const char* tag) {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (w->objectName() == QLatin1String(tag)) {
                return w;
            }
        }
        return nullptr;
    }

    // The pause lengths in the order start-up asked for them; empty when no pause happened.
    std::vector<double> paused;
    bool splashUp = false;
    bool mainHidden = false;

  private:
    std::deque<double> readings_;
};

// Each test begins with a freshly built window, because SetUp calls start(). The members are
// destroyed in reverse order, so the window and its handles go before the clock and the installed
// scripted UI.
class MainWindow : public ::testing::Test {
  protected:
    void SetUp() override { start(); }
    void start(double elapsed = 0) {
        // The old window is dropped before the clock is replaced and a new window built, so two
        // main windows never exist at once.
        main.reset();
        // Assigning a new clock also clears the pauses and the visibility flags left from any
        // earlier start.
        clock = FakeClock(elapsed);
        main.reset(app::jitter_GUI_c(clock));
        // The handles are read again from the new window; the old ones belong to the window just
        // destroyed.
        h = ui::guidata(main.get());
    }

    template <class T = QObject>
    T* c(const char* tag) {
        // The type defaults to QObject so that helpers such as active() can look up any kind of
        // control.
        return h.get<T>(tag);
    }
    // The user types into a field and presses Return.
    void type(const char* tag, const std::string& text) {
        auto* e = c<QLineEdit>(tag);
        // Selecting everything first makes the typed text replace the field's content instead of
        // being appended to it.
        e->selectAll();
        QTest::keyClicks(e, QString::fromStdString(text));
        QTest::keyClick(e, Qt::Key_Return);
    }
    // The user picks item `index` (0-based) of a pop-up list.
    void choose(const char* tag, int index) {
        auto* box = c<QComboBox>(tag);
        box->setCurrentIndex(index);
        // QComboBox::setCurrentIndex does not emit activated, which Qt sends only for a user's
        // choice, so the signal is emitted by hand to reach the window's handler.
        emit box->activated(index);
    }
    // Enabled with a white background. A control can be neither active nor inactive, for example a
    // disabled field with a white background, so the deviation fields are checked separately.
    bool active(const char* tag) {
        return ui::enabled(c(tag)) && ui::background(c(tag)) == Background::White;
    }
    bool inactive(const char* tag) {
        return !ui::enabled(c(tag)) && ui::background(c(tag)) == Background::Default;
    }
    std::vector<std::string> console() const {
        std::vector<std::string> lines;
        // The text of every Console call the scripted UI recorded, in order; an empty result means
        // nothing was logged.
        for (const auto& call : scripted.callsOf(ScriptedUi::Kind::Console)) {
            lines.push_back(call.text);
        }
        return lines;
    }

    ScriptedUi scripted;
    host::ScopedUi installed{scripted};
    FakeClock clock;
    std::unique_ptr<QWidget> main;
    ui::Handles h;
};

TEST_F(MainWindow, EveryTaggedControlExistsWithItsKind) {
    struct Control {
        const char* tag;
        const char* kind;
        int items;  // pop-up lists
    };
    // The item count is checked only for pop-up lists; a zero skips that check.
    const Control table[] = {
        {"main", "QMainWindow", 0},
        {"cbPeriodicJitter", "QCheckBox", 0},
        {"cbRandomJitter", "QCheckBox", 0},
        {"cbAutoSgConfig", "QCheckBox", 0},
        {"rbJitterStandard1", "QRadioButton", 0},
        {"rbJitterStandard2", "QRadioButton", 0},
        {"rbJitterStandard3", "QRadioButton", 0},
        {"rbJitterStandard4", "QRadioButton", 0},
        {"pmOc48JitterRate", "QComboBox", 5},
        {"pmOc192JitterRate", "QComboBox", 4},
        {"pmOc768JitterRate", "QComboBox", 4},
        {"pmJitterType", "QComboBox", 6},
        {"pdFrequencyUnits", "QComboBox", 4},
        {"editOC48JitterPkPk", "QLineEdit", 0},
        {"editOC192JitterPkPk", "QLineEdit", 0},
        {"editOC768JitterPkPk", "QLineEdit", 0},
        {"editJitterRate", "QLineEdit", 0},
        {"editJitterPkPk", "QLineEdit", 0},
        {"editCustomFileName", "QLineEdit", 0},
        {"editExponential", "QLineEdit", 0},
        {"editRandomStdDev", "QLineEdit", 0},
        {"editRandomSeed", "QLineEdit", 0},
        {"editWaveformSize", "QLineEdit", 0},
        {"editSampleRate", "QLineEdit", 0},
        {"txtFrequency", "QLineEdit", 0},
        {"txtAmplitude", "QLineEdit", 0},
        {"txtWaveformTitle", "QLineEdit", 0},
        {"text94", "QLabel", 0},
        {"textExponentialLbl", "QLabel", 0},
        {"textRandomStdLbl", "QLabel", 0},
        {"textRandomSeedLbl", "QLabel", 0},
        {"textWaveformSize", "QLabel", 0},
        {"textSampleRate", "QLabel", 0},
        {"txtNumberOfSamples", "QLabel", 0},
        {"txtEvent1", "QLabel", 0},
        {"txtEvent2", "QLabel", 0},
        {"txtEvent3", "QLabel", 0},
        {"txtEvent4", "QLabel", 0},
        {"pbCustomBrowse", "QPushButton", 0},
        {"pbAdvancedSettings", "QPushButton", 0},
        {"pbCalculate", "QPushButton", 0},
        {"pbDownload", "QPushButton", 0},
        {"pbRefresh", "QPushButton", 0},
    };
    for (const Control& t : table) {
        QObject* o = h.find(t.tag);
        // ASSERT stops the test on a missing tag before the null pointer is used below.
        ASSERT_NE(o, nullptr) << t.tag;
        EXPECT_TRUE(o->inherits(t.kind)) << t.tag << " is a " << o->metaObject()->className();
        if (t.items > 0) {
            // Only rows with a nonzero count reach this cast, and those rows are all QComboBox, so
            // the cast is not null here.
            EXPECT_EQ(qobject_cast<QComboBox*>(o)->count(), t.items) << t.tag;
        }
    }
    EXPECT_EQ(c<QComboBox>("pmOc48JitterRate")->itemText(2), "100 kHz, 1.5 UI");
    EXPECT_EQ(c<QComboBox>("pmOc768JitterRate")->itemText(3), "16 MHz, 0.15 UI");
    // The rate pop-ups give the index of the mask point.
    type("editJitterRate", "2 MHz");  // a custom change first, kept apart from the mask
    c<QRadioButton>("rbJitterStandard2")->click();
    // Index 2 of the OC-192 list is stored as rate 3, so the engine numbers the mask points from
    // 1, and the mask's 400 kHz rate replaces the working rate while the typed custom rate stays
    // at 2 MHz.
    choose("pmOc192JitterRate", 2);
    EXPECT_EQ(engine::GetOc192JitterRate(), 3);
    EXPECT_EQ(engine::GetJitterRate(), 400'000);
    EXPECT_EQ(ui::text(c("editOC192JitterPkPk")), "1.5 UI");
    EXPECT_EQ(engine::GetCustomJitterRate(), 2'000'000);
    // The streamed front() is only evaluated when the expectation fails, which means the list is
    // not empty.
    EXPECT_TRUE(console().empty()) << console().front();
}

TEST_F(MainWindow, LooksOfTheFourModesWithPeriodicJitterOnAndOff) {
    const char* radios[] = {"rbJitterStandard1", "rbJitterStandard2", "rbJitterStandard3",
                            "rbJitterStandard4"};
    const char* popups[] = {"pmOc48JitterRate", "pmOc192JitterRate", "pmOc768JitterRate"};
    const char* deviations[] = {"editOC48JitterPkPk", "editOC192JitterPkPk", "editOC768JitterPkPk"};
    for (int mode = 1; mode <= 4; ++mode) {
        for (const bool periodic : {true, false}) {
            SCOPED_TRACE("mode " + std::to_string(mode) + (periodic ? ", periodic on" : ", off"));
            // Periodic jitter is switched on before the radio is clicked, because the radios are
            // disabled while it is off and QAbstractButton::click does nothing on a disabled
            // button.
            if (!c<QCheckBox>("cbPeriodicJitter")->isChecked()) {
                c<QCheckBox>("cbPeriodicJitter")->click();
            }
            c<QRadioButton>(radios[mode - 1])->click();
            // It is switched off only after the mode is chosen, so the chosen mode stays while its
            // controls become inactive.
            if (!periodic) {
                c<QCheckBox>("cbPeriodicJitter")->click();
            }
            ASSERT_EQ(engine::GetJitterMode(), mode);
            ASSERT_EQ(engine::GetPeriodicEnable(), periodic ? 1 : 0);
            for (int k = 1; k <= 4; ++k) {
                const bool chosen = k == mode;
                EXPECT_EQ(ui::value(c(radios[k - 1])), chosen ? 1 : 0) << radios[k - 1];
                EXPECT_EQ(ui::enabled(c(radios[k - 1])), periodic) << radios[k - 1];
                // Mode 4 has no mask pop-up or deviation field, because those arrays hold three
                // entries, so the loop stops once its radio has been checked.
                if (k == 4) {
                    break;
                }
                const bool live = chosen && periodic;
                EXPECT_TRUE(live ? active(popups[k - 1]) : inactive(popups[k - 1]))
                    << popups[k - 1];
                // The deviation fields are never enabled; only their background shows whether
                // their mask is live.
                EXPECT_FALSE(ui::enabled(c(deviations[k - 1])));
                EXPECT_EQ(ui::background(c(deviations[k - 1])),
                          live ? Background::White : Background::Default)
                    << deviations[k - 1];
            }
            const bool custom = mode == 4 && periodic;
            for (const char* tag : {"editJitterRate", "editJitterPkPk", "pmJitterType"}) {
                EXPECT_TRUE(custom ? active(tag) : inactive(tag)) << tag;
            }
            EXPECT_EQ(ui::enabled(c("text94")), custom);
            // Sine: neither the file nor the exponential controls.
            EXPECT_TRUE(inactive("editCustomFileName"));
            EXPECT_FALSE(ui::enabled(c("pbCustomBrowse")));
            EXPECT_TRUE(inactive("editExponential"));
            // A mask mode chooses size and rate itself.
            EXPECT_EQ(ui::enabled(c("cbAutoSgConfig")), !(periodic && mode != 4));
            EXPECT_EQ(ui::text(c("txtNumberOfSamples")), ui::text(c("editWaveformSize")));
        }
    }
}

// The question is asked only when the new size is 5,000,000 or more and larger than the old size;
// shrinking from a large size never asks.
TEST_F(MainWindow, MemoryQuestionOnlyWhenTheSizeGrowsPastFiveMillion) {
    // The click turns automatic sizing off, and the assertion confirms this, so the size field
    // takes typed values.
    c<QCheckBox>("cbAutoSgConfig")->click();  // manual size
    ASSERT_EQ(engine::GetAutoSigGenSetupEnable(), 0);
    ASSERT_TRUE(active("editWaveformSize"));
    struct Case {
        const char* from;
        const char* enter;
        // Nothing scripted means no question may be asked; an empty string stands for a question
        // closed without pressing a button.
        std::optional<std::string> answer;  // asked, with this answer
        double size;
    };
    const Case cases[] = {
        {"1000000", "4999998", std::nullopt, 4'999'998},
        // Sizes go in steps of 2, and half a step rounds up: 5 000 000 asks.
        {"1000000", "4999999", "No", 1'000'000},
        {"1000000", "6000000", "No", 1'000'000},
        {"1000000", "6000000", "Cancel", 1'000'000},
        {"1000000", "6000000", "", 1'000'000},  // closed without an answer
        {"1000000", "6000000", "Yes", 6'000'000},
        {"8000000", "6000000", std::nullopt, 6'000'000},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(std::string(t.from) + " -> " + t.enter);
        // Going down to 1000 first means each `from` size is reached by growing from a small size.
        type("editWaveformSize", "1000");  // smaller: never asks
        // A starting size of 5,000,000 or more would itself raise the question, so a Yes is
        // scripted to let it through.
        if (std::stod(t.from) >= 5e6) {
            scripted.answerQuestion("Yes");
        }
        type("editWaveformSize", t.from);
        ASSERT_EQ(engine::GetWaveformSize(), std::stod(t.from));
        // The scripted Yes must have been used up, which proves the question was asked for that
        // starting size.
        ASSERT_EQ(scripted.unusedAnswers(), 0u);
        // A new scripted UI holds only the answer below, so the calls read afterwards belong to
        // the entry under test alone.
        scripted = ScriptedUi();
        if (t.answer) {
            scripted.answerQuestion(*t.answer);
        }
        type("editWaveformSize", t.enter);
        const auto questions = scripted.callsOf(ScriptedUi::Kind::Question);
        ASSERT_EQ(questions.size(), t.answer ? 1u : 0u);
        if (t.answer) {
            EXPECT_EQ(questions[0].title, "Warning Severe Memory Usage");
            EXPECT_EQ(questions[0].buttons, (std::vector<std::string>{"Yes", "No", "Cancel"}));
            EXPECT_EQ(questions[0].defaultButton, "No");
        }
        // Every answer except Yes, including Cancel and closing the question, keeps the previous
        // size.
        EXPECT_EQ(engine::GetWaveformSize(), t.size);
        EXPECT_EQ(ui::text(c("editWaveformSize")), ui::text(c("txtNumberOfSamples")));
        // The field shows the size as a whole number with no decimal part.
        EXPECT_EQ(ui::text(c("editWaveformSize")), std::to_string(static_cast<long>(t.size)));
    }
}

// The stored file's folder is where the chooser starts; the process's own
// folder is back afterwards, and a cancelled chooser changes nothing.
class FolderSeeingUi : public ScriptedUi {
  public:
    host::FileChoice openFile(const std::string& filter, const std::string& title) override {
        seen = fs::current_path();
        return ScriptedUi::openFile(filter, title);
    }
    // Stays an empty path if the chooser is never opened.
    fs::path seen;
};

TEST_F(MainWindow, CustomFileChooserStartsInTheFilesFolderAndCancelChangesNothing) {
    const QTemporaryDir dir;
    const fs::path folder = fs::path(dir.path().toStdString()) / "shapes";
    fs::create_directories(folder);
    for (const char* name : {"first.txt", "second.txt"}) {
        // Both files hold the same twelve-value shape, so choosing either one can be read.
        std::ofstream(folder / name) << "0 1 2 3 2 1 0 -1 -2 -3 -2 -1\n";
    }
    choose("pmJitterType", 0);  // from file
    type("editCustomFileName", (folder / "first.txt").string());
    ASSERT_EQ(engine::GetCustomFileName(), (folder / "first.txt").string());
    EXPECT_TRUE(active("editCustomFileName"));
    EXPECT_TRUE(ui::enabled(c("pbCustomBrowse")));
    EXPECT_TRUE(inactive("editExponential"));

    // The working directory is saved so the test can prove the window restores it after each
    // chooser.
    const fs::path cwd = fs::current_path();
    FolderSeeingUi chooser;
    // From here on the chooser receives the window's UI calls, which is why the calls below are
    // read from it and not from the fixture's scripted UI.
    const host::ScopedUi withChooser(chooser);
    // The next chooser is cancelled.
    chooser.cancelFile();
    c<QPushButton>("pbCustomBrowse")->click();
    // The chooser opened in the folder of the stored file, not in the process's own folder.
    EXPECT_EQ(chooser.seen, folder);
    EXPECT_EQ(fs::current_path(), cwd);
    EXPECT_EQ(engine::GetCustomFileName(), (folder / "first.txt").string());
    EXPECT_EQ(ui::text(c("editCustomFileName")), (folder / "first.txt").string());

    // The folder is given with a trailing separator, so joining it with the name gives the same
    // path as folder / "second.txt".
    chooser.chooseFile(folder.string() + "/", "second.txt");
    c<QPushButton>("pbCustomBrowse")->click();
    EXPECT_EQ(fs::current_path(), cwd);
    EXPECT_EQ(engine::GetCustomFileName(), (folder / "second.txt").string());
    EXPECT_EQ(ui::text(c("editCustomFileName")), (folder / "second.txt").string());
    // Both openings are recorded, the cancelled one included.
    const auto files = chooser.callsOf(ScriptedUi::Kind::OpenFile);
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files[0].title, "Custom Jitter File");
    EXPECT_EQ(files[0].filter, "Text Files (*.txt);;All Files (*)");
    // The file was read under the busy pointer, and the pointer put back.
    const auto pointers = chooser.callsOf(ScriptedUi::Kind::Pointer);
    // Only two pointer changes were recorded across both openings, so the cancelled pick set no
    // pointer.
    ASSERT_EQ(pointers.size(), 2u);
    EXPECT_EQ(pointers[0].text, "watch");
    EXPECT_EQ(pointers[1].text, "arrow");
}

TEST_F(MainWindow, AmplitudeFieldClampsToTheMainWindowsRangeInTenthsOfADecibel) {
    struct Case {
        const char* typed;
        double amplitude;
        const char* shown;
    };
    // The range is -136 to 25 and values are rounded to tenths. For example 3.14 becomes 3.1 and
    // -0.05 becomes -0.1. The text "loud" is not a number and keeps the previous value, so that
    // case depends on coming last.
    for (const Case& t :
         {Case{"30", 25, "25"}, Case{"-140", -136, "-136"}, Case{"3.14", 3.1, "3.1"},
          Case{"-0.05", -0.1, "-0.1"}, Case{"loud", -0.1, "-0.1"}}) {
        type("txtAmplitude", t.typed);
        EXPECT_EQ(common::appRecords().SigGenSettings.Amplitude, t.amplitude) << t.typed;
        EXPECT_EQ(ui::text(c("txtAmplitude")), t.shown) << t.typed;
    }
}

TEST_F(MainWindow, CalculateMakesTheWaveformOfTheRecordAndRecordsWhen) {
    type("editJitterRate", "2 MHz");
    c<QPushButton>("pbCalculate")->click();
    const common::AppRecords& r = common::appRecords();
    // The record's waveform has as many samples as the engine's waveform size.
    EXPECT_EQ(r.waveform.size(), static_cast<std::size_t>(engine::GetWaveformSize()));
    EXPECT_EQ(r.markers.cols(), r.waveform.size());
    // The element at 2*99 is set and the one at 2*100 is clear, so the markers change between
    // those positions.
    EXPECT_EQ(r.markers.at(2 * 99), 1);
    EXPECT_EQ(r.markers.at(2 * 100), 0);
    EXPECT_EQ(r.SigGenSettings.SamplingRate, engine::GetSampleRate());
    // has_value is asserted first because the dereference below would be undefined on an empty
    // optional.
    ASSERT_TRUE(r.appInfo.LastCalcTimeStamp.has_value());
    ASSERT_TRUE(r.appInfo.LastCaluclatedParameterSet.has_value());
    // The parameter set stored with the calculation carries the custom rate typed at the start of
    // the test.
    EXPECT_EQ(r.appInfo.LastCaluclatedParameterSet->jitterCustomRate, 2'000'000);
    const auto pointers = scripted.callsOf(ScriptedUi::Kind::Pointer);
    ASSERT_EQ(pointers.size(), 2u);
    // The busy pointer was set and then put back to the arrow.
    EXPECT_EQ(pointers.back().text, "arrow");
    EXPECT_TRUE(console().empty()) << console().front();
}

TEST_F(MainWindow, StartupKeepsTheSplashThreeSecondsAndShowsTheWindowDrawn) {
    struct Case {
        double elapsed;
        std::vector<double> paused;
    };
    // The splash must stay three seconds. After 1.2 seconds of drawing, start-up pauses 1.8 more;
    // at 4 seconds, and at exactly 3, it does not pause at all.
    for (const Case& t : {Case{1.2, {1.8}}, Case{4, {}}, Case{3, {}}}) {
        // Each case rebuilds the window with its own clock, so the pauses are those of this
        // start-up only.
        start(t.elapsed);
        ASSERT_EQ(clock.paused.size(), t.paused.size()) << t.elapsed;
        if (!t.paused.empty()) {
            EXPECT_NEAR(clock.paused[0], t.paused[0], 1e-9);
            // During the pause the splash is showing and the main window is still hidden.
            EXPECT_TRUE(clock.splashUp);
            EXPECT_TRUE(clock.mainHidden);
        }
        EXPECT_EQ(FakeClock::topLevel("figSplash"), nullptr);
        EXPECT_TRUE(main->isVisible());
        // The advanced settings dialog is created at start-up but not shown.
        EXPECT_FALSE(app::figureList().AdvSettings->isVisible());
    }
    // The records as start-up leaves them.
    const common::AppRecords& r = common::appRecords();
    EXPECT_EQ(r.SigGenSettings.SamplingRate, engine::GetSampleRate());
    EXPECT_EQ(r.SigGenSettings.Title, "Jitter");
    EXPECT_EQ(ui::text(main.get()), "Corvane Wavemill - Phase Wobble");
    EXPECT_TRUE(console().empty()) << console().front();
}

TEST_F(MainWindow, StartupTooltipsWinOverThePanelsOwn) {
    const std::string amplitude = ui::tooltip(c("txtAmplitude"));
    EXPECT_NE(amplitude.find("+25 dBm"), std::string::npos) << amplitude;
    const std::string frequency = ui::tooltip(c("txtFrequency"));
    EXPECT_NE(frequency.find("20 GHz"), std::string::npos) << frequency;
    EXPECT_NE(ui::tooltip(c("txtWaveformTitle")).find("Kestrel/Merlin."), std::string::npos);
    // The controller's own sample-count text is replaced too.
    EXPECT_NE(ui::tooltip(c("txtNumberOfSamples")).find("(Note: The Kestrel/Merlin can hold"),
              std::string::npos);
    EXPECT_EQ(ui::tooltip(c("pbAdvancedSettings")),
              "Configures advanced Signal Generator options.");
    EXPECT_EQ(ui::tooltip(c("pbCalculate")), "Calculates the waveform based\non current settings.");
    // The advanced settings dialog's own controls also get their tooltips at start-up.
    QWidget* dialog = app::figureList().AdvSettings;
    EXPECT_EQ(ui::tooltip(dialog->findChild<QWidget*>("pdBBfilter")),
              "Selects the Kestrel/Merlin IQ Baseband filter.");
}

// A plain test with no window. A number as the command returns false and makes no UI call at all.
// An unknown name and "redraw" each log one console line and return false.
TEST(Dispatch, MainWindowModuleIgnoresNumbersAndLogsUnknownNames) {
    ScriptedUi scripted;
    const host::ScopedUi installed(scripted);
    EXPECT_FALSE(app::jitter_GUI_c(host::Value::scalar(3), {}));
    EXPECT_TRUE(scripted.calls().empty());
    EXPECT_FALSE(app::jitter_GUI_c(host::Value::text("redrawEverything"), {}));
    ASSERT_EQ(scripted.callsOf(ScriptedUi::Kind::Console).size(), 1u);
    EXPECT_FALSE(app::jitter_GUI_c(host::Value::text("redraw"), {}));  // no window record
    EXPECT_EQ(scripted.callsOf(ScriptedUi::Kind::Console).size(), 2u);
}

TEST(ChooserStart, FolderOfTheStoredFile) {
    // An empty name and a bare file name both give the current folder ".".
    EXPECT_EQ(app::chooserStartDirectory(""), ".");
    EXPECT_EQ(app::chooserStartDirectory("shape.txt"), ".");
    // A file at the root keeps "/"; deeper paths lose the trailing separator along with the file
    // name.
    EXPECT_EQ(app::chooserStartDirectory("/shape.txt"), "/");
    EXPECT_EQ(app::chooserStartDirectory("/home/lab/jitter/shape.txt"), "/home/lab/jitter");
    EXPECT_EQ(app::chooserStartDirectory("jitter/shape.txt"), "jitter");
}

}  // namespace
