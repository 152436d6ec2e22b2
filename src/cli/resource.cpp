/*
 * Turns a VISA resource name into the connection record. rigport's parser splits the name, and
 * typedRecord picks the record type by its kind and builds the matching sub-record.
 * connectionFromResource then sets `type` and that sub-record on a copy of `base`. The serial and
 * VXI-11 builders can refuse with a reason in `why`, which becomes the single error line; the GPIB
 * and socket builders take the parsed fields as they are.
 */
#include "cli/resource.h"

#include <initializer_list>
#include <utility>

#include "engine/text.h"
#include "rigport/resource_name.h"

namespace cli {
namespace {

using host::Value;
using rigport::ResourceName;

// A sub-record, or nothing with the reason in `why`.
using SubRecord = std::optional<Value>;

Value structOf(std::initializer_list<std::pair<const char*, Value>> fields) {
    Value s = Value::structure();
    for (const auto& [name, value] : fields) {
        s.setField(name, value);
    }
    return s;
}

SubRecord refuse(std::string& why, const char* reason) {
    why = reason;
    return std::nullopt;
}

Value gpibRecord(const ResourceName& name) {
    return structOf({{"board", Value::scalar(name.board)},
                     {"primary", Value::scalar(name.primary)},
                     {"secondary", Value::scalar(name.secondary)}});
}

// A port by number is one of the first 256; a device by its path opens as
// port 1 with the path in `device`.
SubRecord serialRecord(const ResourceName& name, const SerialOptions& serial, std::string& why) {
    // A device path skips the number check, since its port is written as 1; a bare port of 0 or
    // 300 is refused.
    if (name.device.empty() && (name.port < 1 || name.port > 256)) {
        return refuse(why, "the serial port number must be 1 to 256, or a device path");
    }
    // The negated test also refuses a NaN baud rate, which a plain `<= 0` test would let through.
    if (!(serial.baudrate > 0)) {
        return refuse(why, "the baud rate must be above 0");
    }
    const std::string handshake = handshakeName(serial.handshake);
    if (handshake.empty()) {
        return refuse(why, "the handshake must be None, Xon/Xoff or RTS/CTS");
    }
    Value sub = structOf({{"port", Value::scalar(name.device.empty() ? name.port : 1)},
                          {"baudrate", Value::scalar(serial.baudrate)},
                          {"handshake", Value::text(handshake)}});
    if (!name.device.empty()) {
        sub.setField("device", Value::text(name.device));
    }
    return sub;
}

SubRecord vxi11Record(const ResourceName& name, std::string& why) {
    // Only the device inst0, in any letter case, makes a record, and the TCPIP sub-record stores
    // no device name.
    if (!engine::equalsIgnoringCase(name.device, "inst0")) {
        return refuse(why, "only the device inst0 is reachable (TCPIP0::host::INSTR)");
    }
    return structOf({{"address", Value::text(name.host)}, {"board", Value::scalar(name.board)}});
}

Value socketRecord(const ResourceName& name) {
    return structOf({{"address", Value::text(name.host)}, {"port", Value::scalar(name.port)}});
}

// The record's type and its sub-record for the resource.
std::pair<const char*, SubRecord> typedRecord(const ResourceName& name, const SerialOptions& serial,
                                              std::string& why) {
    switch (name.kind) {
        case ResourceName::Kind::Gpib:
            return {"GPIB", gpibRecord(name)};
        case ResourceName::Kind::Serial:
            return {"RS232", serialRecord(name, serial, why)};
        case ResourceName::Kind::Vxi11:
            return {"TCPIP", vxi11Record(name, why)};
        case ResourceName::Kind::Socket:
            return {"LAN", socketRecord(name)};
    }
    // A kind outside the four yields no sub-record, so the caller reports an error instead of a
    // record.
    return {"", std::nullopt};
}

}  // namespace

std::string handshakeName(std::string_view text) {
    // Returns the canonical spelling, so 'xon/xoff' is stored as 'Xon/Xoff'.
    for (const char* name : {"None", "Xon/Xoff", "RTS/CTS"}) {
        if (engine::equalsIgnoringCase(text, name)) {
            return name;
        }
    }
    return {};
}

std::optional<Connection> connectionFromResource(std::string_view resource,
                                                 const SerialOptions& serial,
                                                 const host::Value& base, std::string& error) {
    std::string why;
    const std::optional<ResourceName> name = rigport::parseResourceName(resource, why);
    // When parsing fails, the empty pair sends the parser's reason in `why` on as the error.
    auto [type, sub] = name ? typedRecord(*name, serial, why)
                            : std::pair<const char*, SubRecord>{"", std::nullopt};
    if (!sub) {
        error = "cannot use the resource '" + std::string(resource) + "': " + why;
        return std::nullopt;
    }
    // A `base` that is not a structure is replaced by an empty one. Other fields of `base` are
    // kept, including the sub-records of the other connection types.
    Connection c{base.isStruct() ? base : Value::structure()};
    c.record.setField("type", Value::text(type));
    c.record.setField(type, std::move(*sub));
    return c;
}

}  // namespace cli
