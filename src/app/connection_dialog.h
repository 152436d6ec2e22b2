// The instrument connection dialog as the controller's connection commands
// open it: AT_SigGen with appInfo.Platform as its model, unless another
// dialog is put in its place (a scripted one, say).
#pragma once

#include <QWidget>
#include <functional>
#include <string>

#include "value/value.h"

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

// Puts `dialog` in the place of AT_SigGen; an empty function puts AT_SigGen back.
void setConnectionDialog(ConnectionDialog dialog);
// Opens the dialog in place.
ConnectionAnswer runConnectionDialog(QWidget* parent, const host::Value& configuration,
                                     const std::string& platform, const std::string& title);

}  // namespace app
