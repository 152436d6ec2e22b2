// What the instrument says about itself after a sequence: the entries of its
// error queue, and the switches that the stop sequence turns off. The
// sequences report only the result of their last command; these queries tell
// whether the instrument took all of them.
#pragma once

#include <string>
#include <vector>

#include "value/value.h"

namespace instrument {

// Reads of ":SYSTem:ERRor?" before giving up on an error queue that does not
// end (an instrument keeps some 30 entries).
inline constexpr int kMaxErrorReads = 32;

struct ErrorQueue {
    std::vector<std::string>
        entries;  // the errors read, oldest first, as the instrument wrote them
    // Empty when the queue was read to its end (an entry of code 0, "0,\"No
    // error\""); otherwise why it was not: a failed query, or no end within
    // the reads allowed.
    std::string problem;

    bool complete() const { return problem.empty(); }
};

// Reads the error queue entry by entry until the instrument reports code 0,
// at most maxReads times.
ErrorQueue readErrorQueue(const host::Value& config, int maxReads = kMaxErrorReads);

// Whether an error queue entry reports no error: code 0 ("0,\"No error\"",
// "+0,...").
bool isNoErrorEntry(const std::string& entry);

// One switch of the stop sequence as the instrument reports it.
struct SwitchState {
    std::string name;   // "RF output", "modulation", "ARB"
    std::string query;  // what was asked
    std::string reply;  // the answer, or why there was none
    bool answered = false;
    bool off = false;  // the answer reads 0 or OFF
};

// Asks the instrument for the state of each switch the stop sequence turns
// off, in the sequence's order.
std::vector<SwitchState> stopState(const host::Value& config);

}  // namespace instrument
