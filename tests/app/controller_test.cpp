// The common command controller through the window, on the offscreen
// platform with the scripted UI services: the calculation gate, downloads
// into the simulated instrument (in this process, over its raw socket), the
// baseband option guards, the file commands and waveform files, the advanced
// settings dialog, About, help, the connection commands and the way out.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QToolBar>
#include <QUrl>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "../instrument/sim_instrument.h"
#include "UI/about.h"
#include "UI/background_task.h"
#include "UI/controls.h"
#include "UI/handles.h"
#include "app/at_toolbar.h"
#include "app/connection_dialog.h"
#include "app/jitter_gui_c.h"
#include "app/kestrel_config_adv_c.h"
#include "app/rf_common_ui.h"
#include "app/session.h"
#include "common/app_records.h"
#include "common/parameter_files.h"
#include "engine/parameters.h"
#include "host/mat_file.h"
#include "instrument/wrappers.h"
#include "support/scripted_ui.h"

namespace {

namespace fs = std::filesystem;
using pw_test::ScriptedUi;
using Kind = pw_test::ScriptedUi::Kind;
using instrument::testing::SimInstrument;

// A startup clock that reports no elapsed time and never sleeps, handed to the window in SetUp so
// that building it does not wait.
class NoWait : public app::StartupClock {
  public:
    double seconds() override { return 0; }
    void pause(double) override {}
};

// The application-wide records that the window's commands and these tests both read and write;
// they are the same object in every test.
common::AppRecords& records() {
    return common::appRecords();
}

// Each test gets a freshly built main window, its tag handles, a scripted UI that answers and
// records every dialog, and a temporary folder for files. The members are initialised in
// declaration order, so scripted exists before installed is constructed from it.
class Controller : public ::testing::Test {
  protected:
    // Runs once, before any test builds a window, so every test's instrument layer sees the same
    // rigport module and VISA setting.
    static void SetUpTestSuite() {
        setenv("PW_RIGPORT_LIBRARY", PW_RIGPORT_MODULE, 1);
        setenv("PW_VISA", "builtin", 1);
    }
    // Removing the saved configuration first makes the window start from its defaults rather than
    // from what an earlier test's exit or close saved.
    void SetUp() override {
        std::error_code ec;
        fs::remove(common::configFilePath(), ec);  // every test starts from the defaults
        main = app::jitter_GUI_c(clock);
        h = ui::guidata(main);
    }
    // main is a QPointer, so after a test has already destroyed the window, data() is null and the
    // delete does nothing.
    void TearDown() override {
        delete main.data();
        instrument::Rigport(0, {host::Value::typedScalar(host::ClassId::Int32, 999)});
    }

    // Both helpers look the widget up by its tag in the window's handles and fire it
    // synchronously, so any dialogs it raises are answered by the scripted UI before they return.
    void trigger(const char* tag) { h.get<QAction>(tag)->trigger(); }
    void click(const char* tag) { h.get<QPushButton>(tag)->click(); }
    // The connection record pointed at the simulated instrument's socket.
    void connectTo(const SimInstrument& sim) {
        const host::Value lan = sim.lanRecord();
        records().configuration.setField("type", lan.field("type"));
        records().configuration.setField("LAN", lan.field("LAN"));
    }
    // Builds a path inside the temporary folder, where the file dialogs are pointed by folder().
    std::string path(const std::string& name) const {
        return (fs::path(dir.path().toStdString()) / name).string();
    }
    // The trailing slash matters because this is passed to chooseFile as the folder part of a
    // chosen file.
    std::string folder() const { return dir.path().toStdString() + "/"; }
    // Once a query is answered, the instrument has run everything sent before.
    void settle() {
        const instrument::Result r = instrument::hwQuery(records().configuration, "*OPC?");
        ASSERT_TRUE(r.ok()) << r.response;
    }
    // The text of every console call, in the order it was made.
    std::vector<std::string> console() const {
        std::vector<std::string> lines;
        for (const auto& c : scripted.callsOf(Kind::Console)) {
            lines.push_back(c.text);
        }
        return lines;
    }
    // The kinds and titles of the dialogs shown, in order ("Q:title", "M:title", ...).
    std::vector<std::string> dialogs() const {
        std::vector<std::string> out;
        for (const auto& c : scripted.calls()) {
            const char* k = c.kind == Kind::Question   ? "Q:"
                            : c.kind == Kind::Message  ? "M:"
                            : c.kind == Kind::Error    ? "E:"
                            : c.kind == Kind::SaveFile ? "S:"
                            : c.kind == Kind::OpenFile ? "O:"
                                                       : nullptr;
            if (k != nullptr) {
                out.push_back(k + c.title);
            }
        }
        return out;
    }

