// The instrument connection dialog as the controller's connection commands
// open it. The dialog itself (AT_SigGen: models, interfaces, the hardware
// check) installs itself here with setConnectionDialog at start-up; until one
// is installed, the commands tell the user which connection is in use and
// how to choose another, and keep the record as it is.
#pragma once

#include <QWidget>
#include <functional>
#include <string>

#include "host/value.h"

namespace app {

// What the dialog gives back: the button that closed it ("OK", or "Cancel"
// also when it was closed otherwise) and the connection record as edited.
struct ConnectionAnswer {
    std::string button;
    host::Value record;
};

// Shows the dialog modal over `parent` with the window title `title`
// ("Signal Generator IO Connection" or "Spectrum Analyzer IO Connection") on
// a copy of the connection record `configuration`, for the platform code of
// appInfo.Platform. The record it returns keeps every field it does not
// edit (BBGtype, LastParameterFilename, ...).
using ConnectionDialog =
    std::function<ConnectionAnswer(QWidget* parent, const host::Value& configuration,
                                   const std::string& platform, const std::string& title)>;

// Installs the dialog the connection commands open; an empty function goes
// back to the notice.
void setConnectionDialog(ConnectionDialog dialog);
// Opens the installed dialog, or shows the notice (a message box titled
// `title` naming the connection in use) and answers "Cancel".
ConnectionAnswer runConnectionDialog(QWidget* parent, const host::Value& configuration,
                                     const std::string& platform, const std::string& title);

// The VISA resource name of a connection record, as users write it:
// GPIB0::19::INSTR, ASRL1::INSTR, TCPIP0::host::INSTR,
// TCPIP0::host::5025::SOCKET. Empty for a record that names no connection.
std::string resourceName(const host::Value& configuration);

}  // namespace app
