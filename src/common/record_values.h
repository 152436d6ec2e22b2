// The records as host values (structures with one field per record field, in
// the record's order, numbers as double scalars and texts as char rows), and
// back. Reading back checks every field: a record from a hand-edited or
// foreign file is refused when a field is missing, of the wrong class or
// outside the values the application can hold.
#pragma once

#include <optional>
#include <string>

#include "common/app_records.h"
#include "engine/parameters.h"
#include "value/value.h"

namespace common {

host::Value toValue(const engine::Parameters& p);
host::Value toValue(const SigGenSettingsRecord& s);

// The record a structure holds; nothing, with the reason in `problem`, when a
// field is missing or unusable. Numbers may come in any real numeric class or
// as logicals; texts as char rows, or as any empty value for an empty text.
// Fields the record does not know are ignored.
std::optional<engine::Parameters> parametersFromValue(const host::Value& v,
                                                      std::string* problem = nullptr);
std::optional<SigGenSettingsRecord> sigGenSettingsFromValue(const host::Value& v,
                                                            std::string* problem = nullptr);

}  // namespace common
