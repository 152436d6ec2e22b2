// The transports that speak through VISA: GPIB, RS-232 and VISA TCP/IP.
#pragma once

#include <string>

#include "rigport/hardware_io.h"
#include "rigport/visa_impl.h"

namespace rigport {

// Chunk size of a binary write over RS-232 at this baud rate.
long serialChunkSize(int baudRate);

// Appended to the message when a binary write over RS-232 fails.
inline constexpr const char* kSerialUnstableText =
    "Current serial port setting is not stable. Reset RS-232 on the instrument and try a lower "
    "rate or another handshake protocal.";

// Common part: the VISA session and what every VISA transport does alike.
class VisaTransport : public HardwareIO {
  public:
    using HardwareIO::HardwareIO;
    void close() override;
    Outcome write(const std::string& text) override;
    Outcome read(std::string& reply, int bufferSize) override;
    Outcome readBinary(void* buffer, std::size_t size, std::size_t& count) override;
    Outcome setTimeout(int ms) override;
    Outcome flushInput() override;

  protected:
    VISAImpl visa_;
};

class GpibIO : public VisaTransport {
  public:
    GpibIO(std::string key, int board, int primary, int secondary);
    ~GpibIO() override;
    Outcome open() override;
    void close() override;
    Outcome writeBinary(const void* data, std::size_t length) override;
    void goToLocal() override;
    // "GPIB<board>::<primary>[::<secondary>]::INSTR"; the secondary address
    // appears only when above 0.
    std::string resource() const;

  private:
    int board_;
    int primary_;
    int secondary_;
};

class RS232IO : public VisaTransport {
  public:
    // `device`: the serial device by its path, in place of the port's.
    RS232IO(std::string key, int port, int baudRate = 9600, int handshake = 0,
            int timeoutMs = kDefaultTimeoutMs, std::string device = {});
    ~RS232IO() override;
    Outcome open() override;
    Outcome writeBinary(const void* data, std::size_t length) override;
    Outcome setTimeout(int ms) override;
    Outcome setSerialParameter(int which, int value) override;
    void pauseAfterBlockHeader() override;
    // "ASRL<port>::INSTR", or "ASRL<device path>::INSTR".
    std::string resource() const;

    int baudRate() const { return baudRate_; }
    int handshake() const { return handshake_; }

  private:
    Outcome applyHandshake();

    int port_;
    int baudRate_;
    int handshake_;
    int timeoutMs_;
    std::string device_;
};

class TCPIPIO : public VisaTransport {
  public:
    TCPIPIO(std::string key, int board, std::string address);
    ~TCPIPIO() override;
    // An ICMP probe first; an address that is unknown or silent fails the open.
    Outcome open() override;
    Outcome writeBinary(const void* data, std::size_t length) override;
    bool transferFile(const std::string& remotePrefix, const std::string& localFile) override;
    std::string resource() const;  // "TCPIP<board>::<address>::INSTR"

  private:
    int board_;
    std::string address_;
};

}  // namespace rigport
