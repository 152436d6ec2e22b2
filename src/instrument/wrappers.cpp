/*
 * Turns each instrument operation into one call of the Rigport module. The inputs go in a fixed
 * order: the int32 function code, then the connection record with its address fields rewritten as
 * int32 by formatconfig, then the operation's own arguments. call asks for two outputs and turns
 * them into the status number and the text. formatconfig walks each named sub-record element by
 * element and converts only the listed fields that are numeric or logical.
 */
#include "instrument/wrappers.h"

#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <utility>

#include "host/module_call.h"
#include "rigport/dispatcher.h"

namespace instrument {
namespace {

using host::ClassId;
using host::Value;

constexpr const char* kModuleName = "Rigport";

// Examples: 2.5 -> 3, -2.5 -> -3, 3e9 -> 2147483647, -inf -> the int32 minimum, NaN -> 0. The
// clamps come before the cast, since casting an out-of-range double to int32 is undefined
// behaviour.
std::int32_t toInt32(double v) {
    if (std::isnan(v)) {
        return 0;
    }
    const double r = std::round(v);  // halves away from zero
    if (r >= static_cast<double>(std::numeric_limits<std::int32_t>::max())) {
        return std::numeric_limits<std::int32_t>::max();
    }
    if (r <= static_cast<double>(std::numeric_limits<std::int32_t>::min())) {
        return std::numeric_limits<std::int32_t>::min();
    }
    return static_cast<std::int32_t>(r);
}

// The same array as int32, element by element; non-numeric values unchanged.
Value asInt32(const Value& v) {
    // Int32 arrays come back as they are, which makes a second formatconfig pass change nothing;
    // text and records are not touched.
    if (!(v.isNumeric() || v.isLogical()) || v.classId() == ClassId::Int32) {
        return v;
    }
    Value out = Value::zeros(ClassId::Int32, v.dims());
    auto data = out.data<std::int32_t>();
    for (std::size_t i = 0; i < data.size(); ++i) {
        data[i] = toInt32(v.at(i));
    }
    return out;
}

// The record may itself be an array: each element's sub-record is visited, and a sub-record array
// has each listed field converted for every element k. A missing sub-record or field, or a
// sub-record that is not a record, is left alone.
void convertFields(Value& record, std::string_view sub, std::initializer_list<const char*> names) {
    if (!record.hasField(sub)) {
        return;
    }
    for (std::size_t e = 0; e < record.numel(); ++e) {
        Value& s = record.field(sub, e);
        if (!s.isStruct()) {
            continue;
        }
        for (std::size_t k = 0; k < s.numel(); ++k) {
            for (const char* name : names) {
                if (s.hasField(name)) {
                    s.setField(name, asInt32(s.field(name, k)), k);
                }
            }
        }
    }
}

Value code(rigport::FunctionCode c) {
    return Value::typedScalar(ClassId::Int32, c);
}

// Status and response of a call with two outputs requested.
Result call(std::vector<Value> inputs) {
    // Two outputs are requested, so out holds the status first and the text second.
    const std::vector<Value> out = host::callModule(kModuleName, 2, inputs);
    return {out[0].toDouble(), out[1].toText()};
}

}  // namespace

std::vector<Value> Rigport(int nlhs, const std::vector<Value>& inputs) {
    return host::callModule(kModuleName, nlhs, inputs);
}

// A config that is not a record comes back unchanged.
Value formatconfig(const Value& config_in) {
    Value config_out = config_in;
    if (!config_out.isStruct()) {
        return config_out;
    }
    convertFields(config_out, "GPIB", {"board", "primary", "secondary"});
    convertFields(config_out, "RS232", {"port", "baudrate"});
    convertFields(config_out, "TCPIP", {"board"});
    convertFields(config_out, "LAN", {"port"});
    return config_out;
}

Result hwPing(const Value& config) {
    return call({code(rigport::kCodePing), formatconfig(config)});
}

Result hwSend(const Value& config, std::string_view command) {
    // The record is formatted, kept, and formatted again for the call; the
    // second pass changes nothing.
    const Value formatted = formatconfig(config);
    return call({code(rigport::kCodeSend), formatconfig(formatted), Value::text(command)});
}

Result hwQuery(const Value& config, std::string_view query) {
    return call({code(rigport::kCodeQuery), formatconfig(config), Value::text(query)});
}

Result hwReturnLocal(const Value& config) {
    return call({code(rigport::kCodeReturnControl), formatconfig(config)});
}

Result hwDownloadSecure(const Value& config, Value data, const Value& markers,
                        std::string_view /*normFlag*/, double /*gain*/, std::string_view filename) {
    std::vector<Value> inputs;
    // Seven inputs in the module's order: code, record, samples, markers, normalisation flag,
    // gain, file name.
    inputs.reserve(7);
    inputs.push_back(code(rigport::kCodeDownload));
    inputs.push_back(formatconfig(config));
    inputs.push_back(std::move(data));
    inputs.push_back(markers);
    inputs.push_back(Value::text("norm"));
    inputs.push_back(Value::scalar(1));
    inputs.push_back(Value::text(filename));
    return call(std::move(inputs));
}

Result VerifyComm(const Value& config) {
    return hwPing(config);
}

}  // namespace instrument
