/*
 * Opens the splash layout, stores its control record with it, loads the splash image into its
 * `txtLogo` label, sizes the window to the image, positions it and shows it raised.
 */
#include "UI/splash.h"

#include <QLabel>
#include <QPixmap>
#include <stdexcept>

#include "UI/figures.h"
#include "UI/handles.h"

namespace ui {

QWidget* AT_Splash() {
    QWidget* splash = openLayout("AT_Splash", nullptr, true);
    splash->setWindowFlags(Qt::SplashScreen | Qt::FramelessWindowHint);
    const Handles handles = Handles::of(splash);
    setGuidata(splash, handles);
    const std::string image = dataFile("resources/splash.jpg").string();
    QPixmap picture(QString::fromStdString(image));
    // An unreadable image throws before the window is shown.
    if (picture.isNull()) {
        throw std::runtime_error("cannot read the splash image " + image);
    }
    handles.get<QLabel>("txtLogo")->setPixmap(picture);
    splash->adjustSize();
    positionChildWindow(nullptr, splash);
    splash->show();
    splash->raise();
    return splash;
}

}  // namespace ui
