// Axis units of the plots: a unit text and the number that converts a value
// to it, chosen from the value's power of a thousand.
#pragma once

#include <string>

namespace ui::plotdata {

struct AxisUnit {
    std::string unit;
    double factor = 1;
};

// Frequency in Hz; divide by the factor: "Hz", "kHz", "MHz", and "GHz" for
// every other exponent (1 GHz and above, below 1 Hz, zero, not a number).
AxisUnit DetermineFrequencyUnits(double frequency);
// Time in seconds; multiply by the factor: "S", "mS", "uS", "nS", and "pS"
// for every other exponent (below 1 ns, 1000 s and above, zero).
AxisUnit DetermineTimeUnits(double time);
// Voltage; multiply by the factor: "V", "mV", "uV", "nV", "pV" as for time.
AxisUnit DetermineVoltageUnits(double voltage);

}  // namespace ui::plotdata
