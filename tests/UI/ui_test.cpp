// The window toolkit: dispatch by name, callback binding by tag on a real
// layout, the question box, and the window utilities' arithmetic.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "UI/controls.h"
#include "UI/figures.h"
#include "UI/handles.h"
#include "UI/menus.h"
#include "UI/module.h"
#include "UI/qt_ui_service.h"
#include "support/scripted_ui.h"

namespace {

using pw_test::ScriptedUi;

// The text of every console call the scripted UI saw, in the order it saw them.
std::vector<std::string> consoleLines(const ScriptedUi& ui) {
    std::vector<std::string> lines;
    for (const auto& c : ui.callsOf(ScriptedUi::Kind::Console)) {
        lines.push_back(c.text);
    }
    return lines;
}

TEST(Dispatcher, RunsByNameAndTurnsEveryFailureIntoOneConsoleLine) {
    ScriptedUi ui;
    // The scripted UI stays installed while this object lives, so the module's console lines land
    // in ui.
    const host::ScopedUi installed(ui);
    std::vector<std::string> ran;
    // One subfunction that records it ran, one that throws, and one that asks for the window's
    // record the call does not carry.
    const ui::Module m(
        "demo", {
                    {"ok", [&](const ui::Call&) { ran.push_back("ok"); }},
                    {"boom", [](const ui::Call&) { throw std::runtime_error("the disk is full"); }},
                    {"needsWindow", [](const ui::Call& c) { c.record(); }},
                });
    // A call is true only when a subfunction ran and returned without failing.
    EXPECT_TRUE(m(host::Value::text("ok")));
    EXPECT_FALSE(m(host::Value::scalar(7)));  // a number names nothing: nothing runs
    EXPECT_FALSE(m("boom"));
    EXPECT_FALSE(m("nothere"));
    EXPECT_FALSE(m("needsWindow"));
    EXPECT_FALSE(ui::callModule("noSuchModule", "ok"));
    EXPECT_EQ(ran, std::vector<std::string>{"ok"});
    const std::vector<std::string> lines = consoleLines(ui);
    // Five calls fail but four lines are written: the number names no subfunction and logs
    // nothing. The lines follow the order of the failures.
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], "demo('boom'): the disk is full");
    EXPECT_EQ(lines[1], "demo: no subfunction named 'nothere'");
    EXPECT_EQ(lines[2], "demo('needsWindow'): called without the window's control record");
    EXPECT_NE(lines[3].find("noSuchModule"), std::string::npos);
    // No failure here opens a question box.
    EXPECT_TRUE(ui.callsOf(ScriptedUi::Kind::Question).empty());
}

// The advanced settings layout, bound to a module that records its calls.
TEST(Binding, UserActionsCallTheirTagsCallbackWithTheWindowsRecord) {
    ScriptedUi scripted;
    const host::ScopedUi installed(scripted);
    // The callback's name, the control handed to it, and whether the handles in the call hold the
    // window's tag.
    struct Fired {
        std::string name;
        QObject* control;
        bool hasWindow;
    };
    std::vector<Fired> fired;
    // The name is copied into each callback and fired is held by reference, so every callback
    // appends to the same list.
    auto record = [&](const std::string& name) {
        return [&fired, name](const ui::Call& c) {
            fired.push_back({name, c.control, c.handles.find("figAdvSettings") != nullptr});
        };
    };
    // Registered under the layout's name, so each control reaches the subfunction named after its
    // tag followed by _Callback.
    ui::registerModule(
        ui::Module("KestrelConfigAdv_c", {{"chkALC_Callback", record("chkALC")},
                                          {"txtScaling_Callback", record("txtScaling")},
                                          {"pdBBfilter_Callback", record("pdBBfilter")}}));
    // unique_ptr owns the dialog and deletes it when the test ends.
    const std::unique_ptr<QWidget> dialog(ui::loadFigure("KestrelConfigAdv_c"));
    const ui::Handles h = ui::guidata(dialog.get());
    ASSERT_EQ(h.window(), dialog.get());

    h.get<QCheckBox>("chkALC")->click();
    auto* scaling = h.get<QLineEdit>("txtScaling");
    scaling->setText("50");  // the program writing a field fires nothing
    // Typing and then Return fires txtScaling's callback once.
    QTest::keyClicks(scaling, "75");
    QTest::keyClick(scaling, Qt::Key_Return);
    // activated stands for the user's choice of entry 2.
    emit h.get<QComboBox>("pdBBfilter")->activated(2);
    h.get<QPushButton>("pbOK")->click();  // no such subfunction: logged

    // Only three callbacks ran, in the order of the actions; the OK button's missing subfunction
    // produced the one console line instead.
    ASSERT_EQ(fired.size(), 3u);
    EXPECT_EQ(fired[0].name, "chkALC");
    EXPECT_EQ(fired[0].control, h.find("chkALC"));
    EXPECT_EQ(fired[1].name, "txtScaling");
    EXPECT_EQ(fired[2].name, "pdBBfilter");
    for (const Fired& f : fired) {
        EXPECT_TRUE(f.hasWindow) << f.name;
    }
    EXPECT_EQ(consoleLines(scripted),
              std::vector<std::string>{"KestrelConfigAdv_c: no subfunction named 'pbOK_Callback'"});
    EXPECT_FALSE(dialog->isVisible());  // as the layout has it
}

