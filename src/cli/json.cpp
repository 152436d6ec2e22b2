#include "cli/json.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace cli {

std::string jsonString(std::string_view text) {
    std::string out = "\"";
    for (const char c : text) {
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (static_cast<unsigned char>(c) < 0x20) {
                    char buf[8];
                    std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned char>(c));
                    out += buf;
                } else {
                    out.push_back(c);
                }
        }
    }
    return out + "\"";
}

std::string jsonNumber(double v) {
    if (!std::isfinite(v)) {
        return "null";
    }
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

std::string jsonValue(const host::Value& v) {
    if (v.isStruct()) {
        JsonObject o;
        for (const std::string& name : v.fieldNames()) {
            o.raw(name, v.numel() == 0 ? "null" : jsonValue(v.field(name)));
        }
        return o.str();
    }
    if (v.isChar()) {
        return jsonString(v.toText());
    }
    if (v.isCell()) {
        std::string out = "[";
        for (std::size_t i = 0; i < v.numel(); ++i) {
            out += (i ? "," : "") + jsonValue(v.cellAt(i));
        }
        return out + "]";
    }
    if (v.isEmpty()) {
        return v.classId() == host::ClassId::Double ? "null" : "[]";
    }
    auto element = [&](std::size_t i) {
        return v.isLogical() ? std::string(v.at(i) != 0 ? "true" : "false") : jsonNumber(v.at(i));
    };
    if (v.isScalar()) {
        return element(0);
    }
    std::string out = "[";
    for (std::size_t i = 0; i < v.numel(); ++i) {
        out += (i ? "," : "") + element(i);
    }
    return out + "]";
}

JsonObject& JsonObject::raw(std::string_view key, std::string_view json) {
    if (!members_.empty()) {
        members_ += ",";
    }
    members_ += jsonString(key) + ":" + std::string(json);
    return *this;
}

}  // namespace cli
