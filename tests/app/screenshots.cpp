// pw_gui_screenshots OUTPUT_DIR: starts the window as a user does and saves
// PNG pictures of the main window in its default state and in each jitter
// mode, of the splash, the advanced settings dialog, the About box, each
// menu, the toolbar, a download's progress dialog, the connection dialog
// (its panels, and a connection checked against a simulated instrument) and
// every plot window opened from the Plot menu (the jitter check three times:
// every check passing; with random jitter through the 2.1 MHz filter, which
// warns; OC-48 mask point 1, 500 Hz once a loop), for a person to look at
// (test.sh runs it under xvfb-run when that is installed).
#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QStyleFactory>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QToolBar>
#include <algorithm>
#include <chrono>
#include <functional>
#include <iostream>
#include <memory>
#include <string>

#include "../instrument/sim_instrument.h"
#include "UI/about.h"
#include "UI/at_sig_gen.h"
#include "UI/background_task.h"
#include "UI/handles.h"
#include "UI/plots/plot_window.h"
#include "UI/splash.h"
#include "app/jitter_gui_c.h"
#include "app/kestrel_config_adv_c.h"
#include "app/rf_common_ui.h"
#include "app/session.h"
#include "app/sweep_dialog.h"
#include "common/app_records.h"
#include "engine/parameters.h"
#include "support/scripted_ui.h"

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

// Saves a picture of a modal window while `open` runs it, then dismisses it
// by clicking the button named `button`.
bool saveModal(const std::function<void()>& open, const std::function<QWidget*()>& find,
               const QDir& dir, const QString& name, const char* button) {
    bool ok = false;
    QTimer::singleShot(100, [&] {
        QWidget* w = find();
        if (w == nullptr) {
            std::cerr << "no window for " << name.toStdString() << '\n';
            return;
        }
        ok = save(w, dir, name);
        if (auto* b = w->findChild<QAbstractButton*>(QString::fromLatin1(button))) {
            b->click();
        }
    });
    open();
    return ok;
}

// Saves a picture of a modal window after `prepare` acted on it, then
// dismisses it with the button named `button`.
bool saveModalAfter(const std::function<void()>& open, const std::function<QWidget*()>& find,
                    const std::function<void(const ui::Handles&)>& prepare, const QDir& dir,
                    const QString& name, const char* button) {
    return saveModal(
        open,
        [&]() -> QWidget* {
            QWidget* w = find();
            if (w != nullptr) {
                prepare(ui::guidata(w));
            }
            return w;
        },
        dir, name, button);
}

// A plot window with the content that a widget grab misses (OpenGL) painted in.
bool savePlot(QWidget* w, const QDir& dir, const QString& name) {
    if (w == nullptr) {
        std::cerr << "no plot window for " << name.toStdString() << '\n';
        return false;
    }
    for (int i = 0; i < 20; ++i) {
        QApplication::processEvents();
        QThread::msleep(20);
    }
    QImage image = w->grab().toImage();
    if (auto* plot = dynamic_cast<ui::PlotWindow*>(w); plot != nullptr && plot->centralWidget()) {
        QPainter painter(&image);
        painter.drawImage(QRectF(plot->centralWidget()->geometry()), plot->snapshot());
    }
    const QString file = dir.filePath(name);
    if (!image.save(file)) {
        std::cerr << "cannot write " << file.toStdString() << '\n';
        return false;
    }
    std::cout << file.toStdString() << '\n';
    return true;
}

QWidget* topLevel(const char* name) {
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->objectName() == QLatin1String(name) && w->isVisible()) {
            return w;
        }
    }
    return nullptr;
}

