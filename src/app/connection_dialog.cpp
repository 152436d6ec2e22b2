#include "app/connection_dialog.h"

#include <cmath>
#include <utility>

#include "host/numbers.h"
#include "host/ui_service.h"

namespace app {
namespace {

ConnectionDialog& installed() {
    static ConnectionDialog dialog;
    return dialog;
}

std::string numberField(const host::Value& sub, const char* name) {
    if (!sub.hasField(name)) {
        return "?";
    }
    const double v = sub.field(name).toDouble();
    return std::isnan(v) ? "?" : host::num2str(v);
}

std::string textField(const host::Value& sub, const char* name) {
    return sub.hasField(name) && sub.field(name).isChar() ? sub.field(name).toText() : "?";
}

}  // namespace

void setConnectionDialog(ConnectionDialog dialog) {
    installed() = std::move(dialog);
}

std::string resourceName(const host::Value& c) {
    if (!c.isStruct() || !c.hasField("type") || !c.field("type").isChar()) {
        return {};
    }
    const std::string type = c.field("type").toText();
    if (!c.hasField(type) || !c.field(type).isStruct()) {
        return {};
    }
    const host::Value& sub = c.field(type);
    if (type == "GPIB") {
        std::string name = "GPIB" + numberField(sub, "board") + "::" + numberField(sub, "primary");
        if (sub.hasField("secondary") && sub.field("secondary").toDouble() >= 0) {
            name += "::" + numberField(sub, "secondary");
        }
        return name + "::INSTR";
    }
    if (type == "RS232") {
        return "ASRL" + numberField(sub, "port") + "::INSTR";
    }
    if (type == "TCPIP") {
        return "TCPIP" + numberField(sub, "board") + "::" + textField(sub, "address") + "::INSTR";
    }
    if (type == "LAN") {
        return "TCPIP0::" + textField(sub, "address") + "::" + numberField(sub, "port") +
               "::SOCKET";
    }
    return {};
}

ConnectionAnswer runConnectionDialog(QWidget* parent, const host::Value& configuration,
                                     const std::string& platform, const std::string& title) {
    if (installed()) {
        return installed()(parent, configuration, platform, title);
    }
    const std::string resource = resourceName(configuration);
    host::ui().message(
        "This version chooses the instrument connection from the command line only.\n\n"
        "The connection in use stays " +
            (resource.empty() ? std::string("as it is") : resource) +
            ".\n\nTo use another instrument, start the program with\n"
            "    phase-wobble-gui --connect RESOURCE\n"
            "for example TCPIP0::192.168.1.20::INSTR (VXI-11), TCPIP0::192.168.1.20::5025::SOCKET\n"
            "(raw SCPI socket), GPIB0::19::INSTR or ASRL1::INSTR with --baud and --handshake.",
        title);
    return {"Cancel", configuration};
}

}  // namespace app
