// phase-wobble-gui: the application's window.
//
//   phase-wobble-gui [--connect RESOURCE] [--baud N] [--handshake H] [--special-menu]
//                    [--all-plots]
//
// --connect uses the instrument at a VISA resource name for this run
// (TCPIP0::host::5025::SOCKET, TCPIP0::host::INSTR, ASRL1::INSTR, ...)
// without changing the connection saved for the next run. --special-menu
// shows the Special menu (Save Wave), hidden otherwise; --all-plots the
// Plot menu's Waterfall, Eye Diagram and Scatter Diagram items, also hidden
// otherwise. Qt's own options (-platform, -style, ...) are taken first.
#include <CLI/CLI.hpp>
#include <QApplication>
#include <QStyleFactory>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "UI/qt_ui_service.h"
#include "app/jitter_gui_c.h"
#include "app/session.h"
#include "cli/resource.h"
#include "common/app_records.h"

namespace {

// The connection of --connect, or an error message.
bool sessionConnection(const std::string& resource, const cli::SerialOptions& serial,
                       std::string& error) {
    const auto c =
        cli::connectionFromResource(resource, serial, common::startConfiguration(), error);
    if (!c) {
        return false;
    }
    app::setSessionConnection(c->record);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Phase Wobble"));
    QApplication::setDesktopFileName(QStringLiteral("phase-wobble"));
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));

    CLI::App options{"Phase Wobble: jitter tolerance test signals, with its window"};
    std::string resource;
    cli::SerialOptions serial;
    std::string handshake = serial.handshake;
    options.add_option("--connect", resource,
                       "use the instrument at this VISA resource name for this run "
                       "(not saved as the connection for the next run)");
    options.add_option("--baud", serial.baudrate, "serial baud rate (9600)");
    options.add_option("--handshake", handshake, "serial handshake: None, Xon/Xoff or RTS/CTS");
    bool special = false;
    options.add_flag("--special-menu", special,
                     "show the Special menu (Save Wave: the waveform, its sample count and rate "
                     "in one MAT-file)");
    bool allPlots = false;
    options.add_flag("--all-plots", allPlots,
                     "show the Plot menu's Waterfall, Eye Diagram and Scatter Diagram items");
    std::vector<std::string> args;
    for (const QString& a : QApplication::arguments()) {
        args.push_back(a.toStdString());
    }
    std::vector<const char*> argvLeft;
    for (const std::string& a : args) {
        argvLeft.push_back(a.c_str());
    }
    try {
        options.parse(static_cast<int>(argvLeft.size()), argvLeft.data());
    } catch (const CLI::ParseError& e) {
        return options.exit(e);
    }
    if (!resource.empty()) {
        serial.handshake = cli::handshakeName(handshake);
        if (serial.handshake.empty()) {
            std::cerr << "phase-wobble-gui: --handshake '" << handshake
                      << "' is none of None, Xon/Xoff, RTS/CTS\n";
            return 2;
        }
        std::string error;
        if (!sessionConnection(resource, serial, error)) {
            std::cerr << "phase-wobble-gui: --connect: " << error << '\n';
            return 2;
        }
    }

    app::setSpecialMenuShown(special);
    app::setAllPlotsShown(allPlots);
    ui::QtUiService services;
    const host::ScopedUi installed(services);
    try {
        app::Jitter_c();
    } catch (const std::exception& e) {
        std::cerr << "phase-wobble-gui: start-up failed: " << e.what() << '\n';
        return 1;
    }
    return QApplication::exec();
}
