/*
 * Finds the program's data files, loads Designer layout files into windows, prepares them as
 * figures, and places and scales those windows. loadFigure goes through openLayout, which finds
 * the layout file through dataFile; it then sets the window's palette, collects and stores the
 * handles, binds the callbacks and runs the create functions, and only then sizes the window and
 * centres it.
 */
#include "UI/figures.h"

#include <QApplication>
#include <QFile>
#include <QGuiApplication>
#include <QPalette>
#include <QScreen>
#include <QUiLoader>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <utility>
#include <vector>

#include "UI/module.h"

namespace ui {
namespace fs = std::filesystem;

namespace {

// Search order, first found wins: PW_DATA_DIR when set and non-empty, share/phase-wobble beside
// the program's directory when an application exists, then the build-time source data directory.
std::vector<fs::path> dataRoots() {
    std::vector<fs::path> roots;
    if (const char* env = std::getenv("PW_DATA_DIR"); env != nullptr && *env != '\0') {
        roots.emplace_back(env);
    }
    if (QCoreApplication::instance() != nullptr) {
        const fs::path program = QCoreApplication::applicationDirPath().toStdString();
        roots.push_back(program.parent_path() / "share" / "phase-wobble");
    }
    roots.emplace_back(PW_SOURCE_DATA_DIR);
    return roots;
}

constexpr const char* kLayoutProperty = "pw_layout";

// Drops a trailing ".fig", then a trailing ".ui": "main.fig" and "main.ui" both give "main", and a
// name that is only the extension stays as it is.
std::string layoutName(std::string_view name) {
    std::string n(name);
    for (const std::string_view ext : {".fig", ".ui"}) {
        if (n.size() > ext.size() && n.ends_with(ext)) {
            n.resize(n.size() - ext.size());
        }
    }
    return n;
}

}  // namespace

fs::path dataFile(std::string_view relative) {
    std::string looked;
    for (const fs::path& root : dataRoots()) {
        const fs::path p = root / relative;
        std::error_code ec;
        // The error_code form treats a path that can't be examined as absent and goes on to the
        // next root.
        if (fs::is_regular_file(p, ec)) {
            return p;
        }
        looked += (looked.empty() ? "" : ", ") + root.string();
    }
    throw std::runtime_error("cannot find " + std::string(relative) + " (looked in " + looked +
                             ")");
}

QWidget* openLayout(std::string_view name, QWidget* parent, bool reuse) {
    const std::string base = layoutName(name);
    const QString layout = QString::fromStdString(base);
    if (reuse) {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            // With reuse, a top-level window already loaded from the same layout is returned
            // instead of loading a second copy.
            if (w->property(kLayoutProperty).toString() == layout) {
                return w;
            }
        }
    }
    const fs::path file = dataFile("layouts/" + base + ".ui");
    QFile in(QString::fromStdString(file.string()));
    if (!in.open(QIODevice::ReadOnly)) {
        throw std::runtime_error("cannot open the layout " + file.string() + ": " +
                                 in.errorString().toStdString());
    }
    QUiLoader loader;
    std::unique_ptr<QWidget> window(loader.load(&in, nullptr));
    if (!window) {
        throw std::runtime_error("the layout " + file.string() +
                                 " does not load: " + loader.errorString().toStdString());
    }
    window->setProperty(kLayoutProperty, layout);
    if (parent != nullptr) {
        // Owned by the parent, yet a window of its own.
        window->setParent(parent, window->windowFlags() | Qt::Window);
    }
    return window.release();
}

QWidget* loadFigure(std::string_view figName, QWidget* parent) {
    QWidget* window = openLayout(figName, parent);
    QPalette p = window->palette();
    p.setColor(QPalette::Window, QApplication::palette().color(QPalette::Button));
    window->setPalette(p);
    Handles handles = Handles::of(window);
    setGuidata(window, handles);
    bindCallbacks(handles);
    runCreateFunctions(handles);
    // Sized after the create functions have run, so the centring uses the window's final size.
    window->adjustSize();
    positionChildWindow(parent, window);
    return window;
}

QRect centredRect(const QRect& parent, const QRect& child) {
    // Integer halves: a 200×100 child over an 800×600 parent at (100,100) gets its top-left at
    // (400,350); a larger child gets negative offsets and overhangs both sides evenly.
    return {parent.left() + (parent.width() - child.width()) / 2,
            parent.top() + (parent.height() - child.height()) / 2, child.width(), child.height()};
}

void positionChildWindow(const QWidget* parent, QWidget* child) {
    QRect area;
    if (parent != nullptr) {
        // Centred over the parent's frame or, without a parent, over the primary screen's usable
        // area; with neither the window stays where it is.
        area = parent->frameGeometry();
    } else if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        area = screen->availableGeometry();
    } else {
        return;
    }
    child->move(centredRect(area, child->frameGeometry()).topLeft());
}

int scaledFontSize(int pointSize, double dpi) {
    constexpr double kBaseDpi = 96;
    constexpr double kScale = 1.1;
    // Sizes change only at exactly 96 logical dpi, where they grow by a tenth and round: 9 pt
    // becomes 10, 12 becomes 13 (13.2).
    if (dpi != kBaseDpi) {
        return pointSize;
    }
    return static_cast<int>(std::round(pointSize * kScale));
}

void resizeAllFonts(const Handles& handles) {
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (screen == nullptr) {
        return;
    }
    const double dpi = screen->logicalDotsPerInch();
    std::vector<std::pair<QWidget*, QFont>> scaled;
    for (const Handles::Entry& e : handles.entries()) {
        auto* w = qobject_cast<QWidget*>(e.object.data());
        // Fonts set in pixels report a point size of -1 and are left alone.
        if (w == nullptr || w->font().pointSize() <= 0) {
            continue;
        }
        QFont f = w->font();
        f.setPointSize(scaledFontSize(f.pointSize(), dpi));
        scaled.emplace_back(w, f);
    }
    // All new fonts are worked out before any is set, so a child whose font follows its parent's
    // is scaled from its own starting size and not a second time through a parent already scaled.
    for (auto& [w, f] : scaled) {
        w->setFont(f);
    }
}

}  // namespace ui
