// The command line's --json output, built with nlohmann-json. Objects keep
// their members in the order they are added.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "value/value.h"

namespace cli {

using Json = nlohmann::ordered_json;

// A number: a whole number up to 2^53 as an integer (10000, not 10000.0),
// any other finite value as the shortest text that reads back as the same
// double, a value that is not finite as null.
Json jsonNumber(double v);

// A host value: structures as objects (fields in order), texts as strings,
// scalars as numbers, other arrays as flat arrays in column order, logicals
// as true/false, the empty double as null.
Json jsonValue(const host::Value& v);

// One line of JSON. Bytes that are not UTF-8 (an instrument's reply may hold
// anything) become U+FFFD.
std::string jsonText(const Json& j);

}  // namespace cli