    // Tests assign a fresh ScriptedUi to this member to drop the recorded calls and queued
    // answers. This keeps the same object that installed was constructed with.
    ScriptedUi scripted;
    host::ScopedUi installed{scripted};
    NoWait clock;
    // Becomes null when the window is destroyed, which the exit tests rely on.
    QPointer<QWidget> main;
    ui::Handles h;
    // Created per test and removed with the fixture, so file names can repeat across tests.
    QTemporaryDir dir;
};

using Texts = std::vector<std::string>;

// Each row sets up the calculation state, queues at most one answer, and checks the gate's return
// value, whether a calculation ran, and the exact question asked.
TEST_F(Controller, GateAsksWhatTheCalculationStateCallsFor) {
    struct Case {
        bool calculatedBefore;
        bool changedSince;
        const char* action;
        // nullopt means no question is expected; an empty string stands for the question being
        // closed without choosing a button.
        std::optional<std::string> answer;  // asked, with this answer
        // The value checkWaveformReady must return: 0 stops the action, 1 lets it go on.
        int status;
        // Whether the gate ran a calculation, seen as a change in LastCalcTimeStamp.
        bool calculates;
    };
    // Example: {true, true, "Plot", "Yes", 1, false}. The settings changed after a calculation,
    // and "Yes" plots the old waveform, so the gate returns 1 without recalculating.
    const Case cases[] = {
        {false, false, "Download", "Cancel", 0, false},
        {false, false, "Download", "Calculate & Download", 1, true},
        {false, false, "Plot", "", 1, true},  // closed without an answer: goes on
        {true, true, "Plot", "Yes", 1, false},
        {true, true, "Plot", "Recalc & Plot", 1, true},
        {true, true, "Save", "Cancel", 0, false},
        {true, false, "Download", std::nullopt, 1, false},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(std::string(t.action) + " " + t.answer.value_or("(no question)"));
        // Resetting the app info per case stops an earlier case's calculation from counting as
        // "calculated before" in the next one.
        app::InitializeAppInfo();
        // The rate is set to 1e6 before any calculation and changed to 2e6 afterwards. This makes
        // the current parameters differ from the last calculated set.
        engine::SetCustomJitterRate(1e6);
        if (t.calculatedBefore) {
            ASSERT_TRUE(app::executeCalculation(h));
        }
        if (t.changedSince) {
            engine::SetCustomJitterRate(2e6);
        }
        // Taken before the gate runs, so a changed timestamp afterwards means the gate itself
        // calculated.
        const auto before = records().appInfo.LastCalcTimeStamp;
        // Clears what executeCalculation and earlier cases recorded, so only the gate's questions
        // are counted.
        scripted = ScriptedUi();
        if (t.answer) {
            scripted.answerQuestion(*t.answer);
        }
        EXPECT_EQ(app::checkWaveformReady(h, t.action), t.status);
        const auto questions = scripted.callsOf(Kind::Question);
        ASSERT_EQ(questions.size(), t.answer ? 1u : 0u);
        const auto& info = records().appInfo;
        EXPECT_EQ(info.LastCalcTimeStamp != before, t.calculates);
        // After a calculation, the stored parameter set must equal the engine's current one, so
        // the next gate sees nothing changed.
        if (t.calculates) {
            EXPECT_EQ(info.LastCaluclatedParameterSet, engine::jitterEngine().parameters());
        }
        if (!t.answer) {
            continue;
        }
        // The question text uses the action both as given and with a lower-case first letter, e.g.
        // "Download" and "download".
        const std::string action = t.action;
        std::string lower = action;
        lower[0] = static_cast<char>(std::tolower(lower[0]));
        if (!t.calculatedBefore) {
            EXPECT_EQ(questions[0].text,
                      "The waveform has not yet been calculated. Do you wish to calculate\nthe "
                      "waveform and then " +
                          lower + " ?");
            EXPECT_EQ(questions[0].title, "Waveform Not Calculated");
            EXPECT_EQ(questions[0].buttons, (Texts{"Calculate & " + action, "Cancel"}));
            EXPECT_EQ(questions[0].defaultButton, "Calculate & " + action);
        } else {
            EXPECT_EQ(questions[0].text,
                      "Settings have changed since last calculating the waveform.\n" + action +
                          " will use the last calculated waveform.\nDo you wish to " + lower +
                          " anyway ?");
            EXPECT_EQ(questions[0].title, "Waveform Not Recalculated");
            EXPECT_EQ(questions[0].buttons, (Texts{"Yes", "Recalc & " + action, "Cancel"}));
            EXPECT_EQ(questions[0].defaultButton, "Recalc & " + action);
        }
    }
    // front() is only evaluated when the expectation fails, that is when the console is not empty.
    EXPECT_TRUE(console().empty()) << console().front();
}

// The simulated instrument runs in this process. The test goes from not calculated, to Cancel, to
// calculate-and-download, then Stop and Play on the same connection.
TEST_F(Controller, DownloadPlaysInTheInstrumentAndStopAndPlaySwitchIt) {
    SimInstrument sim("C");
    ASSERT_GT(sim.port(), 0);
    connectTo(sim);
    // Looks inside the simulator's stored files for the given name.
    const auto holds = [&sim](const char* file) {
        return sim.inspect([file](sim::Instrument& in) { return in.file(file) != nullptr; });
    };

    // Not calculated: Cancel downloads nothing.
    scripted.answerQuestion("Cancel");
    click("pbDownload");
    EXPECT_EQ(dialogs(), Texts{"Q:Waveform Not Calculated"});
    // Settling before inspecting ensures nothing sent by the click is still unprocessed when the
    // file's absence is checked.
    settle();
    EXPECT_FALSE(holds("WFM1:JITTER"));

    // The other answer calculates, downloads and plays.
    scripted = ScriptedUi();
    scripted.answerQuestion("Calculate & Download");
    click("pbDownload");
    EXPECT_EQ(dialogs(), (Texts{"Q:Waveform Not Calculated", "M:Download Completed"}));
    EXPECT_EQ(scripted.callsOf(Kind::Message)[0].text,
              "Waveform has been successfully transferred to the instrument");
    // The pointer is back before the message.
    const auto& calls = scripted.calls();
    ASSERT_GE(calls.size(), 2u);
    EXPECT_EQ(calls[calls.size() - 2].kind, Kind::Pointer);
    EXPECT_EQ(calls[calls.size() - 2].text, "arrow");
    settle();
    sim.inspect([](sim::Instrument& in) {
        const sim::StoredFile* f = in.file("WFM1:JITTER");
        ASSERT_NE(f, nullptr);
        // Four bytes for each of the 10,000 samples of the default waveform length.
        EXPECT_EQ(f->data.size(), 4u * 10'000);
        EXPECT_TRUE(in.settings().arb.on);
        EXPECT_TRUE(in.settings().rfOutput);
        EXPECT_EQ(in.settings().arb.waveform, "WFM1:JITTER");
    });

    // Stop switches it off; Play (the settings alone) on again at a new carrier.
    scripted = ScriptedUi();
    h.get<QAction>("pbStop")->trigger();
    settle();
    sim.inspect([](sim::Instrument& in) {
        EXPECT_FALSE(in.settings().rfOutput);
        EXPECT_FALSE(in.settings().arb.on);
    });
    // Play resends the settings without a new download, so the changed carrier must reach the
    // instrument by itself.
    records().SigGenSettings.Frequency = 2.4e9;
    h.get<QAction>("pbPlay")->trigger();
    settle();
    sim.inspect([](sim::Instrument& in) {
        EXPECT_TRUE(in.settings().rfOutput);
        EXPECT_EQ(in.settings().frequencyHz, 2.4e9);
    });
    // Neither Stop nor Play may raise a dialog or write to the console.
    EXPECT_TRUE(dialogs().empty()) << dialogs().front();
    EXPECT_TRUE(console().empty()) << console().front();
}

TEST_F(Controller, FailedDownloadShowsItsOwnMessageAndPlaysNothing) {
    // A copy of the model B profile with its memory shrunk far below the 40,000 bytes the default
    // waveform needs.
    sim::Profile small = *sim::Profile::forModel("B");
    small.memoryBytes = 4096;  // the older generation checks its catalogue first
    SimInstrument sim(small);
    connectTo(sim);
    ASSERT_TRUE(app::executeCalculation(h));
    click("pbDownload");
    // The refusal comes from the catalogue check, so the message is the plain memory text rather
    // than an error-queue report.
    ASSERT_EQ(dialogs(), Texts{"M:Error Occured During Waveform Download"});
    EXPECT_EQ(scripted.callsOf(Kind::Message)[0].text, "Not enough memory in the instrument.");
    settle();
    // The commands the simulator received; none may contain "freq", which shows the playback setup
    // was never sent after the failure.
    const auto commands = sim.takeCommands();
    for (const std::string& c : commands) {
        EXPECT_EQ(c.find("freq"), std::string::npos) << "playback ran: " << c;
    }
    sim.inspect([](sim::Instrument& in) { EXPECT_FALSE(in.settings().rfOutput); });
}

// The current generation takes the whole block before it finds that its
// memory is full: the bytes arrived, so only its error queue tells.
TEST_F(Controller, DownloadTheInstrumentCouldNotStoreShowsItsErrors) {
    // The same shrunk memory on model C, where the failure only surfaces through the error queue,
    // as the comment above says.
    sim::Profile small = *sim::Profile::forModel("C");
    small.memoryBytes = 4096;
    SimInstrument sim(small);
    connectTo(sim);
    ASSERT_TRUE(app::executeCalculation(h));
    click("pbDownload");
    ASSERT_EQ(dialogs(), Texts{"M:Error Occured During Waveform Download"});
    const std::string text = scripted.callsOf(Kind::Message)[0].text;
    // The message starts with a fixed lead-in line, followed by the instrument's errors, one of
    // which mentions memory.
    EXPECT_TRUE(text.starts_with("The instrument reported errors after the download:\n")) << text;
    EXPECT_NE(text.find("memory"), std::string::npos) << text;
}

// Cancels the download from its progress dialog while the simulator is held busy. Then checks that
// no file was stored and playback never started.
TEST_F(Controller, CancelledDownloadSendsNoFileAndPlaysNothing) {
    SimInstrument sim("C");
    connectTo(sim);
    ASSERT_TRUE(app::executeCalculation(h));
    // With no delay, the progress dialog appears as soon as the download starts, so the polling
    // timer can find it.
    ui::setProgressDelay(std::chrono::milliseconds(0));
    // The instrument is busy until the user has pressed Cancel in the dialog.
    sim.hold();
    bool pressed = false;
    QTimer poll;
    // The timer can only fire while the click is still running, so the click must be processing
    // events while the download is under way; pressed confirms it did.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QWidget* dialog = ui::progressDialog();
        auto* cancel = dialog != nullptr ? dialog->findChild<QPushButton*>("pbCancel") : nullptr;
        // The guard makes the Cancel button be pressed only once, even though the timer keeps
        // firing until the click returns.
        if (cancel != nullptr && !pressed) {
            EXPECT_TRUE(dialog->isVisible());
            cancel->click();
            pressed = true;
            // Released right after Cancel so the held instrument lets the interrupted transfer
            // end.
            sim.release();
        }
    });
    poll.start(10);
    click("pbDownload");
    poll.stop();
    // Released again in case the timer never fired, so the simulator is not left holding for
    // settle().
    sim.release();
    EXPECT_TRUE(pressed);
    ASSERT_EQ(dialogs(), Texts{"M:Error Occured During Waveform Download"});
    EXPECT_EQ(scripted.callsOf(Kind::Message)[0].text, "Download cancelled");
    settle();
    sim.inspect([](sim::Instrument& in) {
        EXPECT_EQ(in.file("WFM1:JITTER"), nullptr);
        EXPECT_FALSE(in.settings().rfOutput);
    });
    // The progress dialog must be gone once the cancelled download has returned.
    EXPECT_EQ(ui::progressDialog(), nullptr);
}

