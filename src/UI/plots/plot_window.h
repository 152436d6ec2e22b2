// The frame shared by the plot windows: the plot menus (print, print setup,
// close, copy, zoom, rotate, zoom reset), the two exclusive mouse modes,
// placement beside the owner and the name in the caption.
#pragma once

#include <QImage>
#include <QMainWindow>
#include <QString>
#include <memory>

#include "UI/plots/data/placement.h"

class QPrinter;

namespace ui {

class PlotWindow : public QMainWindow {
  public:
    // Menus: the plot menus, with Rotate enabled only for 3-D content.
    PlotWindow(QWidget* owner, const QString& name, plotdata::PlotKind kind, bool rotatable);
    ~PlotWindow() override;

    bool zoomOn() const { return zoomOn_; }
    bool rotateOn() const { return rotateOn_; }
    // Mouse modes; each window decides what they do to its content.
    void setZoom(bool on);
    void setRotate(bool on);
    virtual void zoomReset() {}

    // The window's picture for the clipboard and the printer.
    virtual QImage snapshot();

    // Places the window (owner's rule of its kind, kept on the screen) and
    // shows it: windows are built hidden and shown once complete.
    void finish();

  protected:
    virtual void zoomModeChanged(bool) {}
    virtual void rotateModeChanged(bool) {}

  private:
    void buildMenus(bool rotatable);
    void print();
    void printSetup();
    void copy();

    plotdata::PlotKind kind_;
    QWidget* owner_;
    std::unique_ptr<QPrinter> printer_;
    bool zoomOn_ = false;
    bool rotateOn_ = false;
};

}  // namespace ui