// Every control from the size it had: a font inherited from a scaled parent
// is not scaled twice.
TEST(WindowUtilities, ResizeAllFontsScalesEachControlOnce) {
    const std::unique_ptr<QWidget> dialog(ui::openLayout("KestrelConfigAdv_c"));
    const ui::Handles h = ui::Handles::of(dialog.get());
    // Sizes are kept in the order of entries() and matched by index afterwards, so that order must
    // not change while the fonts are resized.
    std::vector<int> before;
    for (const auto& e : h.entries()) {
        before.push_back(qobject_cast<QWidget*>(e.object.data())->font().pointSize());
    }
    ui::resizeAllFonts(h);
    const double dpi = QGuiApplication::primaryScreen()->logicalDotsPerInch();
    for (std::size_t i = 0; i < before.size(); ++i) {
        const auto* w = qobject_cast<QWidget*>(h.entries()[i].object.data());
        // Each control must end at one scaling of its own starting size; a font scaled twice would
        // show a larger size.
        EXPECT_EQ(w->font().pointSize(), ui::scaledFontSize(before[i], dpi)) << h.entries()[i].tag;
    }
}

TEST(ConsoleLog, HelpMenuOpensTheLogWithEveryLineSoFarAndThoseAfter) {
    ui::QtUiService services;
    // Written before the log window exists, and still expected in it once opened.
    services.console("first line");
    QMainWindow window;
    const ui::MenuHeaders menus = ui::AT_AddMenu(&window);
    ASSERT_NE(menus.Help, nullptr);
    auto* item = window.findChild<QAction*>("menuHelpLog");
    ASSERT_NE(item, nullptr);
    item->trigger();
    auto* log = qobject_cast<QPlainTextEdit*>(ui::consoleLog().window());
    ASSERT_NE(log, nullptr);
    EXPECT_TRUE(log->isVisible());
    services.console("second line");
    // endsWith, so that lines written before this test do not matter.
    EXPECT_TRUE(log->toPlainText().endsWith("first line\nsecond line"))
        << log->toPlainText().toStdString();
    log->close();
}

TEST(QuestionBox, GivesTheChosenLabelOrNothingWhenClosed) {
    struct Case {
        const char* click;  // button to press; nullptr closes the box
        std::string answer;
    };
    for (const Case& c : {Case{"No", "No"}, Case{"Yes", "Yes"}, Case{nullptr, ""}}) {
        // askQuestion blocks in its modal loop, so the click is queued to run once the box is
        // showing.
        QTimer::singleShot(0, [&c] {
            QWidget* box = QApplication::activeModalWidget();
            ASSERT_NE(box, nullptr);
            if (c.click != nullptr) {
                box->findChild<QPushButton*>(QString::fromUtf8(c.click))->click();
            } else {
                // Closing the box gives an empty answer, not the default "No".
                box->close();
            }
        });
        EXPECT_EQ(ui::askQuestion(nullptr, "Continue?", "Title", {"Yes", "No", "Cancel"}, "No"),
                  c.answer);
    }
}

TEST(WindowUtilities, CentreScaleFontsAndDescribeFilters) {
    // Centring 200 by 100 in 600 by 400 at (100, 100): left 100 + (600 - 200) / 2 = 300, top 100 +
    // (400 - 100) / 2 = 250.
    EXPECT_EQ(ui::centredRect({100, 100, 600, 400}, {0, 0, 200, 100}), QRect(300, 250, 200, 100));
    struct Font {
        int size;
        double dpi;
        int scaled;
    };
    // 8 pt at 96 dpi becomes 9 and 10 becomes 11; at 120 dpi 8 stays 8, and at 72 dpi 9 stays 9.
    for (const Font& f : {Font{8, 96, 9}, Font{10, 96, 11}, Font{8, 120, 8}, Font{9, 72, 9}}) {
        EXPECT_EQ(ui::scaledFontSize(f.size, f.dpi), f.scaled) << f.size << " pt at " << f.dpi;
    }
    // A bare pattern gains a description of itself; a filter string that already has one passes
    // through unchanged.
    EXPECT_EQ(ui::chooserFilter("*.mat"), "*.mat (*.mat)");
    EXPECT_EQ(ui::chooserFilter("Text Files (*.txt);;All Files (*)"),
              "Text Files (*.txt);;All Files (*)");
}

}  // namespace
