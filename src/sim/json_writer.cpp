/*
 * Builds JSON text by appending to one string, with no tree held in memory. Each begin pushes a
 * "first item" flag onto first_ and each end pops it. separate() runs before every key, value or
 * begin and writes a comma unless the item is the first in its container. A key sets afterKey_ so
 * that the value following it gets no comma. Callers must pair every begin with its end and put
 * keys only inside objects.
 */
#include "sim/json_writer.h"

#include <charconv>
#include <cmath>

namespace sim {

// At top level first_ is empty, so nothing is written. The value right after a key takes no comma;
// any later item in a container takes one.
void JsonWriter::separate() {
    if (afterKey_) {
        afterKey_ = false;
        return;
    }
    if (!first_.empty()) {
        if (!first_.back()) {
            out_.push_back(',');
        }
        first_.back() = false;
    }
}

void JsonWriter::quoted(std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    out_.push_back('"');
    for (char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out_.push_back('\\');
            out_.push_back(c);
        } else if (c == '\n') {
            out_ += "\\n";
        } else if (u < 0x20 || u >= 0x7F) {
            // Bytes outside printable ASCII are written as code points 0..255,
            // which keeps the output valid whatever a file name holds.
            out_ += "\\u00";
            out_.push_back(kHex[u >> 4]);
            out_.push_back(kHex[u & 15]);
        } else {
            out_.push_back(c);
        }
    }
    out_.push_back('"');
}

JsonWriter& JsonWriter::beginObject() {
    separate();
    out_.push_back('{');
    first_.push_back(true);
    return *this;
}

JsonWriter& JsonWriter::endObject() {
    out_.push_back('}');
    first_.pop_back();
    return *this;
}

JsonWriter& JsonWriter::beginArray() {
    separate();
    out_.push_back('[');
    first_.push_back(true);
    return *this;
}

JsonWriter& JsonWriter::endArray() {
    out_.push_back(']');
    first_.pop_back();
    return *this;
}

JsonWriter& JsonWriter::key(std::string_view name) {
    separate();
    quoted(name);
    out_.push_back(':');
    // The next value or begin belongs to this key, so separate() must not put a comma between
    // them.
    afterKey_ = true;
    return *this;
}

JsonWriter& JsonWriter::value(std::string_view text) {
    separate();
    quoted(text);
    return *this;
}

JsonWriter& JsonWriter::value(double number) {
    separate();
    if (!std::isfinite(number)) {
        out_ += "null";
        return *this;
    }
    char buf[32];
    // to_chars without a format gives the shortest text that reads back as the same double; 32
    // bytes hold any such form.
    const auto r = std::to_chars(buf, buf + sizeof buf, number);
    out_.append(buf, r.ptr);
    return *this;
}

JsonWriter& JsonWriter::value(std::int64_t number) {
    separate();
    out_ += std::to_string(number);
    return *this;
}

JsonWriter& JsonWriter::value(std::uint64_t number) {
    separate();
    out_ += std::to_string(number);
    return *this;
}

JsonWriter& JsonWriter::value(bool flag) {
    separate();
    out_ += flag ? "true" : "false";
    return *this;
}

JsonWriter& JsonWriter::null() {
    separate();
    out_ += "null";
    return *this;
}

}  // namespace sim
