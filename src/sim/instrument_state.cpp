// The instrument's state as a user reads it: waveforms decoded and the
// whole state as JSON.
#include <algorithm>
#include <nlohmann/json.hpp>

#include "sim/instrument.h"

namespace sim {

namespace {

using Json = nlohmann::ordered_json;  // keys in the order they are set

// Each byte as the code point of its value (Latin-1), so that whatever bytes
// a name, a revision or an error detail holds, the JSON is valid text.
Json text(std::string_view bytes) {
    std::string utf8;
    utf8.reserve(bytes.size());
    for (const char c : bytes) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x80) {
            utf8.push_back(c);
        } else {
            utf8.push_back(static_cast<char>(0xC0 | (u >> 6)));
            utf8.push_back(static_cast<char>(0x80 | (u & 0x3F)));
        }
    }
    return utf8;
}

Json filterJson(const std::optional<double>& hz) {
    return hz ? Json(*hz) : Json("THROUGH");
}

// nlohmann-json frees a value by first moving its children onto a stack it
// allocates, so freeing a large array takes memory: when building the report
// ran out of it, the unwinding would end the program. The report is built in
// place here and taken apart element by element, which allocates nothing.
class Report {
  public:
    Report() = default;
    ~Report() { takeApart(json); }
    Report(const Report&) = delete;
    Report& operator=(const Report&) = delete;

    Json json = Json::object();

  private:
    static void takeApart(Json& j) noexcept {
        if (j.is_array()) {
            auto& values = j.get_ref<Json::array_t&>();
            for (Json& v : values) {
                takeApart(v);
            }
            values.clear();
        } else if (j.is_object()) {
            auto& members = j.get_ref<Json::object_t&>();
            for (auto& member : members) {
                takeApart(member.second);
            }
            members.clear();
        }
    }
};

// `to` becomes an array of the first n values.
template <typename T>
void setValues(Json& to, const std::vector<T>& values, std::size_t n) {
    to = Json::array();
    to.get_ref<Json::array_t&>().reserve(n);
    for (std::size_t k = 0; k < n; ++k) {
        to.push_back(values[k]);
    }
}

Json identityJson(const Profile& p, bool unprotectedMemory) {
    const auto threshold = p.unprotectedThreshold();
    return {
        {"idn", text(p.identity())},
        {"maker", text(p.maker)},
        {"model", text(p.model)},
        {"serialNumber", text(p.serialNumber)},
        {"firmware", text(p.firmware)},
        {"family", text(std::string(1, p.letter()))},
        {"unprotectedThreshold", threshold ? text(*threshold) : Json()},
        {"unprotectedMemory", unprotectedMemory},
    };
}

Json rfJson(const Settings& s) {
    return {
        {"output", s.rfOutput},
        {"modulation", s.modulation},
        {"frequencyHz", s.frequencyHz},
        {"levelDbm", s.levelDbm},
        {"alc", s.alc},
        {"iqAttenuationAuto", s.iqAttenuationAuto},
        {"iqAttenuationDb", s.iqAttenuationDb},
    };
}

Json headerJson(const ArbHeader& h) {
    return {
        {"sampleClockHz", h.sampleClockHz},
        {"clockReference", text(h.clockReference)},
        {"basebandFilterHz", filterJson(h.basebandFilterHz)},
        {"scalingPercent", h.scalingPercent},
        {"markerPolarity", h.markerPolarity},
        {"rfBlanking", h.rfBlanking},
    };
}

Json arbJson(const ArbSettings& a) {
    return {
        {"state", a.on},
        {"waveform", text(a.waveform)},
        {"sampleClockHz", a.sampleClockHz},
        {"clockReference", text(a.clockReference)},
        {"basebandFilterHz", filterJson(a.basebandFilterHz)},
        {"reconstructionFilterHz", filterJson(a.reconstructionFilterHz)},
        {"scalingPercent", a.scalingPercent},
        {"markerPolarity", a.markerPolarity},
        {"rfBlanking", a.rfBlanking},
    };
}

Json memoryJson(const std::vector<MemoryPool>& pools) {
    Json out = Json::array();
    for (const auto& p : pools) {
        out.push_back({
            {"name", text(p.name)},
            {"capacity", p.capacity},
            {"used", p.used},
            {"free", p.capacity - p.used},
        });
    }
    return out;
}

Json filesJson(const std::map<std::string, StoredFile>& files) {
    Json out = Json::array();
    for (const auto& [name, f] : files) {
        Json entry = {
            {"name", text(name)}, {"bytes", f.data.size()}, {"unprotected", f.unprotected}};
        if (name.starts_with("SEQ:")) {
            entry["content"] = text(f.data);
        }
        entry["header"] = f.header ? headerJson(*f.header) : Json();
        out.push_back(std::move(entry));
    }
    return out;
}

void addWaveform(Json& list, const std::string& name, const DecodedWaveform& w,
                 std::optional<std::size_t> maxSamples) {
    const std::size_t n = std::min(w.i.size(), maxSamples.value_or(w.i.size()));
    Json& entry = list.emplace_back(Json::object());
    entry["name"] = text(name);
    entry["samples"] = w.i.size();
    setValues(entry["i"], w.i, n);
    setValues(entry["q"], w.q, n);
    setValues(entry["markers"], w.markers, n);
}

Json errorsJson(const ErrorQueue& errors) {
    Json out = Json::array();
    for (const auto& e : errors.pending()) {
        out.push_back(text(e));
    }
    return out;
}

}  // namespace

std::optional<DecodedWaveform> Instrument::decodedWaveform(const std::string& name) const {
    const bool heron = profile_.generation() == Generation::Heron;
    const std::string dataDir = heron ? "ARBI:" : "WFM1:";
    const StoredFile* f = name.starts_with(dataDir) ? file(name) : nullptr;
    if (!f) {
        return std::nullopt;
    }
    const StoredFile* companion = file((heron ? "ARBQ:" : "MKR1:") + name.substr(dataDir.size()));
    const std::string_view other = companion ? std::string_view(companion->data) : "";
    return heron ? decodeHeron(f->data, other) : decodeNightjar(f->data, other);
}

std::vector<std::pair<std::string, DecodedWaveform>> Instrument::waveforms() const {
    std::vector<std::pair<std::string, DecodedWaveform>> out;
    for (const auto& entry : files_) {
        if (auto w = decodedWaveform(entry.first)) {
            out.emplace_back(entry.first, std::move(*w));
        }
    }
    return out;
}

std::string Instrument::statusJson(std::optional<std::size_t> maxSamples) const {
    Report report;
    Json& state = report.json;
    state["identity"] = identityJson(profile_, available(Availability::Unprotected));
    state["remote"] = remote_;
    state["rf"] = rfJson(settings_);
    state["arb"] = arbJson(settings_.arb);
    state["memory"] = memoryJson(pools());
    state["files"] = filesJson(files_);
    // Decoded one at a time, so that only one is held beside the report.
    Json& waveforms = state["waveforms"] = Json::array();
    for (const auto& entry : files_) {
        if (const auto w = decodedWaveform(entry.first)) {
            addWaveform(waveforms, entry.first, *w, maxSamples);
        }
    }
    state["errors"] = errorsJson(errors_);
    return state.dump(-1, ' ', true);  // one line, ASCII only
}

}  // namespace sim
