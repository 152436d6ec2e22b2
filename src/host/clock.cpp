/*
 * Reads the system clock once and splits it into local calendar fields, with the sub-second part
 * added to the seconds field. pause sleeps only for a positive, finite duration.
 */
#include "host/clock.h"

#include <cmath>
#include <ctime>
#include <thread>

namespace host {

ClockVector clockVector() {
    const auto now = std::chrono::system_clock::now();
    const std::time_t t = std::chrono::system_clock::to_time_t(now);
    std::tm tm{};
    localtime_r(&t, &tm);
    const auto sinceSecond =
        now - std::chrono::system_clock::from_time_t(t);  // fraction of the current second
    const double fraction = std::chrono::duration<double>(sinceSecond).count();
    // tm_year counts from 1900 and tm_mon counts from 0, hence the offsets. fmax keeps a negative
    // fraction out of the seconds.
    return {static_cast<double>(tm.tm_year + 1900), static_cast<double>(tm.tm_mon + 1),
            static_cast<double>(tm.tm_mday),        static_cast<double>(tm.tm_hour),
            static_cast<double>(tm.tm_min),         tm.tm_sec + std::fmax(fraction, 0.0)};
}

void pause(double seconds) {
    if (seconds > 0 && std::isfinite(seconds)) {
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    }
}

}  // namespace host
