// The fields a command line may set with --set FIELD=VALUE: those of the
// jitter parameter record, of the signal generator settings and the baseband
// option BBGtype. Each goes through the function the window's field uses
// (the engine's Set functions, the settings' editing rules) with the same
// text parsing, so a script gets what a user typing the same text gets; and
// where those rules store something other than what was asked, the command
// line says so.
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

// What applying one FIELD=VALUE did.
struct SetResult {
    enum class Kind {
        Applied,  // stored, perhaps changed by the rules (see notes)
        Refused,  // not what the field takes, or refused by the validator: a command-line error
        Failed,   // a file the value names cannot be used: the work failed
    };
    Kind kind = Kind::Applied;
    // Why nothing was stored (Refused, Failed), one line naming the field,
    // the value and what was expected. The records then hold what they held
    // before.
    std::string error;
    // One line for each thing the user should know about a stored value: a
    // value limited to the field's range, snapped or rounded by its rules, or
    // ignored in the current configuration, and a custom file kept with a
    // problem or without values.
    std::vector<std::string> notes;

    bool ok() const { return kind == Kind::Applied; }
};

// Applies "FIELD=VALUE". A value that is not what the field takes (text that
// is not a number, a unit it does not know, a choice outside its list) and
// a value the validator refuses in the current configuration are refused; a
// custom jitter file that cannot be read fails.
SetResult applySetting(Records& r, std::string_view assignment);

// The value a field holds now as the notes show it ("1000000 Hz", "0.5 UI",
// "'JITTER'"); empty for an unknown field.
std::string storedText(const Records& r, std::string_view field);

// Makes the engine read its baseband option from the record's
// configuration.BBGtype, as the application's engine does.
void bindBasebandOption(Records& r);

// Whether the record's periodic jitter takes its shape from a custom file
// (periodic jitter on, user mode, type 1).
bool customFileJitter(const engine::Parameters& p);

}  // namespace cli
