// VISA resource names, read once for everyone who needs them: the built-in
// VISA backend opening a session, and the command line turning what the user
// typed into a connection record. Keywords are read without regard to case:
//
//   GPIB[board]::primary[::secondary][::INSTR]     primary 0-30, secondary 0-31
//   ASRL[port][::INSTR]                            a port by number
//   ASRL/dev/ttyUSB0[::INSTR]                      a serial device by its path
//   TCPIP[board]::host[::device][::INSTR]          VXI-11, device "inst0" by default
//   TCPIP[board]::host::port::SOCKET               a raw SCPI socket, port 1-65535
//
// Header-only on the standard library: the command line reaches the I/O
// module by name only and links none of it, yet parses with this same code.
#pragma once

#include <charconv>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "rigport/text.h"

namespace rigport {

struct ResourceName {
    enum class Kind { Gpib, Serial, Vxi11, Socket };
    Kind kind = Kind::Gpib;
    int board = 0;       // the number after GPIB or TCPIP, 0 when none is written
    int primary = 0;     // GPIB
    int secondary = -1;  // GPIB, -1 when none is written
    int port = 0;        // ASRL: the port number (0 for none, or a device path); SOCKET: TCP
    std::string device;  // ASRL: the device path; TCPIP INSTR: the device, "inst0" by default
    std::string host;    // TCPIP
};

namespace resource_name_detail {

inline std::vector<std::string_view> parts(std::string_view text) {
    std::vector<std::string_view> out;
    std::size_t start = 0;
    for (;;) {
        const std::size_t at = text.find("::", start);
        out.push_back(text.substr(start, at == std::string_view::npos ? at : at - start));
        if (at == std::string_view::npos) {
            return out;
        }
        start = at + 2;
    }
}

// A decimal number of at most six digits within lo..hi filling the whole text.
inline std::optional<int> number(std::string_view text, int lo, int hi) {
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || text.size() > 6 || error != std::errc() ||
        end != text.data() + text.size() || text.front() == '-' || value < lo || value > hi) {
        return std::nullopt;
    }
    return value;
}

// The number after an interface keyword; none written means 0.
inline std::optional<int> boardAfter(std::string_view head, std::size_t keyword) {
    const std::string_view rest = head.substr(keyword);
    return rest.empty() ? std::optional<int>(0) : number(rest, 0, 999999);
}

}  // namespace resource_name_detail

inline constexpr const char* kResourceForms =
    "expected GPIB0::19::INSTR, GPIB0::19::5::INSTR, ASRL1::INSTR, TCPIP0::host::INSTR or "
    "TCPIP0::host::5025::SOCKET";

// The name read, or nothing with the reason in `why`.
inline std::optional<ResourceName> parseResourceName(std::string_view text, std::string& why) {
    namespace d = resource_name_detail;
    std::vector<std::string_view> parts = d::parts(text);
    const auto refuse = [&why](std::string reason) -> std::optional<ResourceName> {
        why = std::move(reason);
        return std::nullopt;
    };
    const bool socket = parts.size() > 1 && equalsNoCase(parts.back(), "SOCKET");
    if (parts.size() > 1 && (socket || equalsNoCase(parts.back(), "INSTR"))) {
        parts.pop_back();
    }
    const std::string_view head = parts.front();
    ResourceName name;

    if (startsWithNoCase(head, "TCPIP")) {
        const auto board = d::boardAfter(head, 5);
        if (!board || parts.size() < 2 || parts[1].empty()) {
            return refuse(kResourceForms);
        }
        name.board = *board;
        name.host = std::string(parts[1]);
        if (socket) {
            if (parts.size() != 3) {
                return refuse("a SOCKET resource names host and port: TCPIP0::host::5025::SOCKET");
            }
            const auto port = d::number(parts[2], 1, 65535);
            if (!port) {
                return refuse("the port must be 1 to 65535");
            }
            name.kind = ResourceName::Kind::Socket;
            name.port = *port;
            return name;
        }
        if (parts.size() > 3 || (parts.size() == 3 && parts[2].empty())) {
            return refuse(kResourceForms);
        }
        name.kind = ResourceName::Kind::Vxi11;
        name.device = parts.size() == 3 ? std::string(parts[2]) : "inst0";
        return name;
    }
    if (socket) {
        return refuse(kResourceForms);
    }
    if (startsWithNoCase(head, "GPIB")) {
        const auto board = d::boardAfter(head, 4);
        if (!board || parts.size() < 2 || parts.size() > 3) {
            return refuse(kResourceForms);
        }
        const auto primary = d::number(parts[1], 0, 30);
        if (!primary) {
            return refuse("the primary address must be 0 to 30");
        }
        name.board = *board;
        name.primary = *primary;
        if (parts.size() == 3) {
            const auto secondary = d::number(parts[2], 0, 31);
            if (!secondary) {
                return refuse("the secondary address must be 0 to 31");
            }
            name.secondary = *secondary;
        }
        return name;
    }
    if (startsWithNoCase(head, "ASRL")) {
        if (parts.size() != 1) {
            return refuse(kResourceForms);
        }
        name.kind = ResourceName::Kind::Serial;
        const std::string_view rest = head.substr(4);
        if (rest.starts_with('/')) {
            name.device = std::string(rest);
            return name;
        }
        const auto port = rest.empty() ? std::optional<int>(0) : d::number(rest, 0, 999999);
        if (!port) {
            return refuse("the serial port is a number or a device path");
        }
        name.port = *port;
        return name;
    }
    return refuse(kResourceForms);
}

}  // namespace rigport
