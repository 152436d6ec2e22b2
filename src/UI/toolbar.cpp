/*
 * Maps an icon set name, a row and a column to SVG files under resources, and builds a toolbar of
 * actions from them. Each action's click is bound to the module callback named after its tag.
 * `rowSize` checks a row against kIconRowSizes and gives its pixel size. Any exception while
 * building is reported to the console and returned as the failure flag 1.
 */
#include "UI/toolbar.h"

#include <QAction>
#include <QToolBar>
#include <cstdio>
#include <exception>
#include <stdexcept>

#include "UI/figures.h"
#include "UI/module.h"
#include "host/ui_service.h"

namespace ui {
namespace {

std::string setName(const std::string& iconSet) {
    const std::string ext = ".mat";
    // Strips a trailing ".mat": "RfIcons.mat" gives "RfIcons". A name that is exactly ".mat" is
    // kept as it is.
    if (iconSet.size() > ext.size() && iconSet.ends_with(ext)) {
        return iconSet.substr(0, iconSet.size() - ext.size());
    }
    return iconSet;
}

int rowSize(int row) {
    constexpr int rows = static_cast<int>(std::size(kIconRowSizes));
    if (row < 1 || row > rows) {
        throw std::out_of_range("an icon set has rows 1 to " + std::to_string(rows) + ", not " +
                                std::to_string(row));
    }
    return kIconRowSizes[row - 1];
}

}  // namespace

std::string iconFile(const std::string& iconSet, int row, int column) {
    const int size = rowSize(row);
    char name[64];
    // Example: row 2, column 3 gives "24x24/03.svg".
    std::snprintf(name, sizeof name, "%dx%d/%02d.svg", size, size, column);
    return dataFile("resources/" + setName(iconSet) + "/" + name).string();
}

QIcon iconOf(const std::string& iconSet, int row, int column) {
    QIcon icon;
    const int size = rowSize(row);
    icon.addFile(QString::fromStdString(iconFile(iconSet, row, column)), QSize(size, size));
    // The other rows add the same icon at their sizes, so Qt can pick a sharper image; a missing
    // file there is skipped.
    for (int other = 1; other <= static_cast<int>(std::size(kIconRowSizes)); ++other) {
        if (other == row) {
            continue;
        }
        try {
            const int s = kIconRowSizes[other - 1];
            icon.addFile(QString::fromStdString(iconFile(iconSet, other, column)), QSize(s, s));
        } catch (const std::runtime_error&) {
            // The chosen row is enough.
        }
    }
    return icon;
}

int buildToolBar(QMainWindow* window, const std::string& iconSet, int row,
                 const std::vector<ToolButton>& buttons, const std::string& module) {
    if (window == nullptr) {
        return 1;
    }
    try {
        auto* bar = new QToolBar(QStringLiteral("Toolbar"), window);
        bar->setObjectName(QStringLiteral("FigureToolBar"));
        bar->setMovable(false);
        bar->setFloatable(false);
        const int size = rowSize(row);
        bar->setIconSize(QSize(size, size));
        window->addToolBar(Qt::TopToolBarArea, bar);
        for (const ToolButton& b : buttons) {
            const QIcon icon = iconOf(iconSet, row, b.column);
            const QString tip = QString::fromUtf8(b.tooltip);
            // The first line of the tooltip becomes the action's text, and the whole tooltip is
            // shown on hover.
            QAction* action = bar->addAction(icon, tip.section(QLatin1Char('\n'), 0, 0));
            action->setObjectName(QString::fromUtf8(b.tag));
            action->setToolTip(tip);
            bindCallback(action, module, std::string(b.tag) + "_clickedcallback", window);
        }
        return 0;
    } catch (const std::exception& e) {
        host::ui().console("the toolbar is incomplete: " + std::string(e.what()));
        return 1;
    }
}

}  // namespace ui