// The transfer runs on a worker thread; the question before a long serial
// download is still asked on the window's thread, and anything but OK
// cancels it before any traffic.
class ThreadNotingUi : public ScriptedUi {
  public:
    // Records whether the question was asked on the application's main thread, then answers it as
    // the base class would.
    std::string question(const std::string& text, const std::string& title,
                         const std::vector<std::string>& buttons,
                         const std::string& defaultButton) override {
        onUiThread = QThread::currentThread() == QApplication::instance()->thread();
        return ScriptedUi::question(text, title, buttons, defaultButton);
    }
    // Stays false if no question is asked at all.
    bool onUiThread = false;
};

TEST_F(Controller, LongSerialDownloadAsksOnTheWindowsThreadFirst) {
    ThreadNotingUi asking;
    // Installed for this test's scope, so dialogs go to asking instead of the fixture's scripted
    // UI.
    const host::ScopedUi installedHere(asking);
    records().configuration.setField("type", host::Value::text("RS232"));  // 9600 baud
    engine::SetAutoSigGenSetupEnable(0.0);
    // A 100,000-point waveform makes the serial transfer long enough for the duration question to
    // be asked.
    engine::SetWaveformSize(100'000.0);
    ASSERT_TRUE(app::executeCalculation(h));
    // Cancel is queued after the calculation, so it answers only the RS-232 question raised by the
    // download.
    asking.answerQuestion("Cancel");
    click("pbDownload");
    const auto questions = asking.callsOf(Kind::Question);
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_EQ(questions[0].title, "RS-232 Download");
    EXPECT_EQ(questions[0].text,
              "This download will take approximately 6.3 minutes. Do you want to continue?");
    // The answer was given on the window's thread, even though the transfer itself runs on a
    // worker.
    EXPECT_TRUE(asking.onUiThread);
    // Cancelling the question reports the same "Download cancelled" message as cancelling from the
    // progress dialog.
    const auto messages = asking.callsOf(Kind::Message);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].title, "Error Occured During Waveform Download");
    EXPECT_EQ(messages[0].text, "Download cancelled");
}

