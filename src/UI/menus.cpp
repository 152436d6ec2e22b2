#include "UI/menus.h"

#include <QAction>
#include <QMenuBar>
#include <QToolBar>

#include "UI/qt_ui_service.h"

namespace ui {

MenuHeaders AT_AddMenu(QMainWindow* window) {
    MenuHeaders headers;
    if (window == nullptr) {
        return headers;
    }
    QMenuBar* bar = window->menuBar();
    headers.Help = bar->addMenu(QStringLiteral("&Help"));
    headers.Help->setObjectName(QStringLiteral("menuHelp"));
    QAction* log = headers.Help->addAction(QStringLiteral("Show &Log"));
    log->setObjectName(QStringLiteral("menuHelpLog"));
    QObject::connect(log, &QAction::triggered, window, [] {
        QWidget* w = consoleLog().window();
        w->show();
        w->raise();
        w->activateWindow();
    });
    return headers;
}

int InitializeToolBar(QMainWindow* window, const std::string& /*iconFile*/) {
    if (window == nullptr) {
        return 1;
    }
    auto* bar = new QToolBar(QStringLiteral("Toolbar"), window);
    bar->setObjectName(QStringLiteral("FigureToolBar"));
    bar->setMovable(false);
    window->addToolBar(Qt::TopToolBarArea, bar);
    bar->setVisible(false);
    return 0;
}

}  // namespace ui
