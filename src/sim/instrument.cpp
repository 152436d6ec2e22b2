/*
 * Models the signal generator's SCPI command set. execute matches a header against a static table
 * of patterns, skips rows the profile's generation does not offer, and calls the member handler
 * with a Call carrying the parameters, header suffixes and whether replies are pending. Handlers
 * check parameter counts and convert values with shared helpers that push the SCPI error and
 * return empty on failure, and a handler changes nothing after such a failure. Settings, the file
 * store and the status registers are instrument state; changes to settings, files or firmware call
 * touch(). Stored files are checked against their pool's free memory, and files a running ARB
 * plays cannot be replaced or deleted.
 */
#include "sim/instrument.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "sim/block.h"
#include "sim/scpi_header.h"
#include "sim/text.h"

namespace sim {

// to_chars without a format gives the shortest text that parses back to the same double, e.g.
// -10.5 gives "-10.5".
std::string formatNumber(double value) {
    char buf[32];
    const auto r = std::to_chars(buf, buf + sizeof buf, value);
    return std::string(buf, r.ptr);
}

namespace {

struct UnitScale {
    std::string_view suffix;
    double scale;
};

// Suffixes accepted by each kind of numeric parameter (upper case).
std::vector<UnitScale> scalesFor(std::string_view unit) {
    // Each pair is a suffix and its factor to the base unit. A bare number takes factor 1, and
    // "2.1 MHz" becomes 2.1e6.
    if (unit == "HZ") {
        return {{"", 1}, {"HZ", 1}, {"KHZ", 1e3}, {"MHZ", 1e6}, {"GHZ", 1e9}};
    }
    if (unit == "DBM") {
        return {{"", 1}, {"DBM", 1}};
    }
    if (unit == "DB") {
        return {{"", 1}, {"DB", 1}};
    }
    if (unit == "PCT") {
        return {{"", 1}, {"PCT", 1}};
    }
    // Any other unit, the empty one included, accepts only bare numbers.
    return {{"", 1}};
}

// The short form is the word's characters other than lower-case letters. MINimum accepts MIN or
// MINIMUM in any case, but nothing in between such as MINI.
bool isKeyword(std::string_view typed, std::string_view word) {
    std::string shortForm;
    for (char c : word) {
        if (!std::islower(static_cast<unsigned char>(c))) {
            shortForm.push_back(c);
        }
    }
    return equalsIgnoringCase(typed, shortForm) || equalsIgnoringCase(typed, word);
}

// Splits "2.1 MHz" into 2.1 and "MHZ"; empty when the text does not start
// with a finite number.
std::optional<std::pair<double, std::string>> splitNumber(std::string_view text) {
    std::string_view t = trim(text);
    // One leading '+' is removed because from_chars does not accept it. A second sign after it, as
    // in "+-5", is refused rather than read as negative.
    if (!t.empty() && t.front() == '+') {
        t.remove_prefix(1);
        if (!t.empty() && (t.front() == '-' || t.front() == '+')) {
            return std::nullopt;
        }
    }
    double value = 0;
    const auto r = std::from_chars(t.data(), t.data() + t.size(), value);
    // Infinities and NaN parse but are refused, so the range checks that follow see only finite
    // numbers.
    if (r.ec != std::errc() || !std::isfinite(value)) {
        return std::nullopt;
    }
    // Everything after the number, trimmed and upper-cased, is the suffix, and it must be letters
    // only. "5 dBm" gives DBM, while "5x2" is refused because of its digit.
    const std::string suffix = upper(trim(std::string_view(r.ptr, t.data() + t.size() - r.ptr)));
    for (char c : suffix) {
        if (!std::isalpha(static_cast<unsigned char>(c))) {
            return std::nullopt;
        }
    }
    return std::make_pair(value, suffix);
}

std::string quoted(std::string_view s) {
    return "\"" + std::string(s) + "\"";
}

std::string boolText(bool b) {
    return b ? "1" : "0";
}

std::string filterText(const std::optional<double>& hz) {
    return hz ? formatNumber(*hz) : std::string("THR");
}

// The tolerance is 1e-9 relative to b, or 1e-9 absolute when b is below 1. It lets 2100000 typed
// by a client match the 2.1e6 corner despite rounding in the unit scaling.
bool nearly(double a, double b) {
    return std::fabs(a - b) <= 1e-9 * std::max(1.0, std::fabs(b));
}

}  // namespace

// A table row holds the header pattern, which generations offer the command, the member handler,
// and whether the set form and the query form are allowed.
struct Instrument::Command {
    HeaderPattern pattern;
    Availability availability;
    Handler handler;
    bool set;
    bool query;
};

const std::vector<Instrument::Command>& Instrument::commandTable() {
    using A = Availability;
    // Built once on first use. execute scans the rows in this order and uses the first available
    // row whose pattern matches the header.
    static const std::vector<Command> table = {
        {HeaderPattern("*IDN"), A::Any, &Instrument::idn, false, true},
        {HeaderPattern("*RST"), A::Any, &Instrument::reset, true, false},
        {HeaderPattern("SYSTem:PRESet"), A::Any, &Instrument::reset, true, false},
        {HeaderPattern("*CLS"), A::Any, &Instrument::clearStatus, true, false},
        {HeaderPattern("*OPC"), A::Any, &Instrument::opc, true, true},
        {HeaderPattern("*WAI"), A::Any, &Instrument::wai, true, false},
        {HeaderPattern("*ESR"), A::Any, &Instrument::esr, false, true},
        {HeaderPattern("*ESE"), A::Any, &Instrument::ese, true, true},
        {HeaderPattern("*SRE"), A::Any, &Instrument::sre, true, true},
        {HeaderPattern("*STB"), A::Any, &Instrument::stb, false, true},
        {HeaderPattern("*TST"), A::Any, &Instrument::tst, false, true},
        {HeaderPattern("SYSTem:ERRor[:NEXT]"), A::Any, &Instrument::systemError, false, true},
        {HeaderPattern("SYSTem:VERSion"), A::Any, &Instrument::systemVersion, false, true},
        {HeaderPattern("[:SOURce]:FREQuency[:CW]"), A::Any, &Instrument::frequency, true, true},
        {HeaderPattern("[:SOURce]:FREQuency:FIXed"), A::Any, &Instrument::frequency, true, true},
        {HeaderPattern("[:SOURce]:POWer[:LEVel][:IMMediate][:AMPLitude]"), A::Any,
         &Instrument::power, true, true},
        {HeaderPattern("OUTPut[:STATe]"), A::Any, &Instrument::outputState, true, true},
        {HeaderPattern("OUTPut:MODulation[:STATe]"), A::Any, &Instrument::modulationState, true,
         true},
        {HeaderPattern("[:SOURce]:POWer:ALC[:STATe]"), A::Any, &Instrument::alcState, true, true},
        {HeaderPattern("[:SOURce]:RADio:ARB[:STATe]"), A::Any, &Instrument::arbState, true, true},
        {HeaderPattern("[:SOURce]:RADio:ARB:WAVeform"), A::Any, &Instrument::arbWaveform, true,
         true},
        {HeaderPattern("[:SOURce]:RADio:ARB:CLOCk:SRATe"), A::Any, &Instrument::sampleClock, true,
         true},
        {HeaderPattern("[:SOURce]:RADio:ARB:CLOCk:REFerence"), A::Any, &Instrument::clockReference,
         true, true},
        {HeaderPattern("[:SOURce]:RADio:ARB:MARKer:RFBLank"), A::Any, &Instrument::rfBlanking, true,
         true},
        {HeaderPattern("[:SOURce]:RADio:ARB:MARKer:POLarity"), A::Any, &Instrument::markerPolarity,
         true, true},
        {HeaderPattern("[:SOURce]:RADio:ARB:MPOLarity:MARKer#"), A::Nightjar,
         &Instrument::markerPolarityN, true, true},
        {HeaderPattern("[:SOURce]:RADio:ARB:RSCaling"), A::Nightjar, &Instrument::scaling, true,
         true},
        {HeaderPattern("[:SOURce]:DM:BBFilter"), A::Nightjar, &Instrument::basebandFilter, true,
         true},
        {HeaderPattern("[:SOURce]:DM:IQATtenuation:AUTO"), A::Nightjar,
         &Instrument::iqAttenuationAuto, true, true},
        {HeaderPattern("[:SOURce]:DM:IQATtenuation"), A::Nightjar, &Instrument::iqAttenuation, true,
         true},
        {HeaderPattern("[:SOURce]:RADio:ARB:RFILter"), A::Heron, &Instrument::reconstructionFilter,
         true, true},
        {HeaderPattern("[:SOURce]:RADio:ARB:HEADer:SAVE"), A::Unprotected, &Instrument::headerSave,
         true, false},
        {HeaderPattern("MMEMory:HEADer:CLEar"), A::Unprotected, &Instrument::headerClear, true,
         false},
        {HeaderPattern("[:SOURce]:RADio:ARB:SEQuence"), A::Nightjar, &Instrument::sequence, true,
         false},
        {HeaderPattern("MMEMory:CATalog"), A::Any, &Instrument::catalog, false, true},
        {HeaderPattern("MMEMory:DATA"), A::Any, &Instrument::memoryData, true, true},
        {HeaderPattern("MEMory:DATA:UNPRotected"), A::Unprotected,
         &Instrument::memoryDataUnprotected, true, false},
        {HeaderPattern("MMEMory:DELete[:NAME]"), A::Any, &Instrument::deleteFile, true, false},
        {HeaderPattern("SIMulator:STATe"), A::Any, &Instrument::simState, false, true},
        {HeaderPattern("SIMulator:FIRMware"), A::Any, &Instrument::simFirmware, true, true},
    };
    return table;
}

Instrument::Instrument(Profile profile) : profile_(std::move(profile)) {}

void Instrument::setFirmware(std::string revision) {
    profile_.firmware = std::move(revision);
    touch();
}

void Instrument::log(std::string_view line) const {
    if (logger_) {
        logger_(line);
    }
}

// Every error goes to the queue and sets its class bit in the event status register. statusByte
// reports that bit through the event summary bit when *ESE enables it.
void Instrument::pushError(ScpiError code, std::string_view detail) {
    errors_.push(code, detail);
    esr_ |= eventStatusBit(code);
    if (logger_) {
        logger_("error " + std::to_string(static_cast<int>(code)) + " " +
                std::string(errorText(code)) + (detail.empty() ? "" : ";" + std::string(detail)));
    }
}

// Unprotected commands need both the Nightjar generation and a profile that supports them; a value
// outside the enum gives false.
bool Instrument::available(Availability a) const {
    switch (a) {
        case Availability::Any:
            return true;
        case Availability::Heron:
            return profile_.generation() == Generation::Heron;
        case Availability::Nightjar:
            return profile_.generation() == Generation::Nightjar;
        case Availability::Unprotected:
            return profile_.generation() == Generation::Nightjar && profile_.supportsUnprotected();
    }
    return false;
}

std::optional<std::string> Instrument::execute(std::string_view header, bool query,
                                               std::vector<Parameter>& parameters,
                                               bool outputPending) {
    remote_ = true;
    for (const Command& cmd : commandTable()) {
        // Rows the profile's generation lacks are skipped. On another generation such a header
        // ends as an undefined header unless a later row matches it.
        if (!available(cmd.availability)) {
            continue;
        }
        auto suffixes = cmd.pattern.match(header);
        if (!suffixes) {
            continue;
        }
        // A matching row without the requested form stops the search and reports the header as
        // undefined, e.g. "*RST?" or "*IDN" without its '?'.
        if (query ? !cmd.query : !cmd.set) {
            break;
        }
        // A block the parser refused for its size fails the whole command before any handler runs.
        // The error reports the length the block declared.
        for (const Parameter& p : parameters) {
            if (p.refused) {
                pushError(ScpiError::OutOfMemory, "block of " + std::to_string(p.declaredLength) +
                                                      " bytes exceeds the waveform memory");
                return std::nullopt;
            }
        }
        // Parameters go by pointer so that handlers can move block bytes out instead of copying
        // them. The returned response is empty for set commands and after errors.
        Call call;
        call.header = std::string(header);
        call.query = query;
        call.parameters = &parameters;
        call.suffixes = std::move(*suffixes);
        call.outputPending = outputPending;
        (this->*cmd.handler)(call);
        return std::move(call.response);
    }
    pushError(ScpiError::UndefinedHeader);
    return std::nullopt;
}

// Bit 2 is set for queued errors, bit 4 for pending output, and bit 5 when an event bit enabled by
// *ESE is set. Request service follows when any other bit enabled by *SRE is set: *SRE 4 with one
// error queued gives 4 + 64 = 68.
std::uint8_t Instrument::statusByte(bool outputPending) const {
    std::uint8_t stb = 0;
    if (!errors_.empty()) {
        stb |= stb::kErrorQueue;
    }
    if (outputPending) {
        stb |= stb::kMessageAvailable;
    }
    if ((esr_ & ese_) != 0) {
        stb |= stb::kEventSummary;
    }
    if ((stb & sre_ & ~stb::kRequestService) != 0) {
        stb |= stb::kRequestService;
    }
    return stb;
}

// ---- parameter helpers ----

bool Instrument::expectParameters(Call& call, std::size_t min, std::size_t max) {
    // Checks the count only; the kinds of the parameters are checked by the converters. Too few
    // gives -109 and too many gives -108.
    const std::size_t n = call.parameters->size();
    if (n < min) {
        pushError(ScpiError::MissingParameter);
        return false;
    }
    if (n > max) {
        pushError(ScpiError::ParameterNotAllowed);
        return false;
    }
    return true;
}

// Accepts token parameters only. MIN and MAX give the bounds; otherwise the number is scaled by
// its suffix and range-checked after scaling. "2.1 MHz" with unit HZ gives 2.1e6, and "5 kHz" for
// unit DBM fails with Invalid suffix.
std::optional<double> Instrument::number(Call& call, std::size_t index, std::string_view unit,
                                         double lo, double hi) {
    const Parameter& p = (*call.parameters)[index];
    if (p.kind != Parameter::Kind::Token) {
        pushError(ScpiError::DataTypeError);
        return std::nullopt;
    }
    if (isKeyword(p.text, "MINimum")) {
        return lo;
    }
    if (isKeyword(p.text, "MAXimum")) {
        return hi;
    }
    const auto split = splitNumber(p.text);
    if (!split) {
        pushError(ScpiError::DataTypeError);
        return std::nullopt;
    }
    for (const auto& s : scalesFor(unit)) {
        if (split->second == s.suffix) {
            const double v = split->first * s.scale;
            // Values are refused, not clamped: 30 for power, whose range is -136 to 25, gives Data
            // out of range.
            if (v < lo || v > hi) {
                pushError(ScpiError::DataOutOfRange);
                return std::nullopt;
            }
            return v;
        }
    }
    pushError(ScpiError::InvalidSuffix);
    return std::nullopt;
}

std::optional<bool> Instrument::boolean(Call& call, std::size_t index) {
    const Parameter& p = (*call.parameters)[index];
    if (p.kind != Parameter::Kind::Token) {
        pushError(ScpiError::DataTypeError);
        return std::nullopt;
    }
    if (isKeyword(p.text, "ON")) {
        return true;
    }
    if (isKeyword(p.text, "OFF")) {
        return false;
    }
    const auto split = splitNumber(p.text);
    if (!split || !split->second.empty()) {
        pushError(ScpiError::DataTypeError);
        return std::nullopt;
    }
    // Numbers are rounded, so 0.4 gives false while 0.6 and -1 give true. A suffix, as in "1 Hz",
    // is a data type error.
    return std::round(split->first) != 0;
}

std::optional<std::size_t> Instrument::choice(Call& call, std::size_t index,
                                              std::initializer_list<std::string_view> words) {
    const Parameter& p = (*call.parameters)[index];
    if (p.kind != Parameter::Kind::Token) {
        pushError(ScpiError::DataTypeError);
        return std::nullopt;
    }
    // Returns the position of the first word the token matches; callers map positions 0 and 1 to
    // their texts.
    std::size_t i = 0;
    for (std::string_view w : words) {
        if (isKeyword(p.text, w)) {
            return i;
        }
        ++i;
    }
    pushError(ScpiError::IllegalParameterValue);
    return std::nullopt;
}

std::optional<std::string> Instrument::string(Call& call, std::size_t index) {
    const Parameter& p = (*call.parameters)[index];
    // Only string parameters are accepted; a bare token gives Data type error.
    if (p.kind != Parameter::Kind::String) {
        pushError(ScpiError::DataTypeError);
        return std::nullopt;
    }
    return p.text;
}

// Parses "dir:name" and upper-cases both parts, pushing no error itself. The directory must be one
// of the five listed. The name may be empty, as in "WFM1:", but may not exceed 64 characters or
// contain spaces, control characters, non-ASCII bytes, quotes, ':', '/', '\' or ','. "wfm1:test"
// gives WFM1 and TEST.
std::optional<FileRef> Instrument::parseFileRef(std::string_view text) {
    const std::size_t colon = text.find(':');
    if (colon == std::string_view::npos || colon == 0) {
        return std::nullopt;
    }
    FileRef ref{upper(text.substr(0, colon)), upper(text.substr(colon + 1))};
    if (ref.name.size() > 64) {
        return std::nullopt;
    }
    for (char c : ref.name) {
        const auto u = static_cast<unsigned char>(c);
        if (u <= 0x20 || u >= 0x7F || c == '"' || c == ':' || c == '/' || c == '\\' || c == ',') {
            return std::nullopt;
        }
    }
    static constexpr std::string_view kDirs[] = {"ARBI", "ARBQ", "WFM1", "MKR1", "SEQ"};
    if (std::find(std::begin(kDirs), std::end(kDirs), ref.dir) == std::end(kDirs)) {
        return std::nullopt;
    }
    return ref;
}

// Requires a non-empty name. Any failure is reported as File name error, with the typed text as
// detail.
std::optional<FileRef> Instrument::fileName(Call& call, std::size_t index) {
    const auto text = string(call, index);
    if (!text) {
        return std::nullopt;
    }
    auto ref = parseFileRef(*text);
    if (!ref || ref->name.empty()) {
        pushError(ScpiError::FileNameError, *text);
        return std::nullopt;
    }
    return ref;
}

// ---- memory ----

std::string Instrument::poolOf(std::string_view dir) const {
    // Heron keeps each directory in its own pool; the other generation shares the one BBG pool
    // among all of its directories.
    if (profile_.generation() == Generation::Heron) {
        return std::string(dir);
    }
    return "BBG";
}

bool Instrument::dirWritable(std::string_view dir) const {
    if (profile_.generation() == Generation::Heron) {
        return dir == "ARBI" || dir == "ARBQ";
    }
    return dir == "WFM1" || dir == "MKR1";
}

// Capacities come from the profile. Use is the sum of the stored files' sizes, each counted in the
// pool its directory maps to.
std::vector<MemoryPool> Instrument::pools() const {
    std::vector<MemoryPool> out;
    if (profile_.generation() == Generation::Heron) {
        out = {{"ARBI", profile_.memoryBytes, 0}, {"ARBQ", profile_.memoryBytes, 0}};
    } else {
        out = {{"BBG", profile_.memoryBytes, 0}};
    }
    for (const auto& [name, f] : files_) {
        const std::string pool = poolOf(name.substr(0, name.find(':')));
        for (auto& p : out) {
            if (p.name == pool) {
                p.used += f.data.size();
            }
        }
    }
    return out;
}

const StoredFile* Instrument::file(std::string_view fullName) const {
    // Names are stored upper-cased, so lookups ignore case.
    const auto it = files_.find(upper(fullName));
    return it == files_.end() ? nullptr : &it->second;
}

std::vector<std::string> Instrument::filesInUse() const {
    std::vector<std::string> out;
    const std::string& w = settings_.arb.waveform;
    if (w.empty()) {
        return out;
    }
    // Takes the name after the first colon: "SEQ:A" gives "A".
    const std::string name = w.substr(w.find(':') + 1);
    if (profile_.generation() == Generation::Heron) {
        return {"ARBI:" + name, "ARBQ:" + name};
    }
    if (w.starts_with("SEQ:")) {
        out.push_back(w);
        if (const StoredFile* seq = file(w)) {
            // Segment names are kept between double quotes in the sequence text.
            std::size_t pos = 0;
            // Each segment appears between double quotes in the text sequence() writes, so its
            // name runs from after the WFM1: prefix to the next quote. The text "WFM1:A",1,NONE
            // adds WFM1:A and MKR1:A.
            while ((pos = seq->data.find("\"WFM1:", pos)) != std::string::npos) {
                const std::size_t end = seq->data.find('"', pos + 1);
                const std::string seg = seq->data.substr(pos + 6, end - pos - 6);
                out.push_back("WFM1:" + seg);
                out.push_back("MKR1:" + seg);
                // The next search starts at the closing quote, which is followed by a comma, so it
                // finds the next segment's opening quote.
                pos = end;
            }
        }
        return out;
    }
    return {"WFM1:" + name, "MKR1:" + name};
}

// Checks run in this order: the data is not empty, its size fits the directory's word size, the
// file is not in use by a running ARB, and the pool has room, counting the bytes a replaced file
// frees. With 1000 bytes free and a 400-byte file replaced, up to 1400 bytes fit. A stored file
// loses any saved header.
bool Instrument::storeFile(const FileRef& ref, std::string data, bool unprotected) {
    const std::string full = ref.full();
    if (data.empty()) {
        pushError(ScpiError::IllegalParameterValue, "empty file");
        return false;
    }
    // The messages give the word sizes: 16-bit words in ARBI and ARBQ, and 4-byte I/Q pairs in
    // WFM1.
    if ((ref.dir == "ARBI" || ref.dir == "ARBQ") && data.size() % 2 != 0) {
        pushError(ScpiError::IllegalParameterValue, "odd byte count for 16-bit words");
        return false;
    }
    if (ref.dir == "WFM1" && data.size() % 4 != 0) {
        pushError(ScpiError::IllegalParameterValue,
                  "byte count is not a multiple of 4 for I/Q pairs");
        return false;
    }
    if (settings_.arb.on) {
        const auto inUse = filesInUse();
        if (std::find(inUse.begin(), inUse.end(), full) != inUse.end()) {
            pushError(ScpiError::SettingsConflict, "waveform in use");
            return false;
        }
    }
    const std::string pool = poolOf(ref.dir);
    std::size_t freeBytes = 0;
    for (const auto& p : pools()) {
        if (p.name == pool) {
            freeBytes = p.capacity - p.used;
        }
    }
    const auto existing = files_.find(full);
    const std::size_t replaced = existing == files_.end() ? 0 : existing->second.data.size();
    if (data.size() > freeBytes + replaced) {
        pushError(ScpiError::OutOfMemory, "file of " + std::to_string(data.size()) + " bytes, " +
                                              std::to_string(freeBytes + replaced) + " free");
        return false;
    }
    // operator[] creates the entry for a new name; unprotected records which command stored the
    // file.
    StoredFile& f = files_[full];
    f.data = std::move(data);
    f.unprotected = unprotected;
    f.header.reset();
    touch();
    return true;
}

void Instrument::applyHeader(const ArbHeader& header) {
    // The assignment goes through the base class, so only the fields ArbHeader declares are
    // replaced and the rest of the ARB settings keep their values.
    static_cast<ArbHeader&>(settings_.arb) = header;
}

// ---- common commands ----

void Instrument::idn(Call& call) {
    // *IDN? answers with the profile's identity text.
    if (expectParameters(call, 0, 0)) {
        call.response = profile_.identity();
    }
}

void Instrument::reset(Call& call) {
    if (!expectParameters(call, 0, 0)) {
        return;
    }
    // *RST and SYST:PRES return every setting to its default. Stored files, the error queue and
    // the status registers stay as they are.
    settings_ = Settings{};
    touch();
}

void Instrument::clearStatus(Call& call) {
    if (expectParameters(call, 0, 0)) {
        // *CLS empties the error queue and the event register; the *ESE and *SRE enable masks
        // stay.
        errors_.clear();
        esr_ = 0;
    }
}

void Instrument::opc(Call& call) {
    if (!expectParameters(call, 0, 0)) {
        return;
    }
    // The query answers 1 at once because each command finishes inside execute; the set form
    // instead sets the operation complete bit.
    if (call.query) {
        call.response = "1";
    } else {
        esr_ |= esr::kOperationComplete;
    }
}

void Instrument::wai(Call& call) {
    // *WAI has nothing to wait for, so only its parameter count is checked.
    expectParameters(call, 0, 0);
}

void Instrument::esr(Call& call) {
    if (expectParameters(call, 0, 0)) {
        call.response = std::to_string(esr_);
        // Reading the register clears it, so each event is reported once.
        esr_ = 0;
    }
}

void Instrument::ese(Call& call) {
    if (call.query) {
        if (expectParameters(call, 0, 0)) {
            call.response = std::to_string(ese_);
        }
    } else if (expectParameters(call, 1, 1)) {
        if (const auto v = number(call, 0, "", 0, 255)) {
            // number() accepts fractions in the range and the value is rounded, e.g. 31.6 gives
            // 32.
            ese_ = static_cast<std::uint8_t>(std::lround(*v));
        }
    }
}

void Instrument::sre(Call& call) {
    if (call.query) {
        if (expectParameters(call, 0, 0)) {
            call.response = std::to_string(sre_);
        }
    } else if (expectParameters(call, 1, 1)) {
        if (const auto v = number(call, 0, "", 0, 255)) {
            sre_ = static_cast<std::uint8_t>(std::lround(*v));
        }
    }
}

void Instrument::stb(Call& call) {
    if (expectParameters(call, 0, 0)) {
        // Reading the status byte clears nothing.
        call.response = std::to_string(statusByte(call.outputPending));
    }
}

void Instrument::tst(Call& call) {
    if (expectParameters(call, 0, 0)) {
        call.response = "0";
    }
}

void Instrument::systemError(Call& call) {
    if (expectParameters(call, 0, 0)) {
        // Each query removes the oldest entry, so a client reads until it gets 0,"No error".
        call.response = errors_.pop();
    }
}

void Instrument::systemVersion(Call& call) {
    if (expectParameters(call, 0, 0)) {
        call.response = "1999.0";
    }
}

// ---- RF and modulation ----

template <typename Query, typename Set>
void Instrument::setOrQuery(Call& call, Query query, Set set) {
    // In the shared shape a query takes no parameters and answers query(), while a set takes
    // exactly one parameter and leaves its conversion and errors to set().
    if (call.query) {
        if (expectParameters(call, 0, 0)) {
            call.response = query();
        }
    } else if (expectParameters(call, 1, 1)) {
        set();
    }
}

void Instrument::boolSetting(Call& call, bool& field) {
    // Accepts ON, OFF or a number; the query answers 1 or 0.
    setOrQuery(
        call, [&] { return boolText(field); },
        [&] {
            if (const auto v = boolean(call, 0)) {
                field = *v;
                touch();
            }
        });
}

void Instrument::frequency(Call& call) {
    setOrQuery(
        call, [&] { return formatNumber(settings_.frequencyHz); },
        [&] {
            if (const auto v =
                    number(call, 0, "HZ", profile_.minFrequencyHz, profile_.maxFrequencyHz)) {
                settings_.frequencyHz = *v;
                touch();
            }
        });
}

void Instrument::power(Call& call) {
    setOrQuery(
        call, [&] { return formatNumber(settings_.levelDbm); },
        [&] {
            // Power is limited to -136 to 25 dBm whatever the profile says.
            if (const auto v = number(call, 0, "DBM", -136, 25)) {
                settings_.levelDbm = *v;
                touch();
            }
        });
}

void Instrument::outputState(Call& call) {
    boolSetting(call, settings_.rfOutput);
}
void Instrument::modulationState(Call& call) {
    boolSetting(call, settings_.modulation);
}
void Instrument::alcState(Call& call) {
    boolSetting(call, settings_.alc);
}
void Instrument::rfBlanking(Call& call) {
    boolSetting(call, settings_.arb.rfBlanking);
}
void Instrument::iqAttenuationAuto(Call& call) {
    boolSetting(call, settings_.iqAttenuationAuto);
}

void Instrument::iqAttenuation(Call& call) {
    setOrQuery(
        call, [&] { return formatNumber(settings_.iqAttenuationDb); },
        [&] {
            if (const auto v = number(call, 0, "DB", 0, 40)) {
                settings_.iqAttenuationDb = *v;
                // Setting an explicit attenuation turns automatic attenuation off.
                settings_.iqAttenuationAuto = false;
                touch();
            }
        });
}

// ---- ARB ----

void Instrument::arbState(Call& call) {
    setOrQuery(
        call, [&] { return boolText(settings_.arb.on); },
        [&] {
            const auto v = boolean(call, 0);
            if (!v) {
                return;
            }
            // Turning the ARB on needs a selected waveform; turning it off needs nothing.
            if (*v && settings_.arb.waveform.empty()) {
                pushError(ScpiError::SettingsConflict, "no waveform selected");
                return;
            }
            settings_.arb.on = *v;
            touch();
        });
}

void Instrument::arbWaveform(Call& call) {
    if (call.query) {
        if (expectParameters(call, 0, 0)) {
            call.response = quoted(settings_.arb.waveform);
        }
        return;
    }
    if (!expectParameters(call, 1, 1)) {
        return;
    }
    const auto text = string(call, 0);
    if (!text) {
        return;
    }
    // An empty name deselects the waveform, which is refused while the ARB is on.
    if (text->empty()) {
        if (settings_.arb.on) {
            pushError(ScpiError::SettingsConflict, "waveform in use");
            return;
        }
        settings_.arb.waveform.clear();
        touch();
        return;
    }
    auto ref = parseFileRef(*text);
    if (!ref || ref->name.empty()) {
        pushError(ScpiError::FileNameError, *text);
        return;
    }
    std::vector<std::string> needed;
    // On Heron a waveform is named by its ARBI file and also needs the ARBQ file of the same name:
    // "ARBI:TONE" needs ARBI:TONE and ARBQ:TONE.
    if (profile_.generation() == Generation::Heron) {
        if (ref->dir != "ARBI") {
            pushError(ScpiError::FileNameError, *text);
            return;
        }
        needed = {"ARBI:" + ref->name, "ARBQ:" + ref->name};
    } else {
        if (ref->dir == "ARBI") {
            ref->dir = "WFM1";  // the current generation plays its WFM1 file for ARBI names
        }
        if (ref->dir != "WFM1" && ref->dir != "SEQ") {
            pushError(ScpiError::FileNameError, *text);
            return;
        }
        needed = {ref->full()};
    }
    // Every needed file must exist. The first missing one is named in the error, and the selection
    // stays unchanged.
    for (const auto& n : needed) {
        if (!file(n)) {
            pushError(ScpiError::FileNameNotFound, n);
            return;
        }
    }
    settings_.arb.waveform = ref->full();
    // A header saved with the selected file replaces the ARB settings it covers.
    if (const StoredFile* f = file(ref->full()); f && f->header) {
        applyHeader(*f->header);
    }
    touch();
}

void Instrument::sampleClock(Call& call) {
    setOrQuery(
        call, [&] { return formatNumber(settings_.arb.sampleClockHz); },
        [&] {
            // The sample clock runs from 1 Hz up to the profile's maximum.
            if (const auto v = number(call, 0, "HZ", 1, profile_.maxSampleClockHz)) {
                settings_.arb.sampleClockHz = *v;
                touch();
            }
        });
}

void Instrument::clockReference(Call& call) {
    setOrQuery(
        call, [&] { return settings_.arb.clockReference; },
        [&] {
            if (const auto v = choice(call, 0, {"INTernal", "EXTernal"})) {
                // The reply uses the short form, so EXTERNAL reads back as EXT.
                settings_.arb.clockReference = *v == 0 ? "INT" : "EXT";
                touch();
            }
        });
}

void Instrument::markerPolarity(Call& call) {
    setOrQuery(
        call, [&] { return settings_.arb.markerPolarity[0]; },
        [&] {
            if (const auto v = choice(call, 0, {"POSitive", "NEGative"})) {
                // The generic command sets the first two markers and its query reads the first;
                // markerPolarityN reaches each of four.
                settings_.arb.markerPolarity[0] = settings_.arb.markerPolarity[1] =
                    *v == 0 ? "POS" : "NEG";
                touch();
            }
        });
}

void Instrument::markerPolarityN(Call& call) {
    // The header's numeric suffix picks the marker: MARK3 uses index 2. Only markers 1 to 4 exist.
    const int marker = call.suffixes.at(0);
    if (marker < 1 || marker > 4) {
        pushError(ScpiError::HeaderSuffixOutOfRange);
        return;
    }
    std::string& field = settings_.arb.markerPolarity[static_cast<std::size_t>(marker - 1)];
    setOrQuery(
        call, [&] { return field; },
        [&] {
            if (const auto v = choice(call, 0, {"POSitive", "NEGative"})) {
                field = *v == 0 ? "POS" : "NEG";
                touch();
            }
        });
}

void Instrument::scaling(Call& call) {
    setOrQuery(
        call, [&] { return formatNumber(settings_.arb.scalingPercent); },
        [&] {
            // Scaling is a percentage from 0 to 100.
            if (const auto v = number(call, 0, "PCT", 0, 100)) {
                settings_.arb.scalingPercent = *v;
                touch();
            }
        });
}

namespace {

// A filter setting: THRough or one of the given corner frequencies.
template <typename ErrorFn, typename NumberFn>
std::optional<std::optional<double>> filterChoice(const Parameter& p,
                                                  std::initializer_list<double> corners,
                                                  ErrorFn error, NumberFn number) {
    // Gives empty on error, an empty inner value for THRough, or the corner the number matched.
    // Any text other than THR goes through number(), and that function's errors stand.
    if (p.kind == Parameter::Kind::Token && isKeyword(p.text, "THRough")) {
        return std::optional<double>();
    }
    const auto v = number();
    if (!v) {
        return std::nullopt;
    }
    for (double c : corners) {
        // A number must come within the nearly() tolerance of a corner and is then stored as the
        // corner itself; 3 MHz gives Illegal parameter value.
        if (nearly(*v, c)) {
            return std::optional<double>(c);
        }
    }
    error();
    return std::nullopt;
}

}  // namespace

void Instrument::basebandFilter(Call& call) {
    setOrQuery(
        call, [&] { return filterText(settings_.arb.basebandFilterHz); },
        [&] {
            // The number is first checked against 0 to 1 GHz and then matched to the 2.1 MHz or 40
            // MHz corner.
            const auto f = filterChoice((*call.parameters)[0], {2.1e6, 40e6},
                                        [&] { pushError(ScpiError::IllegalParameterValue); },
                                        [&] { return number(call, 0, "HZ", 0, 1e9); });
            if (f) {
                settings_.arb.basebandFilterHz = *f;
                touch();
            }
        });
}

void Instrument::reconstructionFilter(Call& call) {
    setOrQuery(
        call, [&] { return filterText(settings_.arb.reconstructionFilterHz); },
        [&] {
            const auto f = filterChoice((*call.parameters)[0], {250e3, 2.5e6, 8e6},
                                        [&] { pushError(ScpiError::IllegalParameterValue); },
                                        [&] { return number(call, 0, "HZ", 0, 1e9); });
            if (f) {
                settings_.arb.reconstructionFilterHz = *f;
                touch();
            }
        });
}

void Instrument::headerSave(Call& call) {
    if (!expectParameters(call, 0, 0)) {
        return;
    }
    // Saves the current ARB settings as the header of the selected file; selecting that file again
    // later restores them.
    const auto it = files_.find(settings_.arb.waveform);
    if (settings_.arb.waveform.empty() || it == files_.end()) {
        pushError(ScpiError::SettingsConflict, "no waveform selected");
        return;
    }
    it->second.header = static_cast<const ArbHeader&>(settings_.arb);
    touch();
}

void Instrument::headerClear(Call& call) {
    if (!expectParameters(call, 1, 1)) {
        return;
    }
    const auto ref = fileName(call, 0);
    if (!ref) {
        return;
    }
    const auto it = files_.find(ref->full());
    // Only WFM1 and SEQ files take headers here; a file in another directory is reported as not
    // found even when it exists.
    if (it == files_.end() || (ref->dir != "WFM1" && ref->dir != "SEQ")) {
        pushError(ScpiError::FileNameNotFound, ref->full());
        return;
    }
    it->second.header.reset();
    touch();
}

// The parameters are the sequence file followed by triples of segment, repetitions and markers.
// Four is the minimum and the count minus one must divide by 3, so 7 parameters hold two segments.
void Instrument::sequence(Call& call) {
    const std::size_t n = call.parameters->size();
    if (n < 4) {
        pushError(ScpiError::MissingParameter);
        return;
    }
    if ((n - 1) % 3 != 0) {
        pushError(ScpiError::ParameterNotAllowed);
        return;
    }
    const auto seq = fileName(call, 0);
    if (!seq) {
        return;
    }
    if (seq->dir != "SEQ") {
        pushError(ScpiError::FileNameError, seq->full());
        return;
    }
    std::string content;
    for (std::size_t k = 1; k < n; k += 3) {
        const auto seg = fileName(call, k);
        if (!seg) {
            return;
        }
        if (seg->dir != "WFM1" || !file(seg->full())) {
            pushError(ScpiError::FileNameNotFound, seg->full());
            return;
        }
        const auto reps = number(call, k + 1, "", 1, 65535);
        if (!reps) {
            return;
        }
        const Parameter& m = (*call.parameters)[k + 2];
        const std::string markers = upper(m.text);
        // Markers are NONE, ALL, or M1 to M4 pairs run together such as M1M3; they are stored
        // upper-cased.
        bool ok =
            m.kind == Parameter::Kind::Token && (markers == "NONE" || markers == "ALL" ||
                                                 (!markers.empty() && markers.size() % 2 == 0));
        for (std::size_t i = 0; ok && markers != "NONE" && markers != "ALL" && i < markers.size();
             i += 2) {
            ok = markers[i] == 'M' && markers[i + 1] >= '1' && markers[i + 1] <= '4';
        }
        if (!ok) {
            pushError(ScpiError::IllegalParameterValue, m.text);
            return;
        }
        if (!content.empty()) {
            content += ',';
        }
        // Each segment is written as "WFM1:NAME",reps,markers, and segments are joined by commas;
        // filesInUse scans this text. Repetitions are rounded, so 2.6 gives 3.
        content += quoted(seg->full()) + "," + std::to_string(std::lround(*reps)) + "," + markers;
    }
    const std::string full = seq->full();
    // Only the running sequence file itself is checked here; segment files are guarded when they
    // are written or deleted.
    if (settings_.arb.on && settings_.arb.waveform == full) {
        pushError(ScpiError::SettingsConflict, "waveform in use");
        return;
    }
    const auto existing = files_.find(full);
    const std::size_t replaced = existing == files_.end() ? 0 : existing->second.data.size();
    // The command exists only on Nightjar, whose single pool is BBG, so the first pool is the
    // right one to charge.
    const MemoryPool pool = pools().front();
    if (content.size() > pool.capacity - pool.used + replaced) {
        pushError(ScpiError::OutOfMemory);
        return;
    }
    StoredFile& f = files_[full];
    f.data = std::move(content);
    f.unprotected = false;
    f.header.reset();
    touch();
}

// ---- mass memory ----

void Instrument::catalog(Call& call) {
    // Without an argument the generation's default directory is listed. An argument must name a
    // directory only, such as "WFM1:".
    if (!expectParameters(call, 0, 1)) {
        return;
    }
    std::string dir = profile_.generation() == Generation::Heron ? "ARBI" : "WFM1";
    if (!call.parameters->empty()) {
        const auto text = string(call, 0);
        if (!text) {
            return;
        }
        const auto ref = parseFileRef(*text);
        if (!ref || !ref->name.empty()) {
            pushError(ScpiError::FileNameError, *text);
            return;
        }
        dir = ref->dir;
    }
    const bool known = profile_.generation() == Generation::Heron
                           ? (dir == "ARBI" || dir == "ARBQ")
                           : (dir == "WFM1" || dir == "MKR1" || dir == "SEQ");
    if (!known) {
        pushError(ScpiError::FileNameError, dir + ":");
        return;
    }
    MemoryPool pool;
    for (const auto& p : pools()) {
        if (p.name == poolOf(dir)) {
            pool = p;
        }
    }
    const std::string type = dir == "ARBI" || dir == "ARBQ" ? "ARB" : dir;
    // The reply gives bytes used and bytes free in the directory's pool, then "name,type,size" for
    // each file, or one empty string when the directory has none, e.g. 4000,996000,"A,WFM1,4000".
    std::string reply = std::to_string(pool.used) + "," + std::to_string(pool.capacity - pool.used);
    bool any = false;
    for (const auto& [name, f] : files_) {
        if (name.starts_with(dir + ":")) {
            reply += ",\"" + name.substr(dir.size() + 1) + "," + type + "," +
                     std::to_string(f.data.size()) + "\"";
            any = true;
        }
    }
    if (!any) {
        reply += ",\"\"";
    }
    call.response = std::move(reply);
}

void Instrument::memoryData(Call& call) {
    if (call.query) {
        if (!expectParameters(call, 1, 1)) {
            return;
        }
        const auto ref = fileName(call, 0);
        if (!ref) {
            return;
        }
        const StoredFile* f = file(ref->full());
        if (!f) {
            pushError(ScpiError::FileNameNotFound, ref->full());
            return;
        }
        // The query answers the whole file as a definite-length block; a 4-byte file comes back as
        // #14 followed by its bytes.
        call.response = definiteBlock(f->data);
        return;
    }
    storeBlockFile(call, false);
}

void Instrument::memoryDataUnprotected(Call& call) {
    storeBlockFile(call, true);
}

// A file name and a definite-length block: the block is stored under the name.
void Instrument::storeBlockFile(Call& call, bool unprotected) {
    if (!expectParameters(call, 2, 2)) {
        return;
    }
    const auto ref = fileName(call, 0);
    if (!ref) {
        return;
    }
    Parameter& block = (*call.parameters)[1];
    if (block.kind != Parameter::Kind::Block) {
        pushError(ScpiError::DataTypeError);
        return;
    }
    // Only WFM1 and MKR1, or ARBI and ARBQ on Heron, are written through this command; SEQ files
    // come from sequence().
    if (!dirWritable(ref->dir)) {
        pushError(ScpiError::FileNameError, ref->full());
        return;
    }
    // The block's bytes become the file: a waveform is not copied again.
    storeFile(*ref, std::move(block.text), unprotected);
}

void Instrument::deleteFile(Call& call) {
    if (!expectParameters(call, 1, 1)) {
        return;
    }
    const auto ref = fileName(call, 0);
    if (!ref) {
        return;
    }
    const auto it = files_.find(ref->full());
    if (it == files_.end()) {
        pushError(ScpiError::FileNameNotFound, ref->full());
        return;
    }
    const auto inUse = filesInUse();
    // A file the selected waveform uses can be deleted only while the ARB is off, and deleting it
    // also deselects the waveform.
    const bool used = std::find(inUse.begin(), inUse.end(), ref->full()) != inUse.end();
    if (used && settings_.arb.on) {
        pushError(ScpiError::SettingsConflict, "waveform in use");
        return;
    }
    files_.erase(it);
    if (used) {
        settings_.arb.waveform.clear();
    }
    touch();
}

// ---- simulator ----

void Instrument::simState(Call& call) {
    if (!expectParameters(call, 0, 1)) {
        return;
    }
    std::optional<std::size_t> limit;
    if (!call.parameters->empty()) {
        // The optional number is passed to statusJson as a limit, truncated toward zero, so 2.9
        // gives 2.
        const auto v = number(call, 0, "", 0, 1e12);
        if (!v) {
            return;
        }
        limit = static_cast<std::size_t>(*v);
    }
    call.response = statusJson(limit);
}

void Instrument::simFirmware(Call& call) {
    if (call.query) {
        if (expectParameters(call, 0, 0)) {
            call.response = quoted(profile_.firmware);
        }
        return;
    }
    if (!expectParameters(call, 1, 1)) {
        return;
    }
    if (const auto text = string(call, 0)) {
        // Any string is accepted as the new firmware revision.
        setFirmware(*text);
    }
}

}  // namespace sim