// Each row starts from option 602, sets the projected length, and picks another option from the
// menu. Above an option's limit, a question decides whether to switch, which resets the settings.
TEST_F(Controller, BasebandOptionsAskAboveTheirLimitAndResetOnlyWhenTold) {
    struct Case {
        const char* item;
        double length;
        std::optional<std::string> answer;
        // Example: option 001 at 8,000,001 answered "Yes" leaves "001" and resets the waveform
        // size to 10,000; answered "Cancel" or closed leaves "602" and the length untouched.
        const char* option;  // BBGtype afterwards
        bool reset;
    };
    // The first row sits exactly at option 001's limit of 8,000,000, which switches without
    // asking.
    const Case cases[] = {
        {"menuConfigBBG1Opt1", 8'000'000, std::nullopt, "001", false},
        {"menuConfigBBG1Opt1", 8'000'001, "Cancel", "602", false},
        {"menuConfigBBG1Opt1", 8'000'001, "", "602", false},  // closed: kept
        {"menuConfigBBG1Opt1", 8'000'001, "Yes", "001", true},
        {"menuConfigBBG1Opt2", 32'000'000, std::nullopt, "002", false},
        {"menuConfigBBG1Opt2", 32'000'001, "Yes", "002", true},
        {"menuConfigBBG1Opt602", 64'000'000, std::nullopt, "602", false},
    };
    std::string optionOneQuestion;
    for (const Case& t : cases) {
        SCOPED_TRACE(std::string(t.item) + " at " + std::to_string(t.length));
        // Setting 602 and redrawing the option menu puts each case on the same starting selection.
        records().configuration.setField("BBGtype", host::Value::text("602"));
        app::showBasebandOption(h);
        // The projected length is written straight into the engine's parameters instead of being
        // built from settings.
        engine::Parameters p = engine::jitterEngine().parameters();
        p.ProjectedLength = t.length;
        engine::jitterEngine().replaceParameters(p);
        scripted = ScriptedUi();
        if (t.answer) {
            scripted.answerQuestion(*t.answer);
        }
        trigger(t.item);
        const auto questions = scripted.callsOf(Kind::Question);
        ASSERT_EQ(questions.size(), t.answer ? 1u : 0u);
        if (t.answer) {
            EXPECT_EQ(questions[0].title, "Waveform too large");
            EXPECT_EQ(questions[0].buttons, (Texts{"Yes", "Cancel"}));
            EXPECT_EQ(questions[0].defaultButton, "Cancel");
            if (std::string(t.item) == "menuConfigBBG1Opt1") {
                optionOneQuestion = questions[0].text;
            }
        }
        EXPECT_EQ(records().configuration.field("BBGtype").toText(), t.option);
        // Without a reset, the waveform size reads back as the projected length just set.
        EXPECT_EQ(engine::GetWaveformSize(), t.reset ? 10'000 : t.length);
        // Exactly one option's menu item is checked afterwards: the one whose type matches
        // BBGtype.
        for (const app::BasebandOption& o : app::basebandOptions()) {
            EXPECT_EQ(ui::value(h.get(o.tag)), std::string(o.type) == t.option ? 1 : 0) << o.tag;
        }
    }
    // Only option 001's question text is checked; it is kept from the last row that asked it.
    EXPECT_EQ(optionOneQuestion,
              "The waveform based on the current settings \nis too large to for Option 001/601. "
              "Changing to\nOption 001/601 will reset all settings to the defaults.\nDo you wish "
              "to change anyway ?");
    EXPECT_TRUE(console().empty()) << console().front();
}

// Covers Save, Save As with and without a replace question, Open of a good and a broken file, and
// New, along with the window title that follows the file.
TEST_F(Controller, ParameterFilesKeepTheTitleAndSaveAsAsksBeforeReplacing) {
    const std::string setup = path("setup.mat");
    // Save the first time asks for a name; the extension is added.
    scripted.chooseFile(folder(), "setup");
    trigger("menuFileSave");
    EXPECT_TRUE(fs::exists(setup));
    EXPECT_EQ(app::lastParameterFilename(), setup);
    EXPECT_EQ(ui::text(main), "Corvane Wavemill - Phase Wobble : " + setup);
    // The file is known now, so this second Save adds no file dialog to the one already recorded.
    trigger("menuFileSave");  // then without asking
    EXPECT_EQ(dialogs(), Texts{"S:Select File to Write"});

    // Save As over the file with the extension added asks, and No asks again.
    scripted = ScriptedUi();
    scripted.chooseFile(folder(), "setup");
    scripted.answerQuestion("No");
    scripted.chooseFile(folder(), "setup");
    scripted.answerQuestion("Yes");
    trigger("menuFileSaveAs");
    EXPECT_EQ(dialogs(), (Texts{"S:Select File to Write", "Q:Select File to Write",
                                "S:Select File to Write", "Q:Select File to Write"}));
    const auto q = scripted.callsOf(Kind::Question)[0];
    EXPECT_EQ(q.text, setup + " already exists.\nDo you want to replace it?");
    EXPECT_EQ(q.buttons, (Texts{"Yes", "No"}));
    EXPECT_EQ(q.defaultButton, "No");
    EXPECT_EQ(scripted.callsOf(Kind::SaveFile)[0].filter, "*.mat");

    // Typed with the extension, or new: no question.
    for (const char* name : {"setup.mat", "other"}) {
        scripted = ScriptedUi();
        scripted.chooseFile(folder(), name);
        trigger("menuFileSaveAs");
        EXPECT_EQ(dialogs(), Texts{"S:Select File to Write"}) << name;
    }
    EXPECT_EQ(app::lastParameterFilename(), path("other.mat"));

    // Open brings the saved settings back; New forgets the file.
    engine::SetCustomJitterRate(3e6);
    records().SigGenSettings.Title = "CHANGED";
    scripted = ScriptedUi();
    scripted.chooseFile(folder(), "setup.mat");
    trigger("menuFileOpen");
    EXPECT_EQ(engine::GetCustomJitterRate(), 1e6);
    EXPECT_EQ(records().SigGenSettings.Title, "Jitter");
    EXPECT_EQ(ui::text(h.get("txtWaveformTitle")), "Jitter");  // redrawn
    EXPECT_EQ(ui::text(main), "Corvane Wavemill - Phase Wobble : " + setup);
    // Open of a file that is not a MAT-file shows an error and keeps setup.mat as the remembered
    // file.
    std::ofstream(path("broken.mat")) << "not a MAT-file";
    scripted = ScriptedUi();
    scripted.chooseFile(folder(), "broken.mat");
    trigger("menuFileOpen");
    EXPECT_EQ(dialogs(), (Texts{"O:Select File to Open", "E:Error Loading File"}));
    EXPECT_EQ(app::lastParameterFilename(), setup);
    // New drops the remembered file, so the title loses its file part.
    trigger("menuFileNew");
    EXPECT_EQ(ui::text(main), "Corvane Wavemill - Phase Wobble");
    EXPECT_TRUE(console().empty()) << console().front();
}

// A name beginning with "zorvink." in Save As asks for a waveform format and writes the rest of
// the name. Choosing "zorvink.wave-MAT" writes "wave-MAT" in the same folder.
TEST_F(Controller, WaveformFilesFromSaveAsPrefixAndSaveWave) {
    ASSERT_TRUE(app::executeCalculation(h));
    const std::size_t n = records().waveform.size();
    struct Case {
        const char* format;
        std::size_t bytesAtLeast;  // raw size, or the MAT-file's variable shape below
        std::size_t rows, cols;
        bool complex;
    };
    // ASCII and MAT are read back with readMatFile. ASCII must give n rows and 2 real columns, MAT
    // n rows and 1 complex column. Emberline is checked only by its raw size of 4 bytes per
    // sample.
    for (const Case& t : {Case{"ASCII", 0, n, 2, false}, Case{"MAT", 0, n, 1, true},
                          Case{"Emberline", 4 * n, 0, 0, false}}) {
        SCOPED_TRACE(t.format);
        scripted = ScriptedUi();
        const std::string name = std::string("wave-") + t.format;
        scripted.chooseFile(folder(), "zorvink." + name);
        scripted.answerQuestion(t.format);
        trigger("menuFileSaveAs");
        const auto q = scripted.callsOf(Kind::Question);
        ASSERT_EQ(q.size(), 1u);
        EXPECT_EQ(q[0].text, "Select file format.");
        EXPECT_EQ(q[0].title, "Special Save");
        EXPECT_EQ(q[0].buttons, (Texts{"ASCII", "Emberline", "MAT"}));
        ASSERT_TRUE(fs::exists(path(name)));
        if (t.bytesAtLeast > 0) {
            EXPECT_EQ(fs::file_size(path(name)), t.bytesAtLeast);
        } else {
            const host::Value samples = host::readMatFile(path(name)).field("samples");
            EXPECT_EQ(samples.rows(), t.rows);
            EXPECT_EQ(samples.cols(), t.cols);
            EXPECT_EQ(samples.isComplex(), t.complex);
        }
    }
    // No special save set the parameter file name, which stays empty from the fresh window.
    EXPECT_TRUE(app::lastParameterFilename().empty());  // no parameter file was written

    // Exactly the prefix is a parameter file.
    scripted = ScriptedUi();
    // With nothing after the prefix, the name is saved as an ordinary parameter file, with ".mat"
    // appended to "zorvink.".
    scripted.chooseFile(folder(), "zorvink.");
    trigger("menuFileSaveAs");
    EXPECT_TRUE(fs::exists(path("zorvink..mat")));

    // Save Wave writes MAT contents even under a .txt name; its wave field has two rows.
    scripted = ScriptedUi();
    scripted.chooseFile(folder(), "wave.txt");
    trigger("menuSpecialSaveWave");
    const host::Value wave = host::readMatFile(path("wave.txt"));
    EXPECT_EQ(wave.field("samplePoints").toDouble(), static_cast<double>(n));
    EXPECT_EQ(wave.field("sampleRate").toDouble(), records().SigGenSettings.SamplingRate);
    EXPECT_EQ(wave.field("wave").rows(), 2u);
    EXPECT_TRUE(console().empty()) << console().front();
}

// The dialog already exists when the window is built. Each run opens it, edits it and closes it
// one way; the record must change only when OK is pressed.
TEST_F(Controller, AdvancedDialogAppliesOnlyOnOkAndIsReused) {
    QPointer<QWidget> dialog = app::figureList().AdvSettings;
    ASSERT_NE(dialog, nullptr);
    const auto field = [&](const char* tag) { return dialog->findChild<QLineEdit*>(tag); };
    // Replaces the whole field text and confirms it with Return, as a user would.
    const auto type = [&](const char* tag, const char* text) {
        QLineEdit* e = field(tag);
        e->selectAll();
        QTest::keyClicks(e, text);
        QTest::keyClick(e, Qt::Key_Return);
    };
    enum class Close { Ok, Cancel, CloseButton, Escape };
    // The three non-OK ways run first, so each one checks that the record is unchanged and that
    // the next opening shows the record's 95 again.
    for (const Close how : {Close::Cancel, Close::CloseButton, Close::Escape, Close::Ok}) {
        SCOPED_TRACE(static_cast<int>(how));
        const common::SigGenSettingsRecord before = records().SigGenSettings;
        std::string shownScaling;
        bool modAttenEnabled = true;
        // A zero-delay timer fires inside the dialog's modal loop, which the click below blocks in
        // until the dialog is closed.
        QTimer::singleShot(0, [&] {
            EXPECT_TRUE(dialog->isVisible());
            // Each run starts from the record, not from what was cancelled.
            shownScaling = field("txtScaling")->text().toStdString();
            type("txtScaling", "37.125");
            type("txtModAtten", "12.5");
            type("txtSamplingRate", "fast");  // not a number: the rate stays
            dialog->findChild<QCheckBox*>("chkRFblanking")->click();
            dialog->findChild<QCheckBox*>("chkModAttenAuto")->click();
            // Read after the auto checkbox is clicked; the field is expected to be disabled then.
            modAttenEnabled = field("txtModAtten")->isEnabled();
            switch (how) {
                case Close::Ok:
                    dialog->findChild<QPushButton*>("pbOK")->click();
                    break;
                case Close::Cancel:
                    dialog->findChild<QPushButton*>("pbCancel")->click();
                    break;
                case Close::CloseButton:
                    dialog->close();
                    break;
                case Close::Escape:
                    QTest::keyClick(field("txtScaling"), Qt::Key_Escape);
                    break;
            }
        });
        click("pbAdvancedSettings");
        EXPECT_EQ(shownScaling, "95");
        EXPECT_FALSE(modAttenEnabled);
        ASSERT_NE(dialog, nullptr);
        EXPECT_FALSE(dialog->isVisible());
        // The same dialog object is kept in the figure list after closing and is reused for the
        // next opening.
        EXPECT_EQ(app::figureList().AdvSettings, dialog.data());
        const common::SigGenSettingsRecord& s = records().SigGenSettings;
        if (how != Close::Ok) {
            EXPECT_EQ(s, before);
            continue;
        }
        // The typed 37.125 and 12.5 are stored as 37.13 and 13.
        EXPECT_EQ(s.Scaling, 37.13);
        EXPECT_EQ(s.ModAtten, 13);
        EXPECT_EQ(s.ModAttenAuto, 1);
        EXPECT_EQ(s.RFblanking, 1);
        // "fast" was rejected, so the sampling rate keeps its previous value.
        EXPECT_EQ(s.SamplingRate, before.SamplingRate);
        EXPECT_EQ(field("txtScaling")->text(), "37.13");  // short number text
    }
    EXPECT_TRUE(console().empty()) << console().front();
}

// First checks the revision text rules directly, then opens About twice through the menu and
// checks that exactly one box exists while it is shown and none after OK.
TEST_F(Controller, AboutShowsTheRevisionByTheReleaseRuleAndLeavesNoBox) {
    struct Case {
        const char* rev;
        bool release;
        const char* shown;
    };
    // A release build shows "A.01.00.031" as "A.01.00", and "B.2" followed by four spaces; a
    // non-release build shows the full revision plus "  Proto".
    for (const Case& t : {Case{"A.01.00.031", true, "A.01.00"}, Case{"B.2", true, "B.2    "},
                          Case{"A.01.00.031", false, "A.01.00.031  Proto"}}) {
        EXPECT_EQ(ui::aboutRevision(t.rev, t.release), t.shown);
    }
    // Counts top-level widgets named as the About box, to find boxes left behind after closing.
    const auto boxes = [] {
        int n = 0;
        for (QWidget* w : QApplication::topLevelWidgets()) {
            n += w->objectName() == QLatin1String("figureAT_About") ? 1 : 0;
        }
        return n;
    };
    for (int k = 0; k < 2; ++k) {
        std::string revision, title;
        int shown = 0;
        // Runs inside the box's modal loop and reads the box before pressing its OK button.
        QTimer::singleShot(0, [&] {
            shown = boxes();
            QWidget* box = QApplication::activeModalWidget();
            ASSERT_NE(box, nullptr);
            revision = box->findChild<QLabel*>("lblRevision")->text().toStdString();
            title = box->windowTitle().toStdString();
            box->findChild<QPushButton*>("pbOK")->click();
        });
        trigger("menuHelpAbout");
        EXPECT_EQ(shown, 1);
        EXPECT_EQ(revision, "A.01.00");
        EXPECT_EQ(title, "Phase Wobble");
        EXPECT_EQ(boxes(), 0);
    }
    // A plain QObject is not a window, so AT_About must throw rather than build a box, and the
    // count stays at zero.
    QObject notAWindow;
    try {
        ui::AT_About(&notAWindow);
        ADD_FAILURE() << "no error";
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "Input argument must be a handle to parent");
    }
    EXPECT_EQ(boxes(), 0);
}

