// SCPI errors, the error/event queue answered by "SYST:ERR?", and the IEEE
// 488.2 status register bits they set.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

namespace sim {

// The SCPI error numbers the instrument reports (negative: standard ones).
enum class ScpiError : int {
    NoError = 0,
    CommandError = -100,
    SyntaxError = -102,
    InvalidSeparator = -103,
    DataTypeError = -104,
    ParameterNotAllowed = -108,
    MissingParameter = -109,
    UndefinedHeader = -113,
    HeaderSuffixOutOfRange = -114,
    InvalidSuffix = -131,
    InvalidCharacterData = -141,
    InvalidStringData = -151,
    InvalidBlockData = -161,
    ExecutionError = -200,
    SettingsConflict = -221,
    DataOutOfRange = -222,
    TooMuchData = -223,
    IllegalParameterValue = -224,
    OutOfMemory = -225,  // the waveform memory cannot hold the data
    FileNameNotFound = -256,
    FileNameError = -257,
    DeviceOutOfMemory = -321,  // the instrument itself ran out of memory
    QueueOverflow = -350,
    QueryInterrupted = -410,
    QueryUnterminated = -420,
};

// The standard text of an error ("Undefined header" for -113).
std::string_view errorText(ScpiError code);

// Standard event status register (*ESR?, *ESE) bits.
namespace esr {
inline constexpr std::uint8_t kOperationComplete = 0x01;
inline constexpr std::uint8_t kQueryError = 0x04;
inline constexpr std::uint8_t kDeviceError = 0x08;
inline constexpr std::uint8_t kExecutionError = 0x10;
inline constexpr std::uint8_t kCommandError = 0x20;
}  // namespace esr

// Status byte (*STB?, *SRE, VXI-11 device_readstb) bits.
namespace stb {
inline constexpr std::uint8_t kErrorQueue = 0x04;        // error queue not empty
inline constexpr std::uint8_t kMessageAvailable = 0x10;  // replies wait to be read
inline constexpr std::uint8_t kEventSummary = 0x20;      // an enabled *ESR bit is set
inline constexpr std::uint8_t kRequestService = 0x40;
}  // namespace stb

// The event status bit of an error's class (command, execution, device or
// query error); 0 for codes outside the four classes.
std::uint8_t eventStatusBit(ScpiError code);

class ErrorQueue {
  public:
    static constexpr std::size_t kCapacity = 30;

    // Queues `code,"text"` (text from the table, ";detail" added when given).
    // When full, the newest entry becomes -350,"Queue overflow".
    void push(ScpiError code, std::string_view detail = {});
    // The oldest entry, removed; 0,"No error" when empty.
    std::string pop();
    void clear() { entries_.clear(); }
    std::size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }
    std::vector<std::string> pending() const { return {entries_.begin(), entries_.end()}; }

  private:
    std::deque<std::string> entries_;
};

}  // namespace sim
