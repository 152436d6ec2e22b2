/*
 * Converts the two records to host structures and back using one table of fields per record. Each
 * entry pairs a field name with a member pointer and the values it may hold. toStruct and
 * fromStruct walk the same table, so the table order is both the field order of a written
 * structure and the order of the checks on reading. Because of that, the reason reported is the
 * first failing field in that order. Each table is built once, on first use, as a function-local
 * static.
 */
#include "common/record_values.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <span>
#include <string_view>
#include <variant>

#include "common/sig_gen_edit.h"
#include "engine/codes.h"
#include "engine/limits.h"
#include "engine/masks.h"
#include "engine/text.h"

namespace common {
namespace {

using host::Value;

// What a number field may hold, and the words a refusal says it with.
struct Allowed {
    // When set, returns true for an acceptable number; `expected` is the wording placed after
    // "expected" in a refusal.
    std::function<bool(double)> test;
    std::string expected;
};

template <class R>
struct Field {
    const char* name;
    // Which alternative is held decides whether both conversions treat the field as a number or as
    // a text.
    std::variant<double R::*, std::string R::*> member;
    Allowed allowed;                                  // numbers; no test: any number
    bool (*allowedText)(std::string_view) = nullptr;  // texts; nullptr: any text
};

// --- allowed values ----------------------------------------------------------

std::string number(double v) {
    char text[32];
    // %.15g gives up to 15 significant digits, e.g. 40000000 gives "40000000", 0.5 gives "0.5" and
    // 1e-12 gives "1e-12".
    std::snprintf(text, sizeof text, "%.15g", v);
    return text;
}

Allowed flag() {
    // Only exactly 0 or 1 passes: 0.5 and NaN are refused.
    return {[](double v) { return v == 0 || v == 1; }, "0 or 1"};
}

Allowed within(double lo, double hi) {
    return {[=](double v) { return v >= lo && v <= hi; },  // false for NaN
            "a number from " + number(lo) + " to " + number(hi)};
}

Allowed within(Range r) {
    return within(r.lo, r.hi);
}

// Whole numbers from lo to hi in steps of `step` (multiples of it).
Allowed wholeWithin(double lo, double hi, double step = 1) {
    // fmod(v, step) == 0 requires a multiple of step, e.g. with step 2, 7 leaves 1 and is refused.
    // NaN fails the range comparisons. The wording says "an even" only when step is 2.
    return {[=](double v) { return v >= lo && v <= hi && std::fmod(v, step) == 0; },
            std::string(step == 2 ? "an even" : "a") + " whole number from " + number(lo) + " to " +
                number(hi)};
}

Allowed finite() {
    // Infinities and NaN are refused; any finite value, negative included, passes.
    return {[](double v) { return std::isfinite(v); }, "a finite number"};
}

Allowed positive() {
    return {[](double v) { return std::isfinite(v) && v > 0; }, "a positive number"};
}

// Set directly it is clamped to 1 Hz .. 40 MHz; a mask point sets its own rate.
Allowed jitterRate() {
    return {[](double v) {
                // A value outside the range passes only when it equals exactly one of the three
                // rates of some mask-table entry.
                if (v >= engine::kRateMin && v <= engine::kRateMax) {
                    return true;
                }
                for (const auto& m : engine::kMaskTable) {
                    if (v == m.oc48Hz || v == m.oc192Hz || v == m.oc768Hz) {
                        return true;
                    }
                }
                return false;
            },
            "a number from " + number(engine::kRateMin) + " to " + number(engine::kRateMax) +
                " or the rate of a mask point"};
}

// The characters the title editor keeps (in either case: the start values
// "Jitter" and "NoName" are mixed case); a title is sent inside SCPI strings.
bool title(std::string_view t) {
    // An empty title or one longer than kTitleMax (20) is refused. The check runs on the
    // upper-cased text, so lower-case letters pass while other characters are refused.
    if (t.empty() || t.size() > kTitleMax) {
        return false;
    }
    const std::string upper = engine::upperCase(t);
    return std::all_of(upper.begin(), upper.end(), isTitleCharacter);
}

using P = engine::Parameters;
// Each field holds what the validator can store in it: the record's ranges,
// wider where the validator computes beyond them (the sample rate of a slow
// custom file), lengths up to the largest baseband option's.
const std::vector<Field<P>>& parameterFields() {
    using namespace engine;
    // Entries with {} accept any number, and text entries without allowedText accept any text.
    static const std::vector<Field<P>> fields = {
        {"ParameterFileFormat_ID", &P::ParameterFileFormat_ID, {}},
        {"jitterPeriodicEnable", &P::jitterPeriodicEnable, flag()},
        {"jitterMode", &P::jitterMode, wholeWithin(kModeOc48, kModeUser)},
        {"jitterOc48Rate", &P::jitterOc48Rate, wholeWithin(1, kStoredPointMax)},
        {"jitterOc192Rate", &P::jitterOc192Rate, wholeWithin(1, kStoredPointMax)},
        {"jitterOc768Rate", &P::jitterOc768Rate, wholeWithin(1, kStoredPointMax)},
        {"jitterRate", &P::jitterRate, jitterRate()},
        {"jitterPkPk", &P::jitterPkPk, within(kMaskPkPkMin, kPkPkMax)},
        {"jitterType", &P::jitterType, wholeWithin(kShapeCustomFile, kShapeTriangle)},
        {"jitterCustomRate", &P::jitterCustomRate, within(kRateMin, kRateMax)},
        {"jitterCustomPkPk", &P::jitterCustomPkPk, within(kUserPkPkMin, kPkPkMax)},
        {"jitterPkPkUnits", &P::jitterPkPkUnits, wholeWithin(kUnitUi, kUnitDeg)},
        {"jitterCustomFilename", &P::jitterCustomFilename, {}},
        {"jitterCustomFileSize", &P::jitterCustomFileSize, wholeWithin(1, kLenMaxAnyOption)},
        {"jitterRandomEnable", &P::jitterRandomEnable, flag()},
        {"jitterRandomPkPk", &P::jitterRandomPkPk, within(kRandomPkPkMin, kRandomPkPkMax)},
        {"jitterRandomSeed", &P::jitterRandomSeed, wholeWithin(0, kSeedMax)},
        {"autoSigGenConfig", &P::autoSigGenConfig, flag()},
        {"sampleRate", &P::sampleRate, within(kFileClkMin, kClkMax)},
        {"ProjectedLength", &P::ProjectedLength, wholeWithin(kLenMin, kLenMaxAnyOption, kLenInc)},
        {"expRate", &P::expRate, within(kExpRateMin, kExpRateMax)},
        {"OverSampling", &P::OverSampling, positive()},
        {"MirrorSpectrum", &P::MirrorSpectrum, flag()},
        {"format", &P::format, finite()},
        {"LastPath", &P::LastPath, {}},
    };
    return fields;
}

using S = SigGenSettingsRecord;
const std::vector<Field<S>>& sigGenFields() {
    // Title is the only text field here and is checked by title(); every other entry is a number.
    static const std::vector<Field<S>> fields = {
        {"Title", &S::Title, {}, title},
        {"Frequency", &S::Frequency, within(kFrequencyRange)},
        {"Amplitude", &S::Amplitude, within(kAmplitudeRange)},
        {"SamplingRate", &S::SamplingRate, within(kSamplingRateRange)},
        {"BBfilter", &S::BBfilter, wholeWithin(kBasebandFilter2_1MHz, kBasebandFilterThrough)},
        {"Scaling", &S::Scaling, within(kScalingRange)},
        {"ModAtten", &S::ModAtten, within(kModAttenRange)},
        {"ModAttenAuto", &S::ModAttenAuto, flag()},
        {"RFblanking", &S::RFblanking, flag()},
        {"ALC", &S::ALC, flag()},
        {"ArbRefSource", &S::ArbRefSource, flag()},
        {"MarkerPolarity", &S::MarkerPolarity, flag()},
    };
    return fields;
}

// --- conversions -----------------------------------------------------------

template <class R>
Value toStruct(const R& record, std::span<const Field<R>> fields) {
    Value v = Value::structure();
    for (const auto& f : fields) {
        // A double member is stored as a scalar; otherwise the entry holds a string member, stored
        // as char text.
        if (const auto* d = std::get_if<double R::*>(&f.member)) {
            v.setField(f.name, Value::scalar(record.*(*d)));
        } else {
            v.setField(f.name, Value::text(record.*std::get<std::string R::*>(f.member)));
        }
    }
    return v;
}

template <class R>
std::optional<R> fromStruct(const Value& v, std::span<const Field<R>> fields,
                            std::string* problem) {
    // `problem` may be null, in which case the reason is dropped and only nothing is returned.
    auto refuse = [&](std::string why) -> std::optional<R> {
        if (problem != nullptr) {
            *problem = std::move(why);
        }
        return std::nullopt;
    };
    if (!v.isStruct() || v.numel() != 1) {
        return refuse("not a single record");
    }
    // Fields are filled only from the table, so fields of `v` that the table does not name are
    // never read.
    R record;
    for (const auto& f : fields) {
        const std::string name = f.name;
        if (!v.hasField(name)) {
            return refuse("field '" + name + "' is missing");
        }
        const Value& x = v.field(name);
        if (const auto* d = std::get_if<double R::*>(&f.member)) {
            // Logical values pass as numbers; complex values and anything other than one element
            // (e.g. [1 2]) are refused.
            if (!(x.isNumeric() || x.isLogical()) || x.isComplex() || x.numel() != 1) {
                return refuse("field '" + name + "' is not a real number");
            }
            const double value = x.at(0);
            // An Allowed with no test accepts any real number.
            if (f.allowed.test && !f.allowed.test(value)) {
                return refuse("field '" + name + "' is " + number(value) + "; expected " +
                              f.allowed.expected);
            }
            record.*(*d) = value;
        } else {
            std::string text;
            // A char value with at most one row is read as text, and a multi-row char array is
            // refused. Any empty value of another class becomes the empty text, which allowedText
            // then checks, e.g. an empty Title is refused by title().
            if (x.isChar() && x.rows() <= 1) {
                text = x.toText();
            } else if (!x.isEmpty()) {
                return refuse("field '" + name + "' is not a text");
            }
            if (f.allowedText != nullptr && !f.allowedText(text)) {
                return refuse("field '" + name + "' is not an allowed text");
            }
            // Members are written into the local record only after their checks pass, and the
            // caller receives it only when every field passes.
            record.*std::get<std::string R::*>(f.member) = std::move(text);
        }
    }
    return record;
}

}  // namespace

Value toValue(const engine::Parameters& p) {
    return toStruct<P>(p, parameterFields());
}

Value toValue(const SigGenSettingsRecord& s) {
    return toStruct<S>(s, sigGenFields());
}

std::optional<engine::Parameters> parametersFromValue(const Value& v, std::string* problem) {
    return fromStruct<P>(v, parameterFields(), problem);
}

std::optional<SigGenSettingsRecord> sigGenSettingsFromValue(const Value& v, std::string* problem) {
    return fromStruct<S>(v, sigGenFields(), problem);
}

}  // namespace common
