#include "common/record_values.h"

#include <cmath>
#include <span>
#include <string_view>
#include <variant>

#include "engine/masks.h"

namespace common {
namespace {

using host::Value;

template <class R>
struct Field {
    const char* name;
    std::variant<double R::*, std::string R::*> member;
    bool (*allowed)(double) = nullptr;                // numbers
    bool (*allowedText)(std::string_view) = nullptr;  // texts; nullptr: any text
};

// --- allowed values ----------------------------------------------------------

bool flag(double v) {
    return v == 0 || v == 1;
}

template <auto lo, auto hi>
bool within(double v) {
    return v >= lo && v <= hi;  // false for NaN
}

template <auto lo, auto hi>
bool wholeWithin(double v) {
    return within<lo, hi>(v) && v == std::floor(v);
}

template <auto hi>
bool positiveUpTo(double v) {
    return v > 0 && v <= hi;
}

bool finite(double v) {
    return std::isfinite(v);
}

bool positive(double v) {
    return std::isfinite(v) && v > 0;
}

// Set directly it is clamped to 1 .. 40 MHz; a mask point sets its own rate.
bool jitterRate(double v) {
    if (within<1, 40e6>(v)) {
        return true;
    }
    for (const auto& m : engine::kMaskTable) {
        if (v == m.oc48Hz || v == m.oc192Hz || v == m.oc768Hz) {
            return true;
        }
    }
    return false;
}

// The characters the title editor keeps (in either case: the start values
// "Jitter" and "NoName" are mixed case); a title is sent inside SCPI strings.
bool title(std::string_view t) {
    if (t.empty() || t.size() > 20) {
        return false;
    }
    for (char c : t) {
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                        (c >= '0' && c <= '9') ||
                        std::string_view("_$&#+-[]").find(c) != std::string_view::npos;
        if (!ok) {
            return false;
        }
    }
    return true;
}

constexpr double kMaxCount = 2147483647;  // lengths and file sizes

using P = engine::Parameters;
// Coupled fields (rates, lengths and deviations the validator computes) are
// checked against what the computation can give, not the typed-in ranges.
const Field<P> kParameterFields[] = {
    {"ParameterFileFormat_ID", &P::ParameterFileFormat_ID},
    {"jitterPeriodicEnable", &P::jitterPeriodicEnable, flag},
    {"jitterMode", &P::jitterMode, wholeWithin<1, 4>},
    {"jitterOc48Rate", &P::jitterOc48Rate, wholeWithin<1, 5>},
    {"jitterOc192Rate", &P::jitterOc192Rate, wholeWithin<1, 4>},
    {"jitterOc768Rate", &P::jitterOc768Rate, wholeWithin<1, 4>},
    {"jitterRate", &P::jitterRate, jitterRate},
    {"jitterPkPk", &P::jitterPkPk, within<0.00001, 1600>},
    {"jitterType", &P::jitterType, wholeWithin<1, 6>},
    {"jitterCustomRate", &P::jitterCustomRate, positiveUpTo<100e6>},
    {"jitterCustomPkPk", &P::jitterCustomPkPk, within<0, 1600>},
    {"jitterPkPkUnits", &P::jitterPkPkUnits, wholeWithin<1, 3>},
    {"jitterCustomFilename", &P::jitterCustomFilename},
    {"jitterCustomFileSize", &P::jitterCustomFileSize, wholeWithin<1, kMaxCount>},
    {"jitterRandomEnable", &P::jitterRandomEnable, flag},
    {"jitterRandomPkPk", &P::jitterRandomPkPk, within<0.000001, 160>},
    {"jitterRandomSeed", &P::jitterRandomSeed, wholeWithin<0, 2147483648.0>},
    {"autoSigGenConfig", &P::autoSigGenConfig, flag},
    {"sampleRate", &P::sampleRate, positiveUpTo<100e6>},
    {"ProjectedLength", &P::ProjectedLength, wholeWithin<1, kMaxCount>},
    {"expRate", &P::expRate, within<0.00001, 1000>},
    {"OverSampling", &P::OverSampling, positive},
    {"MirrorSpectrum", &P::MirrorSpectrum, flag},
    {"format", &P::format, finite},
    {"LastPath", &P::LastPath},
};

using S = SigGenSettingsRecord;
const Field<S> kSigGenFields[] = {
    {"Title", &S::Title, nullptr, title},
    {"Frequency", &S::Frequency, within<100e3, 44e9>},
    {"Amplitude", &S::Amplitude, within<-136, 25>},
    {"SamplingRate", &S::SamplingRate, positiveUpTo<100e6>},
    {"BBfilter", &S::BBfilter, wholeWithin<1, 3>},
    {"Scaling", &S::Scaling, within<1, 100>},
    {"ModAtten", &S::ModAtten, within<0, 40>},
    {"ModAttenAuto", &S::ModAttenAuto, flag},
    {"RFblanking", &S::RFblanking, flag},
    {"ALC", &S::ALC, flag},
    {"ArbRefSource", &S::ArbRefSource, flag},
    {"MarkerPolarity", &S::MarkerPolarity, flag},
};

// --- conversions -----------------------------------------------------------

template <class R>
Value toStruct(const R& record, std::span<const Field<R>> fields) {
    Value v = Value::structure();
    for (const auto& f : fields) {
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
    auto refuse = [&](std::string why) -> std::optional<R> {
        if (problem != nullptr) {
            *problem = std::move(why);
        }
        return std::nullopt;
    };
    if (!v.isStruct() || v.numel() != 1) {
        return refuse("not a single record");
    }
    R record;
    for (const auto& f : fields) {
        const std::string name = f.name;
        if (!v.hasField(name)) {
            return refuse("field '" + name + "' is missing");
        }
        const Value& x = v.field(name);
        if (const auto* d = std::get_if<double R::*>(&f.member)) {
            if (!(x.isNumeric() || x.isLogical()) || x.isComplex() || x.numel() != 1) {
                return refuse("field '" + name + "' is not a real number");
            }
            const double value = x.at(0);
            if (f.allowed != nullptr && !f.allowed(value)) {
                return refuse("field '" + name + "' is out of range");
            }
            record.*(*d) = value;
        } else {
            std::string text;
            if (x.isChar() && x.rows() <= 1) {
                text = x.toText();
            } else if (!x.isEmpty()) {
                return refuse("field '" + name + "' is not a text");
            }
            if (f.allowedText != nullptr && !f.allowedText(text)) {
                return refuse("field '" + name + "' is not an allowed text");
            }
            record.*std::get<std::string R::*>(f.member) = std::move(text);
        }
    }
    return record;
}

}  // namespace

Value toValue(const engine::Parameters& p) {
    return toStruct<P>(p, kParameterFields);
}

Value toValue(const SigGenSettingsRecord& s) {
    return toStruct<S>(s, kSigGenFields);
}

std::optional<engine::Parameters> parametersFromValue(const Value& v, std::string* problem) {
    return fromStruct<P>(v, kParameterFields, problem);
}

std::optional<SigGenSettingsRecord> sigGenSettingsFromValue(const Value& v, std::string* problem) {
    return fromStruct<S>(v, kSigGenFields, problem);
}

}  // namespace common