// Receives the URLs the desktop would open.
class Browser : public QObject {
    Q_OBJECT
  public slots:
    // Named as the slot string given to setUrlHandler, which needs Q_OBJECT and the moc output
    // included at the end.
    void open(const QUrl& url) { opened.push_back(url); }

  public:
    std::vector<QUrl> opened;
};

TEST_F(Controller, HelpOpensTheShippedPagesInTheBrowserOrSaysWhereTheyAre) {
    Browser browser;
    // File URLs go to the recorder only during this trigger, and the handler is removed so later
    // triggers use the real desktop.
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &browser, "open");
    trigger("menuHelpHelp");
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    ASSERT_EQ(browser.opened.size(), 1u);
    const std::string page = browser.opened[0].toLocalFile().toStdString();
    EXPECT_TRUE(page.ends_with("resources/help/index.html")) << page;
    std::ifstream in(page);
    const std::string html((std::istreambuf_iterator<char>(in)), {});
    // The index page must link each of these pages, and each one must exist in the same folder.
    for (const char* link :
         {"controls.html", "jitter.html", "instrument.html", "files.html", "command-line.html"}) {
        EXPECT_NE(html.find(link), std::string::npos) << link;
        EXPECT_TRUE(fs::exists(fs::path(page).parent_path() / link)) << link;
    }
    EXPECT_TRUE(dialogs().empty());

    // No browser to be found: both starts fail.
    const QTemporaryDir empty;
    // PATH is saved so it can be restored straight after the trigger, before any assertion could
    // end the test.
    const std::string searchPath = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "";
    // With an empty folder as the whole search path and BROWSER unset, no browser can be started.
    setenv("PATH", empty.path().toLocal8Bit().constData(), 1);
    unsetenv("BROWSER");
    trigger("menuHelpHelp");
    setenv("PATH", searchPath.c_str(), 1);
    ASSERT_EQ(dialogs(), Texts{"M:Open browser failed"});
    // The message names the same page the first part opened, so the user can open it by hand.
    EXPECT_EQ(scripted.callsOf(Kind::Message)[0].text,
              "Unable to automatically open your browser.\n\nYou can view the help file by "
              "manually opening\n\"" +
                  page + "\"\nin the browser of your choice.");
}