// A menu as it drops down under its title in the menu bar, with its
// submenu `sub` (when given) open beside its item.
bool saveMenu(QMainWindow* main, QMenu* menu, const QDir& dir, const QString& name,
              QMenu* sub = nullptr) {
    QMenuBar* bar = main->menuBar();
    const QRect title = bar->actionGeometry(menu->menuAction());
    menu->popup(bar->mapToGlobal(title.bottomLeft()));
    QApplication::processEvents();
    const QPixmap barPicture = bar->grab();
    const QPixmap menuPicture = menu->grab();
    QPixmap subPicture;
    QPoint subAt;
    if (sub != nullptr) {
        const QRect item = menu->actionGeometry(sub->menuAction());
        subAt = QPoint(title.left() + menuPicture.width(), barPicture.height() + item.top());
        sub->popup(menu->mapToGlobal(item.topRight()));
        QApplication::processEvents();
        subPicture = sub->grab();
        sub->hide();
    }
    menu->hide();
    QPixmap picture(
        std::max({barPicture.width(), title.left() + menuPicture.width() + subPicture.width()}),
        std::max(barPicture.height() + menuPicture.height(), subAt.y() + subPicture.height()));
    picture.fill(Qt::white);
    QPainter p(&picture);
    p.drawPixmap(0, 0, barPicture);
    p.drawPixmap(title.left(), barPicture.height(), menuPicture);
    if (!subPicture.isNull()) {
        p.drawPixmap(subAt, subPicture);
    }
    p.end();
    const QString file = dir.filePath(name);
    if (!picture.save(file)) {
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

    // The dialogs as a user meets them: the advanced settings run on the
    // application's record, the About box, and a download's progress.
    ok = saveModal(
             [] {
                 app::KestrelConfigAdv_c(app::figureList().AdvSettings,
                                         common::appRecords().SigGenSettings);
             },
             [] { return topLevel("figAdvSettings"); }, dir, "advanced-settings.png", "pbCancel") &&
         ok;
    ok = saveModal([&] { app::menuHelpAbout(h); }, [] { return topLevel("figureAT_About"); }, dir,
                   "about.png", "pbOK") &&
         ok;
    ui::setProgressDelay(std::chrono::milliseconds(0));
    bool progressSaved = false;
    QTimer::singleShot(200, [&] {
        if (QWidget* w = ui::progressDialog()) {
            progressSaved = save(w, dir, "download-progress.png");
        }
    });
    ui::TaskOptions options;
    options.title = "Download and Play";
    options.stages = {"Sending the waveform to the instrument",
                      "Setting up the instrument and starting playback"};
    options.transferStage = 0;
    options.cancellable = true;
    ui::runInBackground(
        [](ui::TaskProgress& p) {
            p.setBytes(12'582'912, 41'943'040);
            QThread::msleep(500);
        },
        options, main.get());
    ok = progressSaved && ok;

    auto* window = qobject_cast<QMainWindow*>(main.get());
    ok = save(window->findChild<QToolBar*>("FigureToolBar"), dir, "toolbar.png") && ok;
    for (const char* tag : {"menuFile", "menuPlot", "menuConfig", "menuHelp"}) {
        auto* menu = window->findChild<QMenu*>(tag);
        auto* sub = menu != nullptr ? menu->findChild<QMenu*>("menuConfigBBG1") : nullptr;
        ok = menu != nullptr &&
             saveMenu(window, menu, dir, QString::fromLatin1(tag) + ".png", sub) && ok;
    }

    // The connection dialog from Configuration > Sig Gen I/O: the record in
    // use (GPIB), then a raw socket to a simulated instrument, checked; and
    // every panel of the dialog without a model, RS-232 showing its pacing.
    const auto sigGen = [] { return topLevel("figureVisaAddress"); };
    const auto choose = [](const ui::Handles& d, const char* text) {
        auto* pm = d.get<QComboBox>("pmConnection");
        pm->setCurrentIndex(pm->findText(QString::fromLatin1(text)));
        emit pm->activated(pm->currentIndex());
    };
    const auto sigGenMenu = [&] { h.get<QAction>("menuConfigSigGenIO")->trigger(); };
    ok = saveModalAfter(
             sigGenMenu, sigGen, [](const ui::Handles&) {}, dir, "connection-gpib.png",
             "pbCancel") &&
         ok;
    {
        instrument::testing::SimInstrument sim("C");
        ok = saveModalAfter(
                 sigGenMenu, sigGen,
                 [&](const ui::Handles& d) {
                     choose(d, "LAN");
                     d.get<QLineEdit>("editLANAddress")->setText("127.0.0.1");
                     d.get<QLineEdit>("editLANPort")->setText(QString::number(sim.port()));
                     d.get<QAbstractButton>("pbCheckHardware")->click();
                 },
                 dir, "connection-lan-checked.png", "pbOK") &&
             ok;
        ok = saveModalAfter(
                 sigGenMenu, sigGen,
                 [&](const ui::Handles& d) {
                     d.get<QLineEdit>("editLANPort")->setText("1");
                     d.get<QAbstractButton>("pbCheckHardware")->click();
                 },
                 dir, "connection-lan-failed.png", "pbCancel") &&
             ok;
        // The tolerance sweep: OC-48 searched against a check that passes
        // below 7500 Hz x UI / rate (at least 0.3 UI), on the instrument
        // just connected.
        QTimer::singleShot(100, [&] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                auto* d = dynamic_cast<app::SweepDialog*>(w);
                if (d == nullptr || !d->isVisible()) {
                    continue;
                }
                d->findChild<QRadioButton*>("search")->setChecked(true);
                d->findChild<QDoubleSpinBox*>("dwell")->setValue(0);
                d->findChild<QLineEdit*>("check")->setText(
                    "awk 'BEGIN { r = ENVIRON[\"PW_RATE_HZ\"]; p = ENVIRON[\"PW_PKPK_UI\"]; "
                    "t = 7500 / r; if (t < 0.3) t = 0.3; exit !(p < t) }'");
                d->findChild<QPushButton*>("start")->click();
                while (d->running()) {
                    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
                    QThread::msleep(10);
                }
                ok = save(d, dir, "sweep-oc48-search.png") && ok;
                d->close();
                return;
            }
            std::cerr << "no Tolerance Sweep dialog\n";
            ok = false;
        });
        h.get<QAction>("menuConfigSweep")->trigger();
    }
    for (const char* choice : {"RS232", "TCPIP"}) {
        ok = saveModalAfter([&] { ui::AT_SigGen(main.get(), common::appRecords().configuration); },
                            sigGen, [&](const ui::Handles& d) { choose(d, choice); }, dir,
                            QString("connection-%1.png").arg(QString(choice).toLower()),
                            "pbCancel") &&
             ok;
    }

    // Every plot of the default waveform from the Plot menu, the eye and
    // scatter diagrams with the answers of their dialogs; then the screen
    // with the main window and the plots where they open.
    app::InitializeParameters();
    app::redraw(h);
    app::executeCalculation(h);
    pw_test::ScriptedUi answers;
    answers.answerInput({"2", "0.5"});
    answers.answerInput({"1", "0"});
    const host::ScopedUi scripted(answers);
    struct Plot {
        const char* item;
        const char* file;
    };
    for (const Plot& p :
         {Plot{"menuPlotSpectrum", "plot-spectrum.png"},
          Plot{"menuPlotWaterfall", "plot-waterfall.png"}, Plot{"menuPlotIQTime", "plot-iq.png"},
          Plot{"menuPlotIQTimeSameAxes", "plot-iq-overlayed.png"},
          Plot{"menuPlotEyeDiagram", "plot-eye.png"},
          Plot{"menuPlotScatterDiagram", "plot-scatter.png"},
          Plot{"menuPlotCCDF", "plot-ccdf.png"}}) {
        const std::size_t before = common::appRecords().appInfo.ClientWindows.size();
        h.get<QAction>(p.item)->trigger();
        const auto& windows = common::appRecords().appInfo.ClientWindows;
        ok = windows.size() == before + 1 &&
             savePlot(static_cast<QWidget*>(windows.back()), dir, p.file) && ok;
    }
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QString file = dir.filePath("plots-on-screen.png");
        ok = screen->grabWindow(0).save(file) && ok;
        std::cout << file.toStdString() << '\n';
    }
    // The jitter check last: it is larger than the others and would hide them.
    struct Check {
        double bbFilter;
        const char* click;  // a control to click and calculate again first
        const char* file;
    };
    for (const Check& p : {Check{2, nullptr, "plot-jitter-check.png"},
                           Check{1, "cbRandomJitter", "plot-jitter-check-warning.png"},
                           Check{2, "rbJitterStandard1", "plot-jitter-check-oc48.png"}}) {
        if (p.click != nullptr) {
            h.get<QAbstractButton>(p.click)->click();
            app::executeCalculation(h);
        }
        common::appRecords().SigGenSettings.BBfilter = p.bbFilter;
        const std::size_t before = common::appRecords().appInfo.ClientWindows.size();
        h.get<QAction>("menuPlotJitterCheck")->trigger();
        const auto& windows = common::appRecords().appInfo.ClientWindows;
        ok = windows.size() == before + 1 &&
             savePlot(static_cast<QWidget*>(windows.back()), dir, p.file) && ok;
    }
    return ok ? 0 : 1;
}
