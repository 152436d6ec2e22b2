// VISA resource names, the form instrument users know, turned into the
// application's connection record.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "value/value.h"

namespace cli {

struct SerialOptions {
    double baudrate = 9600;
    std::string handshake = "Xon/Xoff";  // "None", "Xon/Xoff" or "RTS/CTS"
};

struct Connection {
    host::Value record;  // `configuration` with `type` and its sub-record set
};

// The connection record of a resource name, read by the I/O module's own
// parser (rigport/resource_name.h), for the resources the command line
// reaches:
//   GPIB[board]::primary[::secondary][::INSTR]       -> GPIB
//   ASRL[port][::INSTR], ASRL/dev/ttyUSB0::INSTR     -> RS232 with `serial`
//                                                       (a path goes in `device`)
//   TCPIP[board]::host[::inst0][::INSTR]             -> TCPIP (VXI-11)
//   TCPIP[board]::host::port::SOCKET                 -> LAN (raw SCPI socket)
// `base` gives the other fields of the record (BBGtype, ...). Nothing, with
// the reason in `error`, for anything else.
std::optional<Connection> connectionFromResource(std::string_view resource,
                                                 const SerialOptions& serial,
                                                 const host::Value& base, std::string& error);

// The handshake text as the record holds it, from any case; empty when it is
// none of the three.
std::string handshakeName(std::string_view text);

}  // namespace cli
