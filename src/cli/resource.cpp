#include "cli/resource.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <charconv>

namespace cli {
namespace {

using host::Value;

constexpr const char* kForms =
    "expected GPIB0::19::INSTR, GPIB0::19::5::INSTR, ASRL1::INSTR, TCPIP0::host::INSTR or "
    "TCPIP0::host::5025::SOCKET";

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

bool startsWithIgnoringCase(std::string_view s, std::string_view prefix) {
    return s.size() >= prefix.size() && equalsIgnoringCase(s.substr(0, prefix.size()), prefix);
}

std::vector<std::string_view> split(std::string_view s) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (true) {
        const std::size_t at = s.find("::", start);
        parts.push_back(s.substr(start, at == std::string_view::npos ? at : at - start));
        if (at == std::string_view::npos) {
            return parts;
        }
        start = at + 2;
    }
}

// A decimal number within lo..hi filling the whole text.
std::optional<int> integer(std::string_view s, int lo, int hi) {
    int v = 0;
    const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    if (s.empty() || r.ec != std::errc() || r.ptr != s.data() + s.size() || v < lo || v > hi) {
        return std::nullopt;
    }
    return v;
}

// The board number after an interface keyword: none means 0.
std::optional<int> board(std::string_view rest) {
    return rest.empty() ? std::optional<int>(0) : integer(rest, 0, 99);
}

void setSub(Value& record, const char* type, Value sub) {
    record.setField("type", Value::text(type));
    record.setField(type, std::move(sub));
}

}  // namespace

std::string handshakeName(std::string_view text) {
    for (const char* name : {"None", "Xon/Xoff", "RTS/CTS"}) {
        if (equalsIgnoringCase(text, name)) {
            return name;
        }
    }
    return {};
}

std::optional<Connection> connectionFromResource(std::string_view resource,
                                                 const SerialOptions& serial,
                                                 const host::Value& base, std::string& error) {
    std::vector<std::string_view> parts = split(resource);
    auto fail = [&](const std::string& why) -> std::optional<Connection> {
        error = "cannot use the resource '" + std::string(resource) + "': " + why;
        return std::nullopt;
    };
    std::string_view kind = parts.back();
    const bool socket = equalsIgnoringCase(kind, "SOCKET");
    if (parts.size() > 1 && (equalsIgnoringCase(kind, "INSTR") || socket)) {
        parts.pop_back();
    } else {
        kind = "INSTR";
    }
    Connection c{base.isStruct() ? base : Value::structure(), {}};
    const std::string_view head = parts.front();

    if (startsWithIgnoringCase(head, "GPIB") && !socket) {
        const auto b = board(head.substr(4));
        if (!b || parts.size() < 2 || parts.size() > 3) {
            return fail(kForms);
        }
        const auto primary = integer(parts[1], 0, 30);
        if (!primary) {
            return fail("the primary address must be 0 to 30");
        }
        std::optional<int> secondary = -1;
        if (parts.size() == 3) {
            secondary = integer(parts[2], 0, 31);
            if (!secondary) {
                return fail("the secondary address must be 0 to 31");
            }
        }
        Value sub = Value::structure();
        sub.setField("board", Value::scalar(*b));
        sub.setField("primary", Value::scalar(*primary));
        sub.setField("secondary", Value::scalar(*secondary));
        setSub(c.record, "GPIB", std::move(sub));
        return c;
    }
    if (startsWithIgnoringCase(head, "ASRL") && !socket) {
        if (parts.size() != 1) {
            return fail(kForms);
        }
        const std::string_view rest = head.substr(4);
        int port = 1;
        if (rest.starts_with('/')) {
            // A device by its path: serial port 1 opens that device.
            c.environment.emplace_back("PW_ASRL1_DEVICE", std::string(rest));
        } else {
            const auto n = integer(rest, 1, 256);
            if (!n) {
                return fail("the serial port number must be 1 to 256, or a device path");
            }
            port = *n;
        }
        if (!(serial.baudrate > 0)) {
            return fail("the baud rate must be above 0");
        }
        const std::string handshake = handshakeName(serial.handshake);
        if (handshake.empty()) {
            return fail("the handshake must be None, Xon/Xoff or RTS/CTS");
        }
        Value sub = Value::structure();
        sub.setField("port", Value::scalar(port));
        sub.setField("baudrate", Value::scalar(serial.baudrate));
        sub.setField("handshake", Value::text(handshake));
        setSub(c.record, "RS232", std::move(sub));
        return c;
    }
    if (startsWithIgnoringCase(head, "TCPIP")) {
        const auto b = board(head.substr(5));
        if (!b || parts.size() < 2 || parts[1].empty()) {
            return fail(kForms);
        }
        const std::string host(parts[1]);
        if (socket) {
            if (parts.size() != 3) {
                return fail("a SOCKET resource names host and port: TCPIP0::host::5025::SOCKET");
            }
            const auto port = integer(parts[2], 1, 65535);
            if (!port) {
                return fail("the port must be 1 to 65535");
            }
            Value sub = Value::structure();
            sub.setField("address", Value::text(host));
            sub.setField("port", Value::scalar(*port));
            setSub(c.record, "LAN", std::move(sub));
            return c;
        }
        if (parts.size() > 3 || (parts.size() == 3 && !equalsIgnoringCase(parts[2], "inst0"))) {
            return fail("only the device inst0 is reachable (TCPIP0::host::INSTR)");
        }
        Value sub = Value::structure();
        sub.setField("address", Value::text(host));
        sub.setField("board", Value::scalar(*b));
        setSub(c.record, "TCPIP", std::move(sub));
        return c;
    }
    return fail(kForms);
}

}  // namespace cli
