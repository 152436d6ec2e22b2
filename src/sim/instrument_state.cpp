// The instrument's state as a user reads it: waveforms decoded and the
// whole state as JSON.
#include <algorithm>

#include "sim/instrument.h"
#include "sim/json_writer.h"

namespace sim {

namespace {

void writeHeader(JsonWriter& j, const ArbHeader& h) {
    j.beginObject();
    j.key("sampleClockHz").value(h.sampleClockHz);
    j.key("clockReference").value(h.clockReference);
    j.key("basebandFilterHz");
    if (h.basebandFilterHz) {
        j.value(*h.basebandFilterHz);
    } else {
        j.value("THROUGH");
    }
    j.key("scalingPercent").value(h.scalingPercent);
    j.key("markerPolarity").beginArray();
    for (const auto& p : h.markerPolarity) {
        j.value(p);
    }
    j.endArray();
    j.key("rfBlanking").value(h.rfBlanking);
    j.endObject();
}

}  // namespace

std::vector<std::pair<std::string, DecodedWaveform>> Instrument::waveforms() const {
    std::vector<std::pair<std::string, DecodedWaveform>> out;
    const bool heron = profile_.generation() == Generation::Heron;
    const std::string dataDir = heron ? "ARBI:" : "WFM1:";
    for (const auto& [name, f] : files_) {
        if (!name.starts_with(dataDir)) {
            continue;
        }
        const std::string base = name.substr(dataDir.size());
        const StoredFile* companion = file((heron ? "ARBQ:" : "MKR1:") + base);
        const std::string_view other = companion ? std::string_view(companion->data) : "";
        out.emplace_back(name, heron ? decodeHeron(f.data, other) : decodeNightjar(f.data, other));
    }
    return out;
}

std::string Instrument::statusJson(std::optional<std::size_t> maxSamples) const {
    JsonWriter j;
    j.beginObject();
    j.key("identity").beginObject();
    j.key("idn").value(profile_.identity());
    j.key("maker").value(profile_.maker);
    j.key("model").value(profile_.model);
    j.key("serialNumber").value(profile_.serialNumber);
    j.key("firmware").value(profile_.firmware);
    j.key("family").value(std::string(1, profile_.letter()));
    j.key("unprotectedThreshold");
    if (const auto t = profile_.unprotectedThreshold()) {
        j.value(*t);
    } else {
        j.null();
    }
    j.key("unprotectedMemory").value(available(Availability::Unprotected));
    j.endObject();

    j.key("remote").value(remote_);
    const Settings& s = settings_;
    j.key("rf").beginObject();
    j.key("output").value(s.rfOutput);
    j.key("modulation").value(s.modulation);
    j.key("frequencyHz").value(s.frequencyHz);
    j.key("levelDbm").value(s.levelDbm);
    j.key("alc").value(s.alc);
    j.key("iqAttenuationAuto").value(s.iqAttenuationAuto);
    j.key("iqAttenuationDb").value(s.iqAttenuationDb);
    j.endObject();

    j.key("arb").beginObject();
    j.key("state").value(s.arb.on);
    j.key("waveform").value(s.arb.waveform);
    j.key("sampleClockHz").value(s.arb.sampleClockHz);
    j.key("clockReference").value(s.arb.clockReference);
    j.key("basebandFilterHz");
    if (s.arb.basebandFilterHz) {
        j.value(*s.arb.basebandFilterHz);
    } else {
        j.value("THROUGH");
    }
    j.key("reconstructionFilterHz");
    if (s.arb.reconstructionFilterHz) {
        j.value(*s.arb.reconstructionFilterHz);
    } else {
        j.value("THROUGH");
    }
    j.key("scalingPercent").value(s.arb.scalingPercent);
    j.key("markerPolarity").beginArray();
    for (const auto& p : s.arb.markerPolarity) {
        j.value(p);
    }
    j.endArray();
    j.key("rfBlanking").value(s.arb.rfBlanking);
    j.endObject();

    j.key("memory").beginArray();
    for (const auto& p : pools()) {
        j.beginObject();
        j.key("name").value(p.name);
        j.key("capacity").value(static_cast<std::uint64_t>(p.capacity));
        j.key("used").value(static_cast<std::uint64_t>(p.used));
        j.key("free").value(static_cast<std::uint64_t>(p.capacity - p.used));
        j.endObject();
    }
    j.endArray();

    j.key("files").beginArray();
    for (const auto& [name, f] : files_) {
        j.beginObject();
        j.key("name").value(name);
        j.key("bytes").value(static_cast<std::uint64_t>(f.data.size()));
        j.key("unprotected").value(f.unprotected);
        if (name.starts_with("SEQ:")) {
            j.key("content").value(f.data);
        }
        j.key("header");
        if (f.header) {
            writeHeader(j, *f.header);
        } else {
            j.null();
        }
        j.endObject();
    }
    j.endArray();

    j.key("waveforms").beginArray();
    for (const auto& [name, w] : waveforms()) {
        const std::size_t n = std::min(w.i.size(), maxSamples.value_or(w.i.size()));
        j.beginObject();
        j.key("name").value(name);
        j.key("samples").value(static_cast<std::uint64_t>(w.i.size()));
        j.key("i").beginArray();
        for (std::size_t k = 0; k < n; ++k) {
            j.value(w.i[k]);
        }
        j.endArray();
        j.key("q").beginArray();
        for (std::size_t k = 0; k < n; ++k) {
            j.value(w.q[k]);
        }
        j.endArray();
        j.key("markers").beginArray();
        for (std::size_t k = 0; k < n; ++k) {
            j.value(static_cast<int>(w.markers[k]));
        }
        j.endArray();
        j.endObject();
    }
    j.endArray();

    j.key("errors").beginArray();
    for (const auto& e : errors_.pending()) {
        j.value(e);
    }
    j.endArray();
    j.endObject();
    return j.take();
}

}  // namespace sim
