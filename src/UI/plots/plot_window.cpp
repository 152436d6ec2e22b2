/*
 * Builds the frame every plot window shares: the constructor makes the File, Edit and Tools menus,
 * and their actions carry AT_ object names so that AT_Zoom and AT_Rotate can find them again by
 * name. The two mouse modes live in zoomOn_ and rotateOn_. setZoom and setRotate change them and
 * call the subclass hooks only on a real change, while AT_Zoom and AT_Rotate keep the modes
 * exclusive and the check marks in step. Print and Copy both draw on the virtual snapshot, and
 * Print and Print Setup share one printer made on first use, so page settings carry over. A
 * subclass builds its content hidden and calls finish last, which places and shows the window.
 */
#include "UI/plots/plot_window.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QMenuBar>
#include <QPageSetupDialog>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QScreen>

#include "UI/plots/plots.h"

namespace ui {
namespace {

// Host rectangles count from the bottom left of the screen; Qt's from the top left.
plotdata::PlotRect hostRect(const QRect& r, const QRect& screen) {
    // Left is the offset from the screen's left edge. Bottom is the gap between the two bottom
    // edges, since QRect::bottom() is top + height - 1 for both. Example: a screen with rows
    // 0..1023 and a window with rows 100..399 gives bottom 1023 - 399 = 624.
    return {double(r.left() - screen.left()), double(screen.bottom() - r.bottom()),
            double(r.width()), double(r.height())};
}

QRect qtRect(const plotdata::PlotRect& r, const QRect& screen) {
    // Host values may be fractional; each is rounded to the nearest pixel before the inverse of
    // hostRect is applied.
    const int w = int(std::lround(r.width)), h = int(std::lround(r.height));
    const int left = screen.left() + int(std::lround(r.left));
    // Inverts hostRect. Example: bottom 624 and h 300 on a screen ending at row 1023 give top 1023
    // - 624 - 300 + 1 = 100, the row the window started at.
    const int top = screen.bottom() - int(std::lround(r.bottom)) - h + 1;
    return {left, top, w, h};
}

}  // namespace

PlotWindow::PlotWindow(QWidget* owner, const QString& name, plotdata::PlotKind kind, bool rotatable)
    : QMainWindow(owner, Qt::Window), kind_(kind), owner_(owner) {
    // The window frees itself on close, so a pointer to it goes stale once the user closes it.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(name);
    buildMenus(rotatable);
}

PlotWindow::~PlotWindow() = default;

void PlotWindow::buildMenus(bool rotatable) {
    QMenu* file = menuBar()->addMenu("&File");
    file->addAction("&Print", this, &PlotWindow::print)->setObjectName("AT_Print");
    file->addAction("Print &Setup", this, &PlotWindow::printSetup)->setObjectName("AT_PrintSetup");
    file->addSeparator();
    file->addAction("&Close", this, &QWidget::close)->setObjectName("AT_Close");
    QMenu* edit = menuBar()->addMenu("&Edit");
    edit->addAction("&Copy", this, &PlotWindow::copy)->setObjectName("AT_Copy");
    QMenu* tools = menuBar()->addMenu("&Tools");
    // The check marks follow the modes, not the click: Qt toggles a checkable
    // action before it reports the click, so that toggle is undone first.
    QAction* zoom = tools->addAction("&Zoom");
    zoom->setObjectName("AT_Zoom");
    zoom->setCheckable(true);
    // Once the mark is reset to the current mode, AT_Zoom reads that mode from the check mark and
    // flips it: it switches zoom off when it is on, and on when it is off.
    connect(zoom, &QAction::triggered, this, [this, zoom] {
        zoom->setChecked(zoomOn_);
        AT_Zoom(this);
    });
    QAction* rotate = tools->addAction("&Rotate");
    rotate->setObjectName("AT_Rotate");
    rotate->setCheckable(true);
    rotate->setEnabled(rotatable);
    connect(rotate, &QAction::triggered, this, [this, rotate] {
        rotate->setChecked(rotateOn_);
        AT_Rotate(this);
    });
    tools->addSeparator();
    tools->addAction("Zoom Re&set", this, [this] { zoomReset(); })->setObjectName("AT_ZoomReset");
}

// The hook runs only when the mode really changes, so repeated calls from AT_Zoom and AT_Rotate do
// not make subclasses redo their work.
void PlotWindow::setZoom(bool on) {
    if (zoomOn_ != on) {
        zoomOn_ = on;
        zoomModeChanged(on);
    }
}

void PlotWindow::setRotate(bool on) {
    if (rotateOn_ != on) {
        rotateOn_ = on;
        rotateModeChanged(on);
    }
}

QImage PlotWindow::snapshot() {
    // A window without a central widget yields a null image.
    return centralWidget() ? centralWidget()->grab().toImage() : QImage();
}

void PlotWindow::print() {
    if (!printer_) {
        // The printer is made lazily and kept, so the choices made in Print Setup are still in
        // place when Print runs.
        printer_ = std::make_unique<QPrinter>(QPrinter::HighResolution);
    }
    QPrintDialog dialog(printer_.get(), this);
    dialog.setWindowTitle("Print " + windowTitle());
    if (dialog.exec() != QDialog::Accepted) {
        return;
    }
    // The snapshot is scaled to the largest size that fits the page and keeps its aspect ratio,
    // then drawn at the page's top left. Example: an 800x600 image on a 4000x6000 page fills
    // 4000x3000.
    const QImage image = snapshot();
    QPainter painter(printer_.get());
    const QRect page = painter.viewport();
    QSize size = image.size();
    size.scale(page.size(), Qt::KeepAspectRatio);
    painter.setViewport(page.x(), page.y(), size.width(), size.height());
    // Setting the window to the image's rectangle lets drawImage work in image pixels while the
    // viewport maps them onto the scaled area.
    painter.setWindow(image.rect());
    painter.drawImage(0, 0, image);
}

void PlotWindow::printSetup() {
    if (!printer_) {
        printer_ = std::make_unique<QPrinter>(QPrinter::HighResolution);
    }
    QPageSetupDialog(printer_.get(), this).exec();
}

// The clipboard gets the window as a picture (the desktop's clipboards have
// no metafile; every application pastes an image).
void PlotWindow::copy() {
    QApplication::clipboard()->setImage(snapshot());
}

void PlotWindow::finish() {
    // The owner's screen is used when there is an owner, otherwise the primary screen. If there is
    // no screen at all, a fixed 1280x1024 area stands in.
    QScreen* screen = owner_ ? owner_->screen() : QGuiApplication::primaryScreen();
    const QRect avail = screen ? screen->availableGeometry() : QRect(0, 0, 1280, 1024);
    std::optional<plotdata::PlotRect> owner;
    if (owner_) {
        owner = hostRect(owner_->frameGeometry(), avail);
    }
    QRect r = qtRect(plotdata::plotPlacement(kind_, owner), avail);
    // Never smaller than the plot can be read at, never off the screen.
    r.setSize(r.size().expandedTo(QSize(420, 360)).boundedTo(avail.size()));
    // Example: an area 1920 wide and a window 800 wide placed at left 1500 is pulled back to left
    // 1120, so its right edge lands on pixel 1919.
    r.moveLeft(std::clamp(r.left(), avail.left(), avail.right() - r.width() + 1));
    r.moveTop(std::clamp(r.top(), avail.top(), avail.bottom() - r.height() + 1));
    resize(r.size());
    move(r.topLeft());
    show();
}

void AT_Zoom(QWidget* window) {
    // Any widget is resolved to its top-level window. If none is given, the active window is used.
    // dynamic_cast leaves the call a no-op for anything that is not a PlotWindow.
    auto* w = dynamic_cast<PlotWindow*>(window ? window->window() : QApplication::activeWindow());
    if (!w) {
        return;
    }
    QAction* zoom = w->findChild<QAction*>("AT_Zoom");
    QAction* rotate = w->findChild<QAction*>("AT_Rotate");
    // The check mark is kept equal to the mode, so a checked item means zoom is on and this call
    // turns it off. Without the action, zoom is always switched on.
    if (zoom && zoom->isChecked()) {
        w->setZoom(false);
        zoom->setChecked(false);
        return;
    }
    w->setZoom(true);
    // Turning zoom on turns rotate off, which keeps the two modes exclusive.
    w->setRotate(false);
    if (zoom) {
        zoom->setChecked(true);
    }
    if (rotate) {
        rotate->setChecked(false);
    }
}

void AT_Rotate(QWidget* window) {
    auto* w = dynamic_cast<PlotWindow*>(window ? window->window() : QApplication::activeWindow());
    if (!w) {
        return;
    }
    QAction* zoom = w->findChild<QAction*>("AT_Zoom");
    QAction* rotate = w->findChild<QAction*>("AT_Rotate");
    if (rotate && rotate->isChecked()) {
        w->setRotate(false);
        rotate->setChecked(false);
        return;
    }
    // This mirrors AT_Zoom: turning rotate on turns zoom off, and both check marks follow.
    w->setRotate(true);
    w->setZoom(false);
    if (rotate) {
        rotate->setChecked(true);
    }
    if (zoom) {
        zoom->setChecked(false);
    }
}

}  // namespace ui
