// The instrument connection dialog AT_SigGen: the user chooses how the
// signal generator is connected (GPIB, RS-232, VISA TCP/IP, or a raw SCPI
// socket) and its address, can check the connection before accepting it, and
// gets back the connection record that every instrument operation uses.
//
// The record: `type` ("GPIB", "RS232", "TCPIP" or "LAN") and one sub-record
// per connection kind, its numbers held as doubles:
//   GPIB.board 0..15, GPIB.primary 0..30, GPIB.secondary -1..31 (-1: none),
//   RS232.port 1..9, RS232.baudrate, RS232.handshake ("None", "Xon/Xoff",
//   "RTS/CTS"), TCPIP.address, TCPIP.board (always 0), LAN.address and
//   LAN.port 1..65535.
// Every other field of the record (BBGtype, ...) is handed back untouched.
//
// Models: the current generation ("c") has GPIB and VISA TCP/IP, the earlier
// one ("b") RS-232 and GPIB, and without a model every kind is offered. The
// raw socket ("LAN", ours: most current instruments listen on one) is the
// last choice under every model.
#pragma once

#include <QWidget>
#include <string>
#include <vector>

#include "UI/handles.h"
#include "UI/module.h"
#include "value/value.h"

namespace ui {

struct SigGenAnswer {
    std::string response;  // "OK" or "Cancel" (also when the window was closed)
    host::Value config;    // the edited record on "OK", else the record given
};

// Opens the dialog modal over `parentGui` (top edges level, centred across
// it) on `config` (the defaults of initConfig when it is not a record) and
// waits until OK, Cancel or the window's close button. `model` "b" or "c"
// (any case) chooses the model; any other text titles the window "<model> IO
// Connection". A non-empty `windowTitle` is the window's title whatever the
// model says (the controller's "Spectrum Analyzer IO Connection").
SigGenAnswer AT_SigGen(QWidget* parentGui = nullptr, const host::Value& config = {},
                       const std::string& model = {}, const std::string& windowTitle = {});

// The dialog's dispatcher "AT_SigGen": its callbacks (pmConnection_Callback,
// pbCheckHardware_Callback, pbOK_Callback, ...) and its subfunctions that
// take the dialog's control record (UpdateGuiObjects, UpdateConfig, ...).
const Module& sigGenModule();

// The default record: GPIB board 0, primary 19, no secondary address;
// RS-232 port 1 at 19200 baud with Xon/Xoff; TCP/IP 0.0.0.0; LAN 0.0.0.0
// port 5025.
host::Value initConfig();
// A record of any earlier layout (fields Connection, GPIBboard, Primary,
// Secondary, RS232Port, BaudRate, HandShake) or with parts missing, brought
// to the record form: what is missing or of the wrong kind comes from the
// defaults (a new LAN sub-record takes the TCP/IP address).
host::Value reStructureConfig(const host::Value& config);

// The connection choices of a model (0 all, 1 "b", 2 "c"), as the list shows them.
std::vector<std::string> connectionChoices(int model);

// The record as the controls of the open dialog `handles` show it.
host::Value UpdateConfig(const Handles& handles);

// The tooltip of the serial handshake pop-up for its value (1 None,
// 2 Xon/Xoff, 3 RTS/CTS): the instrument's pacing settings that go with it.
std::string handShakeTip(int value);

// The VISA resource name of a connection record, as users write it:
// GPIB0::19::INSTR, ASRL1::INSTR, TCPIP0::host::INSTR,
// TCPIP0::host::5025::SOCKET. Empty for a record that names no connection.
std::string resourceName(const host::Value& configuration);

}  // namespace ui
