/*
 * Tests ScriptedUi, a UiService whose answers are queued in advance and whose dialogs are all
 * recorded, together with BusyPointer and ScopedUi. Each dialog takes the next queued answer,
 * which must be of its own kind. calls() lists every dialog and pointer change in order.
 */
#include "host/ui_service.h"

#include <gtest/gtest.h>

#include "support/scripted_ui.h"

namespace host {
namespace {

using pw_test::ScriptedUi;
using Kind = ScriptedUi::Kind;

TEST(ScriptedUi, AnswersInOrderAndRecordsEveryDialog) {
    ScriptedUi ui;
    ui.answerQuestion("Yes");
    ui.chooseFile("/tmp/", "a.mat");
    ui.cancelFile();
    ui.answerInput({"5"});
    ui.cancelInput();

    EXPECT_EQ(ui.question("Go?", "Title", {"Yes", "No"}, "No"), "Yes");
    ui.error("bad", "Error Loading File");
    const FileChoice chosen = ui.openFile("*.mat", "Open");
    EXPECT_EQ(chosen.path(), "/tmp/a.mat");
    EXPECT_FALSE(chosen.cancelled());
    EXPECT_TRUE(ui.saveFile("*.mat", "Save").cancelled());
    EXPECT_EQ(ui.input({"Size"}, "Ask", {"1"}), (std::vector<std::string>{"5"}));
    EXPECT_FALSE(ui.input({"Size"}, "Ask", {"1"}).has_value());
    EXPECT_EQ(ui.unusedAnswers(), 0u);

    // Six dialogs were shown: the question, the error, two file dialogs and two inputs.
    ASSERT_EQ(ui.calls().size(), 6u);
    EXPECT_EQ(ui.calls()[0].buttons, (std::vector<std::string>{"Yes", "No"}));
    EXPECT_EQ(ui.calls()[0].defaultButton, "No");
    EXPECT_EQ(ui.callsOf(Kind::Error).at(0).title, "Error Loading File");
    EXPECT_EQ(ui.callsOf(Kind::OpenFile).at(0).filter, "*.mat");
}

TEST(ScriptedUi, ADialogWithoutItsAnswerIsATestError) {
    ScriptedUi ui;
    EXPECT_THROW(ui.question("?", "T", {"A"}, "A"), std::logic_error);
    ui.chooseFile("/", "x");
    // A queued answer of another kind is not consumed, so it still counts as unused.
    EXPECT_THROW(ui.question("?", "T", {"A"}, "A"), std::logic_error);  // wrong kind queued
    EXPECT_EQ(ui.unusedAnswers(), 1u);
}

TEST(BusyPointer, ShowsTheWatchAndRestoresThePreviousPointerOnce) {
    ScriptedUi ui;
    ui.setPointer("cross");
    {
        BusyPointer busy(ui);
        EXPECT_EQ(ui.pointer(), "watch");
        // After restore, the destructor leaves the pointer alone, so "cross" is set back only
        // once.
        busy.restore();
        ui.message("done", "Done");
    }
    std::vector<std::string> seen;
    for (const auto& c : ui.calls()) {
        seen.push_back(c.kind == Kind::Pointer ? c.text : "box");
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"cross", "watch", "cross", "box"}));
}

TEST(UiServices, ScopedUiInstallsAndRestores) {
    UiService* before = &ui();
    {
        ScriptedUi scripted;
        ScopedUi scope(scripted);
        EXPECT_EQ(&ui(), &scripted);
    }
    EXPECT_EQ(&ui(), before);
    // The headless default answers nothing.
    EXPECT_EQ(ui().question("?", "T", {"A"}, "A"), "");
    EXPECT_TRUE(ui().openFile("*", "Open").cancelled());
}

}  // namespace
}  // namespace host
