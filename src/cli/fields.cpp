#include "cli/fields.h"

#include <strings.h>

#include <cctype>
#include <cmath>
#include <functional>

#include "common/sig_gen_edit.h"
#include "engine/text_formats.h"

namespace cli {
namespace {

using common::EditResult;
using Outcome = std::optional<std::string>;
using Apply = std::function<Outcome(Records&, const std::string& value)>;

struct Field {
    const char* name;
    Apply apply;
};

std::string trim(std::string_view s) {
    const auto first = s.find_first_not_of(" \t");
    if (first == std::string_view::npos) {
        return {};
    }
    return std::string(s.substr(first, s.find_last_not_of(" \t") - first + 1));
}

std::string quoted(const std::string& v) {
    return "'" + v + "'";
}

// An engine Set function's status as the command line reports it.
Outcome engineStatus(int status, const std::string& value, const char* expected) {
    if (status == 0) {
        return std::nullopt;
    }
    if (status == engine::kStatusEmptyValue) {
        return quoted(value) + " is not " + expected;
    }
    return quoted(value) + " was refused in the current configuration (validator step " +
           std::to_string(status) + ")";
}

// Text as a number, the window's plain conversion (finite values only).
Apply numberSetter(int (engine::JitterEngine::*set)(const engine::Arg&)) {
    return [set](Records& r, const std::string& v) {
        return engineStatus((r.engine.*set)(common::fieldNumber(v)), v, "a number");
    };
}

// Text through one of the engine's parse functions.
Apply parsedSetter(int (engine::JitterEngine::*set)(const engine::Arg&),
                   double (*parse)(std::string_view), const char* expected) {
    return [set, parse, expected](Records& r, const std::string& v) {
        return engineStatus((r.engine.*set)(parse(v)), v, expected);
    };
}

// A number with an optional unit of the settings panel's pop-ups, which the
// engine's frequency parser also knows (M, K, G, H, in any case): the number
// text and the pop-up index (1 Hz, 2 kHz, 3 MHz, 4 GHz). Empty for units
// beyond `units`.
std::optional<std::pair<std::string, int>> numberAndUnit(const std::string& v, int units) {
    static constexpr struct {
        char letter;
        int unit;
    } kUnits[] = {{'M', 3}, {'K', 2}, {'G', 4}, {'H', 1}};
    std::string upper = v;
    for (char& c : upper) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    for (const auto& u : kUnits) {
        const auto at = upper.find(u.letter);
        if (at == std::string::npos) {
            continue;
        }
        const std::string rest = trim(upper.substr(at));
        const bool known = rest == "HZ" || (rest.size() == 1 && u.letter != 'H') ||
                           (rest.size() == 3 && rest.substr(1) == "HZ");
        if (!known || u.unit > units) {
            return std::nullopt;
        }
        return std::pair{v.substr(0, at), u.unit};
    }
    return std::pair{v, 1};
}

Outcome edited(EditResult result, const std::string& value, const char* expected) {
    if (result == EditResult::NotANumber) {
        return quoted(value) + " is not " + expected;
    }
    return std::nullopt;
}

// The text without a trailing unit word (case-insensitive), when it has it.
std::string withoutUnit(const std::string& v, std::string_view unit) {
    const std::string t = trim(v);
    if (t.size() >= unit.size() &&
        strcasecmp(t.substr(t.size() - unit.size()).c_str(), std::string(unit).c_str()) == 0) {
        return t.substr(0, t.size() - unit.size());
    }
    return t;
}

Apply unitEditor(EditResult (*edit)(common::SigGenSettingsRecord&, std::string_view, int),
                 int units, const char* expected) {
    return [edit, units, expected](Records& r, const std::string& v) -> Outcome {
        const auto split = numberAndUnit(v, units);
        if (!split) {
            return quoted(v) + " is not " + expected;
        }
        return edited(edit(r.app.SigGenSettings, split->first, split->second), v, expected);
    };
}

Apply plainEditor(EditResult (*edit)(common::SigGenSettingsRecord&, std::string_view),
                  const char* unit, const char* expected) {
    return [edit, unit, expected](Records& r, const std::string& v) {
        return edited(edit(r.app.SigGenSettings, withoutUnit(v, unit)), v, expected);
    };
}

// A check box of the settings dialog: 0/1, also off/on.
Apply flagEditor(double common::SigGenSettingsRecord::*member) {
    return [member](Records& r, const std::string& v) -> Outcome {
        const std::string t = trim(v);
        if (t == "0" || strcasecmp(t.c_str(), "off") == 0) {
            r.app.SigGenSettings.*member = 0;
        } else if (t == "1" || strcasecmp(t.c_str(), "on") == 0) {
            r.app.SigGenSettings.*member = 1;
        } else {
            return quoted(v) + " is not 0, 1, off or on";
        }
        return std::nullopt;
    };
}

Outcome setBasebandFilter(Records& r, const std::string& v) {
    static const char* const kNames[] = {"2.1MHz", "40MHz", "Through"};
    const std::string t = trim(v);
    for (int k = 1; k <= 3; ++k) {
        if (t == std::to_string(k) || strcasecmp(t.c_str(), kNames[k - 1]) == 0) {
            r.app.SigGenSettings.BBfilter = k;
            return std::nullopt;
        }
    }
    return quoted(v) + " is not 1 (2.1MHz), 2 (40MHz) or 3 (Through)";
}

Outcome setBasebandOption(Records& r, const std::string& v) {
    const std::string t = trim(v);
    if (t != "001" && t != "002" && t != "602") {
        return quoted(v) + " is not 001, 002 or 602";
    }
    const std::string before = r.app.configuration.field("BBGtype").toText();
    r.app.configuration.setField("BBGtype", host::Value::text(t));
    const double longest = r.engine.maxWaveformSize();
    if (r.engine.GetWaveformSize() > longest) {
        r.app.configuration.setField("BBGtype", host::Value::text(before));
        return "the waveform of the current settings (" +
               std::to_string(static_cast<long long>(r.engine.GetWaveformSize())) +
               " samples) is longer than option " + t + " holds (" +
               std::to_string(static_cast<long long>(longest)) +
               "); set BBGtype before the waveform settings";
    }
    return std::nullopt;
}

const std::vector<Field>& fieldTable() {
    using E = engine::JitterEngine;
    static const std::vector<Field> table = {
        {"jitterPeriodicEnable", numberSetter(&E::SetPeriodicEnable)},
        {"jitterMode", numberSetter(&E::SetJitterMode)},
        {"jitterOc48Rate", numberSetter(&E::SetOc48JitterRate)},
        {"jitterOc192Rate", numberSetter(&E::SetOc192JitterRate)},
        {"jitterOc768Rate", numberSetter(&E::SetOc768JitterRate)},
        {"jitterType", numberSetter(&E::SetCustomJitterType)},
        {"jitterCustomRate", parsedSetter(&E::SetCustomJitterRate, engine::ParseFrequency,
                                          "a frequency such as '1.5 MHz'")},
        {"jitterCustomPkPk",
         [](Records& r, const std::string& v) {
             const engine::UiValue ui = engine::ParseUi(v);
             const engine::Arg unit =
                 ui.u ? engine::Arg(static_cast<double>(*ui.u)) : engine::Arg();
             return engineStatus(r.engine.SetCustomJitterPkPk(ui.x, unit), v,
                                 "a deviation such as '0.5 UI', '3.14 rad' or '90 deg'");
         }},
        {"jitterCustomFilename",
         [](Records& r, const std::string& v) -> Outcome {
             const int status = r.engine.SetCustomFileName(v);
             if (status == 0) {
                 return std::nullopt;
             }
             return quoted(v) +
                    " cannot be used: it needs periodic user jitter of type 1 (from file) and a "
                    "readable file of numbers (validator step " +
                    std::to_string(status) + ")";
         }},
        {"expRate", numberSetter(&E::SetExponetialRate)},
        {"jitterRandomEnable", numberSetter(&E::SetRandomEnable)},
        {"jitterRandomPkPk",
         parsedSetter(&E::SetRandomPkPk, engine::ParseRandomUi, "a deviation such as '0.01 UI'")},
        {"jitterRandomSeed", numberSetter(&E::SetRandomSeed)},
        {"autoSigGenConfig", numberSetter(&E::SetAutoSigGenSetupEnable)},
        {"sampleRate",
         parsedSetter(&E::SetSampleRate, engine::ParseFrequency, "a frequency such as '50 MHz'")},
        {"ProjectedLength", numberSetter(&E::SetWaveformSize)},

        {"Title",
         [](Records& r, const std::string& v) -> Outcome {
             common::setTitle(r.app.SigGenSettings, v);
             return std::nullopt;
         }},
        {"Frequency",
         unitEditor(common::updateFrequency, 4, "a frequency such as '2.4 GHz' or '900 MHz'")},
        {"Amplitude", plainEditor(common::setAmplitude, "dBm", "a level in dBm")},
        {"SamplingRate",
         unitEditor(common::updateSamplingRate, 3, "a sample rate such as '50 MHz' (Hz to MHz)")},
        {"BBfilter", setBasebandFilter},
        {"Scaling", plainEditor(common::setScaling, "%", "a percentage")},
        {"ModAtten", plainEditor(common::setModAtten, "dB", "an attenuation in dB")},
        {"ModAttenAuto", flagEditor(&common::SigGenSettingsRecord::ModAttenAuto)},
        {"RFblanking", flagEditor(&common::SigGenSettingsRecord::RFblanking)},
        {"ALC", flagEditor(&common::SigGenSettingsRecord::ALC)},
        {"ArbRefSource", flagEditor(&common::SigGenSettingsRecord::ArbRefSource)},
        {"MarkerPolarity", flagEditor(&common::SigGenSettingsRecord::MarkerPolarity)},

        {"BBGtype", setBasebandOption},
    };
    return table;
}

}  // namespace

const std::vector<std::string>& settableFields() {
    static const std::vector<std::string> names = [] {
        std::vector<std::string> n;
        for (const Field& f : fieldTable()) {
            n.emplace_back(f.name);
        }
        return n;
    }();
    return names;
}

std::optional<std::string> applySetting(Records& r, std::string_view assignment) {
    const auto eq = assignment.find('=');
    if (eq == std::string_view::npos) {
        return "--set takes FIELD=VALUE, not '" + std::string(assignment) + "'";
    }
    const std::string name = trim(assignment.substr(0, eq));
    const std::string value(assignment.substr(eq + 1));
    for (const Field& f : fieldTable()) {
        if (name != f.name) {
            continue;
        }
        // A refused value leaves the records as they were, also where the
        // validator had stored part of the step.
        const engine::Parameters parameters = r.engine.parameters();
        const common::SigGenSettingsRecord settings = r.app.SigGenSettings;
        auto problem = f.apply(r, value);
        if (problem) {
            r.engine.replaceParameters(parameters);
            r.app.SigGenSettings = settings;
            return name + ": " + *problem;
        }
        return std::nullopt;
    }
    std::string known;
    for (const std::string& n : settableFields()) {
        known += (known.empty() ? "" : ", ") + n;
    }
    return "unknown field '" + name + "'; the fields are: " + known;
}

void bindBasebandOption(Records& r) {
    common::bindBasebandOption(r.engine, r.app);
}

}  // namespace cli
