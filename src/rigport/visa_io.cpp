/*
 * Builds VISA resource names for GPIB, RS-232 and TCP/IP transports and passes their I/O to the
 * VISAImpl session that each one holds through VisaTransport. Each open turns the transport's
 * settings into a resource name and opens the session. RS-232 then sets the serial attributes, and
 * it closes the session again if the timeout, handshake or baud rate from its record is refused.
 * The binary writes differ only in the chunk size handed to VISAImpl: the whole buffer for GPIB, a
 * baud-dependent size for RS-232 and a fixed 1024 bytes for TCP/IP.
 */
#include "rigport/visa_io.h"

#include "rigport/icmp_ping.h"

namespace rigport {

namespace {

// Chunk size for every binary write over VISA TCP/IP, whatever the device or link.
constexpr long kTcpipChunk = 1024;

// Maps the record's handshake code to a VISA flow-control state: 1 gives XON/XOFF, 2 gives
// RTS/CTS, and 0, negative or unknown codes give no flow control.
ViAttrState flowControlFor(int handshake) {
    switch (handshake) {
        case 1:
            return VI_ASRL_FLOW_XON_XOFF;
        case 2:
            return VI_ASRL_FLOW_RTS_CTS;
        default:
            return VI_ASRL_FLOW_NONE;
    }
}

}  // namespace

// Only an exact match with one of the five listed rates gives a smaller chunk. For example 4800
// gives 512, while 19200 and an unlisted 2000 both fall through to 2048.
long serialChunkSize(int baudRate) {
    struct Step {
        int baud;
        long chunk;
    };
    static constexpr Step kChunks[] = {
        {300, 32}, {1200, 128}, {2400, 256}, {4800, 512}, {9600, 1024},
    };
    for (const Step& step : kChunks) {
        if (step.baud == baudRate) {
            return step.chunk;
        }
    }
    return 2048;
}

// --- VisaTransport -----------------------------------------------------------

void VisaTransport::close() {
    visa_.close();
}

Outcome VisaTransport::write(const std::string& text) {
    return visa_.write(text);
}

Outcome VisaTransport::read(std::string& reply, int bufferSize) {
    return visa_.read(reply, bufferSize);
}

Outcome VisaTransport::readBinary(void* buffer, std::size_t size, std::size_t& count) {
    return visa_.readBinary(buffer, size, count);
}

Outcome VisaTransport::setTimeout(int ms) {
    return visa_.setTimeout(ms);
}

Outcome VisaTransport::flushInput() {
    return visa_.flushInput();
}

// --- GpibIO ------------------------------------------------------------------

GpibIO::GpibIO(std::string key, int board, int primary, int secondary)
    : VisaTransport(std::move(key)), board_(board), primary_(primary), secondary_(secondary) {}

GpibIO::~GpibIO() {
    // The call resolves to GpibIO::close, so an open session gets go-to-local before it is closed.
    if (visa_.isOpen()) {
        close();
    }
}

std::string GpibIO::resource() const {
    std::string text = "GPIB" + std::to_string(board_) + "::" + std::to_string(primary_);
    // A secondary address of 0 or less leaves the segment out. Board 0, primary 19, secondary 0
    // gives "GPIB0::19::INSTR"; secondary 96 gives "GPIB0::19::96::INSTR".
    if (secondary_ > 0) {
        text += "::" + std::to_string(secondary_);
    }
    return text + "::INSTR";
}

Outcome GpibIO::open() {
    return visa_.open(resource());
}

void GpibIO::close() {
    // Go-to-local needs a live session, so it is sent only while one is open; the session is
    // closed either way.
    if (visa_.isOpen()) {
        goToLocal();
    }
    visa_.close();
}

Outcome GpibIO::writeBinary(const void* data, std::size_t length) {
    // -1 makes VISAImpl::writeBinary send the whole buffer in one piece, with no chunking.
    return visa_.writeBinary(data, length, -1);
}

void GpibIO::goToLocal() {
    visa_.gpibGoToLocal();
}

// --- RS232IO -----------------------------------------------------------------

RS232IO::RS232IO(std::string key, int port, int baudRate, int handshake, int timeoutMs,
                 std::string device)
    : VisaTransport(std::move(key)),
      port_(port),
      baudRate_(baudRate),
      handshake_(handshake),
      timeoutMs_(timeoutMs),
      device_(std::move(device)) {}

RS232IO::~RS232IO() = default;

std::string RS232IO::resource() const {
    // A non-empty device path replaces the port number. Port 1 gives "ASRL1::INSTR"; device
    // "/dev/ttyUSB0" gives "ASRL/dev/ttyUSB0::INSTR".
    return "ASRL" + (device_.empty() ? std::to_string(port_) : device_) + "::INSTR";
}

Outcome RS232IO::applyHandshake() {
    // Reads the stored handshake_, so setSerialParameter must update the field before it calls
    // this.
    return visa_.setAttribute(VI_ATTR_ASRL_FLOW_CNTRL, flowControlFor(handshake_));
}

Outcome RS232IO::open() {
    if (Outcome opened = visa_.open(resource()); !opened) {
        return opened;
    }
    // Defaults go first and their failures are ignored: 9600 baud, no flow control, 8N1 and the
    // default timeout. The port then starts from a known state before the record's own values are
    // tried.
    visa_.trySetAttribute(VI_ATTR_ASRL_BAUD, 9600);
    visa_.trySetAttribute(VI_ATTR_ASRL_FLOW_CNTRL, VI_ASRL_FLOW_NONE);
    visa_.trySetAttribute(VI_ATTR_ASRL_DATA_BITS, 8);
    visa_.trySetAttribute(VI_ATTR_ASRL_PARITY, VI_ASRL_PAR_NONE);
    visa_.trySetAttribute(VI_ATTR_ASRL_STOP_BITS, VI_ASRL_STOP_ONE);
    visa_.trySetAttribute(VI_ATTR_TMO_VALUE, kDefaultTimeoutMs);
    // A port that does not take the record's settings is no usable connection.
    Outcome settled = visa_.setAttribute(VI_ATTR_TMO_VALUE, static_cast<ViAttrState>(timeoutMs_));
    // The record's settings are applied in the order timeout, handshake, baud. The first one that
    // fails skips the rest, and its outcome is the one returned.
    if (settled) {
        settled = applyHandshake();
    }
    if (settled) {
        settled = visa_.setAttribute(VI_ATTR_ASRL_BAUD, static_cast<ViAttrState>(baudRate_));
    }
    if (!settled) {
        // A refused setting leaves no half-configured session open; isOpen is false afterwards.
        visa_.close();
    }
    return settled;
}

Outcome RS232IO::writeBinary(const void* data, std::size_t length) {
    Outcome written = visa_.writeBinary(data, length, serialChunkSize(baudRate_));
    if (!written) {
        // The VISA failure is kept and extended with kSerialUnstableText; a successful write
        // returns unchanged.
        return std::move(written).followedBy(kSerialUnstableText);
    }
    return written;
}

Outcome RS232IO::setTimeout(int ms) {
    // Values below 2000 ms report success but change neither timeoutMs_ nor the session. A stored
    // value is also what a later open applies.
    if (ms < kVisaMinimumTimeoutMs) {
        return {};
    }
    timeoutMs_ = ms;
    return visa_.setTimeout(ms);
}

Outcome RS232IO::setSerialParameter(int which, int value) {
    // These setters store the value before applying it, even if the set then fails. The timeout
    // here skips the 2000 ms floor of setTimeout, and an unknown parameter id changes nothing and
    // succeeds.
    switch (which) {
        case kSerialBaudRate:
            baudRate_ = value;
            return visa_.setAttribute(VI_ATTR_ASRL_BAUD, static_cast<ViAttrState>(value));
        case kSerialHandshake:
            handshake_ = value;
            return applyHandshake();
        case kSerialTimeout:
            timeoutMs_ = value;
            return visa_.setAttribute(VI_ATTR_TMO_VALUE, static_cast<ViAttrState>(value));
        default:
            return {};
    }
}

void RS232IO::pauseAfterBlockHeader() {
    sleep(500);
}

// --- TCPIPIO -----------------------------------------------------------------

TCPIPIO::TCPIPIO(std::string key, int board, std::string address)
    : VisaTransport(std::move(key)), board_(board), address_(std::move(address)) {}

TCPIPIO::~TCPIPIO() = default;

std::string TCPIPIO::resource() const {
    return "TCPIP" + std::to_string(board_) + "::" + address_ + "::INSTR";
}

Outcome TCPIPIO::open() {
    // A host that cannot be resolved or does not answer fails before any VISA session is opened;
    // the ping's own outcome is returned.
    if (PingResult ping = icmpPing(address_); !ping.outcome) {
        return std::move(ping.outcome);
    }
    return visa_.open(resource());
}

Outcome TCPIPIO::writeBinary(const void* data, std::size_t length) {
    return visa_.writeBinary(data, length, kTcpipChunk);
}

bool TCPIPIO::transferFile(const std::string& remotePrefix, const std::string& localFile) {
    // The file goes by FTP to the same address, not through the VISA session.
    return ftpPut(address_, remotePrefix, localFile);
}

}  // namespace rigport
