/*
 * Derives a simulated instrument's generation, identity reply and unprotected-memory support from
 * its model and firmware text, and builds default profiles from a model letter. Model text is
 * compared in upper case, so "t9105c" and "T9105C" behave alike. The threshold table is searched
 * by substring, so any model name containing a tag gets that tag's firmware. Revisions are
 * compared as plain strings, character by character, so "C.03.40" >= "C.03.30".
 */
#include "sim/profile.h"

#include "sim/text.h"

namespace sim {

namespace {

struct ThresholdEntry {
    const char* modelTag;
    const char* firmware;
};

// Firmware from which each model takes unprotected waveform downloads.
constexpr ThresholdEntry kThresholds[] = {
    {"T7702C", "C.03.10"},
    {"T9105C", "C.03.30"},
    {"T9105D", "C.04.01"},
};

}  // namespace

// An empty model has no letter, so '\0' is returned; generation() then yields Nightjar.
char Profile::letter() const {
    if (model.empty()) {
        return '\0';
    }
    // Only the last character goes through upper(): "t9105c" gives 'C'.
    return upper(model.substr(model.size() - 1))[0];
}

Generation Profile::generation() const {
    return letter() == 'B' ? Generation::Heron : Generation::Nightjar;
}

std::string Profile::identity() const {
    return maker + ", " + model + ", " + serialNumber + ", " + firmware;
}

std::optional<std::string> Profile::unprotectedThreshold() const {
    const std::string m = upper(model);
    for (const auto& entry : kThresholds) {
        // The first entry whose tag occurs anywhere in the upper-cased model wins.
        if (m.find(entry.modelTag) != std::string::npos) {
            return std::string(entry.firmware);
        }
    }
    return std::nullopt;
}

bool Profile::supportsUnprotected() const {
    const auto threshold = unprotectedThreshold();
    return threshold && upper(firmware) >= upper(*threshold);
}

std::optional<Profile> Profile::forModel(std::string_view modelOrLetter) {
    if (modelOrLetter.empty()) {
        return std::nullopt;
    }
    Profile p;
    // Only the last character picks the defaults, so "X100B" gets the B profile and then keeps its
    // own name below.
    const char l = upper(modelOrLetter.substr(modelOrLetter.size() - 1))[0];
    switch (l) {
        case 'B':
            p.model = "T4433B";
            p.serialNumber = "CV38000871";
            p.firmware = "B.03.86";
            p.memoryBytes = 2u << 20;  // 1 M samples per I and Q memory
            p.minFrequencyHz = 250e3;
            p.maxFrequencyHz = 4e9;
            break;
        case 'C':
            p.model = "T9105C";
            p.firmware = "C.03.40";
            break;
        case 'D':
            p.model = "T9105D";
            p.serialNumber = "CV46002210";
            p.firmware = "C.04.10";
            break;
        default:
            return std::nullopt;
    }
    // A full name replaces the default model; a name containing T7702C also gets that model's own
    // default firmware.
    if (modelOrLetter.size() > 1) {
        p.model = std::string(modelOrLetter);
        if (upper(p.model).find("T7702C") != std::string::npos) {
            p.firmware = "C.03.20";
        }
    }
    return p;
}

}  // namespace sim
