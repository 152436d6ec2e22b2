/*
 * Converts host values into nlohmann-json values for the --json output. jsonValue recurses through
 * structures and cells and sends each numeric element through jsonNumber; jsonText writes the
 * result as one line.
 */
#include "cli/json.h"

#include <cmath>
#include <cstdint>

namespace cli {

Json jsonNumber(double v) {
    // Below 2^53 every whole double is exact as an integer; -0 stays a double.
    constexpr double kExactWhole = 9007199254740992.0;
    // Whole values within ±2^53 become int64, so 10000.0 prints as 10000. Negative zero fails the
    // last test and stays a double, which keeps its sign.
    if (std::fabs(v) <= kExactWhole && std::trunc(v) == v && !(v == 0 && std::signbit(v))) {
        return static_cast<std::int64_t>(v);
    }
    return v;  // nlohmann-json writes non-finite numbers as null
}

Json jsonValue(const host::Value& v) {
    if (v.isStruct()) {
        Json o = Json::object();
        for (const std::string& name : v.fieldNames()) {
            // A structure array with no elements still has field names, so each field becomes
            // null.
            o[name] = v.numel() == 0 ? Json() : jsonValue(v.field(name));
        }
        return o;
    }
    if (v.isChar()) {
        return v.toText();
    }
    Json a = Json::array();
    if (v.isCell()) {
        for (std::size_t i = 0; i < v.numel(); ++i) {
            a.push_back(jsonValue(v.cellAt(i)));
        }
        return a;
    }
    if (v.isEmpty()) {
        // An empty double is null; an empty array of any other class is an empty JSON array.
        return v.classId() == host::ClassId::Double ? Json() : a;
    }
    auto element = [&](std::size_t i) {
        return v.isLogical() ? Json(v.at(i) != 0) : jsonNumber(v.at(i));
    };
    if (v.isScalar()) {
        return element(0);
    }
    for (std::size_t i = 0; i < v.numel(); ++i) {
        a.push_back(element(i));
    }
    return a;
}

std::string jsonText(const Json& j) {
    return j.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace cli