// A stub stands in for the connection dialog. The record must be replaced only when the dialog
// answers OK without throwing, and neither outcome raises a dialog.
TEST_F(Controller, ConnectionCommandsKeepOrReplaceTheirRecord) {
    struct Case {
        const char* item;
        // The second row throws from the stub instead of answering, and the record must then stay
        // as it was.
        const char* button;  // the dialog's answer
        bool throws;
        const char* title;
        bool replaced;
    };
    const Case cases[] = {
        {"menuConfigSigGenIO", "Cancel", false, "Signal Generator IO Connection", false},
        {"menuConfigSigGenIO", "OK", true, "Signal Generator IO Connection", false},
        {"menuConfigSigGenIO", "OK", false, "Signal Generator IO Connection", true},
        {"menuConfigSpecAnIO", "OK", false, "Spectrum Analyzer IO Connection", true},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(std::string(t.item) + " " + t.button);
        const bool specAn = std::string(t.item) == "menuConfigSpecAnIO";
        host::Value& record = specAn ? records().configurationSA : records().configuration;
        // The record starts from the start configuration, whose type is GPIB, so "TCPIP"
        // afterwards shows the edited copy was taken.
        record = common::startConfiguration();
        host::Value edited = record;
        edited.setField("type", host::Value::text("TCPIP"));
        std::string seenTitle;
        // The stub checks the platform string it is given and records the title it was shown.
        app::setConnectionDialog([&](QWidget*, const host::Value&, const std::string& platform,
                                     const std::string& title) -> app::ConnectionAnswer {
            EXPECT_EQ(platform, "c");
            seenTitle = title;
            if (t.throws) {
                throw std::runtime_error("no such port");
            }
            return {t.button, edited};
        });
        scripted = ScriptedUi();
        trigger(t.item);
        EXPECT_EQ(seenTitle, t.title);
        EXPECT_TRUE(dialogs().empty());
        EXPECT_EQ(record.field("type").toText(), t.replaced ? "TCPIP" : "GPIB");
    }
    // The stub is removed so later tests do not reach it.
    app::setConnectionDialog({});
}

