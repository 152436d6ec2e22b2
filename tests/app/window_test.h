// The main window started as a user starts it, on the offscreen platform
// with the scripted UI services, for the connection dialog and plot command
// tests; and a way to act on a modal window while it waits.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include "UI/handles.h"
#include "app/jitter_gui_c.h"
#include "common/parameter_files.h"
#include "support/scripted_ui.h"
#include "instrument/wrappers.h"

namespace apptest {

class NoWait : public app::StartupClock {
  public:
    double seconds() override { return 0; }
    void pause(double) override {}
};

class WindowTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        setenv("PW_RIGPORT_LIBRARY", PW_RIGPORT_MODULE, 1);
        setenv("PW_VISA", "builtin", 1);
    }
    void SetUp() override {
        std::error_code ec;
        std::filesystem::remove(common::configFilePath(), ec);
        main = app::jitter_GUI_c(clock);
        h = ui::guidata(main);
    }
    void TearDown() override {
        delete main.data();
        instrument::Rigport(0, {host::Value::typedScalar(host::ClassId::Int32, 999)});
    }

    pw_test::ScriptedUi scripted;
    host::ScopedUi installed{scripted};
    NoWait clock;
    QPointer<QWidget> main;
    ui::Handles h;
};

// Runs `act` with the control record of the visible top-level window tagged
// `tag` once it shows (while the caller's modal wait runs). `act` must end
// the wait.
inline void whenShown(const char* tag, std::function<void(const ui::Handles&)> act,
                      int triesLeft = 200) {
    QTimer::singleShot(10, [tag, act = std::move(act), triesLeft]() mutable {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (w->objectName() == QLatin1String(tag) && w->isVisible()) {
                act(ui::guidata(w));
                return;
            }
        }
        if (triesLeft > 0) {
            whenShown(tag, std::move(act), triesLeft - 1);
        } else {
            ADD_FAILURE() << "no window " << tag << " was shown";
        }
    });
}

}  // namespace apptest
