// Connection records: the host structure that names an instrument connection,
// the IOConfig objects parsed from it, and the key under which the open
// connection is cached.
#pragma once

#include <memory>
#include <string>

#include "rigport/outcome.h"

namespace host {
class Value;
}

namespace rigport {

// Type codes of the IOConfig classes; getConnection chooses the transport by them.
enum IOConfigType : int {
    kConfigRS232 = 1,
    kConfigGPIB = 2,
    kConfigTCPIP = 3,
    kConfigLAN = 4,
};

class IOConfig {
  public:
    virtual int type() const = 0;
    virtual ~IOConfig() = default;
};

class IOConfigRS232 : public IOConfig {
  public:
    int type() const override { return kConfigRS232; }
    int port = 1;
    int baudrate = 9600;
    int handshake = 0;   // 0 None, 1 XOn/XOff, 2 RTS/CTS
    int timeout = 2000;  // ms
    // The serial device by its path (the optional field `device`), in place
    // of the port number's device.
    std::string device;
};

class IOConfigGPIB : public IOConfig {
  public:
    int type() const override { return kConfigGPIB; }
    int board = 0;
    int primary = 19;
    int secondary = 0;
};

class IOConfigTCPIP : public IOConfig {
  public:
    int type() const override { return kConfigTCPIP; }
    int board = 0;
    std::string address;
};

class IOConfigLAN : public IOConfig {
  public:
    int type() const override { return kConfigLAN; }
    std::string address;
    int port = 0;
};

// Parses a connection record (element 1 of a structure). A bad record gives
// no IOConfig and a failure that says what is wrong with it.
Made<std::unique_ptr<IOConfig>> parseConfig(const host::Value& record);

// "0::19::0" (GPIB), "ASRL1" (RS232; "ASRL/dev/ttyUSB0" for a device named by
// its path), "<board>@<address>" (TCPIP), "<port>@<address>" (LAN). The keys
// carry no type prefix.
std::string connectionKey(const IOConfig& config);

}  // namespace rigport
