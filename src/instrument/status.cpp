/*
 * Checks afterwards what the sequences did, through hwQuery alone. Repeated :SYSTem:ERRor? queries
 * drain the instrument's error queue up to the code-0 entry that ends it. One query per stop
 * switch reads back whether that switch is off. integerOf does the parsing for both readsOff and
 * isNoErrorEntry.
 */
#include "instrument/status.h"

#include <cctype>
#include <cstdlib>

#include "engine/text.h"
#include "instrument/wrappers.h"

namespace instrument {
namespace {

constexpr const char* kErrorQuery = ":SYSTem:ERRor?";

// The switches of the stop sequence (" :output:state off", " :OUTPUT:MOD
// OFF", " :source:rad:arb:state off") and the queries that read them back.
struct Switch {
    const char* name;
    const char* query;
};
// stopState reports the switches in this order, which is the stop sequence's order.
constexpr Switch kStopSwitches[] = {
    {"RF output", ":OUTPut:STATe?"},
    {"modulation", ":OUTPut:MODulation:STATe?"},
    {"ARB", ":SOURce:RADio:ARB:STATe?"},
};

// The reply as a whole integer, when it is one.
bool integerOf(const std::string& text, long& value) {
    if (text.empty()) {
        return false;
    }
    char* end = nullptr;
    // strtol skips leading blanks and takes a sign, and the end check rejects trailing text, so
    // "+0" gives 0 but "0,x" fails.
    value = std::strtol(text.c_str(), &end, 10);
    return end != text.c_str() && *end == '\0' &&
           std::isdigit(static_cast<unsigned char>(text.back())) != 0;
}

bool readsOff(const std::string& reply) {
    const std::string t(engine::trimmed(reply));
    long value = 1;
    return engine::equalsIgnoringCase(t, "OFF") || (integerOf(t, value) && value == 0);
}

}  // namespace

bool isNoErrorEntry(const std::string& entry) {
    const std::string_view t = engine::trimmed(entry);
    long code = 1;
    // The code is the text before the first comma, or the whole entry when there is none: "+0,\"No
    // error\"" gives 0 and true, "-113,..." gives false.
    return integerOf(std::string(engine::trimmed(t.substr(0, t.find(',')))), code) && code == 0;
}

ErrorQueue readErrorQueue(const host::Value& config, int maxReads) {
    ErrorQueue queue;
    for (int read = 0; read < maxReads; ++read) {
        const Result r = hwQuery(config, kErrorQuery);
        if (!r.ok()) {
            // A failed query keeps the entries read so far.
            queue.problem = std::string(kErrorQuery) + " failed: " + r.response;
            return queue;
        }
        if (isNoErrorEntry(r.response)) {
            return queue;
        }
        queue.entries.push_back(r.response);
    }
    // A maxReads of 0 or less also ends here, with no query sent.
    queue.problem = "the error queue did not end (no entry of code 0) within " +
                    std::to_string(maxReads) + " reads of " + kErrorQuery;
    return queue;
}

std::vector<SwitchState> stopState(const host::Value& config) {
    std::vector<SwitchState> states;
    for (const Switch& s : kStopSwitches) {
        const Result r = hwQuery(config, s.query);
        states.push_back({s.name, s.query, r.response, r.ok(), r.ok() && readsOff(r.response)});
    }
    return states;
}

}  // namespace instrument
