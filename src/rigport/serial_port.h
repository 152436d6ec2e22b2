// A serial device through POSIX termios: raw 8-bit I/O with time-outs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "rigport/handles.h"

namespace rigport {

class SerialPort {
  public:
    enum class Result { Ok, Timeout, Error };

    SerialPort() = default;
    ~SerialPort();
    SerialPort(const SerialPort&) = delete;
    SerialPort& operator=(const SerialPort&) = delete;

    // Opens the device raw, 9600 baud, 8N1, no flow control. 0 or the errno.
    int open(const std::string& device);
    void close();
    bool isOpen() const { return static_cast<bool>(fd_); }
    const std::string& device() const { return device_; }

    // Each returns false for a value the port cannot take (nothing changes).
    bool setBaudRate(std::uint32_t baud);
    bool setDataBits(unsigned bits);          // 5 to 8
    bool setParity(unsigned visaParity);      // VI_ASRL_PAR_*
    bool setStopBits(unsigned visaStopBits);  // VI_ASRL_STOP_ONE or _TWO
    bool setFlowControl(unsigned visaFlow);   // VI_ASRL_FLOW_* (none, XON/XOFF, RTS/CTS)

    // Writes every byte; timeoutMs < 0 waits for ever.
    Result writeAll(const void* data, std::size_t length, int timeoutMs, std::string& error);
    // Waits up to timeoutMs for input and appends what is there to `to`.
    Result readSome(std::string& to, int timeoutMs, std::string& error);
    void discardInput();
    void discardOutput();

  private:
    bool apply(const void* termiosSettings);

    UniqueFd fd_;
    std::string device_;
};

}  // namespace rigport
