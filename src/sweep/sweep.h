// The tolerance sweep: at each point of a mask, the waveform of the point's
// rate and deviation is calculated, measured by the jitter self-check,
// downloaded and played; after the dwell the user's check says whether the
// receiver passed. With a margin every point is played once at its mask
// deviation scaled by 1 + margin/100; with the search the deviation at each
// rate is bisected between the mask value and the validator's limit (or
// down from the mask value when that fails) to the resolution asked for.
//
// No window: the command line runs it on its own thread, the window on a
// worker; both see the same rows through the hooks.
#pragma once

#include <atomic>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/app_records.h"
#include "engine/parameters.h"
#include "host/ui_service.h"
#include "sweep/points.h"
#include "value/value.h"

namespace sweep {

enum class Verdict { Pass, Fail };
const char* verdictText(Verdict v);  // "pass", "fail"

struct Settings {
    std::vector<Point> points;
    double marginPct = 0;      // deviation x (1 + marginPct / 100) at every point
    bool search = false;       // bisect the deviation at each rate instead
    double resolutionPct = 5;  // of the mask deviation: where the search stops
    double dwellSeconds = 1;   // after playing, before the check
    int maxSearchSteps = 40;   // probes at one rate at most
};

// One waveform played: what the check is asked about.
struct Probe {
    int point = 0;  // 1-based index into Settings::points
    int step = 0;   // 1-based probe at this point (1 without the search)
    double rateHz = 0;
    double maskPkPkUi = 0;
    double requestedPkPkUi = 0;  // as the validator stored it
    double randomUi = 0;         // random jitter pk-pk, 0 without
    double measuredPkPkUi = 0;   // the self-check's periodic peak-to-peak, NaN when it has none
    std::string title;           // the waveform's title on the instrument
};

// One row of the results: a probe and its verdict.
struct Row {
    Probe probe;
    Verdict verdict = Verdict::Fail;
    std::string time;           // UTC, ISO 8601, when the verdict came
    double elapsedSeconds = 0;  // since the sweep started
    bool downloaded = false;    // false: played from the instrument's memory
    double calcSeconds = 0;     // synthesis and self-check (0 when already in memory)
    double waitSeconds = 0;     // spent waiting for the calculation
    double downloadSeconds = 0;
    double playSeconds = 0;   // the playback sequence
    double checkSeconds = 0;  // the check, after the dwell
};

// The search's answer at one rate.
struct CurvePoint {
    double rateHz = 0;
    double maskPkPkUi = 0;
    double limitPkPkUi = 0;   // the most the validator lets this rate have
    double passedPkPkUi = 0;  // largest deviation that passed; NaN when none did
    double failedPkPkUi = 0;  // smallest that failed; NaN when none did
    bool finished = false;    // false: the sweep stopped before the search ended here
};

struct Results {
    std::vector<Row> rows;
    std::vector<CurvePoint> curve;  // with the search, one per rate reached
    bool complete = false;          // every point done
    bool interrupted = false;       // stopped by the user
    std::string error;              // why the sweep stopped, when it failed
    bool rfOff = false;             // the stop sequence ran and succeeded
    std::string stopMessage;        // the stop sequence's failure, when it failed
};

struct Hooks {
    // The verdict on a probe being played; nullopt when the sweep was
    // stopped meanwhile. Throws std::runtime_error for anything that must
    // stop the sweep (the message becomes Results::error).
    std::function<std::optional<Verdict>(const Probe&)> check;
    std::function<void(const std::string&)> progress;  // one line per step
    std::function<void(const Results&)> changed;       // after every row
};

// The instrument and the records the sweep starts from.
struct Setup {
    engine::Parameters parameters;  // the user's settings: random jitter, seed, sample rate ...
    std::string basebandOption = "001";  // configuration.BBGtype
    common::SigGenSettingsRecord sigGen;
    host::Value config;             // connection record
    host::UiService* ui = nullptr;  // for a long serial download's question
};

// Runs the whole sweep; never throws for the sweep's own failures (they end
// in Results::error), and always runs the stop sequence at the end, so the
// RF output is off however the sweep ended.
Results runSweep(const Setup& setup, const Settings& settings, const Hooks& hooks,
                 const std::atomic<bool>& stop);

// The validator's largest peak-to-peak deviation for a sine jitter at rateHz
// on the setup's settings: more lowers the rate.
double deviationLimit(const Setup& setup, double rateHz);

// The results files: CSV (a header and one line per row) and JSON (the
// settings, the rows, the curve and how the sweep ended).
std::string resultsCsv(const Results& r);
std::string resultsJson(const Results& r, const Settings& s, const std::string& resource);

}  // namespace sweep
