/*
 * Keeps the SCPI error queue and maps error codes to their standard texts and event status bits.
 * push formats each entry once as the finished SYST:ERR? reply line, so pop only hands the stored
 * string back. A full queue keeps its size and overwrites its newest entry with the overflow
 * error. eventStatusBit takes an error's class from the hundreds of the negative code.
 */
#include "sim/error_queue.h"

namespace sim {

namespace {

struct ErrorEntry {
    ScpiError code;
    std::string_view text;
};

// The standard text of every code.
constexpr ErrorEntry kErrors[] = {
    {ScpiError::NoError, "No error"},
    {ScpiError::CommandError, "Command error"},
    {ScpiError::SyntaxError, "Syntax error"},
    {ScpiError::InvalidSeparator, "Invalid separator"},
    {ScpiError::DataTypeError, "Data type error"},
    {ScpiError::ParameterNotAllowed, "Parameter not allowed"},
    {ScpiError::MissingParameter, "Missing parameter"},
    {ScpiError::UndefinedHeader, "Undefined header"},
    {ScpiError::HeaderSuffixOutOfRange, "Header suffix out of range"},
    {ScpiError::InvalidSuffix, "Invalid suffix"},
    {ScpiError::InvalidCharacterData, "Invalid character data"},
    {ScpiError::InvalidStringData, "Invalid string data"},
    {ScpiError::InvalidBlockData, "Invalid block data"},
    {ScpiError::ExecutionError, "Execution error"},
    {ScpiError::SettingsConflict, "Settings conflict"},
    {ScpiError::DataOutOfRange, "Data out of range"},
    {ScpiError::TooMuchData, "Too much data"},
    {ScpiError::IllegalParameterValue, "Illegal parameter value"},
    {ScpiError::OutOfMemory, "Out of memory"},
    {ScpiError::FileNameNotFound, "File name not found"},
    {ScpiError::FileNameError, "File name error"},
    {ScpiError::DeviceOutOfMemory, "Out of memory"},
    {ScpiError::QueueOverflow, "Queue overflow"},
    {ScpiError::QueryInterrupted, "Query INTERRUPTED"},
    {ScpiError::QueryUnterminated, "Query UNTERMINATED"},
};

// -113 with detail "FOO" gives -113,"Undefined header;FOO"; an empty detail leaves out the
// semicolon.
std::string format(ScpiError code, std::string_view detail) {
    std::string out = std::to_string(static_cast<int>(code)) + ",\"" + std::string(errorText(code));
    if (!detail.empty()) {
        out += ';';
        out += detail;
    }
    out += '"';
    return out;
}

}  // namespace

// Linear search of the table; a code that is not listed gives "Unknown error".
std::string_view errorText(ScpiError code) {
    for (const auto& e : kErrors) {
        if (e.code == code) {
            return e.text;
        }
    }
    return "Unknown error";
}

std::uint8_t eventStatusBit(ScpiError code) {
    // Integer division by -100 gives the class: -222 / -100 is 2, an execution error. 0 gives 0
    // and positive codes give negative results, so both fall to the default and set no bit.
    switch (static_cast<int>(code) / -100) {
        case 1:
            return esr::kCommandError;
        case 2:
            return esr::kExecutionError;
        case 3:
            return esr::kDeviceError;
        case 4:
            return esr::kQueryError;
        default:
            return 0;
    }
}

void ErrorQueue::push(ScpiError code, std::string_view detail) {
    // At capacity the newest entry is replaced rather than a new one added. Later pushes only
    // rewrite that last slot, so the 29 oldest errors stay readable and the last one read reports
    // the overflow.
    if (entries_.size() >= kCapacity) {
        entries_.back() = format(ScpiError::QueueOverflow, {});
        return;
    }
    entries_.push_back(format(code, detail));
}

std::string ErrorQueue::pop() {
    if (entries_.empty()) {
        return format(ScpiError::NoError, {});
    }
    std::string e = std::move(entries_.front());
    entries_.pop_front();
    return e;
}

}  // namespace sim
