// A small JSON writer for the command line's --json output.
#pragma once

#include <string>
#include <string_view>

#include "value/value.h"

namespace cli {

std::string jsonString(std::string_view text);
// The shortest text that reads back as the same double; null when not finite.
std::string jsonNumber(double v);
// A host value: structures as objects (fields in order), texts as strings,
// scalars as numbers, other arrays as flat arrays in column order, logicals
// as true/false, the empty double as null.
std::string jsonValue(const host::Value& v);

// Builds one object, member by member, in insertion order.
class JsonObject {
  public:
    JsonObject& raw(std::string_view key, std::string_view json);
    JsonObject& text(std::string_view key, std::string_view value) {
        return raw(key, jsonString(value));
    }
    JsonObject& number(std::string_view key, double value) { return raw(key, jsonNumber(value)); }
    JsonObject& boolean(std::string_view key, bool value) {
        return raw(key, value ? "true" : "false");
    }
    std::string str() const { return "{" + members_ + "}"; }

  private:
    std::string members_;
};

}  // namespace cli
