// Time services of the host layer: the clock vector, a stopwatch and pause.
#pragma once

#include <array>
#include <chrono>

namespace host {

// Year, month, day, hour, minute, seconds (with fractions), local time.
using ClockVector = std::array<double, 6>;

ClockVector clockVector();

// Measures elapsed wall-clock time from construction or the last restart().
class Stopwatch {
  public:
    Stopwatch() : start_(std::chrono::steady_clock::now()) {}
    void restart() { start_ = std::chrono::steady_clock::now(); }
    double elapsedSeconds() const {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    }

  private:
    std::chrono::steady_clock::time_point start_;
};

// Blocks the calling thread; negative or NaN durations return at once.
void pause(double seconds);

}  // namespace host
