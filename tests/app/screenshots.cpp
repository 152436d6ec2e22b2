// pw_gui_screenshots OUTPUT_DIR: starts the window as a user does and saves
// PNG pictures of the main window in its default state and in each jitter
// mode, of the splash and of the advanced settings dialog, for a person to
// look at (test.sh runs it under xvfb-run when that is installed).
#include <QApplication>
#include <QDir>
#include <QPixmap>
#include <QStyleFactory>
#include <QTemporaryDir>
#include <iostream>
#include <memory>
#include <string>

#include "UI/handles.h"
#include "UI/splash.h"
#include "app/jitter_gui_c.h"
#include "app/session.h"
#include "engine/parameters.h"

namespace {

class NoWait : public app::StartupClock {
  public:
    double seconds() override { return 0; }
    void pause(double) override {}
};

bool save(QWidget* w, const QDir& dir, const QString& name) {
    w->show();
    QApplication::processEvents();
    const QString file = dir.filePath(name);
    if (!w->grab().save(file)) {
        std::cerr << "cannot write " << file.toStdString() << '\n';
        return false;
    }
    std::cout << file.toStdString() << '\n';
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    const QTemporaryDir config;  // never the user's saved connection
    qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
    QApplication application(argc, argv);
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    const QDir dir(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("screenshots"));
    if (!QDir().mkpath(dir.path())) {
        std::cerr << "cannot create " << dir.path().toStdString() << '\n';
        return 1;
    }
    NoWait clock;
    const std::unique_ptr<QWidget> main(app::jitter_GUI_c(clock));
    const ui::Handles h = ui::guidata(main.get());
    bool ok = save(main.get(), dir, "main-default.png");

    struct Mode {
        double mode;
        const char* file;
    };
    for (const Mode& m : {Mode{1, "main-oc48.png"}, Mode{2, "main-oc192.png"},
                          Mode{3, "main-oc768.png"}, Mode{4, "main-custom.png"}}) {
        engine::SetPeriodicEnable(1.0);
        engine::SetJitterMode(m.mode);
        app::redraw(h);
        ok = save(main.get(), dir, m.file) && ok;
    }
    engine::SetCustomJitterType(2.0);
    engine::SetRandomEnable(1.0);
    engine::SetAutoSigGenSetupEnable(0.0);
    app::redraw(h);
    ok = save(main.get(), dir, "main-exponential-random-manual.png") && ok;
    engine::SetPeriodicEnable(0.0);
    app::redraw(h);
    ok = save(main.get(), dir, "main-periodic-off.png") && ok;

    const std::unique_ptr<QWidget> splash(ui::AT_Splash());
    ok = save(splash.get(), dir, "splash.png") && ok;
    ok = save(app::figureList().AdvSettings, dir, "advanced-settings.png") && ok;
    return ok ? 0 : 1;
}
