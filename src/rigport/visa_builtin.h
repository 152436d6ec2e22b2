// The built-in VISA backend, used when no system VISA library is installed.
// It serves the same thirteen entry points as a VISA library, for the
// resource names of rigport/resource_name.h:
//
// - ASRL<n>[::INSTR]: the serial device named by the environment variable
//   PW_ASRL<n>_DEVICE (a USB adapter, a virtual port), else /dev/ttyS<n-1>;
//   ASRL<device path>[::INSTR]: that device. Raw 8-bit I/O through termios, 9600 baud 8N1 without
//   flow control until the attributes change. Formatted reads end at the termination character
//   (VI_ATTR_TERMCHAR, a line feed); buffered (binary) reads end at their
//   count only, so binary blocks may hold line feeds.
// - TCPIP<board>::<host>[::<device>][::INSTR]: a VXI-11 link (device "inst0"
//   unless named) through the portmapper of the host, or straight to the
//   core channel port in PW_VXI11_PORT when that is set (an instrument
//   reached through a tunnel, a test server).
// - GPIB: refused with VI_ERROR_LIBRARY_NFOUND, whose description says that
//   GPIB needs a VISA library and names the libraries looked for.
//
// Every session has a read and a write buffer as VISA's formatted I/O has:
// viBufWrite fills the write buffer, viFlush(VI_WRITE_BUF) sends it (with
// END when VI_ATTR_SEND_END_EN is set), a line feed in a viPrintf format
// sends the buffer with END; viScanf and viBufRead read through the read
// buffer, and viFlush(VI_READ_BUF) drops what is left of a message, reading
// the rest of one that a formatted read cut at its count from the device (to
// END, or on a serial port to the termination character). Time-outs come
// from VI_ATTR_TMO_VALUE (2000 ms to start with).
#pragma once

#include <memory>

#include "rigport/visa_types.h"

namespace rigport {

// The backend's sessions. The VISA library state owns one while the built-in
// backend serves the calls; its table's entry points act on it.
class BuiltinBackend {
  public:
    BuiltinBackend();
    // Closes the sessions still open.
    ~BuiltinBackend();
    BuiltinBackend(const BuiltinBackend&) = delete;
    BuiltinBackend& operator=(const BuiltinBackend&) = delete;

    const VisaFunctions& functions() const;

    struct Sessions;

  private:
    std::unique_ptr<Sessions> sessions_;
};

// How long the built-in backend waits for a VXI-11 link to be made.
inline constexpr int kBuiltinOpenTimeoutMs = 5000;

}  // namespace rigport
