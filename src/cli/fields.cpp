/*
 * Turns one FIELD=VALUE assignment into a change to the jitter engine's parameters or the signal
 * generator settings, and explains any difference between the value asked for and the value
 * stored. A static table maps each field name to an apply function and a show function. Most
 * numeric fields are described by a Numeric with three parts: parse reads the text, set stores the
 * value through the field's rule, and stored reads it back. applyNumeric then compares the stored
 * value with the asked one and notes whether it was ignored, limited to a range or adjusted. Range
 * bounds are found by setting values far out of range on copies of the records taken before the
 * change. applySetting restores the parameters and settings whenever a field refuses a value.
 */
#include "cli/fields.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>

#include "common/sig_gen_edit.h"
#include "engine/codes.h"
#include "engine/custom_file.h"
#include "engine/masks.h"
#include "engine/text.h"
#include "engine/text_formats.h"

namespace cli {
namespace {

using common::EditResult;
using common::SigGenSettingsRecord;
using Kind = SetResult::Kind;

// Far beyond every field's range: what a field stores for it is its bound.
constexpr double kFar = 1e300;

std::string quoted(const std::string& v) {
    return "'" + v + "'";
}

SetResult refused(std::string why) {
    return {Kind::Refused, std::move(why), {}};
}

SetResult failed(std::string why) {
    return {Kind::Failed, std::move(why), {}};
}

// An applied change that still carries exactly one note for the user, such as a value that was
// limited or ignored.
SetResult noted(std::string note) {
    return {Kind::Applied, {}, {std::move(note)}};
}

// A number as the notes show it (integers in full up to 15 digits).
std::string number(double v) {
    // 32 characters hold any %.15g or %.17g rendering of a double, sign and exponent included.
    char text[32];
    // %.15g prints up to 15 significant digits, so 123456789012345 prints in full while 1e15
    // becomes "1e+15".
    std::snprintf(text, sizeof text, "%.15g", v);
    return text;
}

// A number as text that reads back as the same double.
std::string exact(double v) {
    char text[32];
    // 17 significant digits are enough for any double to read back unchanged, so the settings
    // editors parse exactly the number applyNumeric later compares against.
    std::snprintf(text, sizeof text, "%.17g", v);
    return text;
}

// The tolerance is relative for magnitudes above 1 and absolute below it. For example, near(1e6,
// 1e6 + 1e-7) is true because the limit is 1e-6, and near(0, 1e-13) is true because the limit is
// 1e-12.
bool near(double a, double b) {
    return std::fabs(a - b) <= 1e-12 * std::fmax(1.0, std::fmax(std::fabs(a), std::fabs(b)));
}

std::string withUnit(double v, const std::string& unit) {
    return unit.empty() ? number(v) : number(v) + " " + unit;
}

// ---- why a value has no effect --------------------------------------------

std::string modeName(double mode) {
    if (mode == engine::kModeUser) {
        return number(mode) + " (user)";
    }
    // The floor test stops a fractional mode lying between kModeOc48 and kModeOc768 from being
    // truncated by the int cast and named after a mask.
    const bool mask =
        mode >= engine::kModeOc48 && mode <= engine::kModeOc768 && mode == std::floor(mode);
    return number(mode) +
           (mask ? std::string(" (") + engine::maskOfMode(static_cast<int>(mode)).name + ")" : "");
}

// Why setting `field` changes nothing in the record's configuration, as the
// validator's guards decide; empty when the field takes values there.
std::optional<std::string> unusedBecause(const engine::Parameters& p, std::string_view field) {
    // Each enable flag counts as on only when it is exactly 1.
    const bool periodic = p.jitterPeriodicEnable == 1;
    const bool random = p.jitterRandomEnable == 1;
    const bool user = p.jitterMode == engine::kModeUser;
    const std::string periodicOff = "periodic jitter is off (jitterPeriodicEnable=0)";
    // Periodic jitter must be on and the mode must match. The first condition that fails is the
    // reason returned.
    auto needsMode = [&](double mode) -> std::optional<std::string> {
        if (!periodic) {
            return periodicOff;
        }
        if (p.jitterMode != mode) {
            return "it applies to jitterMode=" + modeName(mode) + "; jitterMode is " +
                   modeName(p.jitterMode);
        }
        return std::nullopt;
    };
    // Type-specific fields need user mode first, so the reason reported is always the outermost
    // guard that fails.
    auto needsType = [&](double type, const char* what) -> std::optional<std::string> {
        if (auto why = needsMode(engine::kModeUser)) {
            return why;
        }
        if (p.jitterType != type) {
            return "it applies to jitterType=" + number(type) + " (" + what + "); jitterType is " +
                   number(p.jitterType);
        }
        return std::nullopt;
    };
    const std::string noJitter = "no jitter is on (jitterPeriodicEnable=0, jitterRandomEnable=0)";
    const std::string masks = "the mask modes always set up automatically";
    const std::string automatic = "automatic set-up chooses it (autoSigGenConfig=1)";

    if (field == "jitterMode" || field == "jitterCustomPkPk") {
        return periodic ? std::nullopt : std::optional(periodicOff);
    }
    if (field == "jitterOc48Rate") {
        return needsMode(engine::kModeOc48);
    }
    if (field == "jitterOc192Rate") {
        return needsMode(engine::kModeOc192);
    }
    if (field == "jitterOc768Rate") {
        return needsMode(engine::kModeOc768);
    }
    if (field == "jitterType" || field == "jitterCustomRate") {
        return needsMode(engine::kModeUser);
    }
    if (field == "jitterCustomFilename") {
        return needsType(engine::kShapeCustomFile, "custom file");
    }
    if (field == "expRate") {
        return needsType(engine::kShapeExponential, "exponential");
    }
    // With random jitter only, auto set-up takes effect. With periodic jitter in a mask mode, it
    // is ignored.
    if (field == "autoSigGenConfig") {
        if (!periodic && !random) {
            return noJitter;
        }
        return periodic && !user ? std::optional(masks) : std::nullopt;
    }
    // These two fields are chosen by set-up unless the mode is user mode with auto set-up off.
    // With random jitter only, ProjectedLength still falls through to take effect, but sampleRate
    // does not.
    if (field == "sampleRate" || field == "ProjectedLength") {
        if (!periodic && !random) {
            return noJitter;
        }
        if (periodic && !user) {
            return masks;
        }
        if (p.autoSigGenConfig == 1) {
            return automatic;
        }
        if (!periodic && field == "sampleRate") {
            return "with random jitter only the sample rate stays as it is";
        }
    }
    // Fields not listed here always take effect, as far as this function decides.
    return std::nullopt;
}

// Why the validator refused a value (a non-zero status other than "not a
// number"), for the record as it was before.
std::string whyRefused(const engine::JitterEngine& before, std::string_view field) {
    const engine::Parameters& p = before.parameters();
    // Only the custom peak-to-peak outside user mode gets a specific reason. Every other refusal
    // gets the generic text, extended with the file size and the longest waveform when custom-file
    // jitter is on.
    if (field == "jitterCustomPkPk" && p.jitterMode != engine::kModeUser) {
        return "applies to user jitter only (jitterMode=4); jitterMode is " +
               modeName(p.jitterMode);
    }
    std::string why = "cannot be applied with the current settings";
    if (customFileJitter(p)) {
        why += " (the custom file has " + number(p.jitterCustomFileSize) +
               " values; the longest waveform of option " + before.ReadBBGOptionParameter() +
               " is " + number(before.maxWaveformSize()) + " samples)";
    }
    return why;
}

// ---- numeric fields ---------------------------------------------------------

// A number the user asked for, in the field's own terms (Hz, dBm, samples,
// ...); a deviation keeps the unit it was given in (1 UI, 2 rad, 3 deg).
struct Asked {
    double value = 0;
    // The unit code of a deviation. It stays 0 for fields built by engineNumber and the settings
    // editors, whose unit is fixed in Numeric::unit.
    int unit = 0;
};

// The three functions share one Asked value: parse builds it, set stores its value, and stored
// reads the record back in the same unit, so the two can be compared directly.
struct Numeric {
    // The text as the field reads it; nothing when it is not what the field takes.
    std::function<std::optional<Asked>(const Records&, const std::string&)> parse;
    // Stores the number through the field's rule: 0, or the validator's status.
    std::function<int(Records&, const Asked&)> set;
    // What the record holds, in the terms of the asked number.
    std::function<double(const Records&, const Asked&)> stored;
    const char* expected;  // "a frequency such as '1.5 MHz'"
    const char* unit;      // "Hz", "dBm", ...; nullptr: the deviation's own unit
    bool ranged;           // the rule limits values to a range
    const char* adjusted;  // what else the rule does to a value, for the notes
};

const char* deviationUnit(int unit) {
    // Any code other than rad or deg, 0 included, is shown as UI.
    return unit == engine::kUnitRad ? "rad" : unit == engine::kUnitDeg ? "deg" : "UI";
}

std::string unitOf(const Numeric& f, const Asked& a) {
    return f.unit != nullptr ? f.unit : deviationUnit(a.unit);
}

std::string rangeText(const Numeric& f, const Asked& a, double lo, double hi) {
    // Hz ranges use engine::formatFrequency. Other ranges print plain numbers with the unit after
    // the upper bound only, so lo 0 and hi 1 in UI give "0 to 1 UI".
    if (std::string_view(f.unit == nullptr ? "" : f.unit) == "Hz") {
        return engine::formatFrequency(lo) + " to " + engine::formatFrequency(hi);
    }
    return number(lo) + " to " + withUnit(hi, unitOf(f, a));
}

// What the field stores for `value` in the records as they were.
double probe(const Numeric& f, const engine::JitterEngine& engineBefore,
             const SigGenSettingsRecord& settingsBefore, const Records& r, Asked a, double value) {
    // Works on copies of the engine and settings as they were before the real set, while the
    // configuration comes from the current records. Setting -kFar or +kFar lets the field's rule
    // clamp the value, so stored returns the lower or upper bound.
    engine::JitterEngine e = engineBefore;
    common::AppRecords app;
    app.configuration = r.app.configuration;
    app.SigGenSettings = settingsBefore;
    Records scratch{e, app};
    a.value = value;
    f.set(scratch, a);
    return f.stored(scratch, a);
}

SetResult applyNumeric(const Numeric& f, std::string_view name, Records& r,
                       const std::string& text) {
    // The same message serves when the text does not parse and when the setter reports an empty
    // value.
    const std::string notA = quoted(text) + " is not " + f.expected;
    const std::optional<Asked> asked = f.parse(r, text);
    if (!asked) {
        return refused(notA);
    }
    // These copies are taken before set, because whyRefused, unusedBecause and probe must judge
    // the state the value was asked against, not the state after it.
    const engine::JitterEngine engineBefore = r.engine;
    const SigGenSettingsRecord settingsBefore = r.app.SigGenSettings;
    const int status = f.set(r, *asked);
    // editStatus maps every settings edit that was not applied to kStatusEmptyValue, so settings
    // fields never reach whyRefused and are reported as "not" the expected kind.
    if (status == engine::kStatusEmptyValue) {
        return refused(notA);
    }
    if (status != 0) {
        return refused(quoted(text) + " " + whyRefused(engineBefore, name));
    }
    const double now = f.stored(r, *asked);
    // A value stored as asked, within near's tolerance, gives no note.
    if (near(now, asked->value)) {
        return {};
    }
    const std::string unit = unitOf(f, *asked);
    const std::string head = std::string(name) + " " + withUnit(asked->value, unit);
    // This is judged on the parameters before the set, so a field that had no effect then is
    // reported as ignored rather than as adjusted.
    if (const auto why = unusedBecause(engineBefore.parameters(), name)) {
        return noted(head + " ignored: " + *why);
    }
    // The value counts as limited only when it lies beyond a bound and the stored value equals
    // that bound. For example, with range 1 to 10, asking 15 and storing 10 gives "limited to 10
    // (range 1 to 10)". A value changed within the range falls through to "set to".
    if (f.ranged) {
        const double lo = probe(f, engineBefore, settingsBefore, r, *asked, -kFar);
        const double hi = probe(f, engineBefore, settingsBefore, r, *asked, kFar);
        if ((asked->value > hi && near(now, hi)) || (asked->value < lo && near(now, lo))) {
            return noted(head + " limited to " + withUnit(now, unit) + " (range " +
                         rangeText(f, *asked, lo, hi) + ")");
        }
    }
    return noted(head + " set to " + withUnit(now, unit) +
                 (*f.adjusted != '\0' ? std::string(" (") + f.adjusted + ")" : ""));
}

using EngineSetter = int (engine::JitterEngine::*)(const engine::Arg&);
using Member = double engine::Parameters::*;

// A field of the parameter record through its Set function; the text read
// by `parse` (the window's plain conversion when none).
Numeric engineNumber(EngineSetter setter, Member member, double (*parse)(std::string_view),
                     const char* expected, const char* unit, bool ranged, const char* adjusted) {
    return {
        [parse](const Records&, const std::string& v) -> std::optional<Asked> {
            // A non-finite result is taken as text the field does not read. The Asked keeps unit
            // 0.
            const double x = parse != nullptr ? parse(v) : common::fieldNumber(v);
            return std::isfinite(x) ? std::optional(Asked{x}) : std::nullopt;
        },
        [setter](Records& r, const Asked& a) { return (r.engine.*setter)(a.value); },
        [member](const Records& r, const Asked&) { return r.engine.parameters().*member; },
        expected,
        unit,
        ranged,
        adjusted,
    };
}

Numeric customDeviation() {
    return {
        [](const Records& r, const std::string& v) -> std::optional<Asked> {
            // ParseUi gives the number and, when the text names one, its unit.
            const engine::UiValue ui = engine::ParseUi(v);
            if (!std::isfinite(ui.x)) {
                return std::nullopt;
            }
            // Without a unit in the text, the record's jitterPkPkUnits is used, clamped into
            // kUnitUi..kUnitDeg so that an out-of-range stored code still maps to a real unit.
            const int stored = static_cast<int>(r.engine.parameters().jitterPkPkUnits);
            return Asked{ui.x,
                         ui.u ? *ui.u : std::clamp(stored, engine::kUnitUi, engine::kUnitDeg)};
        },
        [](Records& r, const Asked& a) {
            return r.engine.SetCustomJitterPkPk(a.value, static_cast<double>(a.unit));
        },
        [](const Records& r, const Asked& a) {
            // The record holds the deviation in UI. Multiplying by unitsPerUi brings it back into
            // the asked unit, so near() compares like with like.
            return r.engine.parameters().jitterCustomPkPk * engine::unitsPerUi(a.unit);
        },
        "a deviation such as '0.5 UI', '3.14 rad' or '90 deg'",
        nullptr,
        true,
        "rounded to 5 decimals, at most what the sample rate allows at the jitter rate",
    };
}

int editStatus(EditResult result) {
    // Settings edits report no status of their own. Only Applied counts as success.
    return result == EditResult::Applied ? 0 : engine::kStatusEmptyValue;
}

// A number with an optional unit of the settings panel's pop-ups, which the
// engine's frequency parser also knows (M, K, G, H, in any case): the number
// text and the pop-up index (1 Hz, 2 kHz, 3 MHz, 4 GHz). Empty for units
// beyond `units`.
std::optional<std::pair<std::string, int>> numberAndUnit(const std::string& v, int units) {
    // The order matters. Checking M before H means that in "MHZ" the prefix letter is found, not
    // the H of HZ, which would leave "1.5 M" as the number text.
    static constexpr struct {
        char letter;
        int unit;
    } kUnits[] = {{'M', 3}, {'K', 2}, {'G', 4}, {'H', 1}};
    const std::string upper = engine::upperCase(v);
    for (const auto& u : kUnits) {
        const auto at = upper.find(u.letter);
        if (at == std::string::npos) {
            continue;
        }
        // The rest runs from the letter to the end of the text. It must be "HZ", a lone K, M or G,
        // or that letter followed by "HZ". A lone H is not a unit.
        const std::string_view rest = engine::trimmed(std::string_view(upper).substr(at));
        const bool known = rest == "HZ" || (rest.size() == 1 && u.letter != 'H') ||
                           (rest.size() == 3 && rest.substr(1) == "HZ");
        // A unit above `units` is refused, such as G for a field whose pop-up stops at index 3
        // (MHz).
        if (!known || u.unit > units) {
            return std::nullopt;
        }
        // The number text is everything before the letter, so "2.4 GHz" gives ("2.4 ", 4).
        return std::pair{v.substr(0, at), u.unit};
    }
    // No unit letter means Hz, index 1.
    return std::pair{v, 1};
}

// The text without a trailing unit word (case-insensitive), when it has it.
std::string withoutUnit(const std::string& v, std::string_view unit) {
    // The unit word is matched at the end of the trimmed text, so "-10 dBm" with unit "dBm" gives
    // "-10 ". Text without it comes back trimmed.
    const std::string_view t = engine::trimmed(v);
    if (t.size() >= unit.size() &&
        engine::equalsIgnoringCase(t.substr(t.size() - unit.size()), unit)) {
        return std::string(t.substr(0, t.size() - unit.size()));
    }
    return std::string(t);
}

using SettingsMember = double SigGenSettingsRecord::*;

// A frequency of the settings with the pop-up's units up to `units`.
Numeric unitEditor(EditResult (*edit)(SigGenSettingsRecord&, std::string_view, int), int units,
                   SettingsMember member, const char* expected) {
    return {
        [units](const Records&, const std::string& v) -> std::optional<Asked> {
            const auto split = numberAndUnit(v, units);
            if (!split) {
                return std::nullopt;
            }
            const double x = common::fieldNumber(split->first);
            if (!std::isfinite(x)) {
                return std::nullopt;
            }
            // The value is scaled to Hz by 1000^(index-1), so "900 MHz" gives index 3 and 900e6.
            return Asked{x * std::pow(1000.0, split->second - 1)};
        },
        [edit](Records& r, const Asked& a) {
            // The editor always gets the value in Hz as exact text with unit index 1, so it stores
            // the same number that stored() is compared against.
            return editStatus(edit(r.app.SigGenSettings, exact(a.value), 1));
        },
        [member](const Records& r, const Asked&) { return r.app.SigGenSettings.*member; },
        expected,
        "Hz",
        true,
        "",
    };
}

// A number of the settings with an optional unit word after it.
Numeric plainEditor(EditResult (*edit)(SigGenSettingsRecord&, std::string_view),
                    SettingsMember member, const char* unit, const char* expected,
                    const char* adjusted) {
    return {
        [unit](const Records&, const std::string& v) -> std::optional<Asked> {
            // The unit word is optional: "5 %" and "5" both read as 5.
            const double x = common::fieldNumber(withoutUnit(v, unit));
            return std::isfinite(x) ? std::optional(Asked{x}) : std::nullopt;
        },
        [edit](Records& r, const Asked& a) {
            return editStatus(edit(r.app.SigGenSettings, exact(a.value)));
        },
        [member](const Records& r, const Asked&) { return r.app.SigGenSettings.*member; },
        expected,
        unit,
        true,
        adjusted,
    };
}

// ---- the table ----------------------------------------------------------------

struct Field {
    const char* name;
    std::function<SetResult(Records&, const std::string& value)> apply;
    std::function<std::string(const Records&)> show;  // the stored value, as notes show it
};

Field numericField(const char* name, Numeric f) {
    // One Numeric is shared by both lambdas instead of being copied into each.
    auto shared = std::make_shared<const Numeric>(std::move(f));
    return {
        name,
        [shared, name](Records& r, const std::string& v) {
            return applyNumeric(*shared, name, r, v);
        },
        [shared](const Records& r) {
            // show has no asked value, so a deviation is shown in the record's own
            // jitterPkPkUnits.
            const Asked a{0, static_cast<int>(r.engine.parameters().jitterPkPkUnits)};
            return withUnit(shared->stored(r, a), unitOf(*shared, a));
        },
    };
}

// A check box of the settings dialog: 0/1, also off/on.
Field flagField(const char* name, SettingsMember member) {
    return {
        name,
        [member](Records& r, const std::string& v) -> SetResult {
            // Only 0, 1, off or on are taken, case-insensitive after trimming. Nothing else
            // changes the flag, and no validator is involved.
            const std::string_view t = engine::trimmed(v);
            if (t == "0" || engine::equalsIgnoringCase(t, "off")) {
                r.app.SigGenSettings.*member = 0;
            } else if (t == "1" || engine::equalsIgnoringCase(t, "on")) {
                r.app.SigGenSettings.*member = 1;
            } else {
                return refused(quoted(v) + " is not 0, 1, off or on");
            }
            return {};
        },
        [member](const Records& r) { return number(r.app.SigGenSettings.*member); },
    };
}

SetResult setTitle(Records& r, const std::string& v) {
    common::setTitle(r.app.SigGenSettings, v);
    const std::string& stored = r.app.SigGenSettings.Title;
    // A note is given only when the filtered title differs from the plain upper-cased input.
    if (engine::upperCase(v) == stored) {
        return {};
    }
    // Long input is cut to 40 characters plus "..." in the note only. The stored title is what
    // common::setTitle kept.
    const std::string shown = v.size() > 40 ? v.substr(0, 40) + "..." : v;
    return noted("Title " + quoted(shown) + " stored as " + quoted(stored) +
                 " (upper case; only A-Z, 0-9 and _ $ & # + - [ ] are kept, at most 20 of them)");
}

SetResult setBasebandFilter(Records& r, const std::string& v) {
    const std::string_view t = engine::trimmed(v);
    // Each filter is accepted by its number or by its name, case-insensitive. The names are
    // indexed from kBasebandFilter2_1MHz.
    for (int k = common::kBasebandFilter2_1MHz; k <= common::kBasebandFilterThrough; ++k) {
        const char* name = common::kBasebandFilterNames[k - common::kBasebandFilter2_1MHz];
        if (t == std::to_string(k) || engine::equalsIgnoringCase(t, name)) {
            r.app.SigGenSettings.BBfilter = k;
            return {};
        }
    }
    return refused(quoted(v) + " is not 1 (2.1MHz), 2 (40MHz) or 3 (Through)");
}

SetResult setBasebandOption(Records& r, const std::string& v) {
    const std::string t(engine::trimmed(v));
    if (t != "001" && t != "002" && t != "602") {
        return refused(quoted(v) + " is not 001, 002 or 602");
    }
    // The option is set first so that maxWaveformSize reflects the new option.
    const std::string before = r.app.configuration.field("BBGtype").toText();
    r.app.configuration.setField("BBGtype", host::Value::text(t));
    const double longest = r.engine.maxWaveformSize();
    if (r.engine.GetWaveformSize() > longest) {
        // The rollback in applySetting covers only the engine parameters and the settings, so the
        // configuration is restored here.
        r.app.configuration.setField("BBGtype", host::Value::text(before));
        return refused("the waveform of the current settings (" +
                       number(r.engine.GetWaveformSize()) + " samples) is longer than option " + t +
                       " holds (" + number(longest) + "); set BBGtype before the waveform " +
                       "settings");
    }
    return {};
}

// Whether the validator stores this custom file into a record that does not
// hold it yet (it keeps a file whose reader reported a problem, and refuses
// one it cannot open or whose loop does not fit).
bool storesCustomFile(const engine::JitterEngine& before, const std::string& name) {
    // Clearing the name first makes the result independent of the file the record already holds.
    // Otherwise a name equal to the old one would match without having been stored.
    engine::JitterEngine scratch = before;
    scratch.SetCustomFileName(std::string());
    scratch.SetCustomFileName(name);
    return scratch.GetCustomFileName() == name;
}

// The size the validator gives a custom file from which it read no values.
double noValuesSize(const engine::JitterEngine& e) {
    // Clearing the name gives the size the validator assigns when it has no values. setCustomFile
    // compares against this size.
    engine::JitterEngine scratch = e;
    scratch.SetCustomFileName(std::string());
    return scratch.GetCustomFileSize();
}

SetResult setCustomFile(Records& r, const std::string& v) {
    const std::string field = "jitterCustomFilename " + quoted(v);
    const engine::JitterEngine before = r.engine;
    if (const auto why = unusedBecause(before.parameters(), "jitterCustomFilename")) {
        // While the file has no effect, the engine is not touched. Naming the current file again
        // is silent, and any other name is only noted.
        return v == before.GetCustomFileName() ? SetResult{} : noted(field + " ignored: " + *why);
    }
    const int status = r.engine.SetCustomFileName(v);
    if (status == 0) {
        // A file of separators only reads without complaint and gives nothing.
        if (!v.empty() && r.engine.GetCustomFileSize() == noValuesSize(r.engine)) {
            const engine::TextFileData data = engine::LoadTextFile(v);
            if (data.fError.empty() && data.actualCount == 0) {
                return noted(field +
                             " holds no values: the waveform gets no periodic jitter from it");
            }
        }
        return {};
    }
    // Statuses other than kCustomFileName refuse the value itself. kCustomFileName means the file
    // could not be read as wanted, and the cases below decide how that is reported.
    if (status != engine::kCustomFileName) {
        return refused(quoted(v) + " " + whyRefused(before, "jitterCustomFilename"));
    }
    // The reader says what went wrong.
    const engine::TextFileData data = engine::LoadTextFile(v);
    const std::string values = number(static_cast<double>(data.actualCount));
    // A file the validator keeps is only noted. Otherwise the reader's error, or a loop that does
    // not fit, makes the step fail.
    if (storesCustomFile(before, v)) {
        return noted(field + ": " +
                     (data.fError.empty() ? "the reader reported a problem" : data.fError) + " (" +
                     values + " values read; the file is kept)");
    }
    if (!data.fError.empty()) {
        return failed(data.fError + " (a text file of numbers is expected)");
    }
    return failed(quoted(v) + " holds " + values +
                  " values; their loop does not fit the longest waveform of option " +
                  before.ReadBBGOptionParameter() + " (" + number(before.maxWaveformSize()) +
                  " samples)");
}

const std::vector<Field>& fieldTable() {
    using E = engine::JitterEngine;
    using P = engine::Parameters;
    using S = SigGenSettingsRecord;
    constexpr const char* kNumber = "a number";
    // Built once on first use. This order is the order settableFields lists and findField
    // searches, and the name pointers the lambdas capture point at these literals.
    static const std::vector<Field> table = {
        numericField("jitterPeriodicEnable",
                     engineNumber(&E::SetPeriodicEnable, &P::jitterPeriodicEnable, nullptr, kNumber,
                                  "", false, "any value but 0 is 1")),
        numericField("jitterMode", engineNumber(&E::SetJitterMode, &P::jitterMode, nullptr, kNumber,
                                                "", true, "rounded")),
        numericField("jitterOc48Rate", engineNumber(&E::SetOc48JitterRate, &P::jitterOc48Rate,
                                                    nullptr, kNumber, "", true, "rounded")),
        numericField("jitterOc192Rate", engineNumber(&E::SetOc192JitterRate, &P::jitterOc192Rate,
                                                     nullptr, kNumber, "", true, "rounded")),
        numericField("jitterOc768Rate", engineNumber(&E::SetOc768JitterRate, &P::jitterOc768Rate,
                                                     nullptr, kNumber, "", true, "rounded")),
        numericField(
            "jitterType",
            engineNumber(&E::SetCustomJitterType, &P::jitterType, nullptr, kNumber, "", false,
                         "the types are 1, 2, 3, 5 and 6; any other value is 4, "
                         "sine")),
        numericField("jitterCustomRate",
                     engineNumber(&E::SetCustomJitterRate, &P::jitterCustomRate,
                                  engine::ParseFrequency, "a frequency such as '1.5 MHz'", "Hz",
                                  true, "to fit the sample rate and the loop")),
        numericField("jitterCustomPkPk", customDeviation()),
        {"jitterCustomFilename", setCustomFile,
         [](const Records& r) { return quoted(r.engine.GetCustomFileName()); }},
        numericField("expRate", engineNumber(&E::SetExponetialRate, &P::expRate, nullptr, kNumber,
                                             "", true, "")),
        numericField("jitterRandomEnable",
                     engineNumber(&E::SetRandomEnable, &P::jitterRandomEnable, nullptr, kNumber, "",
                                  false, "any value but 0 is 1")),
        numericField("jitterRandomPkPk",
                     engineNumber(&E::SetRandomPkPk, &P::jitterRandomPkPk, engine::ParseRandomUi,
                                  "a deviation such as '0.01 UI'", "UI", true, "")),
        numericField("jitterRandomSeed", engineNumber(&E::SetRandomSeed, &P::jitterRandomSeed,
                                                      nullptr, kNumber, "", true, "rounded")),
        numericField("autoSigGenConfig",
                     engineNumber(&E::SetAutoSigGenSetupEnable, &P::autoSigGenConfig, nullptr,
                                  kNumber, "", false, "any value but 0 is 1")),
        numericField("sampleRate",
                     engineNumber(&E::SetSampleRate, &P::sampleRate, engine::ParseFrequency,
                                  "a frequency such as '50 MHz'", "Hz", true,
                                  "rounded, to fit the custom file")),
        numericField(
            "ProjectedLength",
            engineNumber(&E::SetWaveformSize, &P::ProjectedLength, nullptr, kNumber, "samples",
                         true, "an even number of samples, whole custom-file loops")),

        {"Title", setTitle, [](const Records& r) { return quoted(r.app.SigGenSettings.Title); }},
        numericField("Frequency",
                     unitEditor(common::updateFrequency, common::kFrequencyUnits, &S::Frequency,
                                "a frequency such as '2.4 GHz' or '900 MHz'")),
        numericField("Amplitude", plainEditor(common::setAmplitude, &S::Amplitude, "dBm",
                                              "a level in dBm", "0.1 dB steps")),
        numericField("SamplingRate",
                     unitEditor(common::updateSamplingRate, common::kSamplingRateUnits,
                                &S::SamplingRate, "a sample rate such as '50 MHz' (Hz to MHz)")),
        {"BBfilter", setBasebandFilter,
         [](const Records& r) { return number(r.app.SigGenSettings.BBfilter); }},
        numericField("Scaling", plainEditor(common::setScaling, &S::Scaling, "%", "a percentage",
                                            "0.01 % steps")),
        numericField("ModAtten", plainEditor(common::setModAtten, &S::ModAtten, "dB",
                                             "an attenuation in dB", "whole dB")),
        flagField("ModAttenAuto", &S::ModAttenAuto),
        flagField("RFblanking", &S::RFblanking),
        flagField("ALC", &S::ALC),
        flagField("ArbRefSource", &S::ArbRefSource),
        flagField("MarkerPolarity", &S::MarkerPolarity),

        {"BBGtype", setBasebandOption,
         [](const Records& r) { return r.app.configuration.field("BBGtype").toText(); }},
    };
    return table;
}

// Linear, case-sensitive search on the exact name. Returns nullptr when the name is unknown.
const Field* findField(std::string_view name) {
    for (const Field& f : fieldTable()) {
        if (name == f.name) {
            return &f;
        }
    }
    return nullptr;
}

}  // namespace

const std::vector<std::string>& settableFields() {
    // The names are copied once from the table, in table order.
    static const std::vector<std::string> names = [] {
        std::vector<std::string> n;
        for (const Field& f : fieldTable()) {
            n.emplace_back(f.name);
        }
        return n;
    }();
    return names;
}

SetResult applySetting(Records& r, std::string_view assignment) {
    // Only the first '=' splits the assignment, so a value may itself contain '='. The name is
    // trimmed, and the value is passed untrimmed for each field to handle.
    const auto eq = assignment.find('=');
    if (eq == std::string_view::npos) {
        return refused("--set takes FIELD=VALUE, not '" + std::string(assignment) + "'");
    }
    const std::string name(engine::trimmed(assignment.substr(0, eq)));
    const std::string value(assignment.substr(eq + 1));
    const Field* f = findField(name);
    if (f == nullptr) {
        // The error lists every settable field, comma-separated.
        std::string known;
        for (const std::string& n : settableFields()) {
            known += (known.empty() ? "" : ", ") + n;
        }
        return refused("unknown field '" + name + "'; the fields are: " + known);
    }
    // A refused value leaves the records as they were, also where the
    // validator had stored part of the step.
    const engine::Parameters parameters = r.engine.parameters();
    const SigGenSettingsRecord settings = r.app.SigGenSettings;
    SetResult result = f->apply(r, value);
    // On failure, both records go back to their copies and the error gets the field name in front,
    // as in "Amplitude: ...". The BBGtype configuration is not part of this rollback.
    if (!result.ok()) {
        r.engine.replaceParameters(parameters);
        r.app.SigGenSettings = settings;
        result.error = name + ": " + result.error;
    }
    return result;
}

std::string storedText(const Records& r, std::string_view field) {
    const Field* f = findField(field);
    // Returns empty text for an unknown field.
    return f == nullptr ? std::string() : f->show(r);
}

void bindBasebandOption(Records& r) {
    common::bindBasebandOption(r.engine, r.app);
}

bool customFileJitter(const engine::Parameters& p) {
    // Custom-file jitter needs all three conditions: periodic jitter on, user mode, and the
    // custom-file shape. whyRefused uses this to add the file and waveform sizes to its reason.
    return p.jitterPeriodicEnable == 1 && p.jitterMode == engine::kModeUser &&
           p.jitterType == engine::kShapeCustomFile;
}

}  // namespace cli
