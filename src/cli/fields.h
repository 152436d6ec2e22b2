// The fields a command line may set with --set FIELD=VALUE: those of the
// jitter parameter record, of the signal generator settings and the baseband
// option BBGtype. Each goes through the function the window's field uses
// (the engine's Set functions, the settings' editing rules) with the same
// text parsing, so a script gets what a user typing the same text gets.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/app_records.h"
#include "engine/parameters.h"

namespace cli {

// The records a command works on.
struct Records {
    engine::JitterEngine& engine;
    common::AppRecords& app;
};

// The field names, in the records' order: parameters, SigGenSettings, BBGtype.
const std::vector<std::string>& settableFields();

// Applies "FIELD=VALUE"; empty on success, otherwise the reason, one line.
// A value that is not what the field takes (text that is not a number, a
// unit it does not know, a choice outside its list) and a value the
// validator refuses in the current configuration are errors; the records
// then hold what they held before.
std::optional<std::string> applySetting(Records& r, std::string_view assignment);

// Makes the engine read its baseband option from the record's
// configuration.BBGtype, as the application's engine does.
void bindBasebandOption(Records& r);

}  // namespace cli
