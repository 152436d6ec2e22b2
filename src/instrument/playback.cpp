/*
 * Builds the instrument command lists for starting and stopping playback of a stored waveform and
 * sends them one by one through hwSend, returning local control afterwards. The download first
 * asks, over a serial link, whether a long transfer should go on. It then turns the ARB off around
 * the transfer and turns it back on only if it was on before.
 */
#include "instrument/playback.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <memory>
#include <vector>

#include "common/sig_gen_edit.h"
#include "engine/text.h"
#include "host/numbers.h"

namespace instrument {
namespace {

using host::Value;

constexpr const char* kArbStateQuery = ":SOUR:RAD:ARB:STATe?";
constexpr const char* kArbOff = ":SOUR:RAD:ARB:STATe OFF";
constexpr const char* kArbOn = ":SOUR:RAD:ARB:STATe ON";
constexpr const char* kModulationOn = ":OUTPUT:MOD ON";

// Choice texts by setting value (index 1 first); values outside the table
// take `fallback`.
struct Choices {
    std::vector<const char*> texts;
    std::size_t fallback;  // 1-based

    // NaN fails every comparison, so it takes the fallback like 0 or 2.5; ReconFilter 2 gives
    // "2.5Mhz".
    const char* operator[](double v) const {
        const bool listed = v >= 1 && v <= static_cast<double>(texts.size()) && v == std::floor(v);
        return texts[(listed ? static_cast<std::size_t>(v) : fallback) - 1];
    }
};

// BBfilter outside 1..3 sends the record's start value, 40 MHz;
// ReconFilter outside 1..4 (or missing) sends no filter.
const Choices kBasebandFilter{
    {std::begin(common::kBasebandFilterNames), std::end(common::kBasebandFilterNames)},
    common::kBasebandFilter40MHz};
const Choices kReconstructionFilter{{"250.0khz", "2.5Mhz", "8Mhz", "through"}, 4};

// 0 gives "Pos"; any other value, NaN included, gives "Neg".
const char* polarity(double markerPolarity) {
    return markerPolarity == 0 ? "Pos" : "Neg";
}

std::string num(double v) {
    return host::num2str(v);
}

bool isSerial(const Value& config) {
    return config.isStruct() && config.hasField("type") && config.field("type").isChar() &&
           engine::equalsIgnoringCase(config.field("type").toText(), "rs232");
}

// A missing baud rate gives NaN, so the minutes are NaN, the comparison with kRs232QuietMinutes is
// false, and no question is asked.
double serialBaudRate(const Value& config) {
    if (!config.hasField("RS232") || !config.field("RS232").isStruct() ||
        !config.field("RS232").hasField("baudrate")) {
        return std::nan("");
    }
    return config.field("RS232").field("baudrate").toDouble();
}

// MATLAB's length(): the larger dimension, 0 for an empty array.
double lengthOf(const Value& v) {
    return v.isEmpty() ? 0 : static_cast<double>(std::max(v.rows(), v.cols()));
}

// Every command is sent even after a failure; only the last result is returned, or a default
// Result for an empty list.
Result sendAll(const std::vector<std::string>& commands, const Value& config) {
    Result last;
    for (const std::string& c : commands) {
        last = hwSend(config, c);
    }
    hwReturnLocal(config);
    return last;
}

}  // namespace

// The copy is handed over as owner, so the samples outlive the caller's span.
Value iqRow(std::span<const std::complex<double>> samples) {
    auto copy =
        std::make_shared<const std::vector<std::complex<double>>>(samples.begin(), samples.end());
    return iqRow(*copy, copy);
}

Value iqRow(std::span<const std::complex<double>> samples, std::shared_ptr<const void> owner) {
    return Value::sharedInterleaved(host::ClassId::Double, {1, samples.size()}, std::move(owner),
                                    samples.data());
}

// One million samples at 115200 baud in one segment: 32 × 1e6 × 1.125 / 115200 / 60 ≈ 5.2 minutes.
double rs232Minutes(double samples, double baud, double segments) {
    constexpr double kBitsPerSample = 32;  // 16-bit I and Q
    constexpr double kFraming = 1.125;     // bits on the line per data bit
    return kBitsPerSample * samples * kFraming / baud / 60 * segments;
}

std::string rs232Question(double minutes) {
    // One decimal with halves away from zero, as the question has always
    // shown it (printf would round the tie 6.25 to even).
    const double shown = std::round(minutes * 10) / 10;
    // 6.25 minutes gives 62.5, which rounds to 63, and is shown as 6.3.
    char text[160];
    std::snprintf(text, sizeof text,
                  "This download will take approximately %0.1f minutes. Do you want to continue?",
                  shown);
    return text;
}

// Zero segments count as one; a negative count skips the question.
std::optional<std::string> downloadQuestion(const Value& IQData, const Value& config,
                                            double num_wfm_segments) {
    if (num_wfm_segments == 0) {
        num_wfm_segments = 1;
    }
    if (isSerial(config) && num_wfm_segments > 0) {
        const double minutes =
            rs232Minutes(lengthOf(IQData), serialBaudRate(config), num_wfm_segments);
        if (minutes > kRs232QuietMinutes) {
            return rs232Question(minutes);
        }
    }
    return std::nullopt;
}

Result KestrelDownLoadWrapSecure(Value IQData, const Value& Marker, const std::string& Filename,
                                 const Value& config, double num_wfm_segments,
                                 host::UiService& ui) {
    if (const auto question = downloadQuestion(IQData, config, num_wfm_segments)) {
        const std::string answer = ui.question(*question, kRs232Title, {"OK", "Cancel"}, "Cancel");
        if (answer != "OK") {
            return {-1, kDownloadCancelled};
        }
    }

    Result result;
    // The state is read before the ARB is switched off so it can be restored afterwards.
    const Result arbState = hwQuery(config, kArbStateQuery);
    result.status = arbState.status;
    result = hwSend(config, kArbOff);
    result = hwDownloadSecure(config, std::move(IQData), Marker, "norm", 1, Filename);
    const Result lineFeed = hwSend(config, "\n");
    // A failed download is reported in preference to the line feed's result.
    if (result.ok()) {
        result = lineFeed;
    }
    // A response that does not parse gives NaN, so the ARB stays off.
    if (host::str2double(arbState.response) == 1) {
        hwSend(config, kArbOn);
    }
    hwSend(config, kModulationOn);
    return result;
}

// Unlike KestrelPlayCommands it sets the baseband filter, scaling, IQ attenuation, ALC and the
// marker 3 and 4 polarities, and ends with modulation on; only ALC == 1 turns ALC on.
std::vector<std::string> KestrelPlayCommands_c(const std::string& FileName,
                                               const common::SigGenSettingsRecord& s) {
    const char* pol = polarity(s.MarkerPolarity);
    return {
        " :source:rad:arb:state off",
        " :source:rad:arb:wav \"arbi:" + FileName + "\" ",
        " :source:freq:fix " + num(s.Frequency) + "Hz",
        " :source:power:level:immediate:amplitude " + num(s.Amplitude) + "dbm",
        " :source:rad:arb:clock:srate " + num(s.SamplingRate) + "Hz",
        std::string(" :source:dm:bbfilter ") + kBasebandFilter[s.BBfilter],
        " :source:rad:ARB:rscaling " + num(s.Scaling),
        ":source:DM:IQAT:AUTO off",
        ":source:DM:IQAT " + num(s.ModAtten),
        std::string(" :pow:alc:state ") + (s.ALC == 1 ? "on" : "off"),
        s.RFblanking == 1 ? " :source:rad:arb:marker:rfblank on"
                          : " :source:rad:arb:marker:rfblank off",
        std::string(" :source:rad:arb:marker:polarity ") + pol,
        std::string(" :source:rad:arb:mpol:mark3 ") + pol,
        std::string(" :source:rad:arb:mpol:mark4 ") + pol,
        std::string(" :source:rad:arb:clock:ref ") + (s.ArbRefSource == 0 ? "int" : "ext"),
        " :source:rad:arb:state on",
        " :output:state on",
        " :OUTPUT:MOD ON",
    };
}

std::vector<std::string> KestrelPlayCommands(const std::string& FileName,
                                             const KestrelPlaySettings& s) {
    return {
        " :source:rad:arb:state off",
        " :source:rad:arb:wav \"arbi:" + FileName + "\" ",
        " :source:freq:fix " + num(s.Frequency) + "Hz",
        " :source:power:level:immediate:amplitude " + num(s.Amplitude) + "dbm",
        " :source:rad:arb:clock:srate " + num(s.SamplingRate) + "Hz",
        std::string(" :source:rad:arb:rfilter ") + kReconstructionFilter[s.ReconFilter],
        std::string(" :source:rad:arb:marker:rfblank ") + (s.RFblanking == 1 ? "on" : "off"),
        std::string(" :source:rad:arb:marker:polarity ") + polarity(s.MarkerPolarity),
        std::string(" :source:rad:arb:clock:ref ") + (s.ArbRefSource == 0 ? "int" : "ext"),
        " :source:rad:arb:state on",
        " :output:state on",
    };
}

std::vector<std::string> KestrelStopCommands_c() {
    // The counterparts of the playback's last three switches, in the order
    // the Stop button names them.
    return {" :output:state off", " :OUTPUT:MOD OFF", " :source:rad:arb:state off"};
}

Result KestrelPlay_c(const std::string& FileName, const common::SigGenSettingsRecord& setting,
                     const Value& config) {
    return sendAll(KestrelPlayCommands_c(FileName, setting), config);
}

Result KestrelPlay(const std::string& FileName, const KestrelPlaySettings& setting,
                   const Value& config) {
    return sendAll(KestrelPlayCommands(FileName, setting), config);
}

// All three commands are sent; the result reported is that of the first failure, or of the last
// command when none fails.
Result KestrelStop_c(const Value& config) {
    Result reported;
    bool failed = false;
    for (const std::string& c : KestrelStopCommands_c()) {
        const Result r = hwSend(config, c);
        if (!failed) {
            reported = r;
            failed = !r.ok();
        }
    }
    hwReturnLocal(config);
    return reported;
}

}  // namespace instrument