// Each leaf menu item, except two, must have a matching "_Callback" in the controller module. Each
// of the 8 toolbar buttons must match its table entry and have a "_clickedcallback".
TEST_F(Controller, MenusAndToolbarReachTheirCommands) {
    const ui::Module& controller = app::rfCommonUIModule();
    int items = 0;
    for (const ui::Handles::Entry& e : h.entries()) {
        auto* action = qobject_cast<QAction*>(e.object.data());
        // Skips handles that are not actions, tags not starting with "menu", items that open
        // submenus, and the two named items; 22 leaf items remain.
        if (action == nullptr || !e.tag.starts_with("menu") || action->menu() != nullptr ||
            e.tag == "menuHelpLog" || e.tag == "menuSpecialImpairments") {
            continue;
        }
        ++items;
        EXPECT_TRUE(controller.has(e.tag + "_Callback")) << e.tag;
    }
    EXPECT_EQ(items, 22);
    // Hidden and disabled items exist and are found by tag.
    for (const char* tag : {"menuPlotWaterfall", "menuPlotEyeDiagram", "menuPlotScatterDiagram",
                            "menuConfigSpecAnIO", "menuSpecialImpairments"}) {
        EXPECT_FALSE(ui::visible(h.get(tag))) << tag;
    }
    EXPECT_FALSE(ui::enabled(h.get("menuSpecialImpairments")));
    EXPECT_FALSE(ui::visible(h.get("menuSpecial")));
    EXPECT_TRUE(ui::visible(h.get("menuPlot")));

    const ui::Module* toolbar = ui::findModule("AT_ToolBar");
    ASSERT_NE(toolbar, nullptr);
    const QList<QAction*> buttons = main->findChild<QToolBar*>("FigureToolBar")->actions();
    ASSERT_EQ(buttons.size(), 8);
    // Buttons are compared with the table in order, so the toolbar's order must match it.
    for (int k = 0; k < buttons.size(); ++k) {
        const ui::ToolButton& b = app::toolBarButtons()[static_cast<std::size_t>(k)];
        EXPECT_EQ(buttons[k]->objectName().toStdString(), b.tag);
        EXPECT_EQ(buttons[k]->toolTip().toStdString(), b.tooltip);
        EXPECT_FALSE(buttons[k]->icon().pixmap(24, 24).isNull()) << b.tag;
        EXPECT_TRUE(toolbar->has(std::string(b.tag) + "_clickedcallback")) << b.tag;
    }
    // A missing icon set leaves what was made and says so.
    QMainWindow bare;
    EXPECT_EQ(app::InitializeToolBar(&bare, "NoSuchIcons.mat"), 1);
    EXPECT_EQ(console().size(), 1u);
}

