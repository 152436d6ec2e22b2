/*
 * Turns the host's connection record into a typed IOConfig and derives the text that names a
 * connection. parseConfig reads the record's type text, fetches the sub-record stored under that
 * same name and hands it to the parser for that kind. Each parser checks that its fields exist
 * before checking their classes, so a missing field and a wrongly typed one give different
 * messages. connectionKey then builds a key from the parsed fields, so the same settings always
 * give the same text.
 */
#include "rigport/io_config.h"

#include <string_view>

#include "rigport/text.h"
#include "value/value.h"

namespace rigport {
namespace {

// A sub-record's field: nothing when the sub-record is no structure, has no
// element or lacks the field.
const host::Value* fieldOf(const host::Value& record, std::string_view name) {
    // An empty struct array has no element to read, so it counts as lacking every field.
    if (!record.isStruct() || record.isEmpty() || !record.hasField(name)) {
        return nullptr;
    }
    return &record.field(name);
}

// The first element of an int32 array; an empty array has none.
bool firstInt32(const host::Value* v, int& out) {
    // Only the int32 class passes, so a double 5 is refused; elements after the first are ignored.
    if (v == nullptr || v->classId() != host::ClassId::Int32 || v->isEmpty()) {
        return false;
    }
    out = v->data<std::int32_t>()[0];
    return true;
}

bool text(const host::Value* v, std::string& out) {
    // Any char value passes, an empty one included.
    if (v == nullptr || !v->isChar()) {
        return false;
    }
    out = v->toText();
    return true;
}

using Parsed = Made<std::unique_ptr<IOConfig>>;

Parsed fail(std::string message) {
    return {nullptr, Outcome::failure(std::move(message))};
}

Parsed parseLAN(const host::Value& sub) {
    const host::Value* address = fieldOf(sub, "address");
    const host::Value* port = fieldOf(sub, "port");
    if (address == nullptr || port == nullptr) {
        return fail("Invalid config structure. LAN connection needs both \"address\" and \"port\"");
    }
    auto config = std::make_unique<IOConfigLAN>();
    if (!text(address, config->address) || !firstInt32(port, config->port)) {
        return fail(
            "Invalid config structure. LAN parameters have wrong types. address-string, "
            "port-int32");
    }
    return {std::move(config), {}};
}

Parsed parseGPIB(const host::Value& sub) {
    const host::Value* board = fieldOf(sub, "board");
    const host::Value* primary = fieldOf(sub, "primary");
    const host::Value* secondary = fieldOf(sub, "secondary");
    if (board == nullptr || primary == nullptr || secondary == nullptr) {
        return fail(
            "Invalid config structure. GPIB connection needs \"board\", \"primary\", and "
            "\"secondary\"");
    }
    auto config = std::make_unique<IOConfigGPIB>();
    if (!firstInt32(board, config->board) || !firstInt32(primary, config->primary) ||
        !firstInt32(secondary, config->secondary)) {
        return fail(
            "Invalid config structure. GPIB paramters have wrong types: board - int32, primary - "
            "int32 and secondary - int32.");
    }
    return {std::move(config), {}};
}

Parsed parseRS232(const host::Value& sub) {
    const host::Value* port = fieldOf(sub, "port");
    const host::Value* baudrate = fieldOf(sub, "baudrate");
    const host::Value* handshake = fieldOf(sub, "handshake");
    if (port == nullptr || baudrate == nullptr || handshake == nullptr) {
        return fail(
            "Invalid config structure, RS232 connection needs \"port\", \"baudrate\" and "
            "\"handshake\"");
    }
    auto config = std::make_unique<IOConfigRS232>();
    std::string flow;
    if (!firstInt32(port, config->port) || !firstInt32(baudrate, config->baudrate) ||
        !text(handshake, flow)) {
        return fail(
            "Invalid config structure. RS232 paramters have wrong types port-int32, "
            "baudrate-int32 and handshake-string");
    }
    // The text is matched ignoring case and stored as a number: "xon/xoff" gives 1 and "rts/cts"
    // gives 2, while any other text, such as "Xon", fails.
    if (equalsNoCase(flow, "None")) {
        config->handshake = 0;
    } else if (equalsNoCase(flow, "XOn/XOff")) {
        config->handshake = 1;
    } else if (equalsNoCase(flow, "RTS/CTS")) {
        config->handshake = 2;
    } else {
        return fail("handshake has to be None, XOn/XOff or RTS/CTS");
    }
    // A device named by its path, where the record gives one.
    if (const host::Value* device = fieldOf(sub, "device"); device != nullptr) {
        // The device field is optional, but when present it must be char. An empty text is allowed
        // and leaves the key to use the port number; any other text must begin with '/'.
        if (!text(device, config->device) ||
            !(config->device.empty() || config->device.starts_with('/'))) {
            return fail(
                "Invalid config structure. RS232 device has to be a device path such as "
                "/dev/ttyUSB0");
        }
    }
    return {std::move(config), {}};
}

Parsed parseTCPIP(const host::Value& sub) {
    const host::Value* board = fieldOf(sub, "board");
    const host::Value* address = fieldOf(sub, "address");
    if (board == nullptr || address == nullptr) {
        return fail("Invalid config structure. TCPIP connection needs \"board\", \"address\"");
    }
    auto config = std::make_unique<IOConfigTCPIP>();
    if (!firstInt32(board, config->board) || !text(address, config->address)) {
        return fail(
            "Invalid config structure. TCPIP parameters have wrong types board-int32 "
            "address-string");
    }
    return {std::move(config), {}};
}

}  // namespace

Parsed parseConfig(const host::Value& record) {
    const host::Value* type = fieldOf(record, "type");
    if (type == nullptr) {
        return fail("Invalid config structure. type has to be \"GPIB\",\"RS232\",or \"TCPIP\"");
    }
    if (!type->isChar()) {
        return fail("Invalid config structure. type parameter has to be a string type");
    }
    const std::string name = type->toText();
    // The sub-record is fetched under the type text exactly as given, while the kind below is
    // matched ignoring case; a type of "tcpip" therefore needs a field found under "tcpip" and is
    // then parsed as TCPIP.
    const host::Value* sub = fieldOf(record, name);
    if (sub == nullptr) {
        return fail("Invalid config structure. Can not find \"" + name + "\" field");
    }
    if (equalsNoCase(name, "LAN")) {
        return parseLAN(*sub);
    }
    if (equalsNoCase(name, "GPIB")) {
        return parseGPIB(*sub);
    }
    if (equalsNoCase(name, "RS232")) {
        return parseRS232(*sub);
    }
    if (equalsNoCase(name, "TCPIP")) {
        return parseTCPIP(*sub);
    }
    // Reached when the sub-record exists but the type names none of the four kinds.
    return fail("Invalid config structure. Unrecognized type \"" + name + "\"");
}

// GPIB board 0, primary 5, secondary 0 gives "0::5::0"; RS232 port 1 gives "ASRL1", and device
// /dev/ttyUSB0 gives "ASRL/dev/ttyUSB0". TCPIP board 0 at "rig1" gives "0@rig1", and LAN port 5025
// at "rig1" gives "5025@rig1".
std::string connectionKey(const IOConfig& config) {
    switch (config.type()) {
        case kConfigGPIB: {
            const auto& c = static_cast<const IOConfigGPIB&>(config);
            return std::to_string(c.board) + "::" + std::to_string(c.primary) +
                   "::" + std::to_string(c.secondary);
        }
        case kConfigRS232: {
            const auto& c = static_cast<const IOConfigRS232&>(config);
            return "ASRL" + (c.device.empty() ? std::to_string(c.port) : c.device);
        }
        case kConfigTCPIP: {
            const auto& c = static_cast<const IOConfigTCPIP&>(config);
            return std::to_string(c.board) + "@" + c.address;
        }
        case kConfigLAN: {
            const auto& c = static_cast<const IOConfigLAN&>(config);
            return std::to_string(c.port) + "@" + c.address;
        }
        default:
            // A type outside the four kinds yields an empty key.
            return {};
    }
}

}  // namespace rigport
