// Identity and capabilities of the simulated instrument.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace sim {

// Older generation (model name ends in 'B'): separate I and Q files "ARBI:" and
// "ARBQ:". Current generation (ends in 'C' or 'D'): waveform files "WFM1:",
// marker files "MKR1:", sequences "SEQ:" and waveform headers.
enum class Generation { Heron, Nightjar };

struct Profile {
    std::string maker = "Corvane";
    std::string model = "T9105C";
    std::string serialNumber = "CV44001234";
    std::string firmware = "C.03.40";
    // Capacity of each waveform memory: the older generation has one for I
    // files and one for Q files, the current generation one for all files.
    std::size_t memoryBytes = 32u << 20;
    // Bytes of replies a session holds before the surplus is discarded with
    // -350 "Queue overflow". One response alone may be longer: it goes out
    // whole, as an instrument sends a response longer than its output buffer
    // while the controller reads it.
    std::size_t outputQueueBytes = 64u << 20;
    double minFrequencyHz = 100e3;
    double maxFrequencyHz = 6e9;
    double maxSampleClockHz = 100e6;

    Generation generation() const;
    char letter() const;  // last character of the model name, upper case

    // "*IDN?" reply: maker, model, serial number and firmware revision, each
    // comma followed by a space.
    std::string identity() const;

    // Lowest firmware revision that has unprotected waveform memory and
    // waveform headers, by model; none for models without them.
    std::optional<std::string> unprotectedThreshold() const;
    // Firmware at or above the threshold, compared as text without regard to case.
    bool supportsUnprotected() const;

    // Defaults for a model letter ("B", "C", "D") or a whole model name whose
    // last letter is one of them; nothing for anything else.
    static std::optional<Profile> forModel(std::string_view modelOrLetter);
};

}  // namespace sim