// Exit must close the plot windows, empty the client list, and save the connection record. One
// registered window is already deleted beforehand, so the list holds a dead entry.
TEST_F(Controller, ExitClosesThePlotWindowsAndSavesTheConnection) {
    auto* plot = new QWidget;
    plot->setAttribute(Qt::WA_DeleteOnClose);
    plot->show();
    QPointer<QWidget> open = plot;
    // Added and then deleted, so Exit meets a window that no longer exists.
    auto* closedBefore = new QWidget;
    app::addClientWindow(closedBefore);
    delete closedBefore;
    app::addClientWindow(plot);
    records().configuration.setField("BBGtype", host::Value::text("602"));
    app::setLastParameterFilename("/somewhere/setup.mat");

    trigger("menuFileExit");
    // Delivers pending deferred deletions, so the QPointers to the closed windows turn null.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(open, nullptr);
    EXPECT_EQ(main, nullptr);
    EXPECT_TRUE(records().appInfo.ClientWindows.empty());
    // Reads the configuration file that Exit wrote, which SetUp removed at the start.
    const host::Value saved = common::loadConfig();
    ASSERT_FALSE(saved.isEmpty());
    EXPECT_EQ(saved.field("BBGtype").toText(), "602");
    EXPECT_EQ(saved.field("LastParameterFilename").toText(), "");  // emptied when read
    EXPECT_TRUE(console().empty()) << console().front();
}

// Closing the window directly, without the Exit command, must also write the connection record.
TEST_F(Controller, ClosingTheMainWindowSavesTheConnectionToo) {
    records().configuration.setField("BBGtype", host::Value::text("002"));
    main->close();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(main, nullptr);
    EXPECT_EQ(common::loadConfig().field("BBGtype").toText(), "002");
}

}  // namespace

#include "controller_test.moc"
