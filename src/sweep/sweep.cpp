/*
 * Runs a jitter tolerance sweep on a signal generator. For each point it bisects the validator for
 * the largest deviation the rate may carry, and PointPlan chooses each probe's deviation. Each
 * probe's waveform is calculated and self-checked, downloaded and played, and after the dwell
 * hooks.check gives a verdict that PointPlan::record feeds back into the plan. Waveforms that fit
 * in the instrument's memory stay there under their own titles and are replayed without a new
 * download when the same parameters come back. When the next probe cannot depend on the current
 * verdict, its waveform is calculated on another thread during the dwell.
 */
#include "sweep/sweep.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <future>
#include <limits>
#include <nlohmann/json.hpp>
#include <span>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "common/calculate.h"
#include "engine/codes.h"
#include "engine/jitter_check.h"
#include "engine/limits.h"
#include "engine/text.h"
#include "engine/text_formats.h"
#include "host/clock.h"
#include "host/numbers.h"
#include "instrument/playback.h"
#include "instrument/wrappers.h"

namespace sweep {
namespace {

// NaN marks a value not known yet: no pass, no fail, or no measured periodic jitter.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// What the next probe plays.
struct Step {
    int point = 0;
    // 1-based count of probes at this point, taken from PointPlan's steps_ + 1.
    int step = 0;
    double rateHz = 0;
    double maskPkPkUi = 0;
    double pkPkUi = 0;  // asked for; the validator may round it
};

// A sine jitter of the rate and deviation on the user's settings, as the
// validator stores it (it may lower the rate for a deviation too large).
engine::JitterEngine sineJitter(const Setup& setup, double rateHz, double pkPkUi) {
    // Starts from the user's parameters and baseband option, then switches on a user-mode sine
    // periodic jitter with automatic signal-generator set-up.
    engine::JitterEngine e;
    e.replaceParameters(setup.parameters);
    e.setBasebandOption(setup.basebandOption);
    e.SetPeriodicEnable(1.0);
    e.SetJitterMode(static_cast<double>(engine::kModeUser));
    e.SetCustomJitterType(static_cast<double>(engine::kShapeSine));
    e.SetAutoSigGenSetupEnable(1.0);
    // The smallest deviation first, so that no rate is lowered on the way.
    e.SetCustomJitterPkPk(engine::kUserPkPkMin, static_cast<double>(engine::kUnitUi));
    e.SetCustomJitterRate(rateHz);
    e.SetCustomJitterPkPk(pkPkUi, static_cast<double>(engine::kUnitUi));
    return e;
}

// Exact equality, so any change the validator made to the rate counts as not carrying it.
bool carries(const engine::JitterEngine& e, double rateHz) {
    return e.parameters().jitterCustomRate == rateHz;
}

// sineJitter, which must keep the rate.
engine::JitterEngine engineFor(const Setup& setup, double rateHz, double pkPkUi) {
    // The runtime_error thrown here reaches runSweep's catch and becomes Results::error.
    engine::JitterEngine e = sineJitter(setup, rateHz, pkPkUi);
    if (!carries(e, rateHz)) {
        throw std::runtime_error("the jitter rate " + engine::formatFrequency(rateHz) +
                                 " cannot carry " + engine::formatUi(pkPkUi, engine::kUnitUi) +
                                 " (the validator lowered it to " +
                                 engine::formatFrequency(e.parameters().jitterCustomRate) + ")");
    }
    return e;
}

// A calculated probe: the waveform, its settings and what the self-check measured.
struct Prepared {
    engine::Parameters parameters;
    common::SigGenSettingsRecord sigGen;
    engine::Waveform waveform;
    host::Value markers;
    double measuredPkPkUi = kNaN;
    double calcSeconds = 0;
};

// Calculates a probe's waveform, then measures it with the jitter self-check. setup is held by
// reference, so it must outlive a call running on the async thread.
Prepared prepare(const Setup& setup, const Step& step, int dacBits) {
    const host::Stopwatch watch;
    engine::JitterEngine e = engineFor(setup, step.rateHz, step.pkPkUi);
    common::AppRecords records;
    records.SigGenSettings = setup.sigGen;
    records.configuration.setField("BBGtype", host::Value::text(setup.basebandOption));
    common::calculateWithNotes(e, records);
    Prepared out;
    out.parameters = e.parameters();
    out.sigGen = records.SigGenSettings;
    engine::JitterCheckSettings check;
    // The check settings are copied from the records after the calculation, so they reflect
    // whatever sample rate, filter and scaling it left there.
    check.sampleRate = out.sigGen.SamplingRate;
    check.parameters = out.parameters;
    check.basebandFilter = out.sigGen.BBfilter;
    check.dacBits = dacBits;
    check.arbScaling = out.sigGen.Scaling;
    const engine::JitterCheck measured = engine::checkJitterWaveform(
        std::span<const std::complex<double>>(records.waveform.data(), records.waveform.size()),
        check);
    // NaN when the self-check reports no periodic jitter requested.
    out.measuredPkPkUi = measured.periodic.requested ? measured.periodic.pkPkUi : kNaN;
    // Moved only after the check, because the span above views records.waveform.
    out.waveform = std::move(records.waveform);
    out.markers = std::move(records.markers);
    out.calcSeconds = watch.elapsedSeconds();
    return out;
}

// The probes of one rate: the mask point with its margin, or the bisection.
class PointPlan {
  public:
    // resolution_ is absolute, a percentage of the mask value: a mask of 1.5 UI with 5 % gives
    // 0.075 UI.
    PointPlan(int point, const Point& p, const Settings& s, double limit)
        : point_(point),
          rate_(p.rateHz),
          mask_(p.pkPkUi),
          limit_(limit),
          search_(s.search),
          margin_(s.marginPct),
          resolution_(p.pkPkUi * s.resolutionPct / 100),
          maxSteps_(s.maxSearchSteps) {}

    // The next probe, or nothing when the point is done.
    std::optional<Step> next() const {
        if (done_) {
            return std::nullopt;
        }
        // The Step carries the 1-based probe count and the deviation target() asks for.
        return Step{point_, steps_ + 1, rate_, mask_, target()};
    }

    // Whether the probe after the current one is the same whatever its verdict.
    bool lastWhateverVerdict() const {
        // Without the search each point plays one probe, so what follows is always the next
        // point's first probe.
        if (!search_) {
            return true;
        }
        // steps_ counts the recorded probes. Before any is recorded the current probe plays the
        // mask value: a pass leads on to the limit, a fail to a halving, so the next probe depends
        // on the verdict.
        if (steps_ == 0) {
            return false;
        }
        const double lo = std::isnan(passed_) ? 0 : passed_;
        const double width = (std::isnan(failed_) ? limit_ : failed_) - lo;
        // Called while the current probe plays the midpoint, before record(). Either verdict
        // halves the interval, so once width/2 is within the resolution the point ends either way.
        // For example, passed 1.0, failed 1.2 and a resolution of 0.1 mean 1.1 is playing, and
        // both outcomes leave 0.1.
        return !std::isnan(failed_) && width / 2 <= resolution_;
    }

    // played is the deviation the validator stored, not target(), so the bounds hold values that
    // were actually played.
    void record(double played, Verdict v) {
        ++steps_;
        if (!search_) {
            done_ = true;
            return;
        }
        if (v == Verdict::Pass) {
            // The largest pass and the smallest fail are kept. A pass above a known fail makes
            // failed_ - lo negative, which ends the point in the checks below.
            passed_ = std::isnan(passed_) ? played : std::fmax(passed_, played);
        } else {
            failed_ = std::isnan(failed_) ? played : std::fmin(failed_, played);
        }
        const double lo = std::isnan(passed_) ? 0 : passed_;
        // Once passed_ reaches limit_, nothing larger can be asked for at this rate.
        if (!std::isnan(passed_) && passed_ >= limit_) {
            done_ = true;  // tolerates all the validator allows
        } else if (!std::isnan(failed_) && failed_ - lo <= resolution_) {
            done_ = true;
        } else if (steps_ >= maxSteps_) {
            done_ = true;
        } else if (const double t = target(); t == passed_ || t == failed_) {
            done_ = true;  // the validator's rounding cannot split it further
        }
    }

    CurvePoint curve() const { return {rate_, mask_, limit_, passed_, failed_, done_}; }

  private:
    // With a margin, the mask value is scaled and capped at the limit: a mask of 1.5 with a margin
    // of 10 % gives 1.65 when the limit allows it. The search probes the mask value first, then
    // the limit until a fail is seen, then the midpoint between the best pass and the smallest
    // fail.
    double target() const {
        if (!search_) {
            return std::fmin(mask_ * (1 + margin_ / 100), limit_);
        }
        if (steps_ == 0) {
            return std::fmin(mask_, limit_);
        }
        if (std::isnan(failed_)) {
            return limit_;
        }
        const double lo = std::isnan(passed_) ? 0 : passed_;
        // With no pass yet lo is 0, so each fail halves the deviation: a mask value of 1.5 that
        // fails is followed by 0.75. The result never goes below kUserPkPkMin.
        return std::fmax(engine::kUserPkPkMin, (lo + failed_) / 2);
    }

    int point_;
    double rate_, mask_, limit_;
    bool search_;
    double margin_, resolution_;
    int maxSteps_;
    int steps_ = 0;
    bool done_ = false;
    double passed_ = kNaN, failed_ = kNaN;
};

std::string utcNow() {
    const std::time_t t = std::time(nullptr);
    std::tm tm{};
    // gmtime_r is the POSIX reentrant form, which matters when the sweep runs on a worker thread.
    gmtime_r(&t, &tm);
    char text[32];
    // The format yields 20 characters, which fits the 32-byte buffer.
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return text;
}

// Instrument replies and exception texts may span lines; the messages and error fields that use
// them are kept to one line.
std::string oneLine(std::string text) {
    for (char& c : text) {
        if (c == '\n' || c == '\r') {
            c = ' ';
        }
    }
    return text;
}

// The model letter of an identification reply ("maker, model, ..."): the
// instrument generation that decides the memory format.
char modelLetter(const std::string& idn) {
    // For a reply "Maker, Q100B, serial, fw" the second field trims to "Q100B", which gives 'B'.
    // The result is 0 when there is no comma or the model field is empty.
    const auto comma = idn.find(',');
    if (comma == std::string::npos) {
        return 0;
    }
    const std::string_view rest = std::string_view(idn).substr(comma + 1);
    const std::string model = engine::upperCase(engine::trimmed(rest.substr(0, rest.find(','))));
    return model.empty() ? 0 : model.back();
}

// The instrument's waveform memory as the sweep keeps track of it.
class Memory {
  public:
    // The instrument is asked once, here; a failed query leaves model_ at 0, which is treated like
    // C and D.
    explicit Memory(const host::Value& config) : config_(config) {
        const instrument::Result idn = instrument::hwQuery(config_, "*IDN?");
        model_ = idn.ok() ? modelLetter(idn.response) : 0;
    }

    // Model B gives 14 bits and any other letter gives 16; the value is passed to the self-check
    // as dacBits.
    int dacBits() const { return model_ == 'B' ? 14 : 16; }

    // Bytes a download of n samples takes in the instrument's memory: B
    // keeps I and Q files of 16-bit words, C and D interleaved 16-bit I/Q
    // and a marker byte a sample.
    double bytes(std::size_t n) const { return static_cast<double>(n) * (model_ == 'B' ? 4 : 5); }

    // Free bytes, from the catalog reply "used,free,..."; nullopt when the
    // instrument does not say.
    std::optional<double> freeBytes() const {
        const instrument::Result r = instrument::hwQuery(
            config_, model_ == 'B' ? ":MMEMory:CATalog? \"ARBI:\"" : ":MMEMory:CATalog? \"WFM1:\"");
        if (!r.ok()) {
            return std::nullopt;
        }
        // The free size is the second field of the reply: "1000,52000,..." gives 52000. Without a
        // second comma, npos as the length takes the rest of the reply.
        const auto first = r.response.find(',');
        if (first == std::string::npos) {
            return std::nullopt;
        }
        const auto second = r.response.find(',', first + 1);
        const auto free = engine::parseNumber(r.response.substr(
            first + 1, second == std::string::npos ? second : second - first - 1));
        return free;
    }

  private:
    // A reference, so the Memory must not outlive the config it was built from; runSweep builds it
    // from setup.config.
    const host::Value& config_;
    char model_ = 0;
};

// A waveform already in the instrument's memory under its own title.
struct Stored {
    // The key under which runSweep looks for a waveform already in memory, together with what
    // playing it needs.
    engine::Parameters parameters;
    common::SigGenSettingsRecord sigGen;
    double measuredPkPkUi;
    std::string title;
};

// Polls every 10 ms, so a stop is noticed within about that time. It returns false on a stop, even
// one raised just as the time ran out.
bool sleepUnlessStopped(double seconds, const std::atomic<bool>& stop) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
        if (stop) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return !stop;
}

std::string describe(const Probe& p, std::size_t points) {
    // Gives "point 2/5 step 3 (rate, deviation UI)"; the step part appears only from the second
    // probe at a point on.
    return "point " + std::to_string(p.point) + "/" + std::to_string(points) +
           (p.step > 1 ? " step " + std::to_string(p.step) : std::string()) + " (" +
           engine::formatFrequency(p.rateHz) + ", " + host::num2str(p.requestedPkPkUi) + " UI)";
}

std::string exact(double v) {
    if (std::isnan(v)) {
        return {};
    }
    char text[32];
    // %.15g keeps 15 significant digits, so CSV values read back as nearly the same doubles; NaN
    // becomes an empty field.
    std::snprintf(text, sizeof text, "%.15g", v);
    return text;
}

}  // namespace

const char* verdictText(Verdict v) {
    return v == Verdict::Pass ? "pass" : "fail";
}

double deviationLimit(const Setup& setup, double rateHz) {
    // The validator itself, bisected: the sample rate the automatic set-up
    // chooses, and so what the rate may carry, depends on the deviation.
    const engine::JitterEngine top = sineJitter(setup, rateHz, engine::kPkPkMax);
    // When even the largest deviation keeps the rate, the limit is that deviation as the validator
    // stored it.
    if (carries(top, rateHz)) {
        return top.parameters().jitterCustomPkPk;
    }
    double lo = engine::kUserPkPkMin;
    double hi = engine::kPkPkMax;
    // Invariant: lo keeps the rate and hi does not. The loop stops when the gap is within a
    // millionth of hi, and each probe builds a fresh engine.
    while (hi - lo > 1e-6 * hi) {
        const double mid = (lo + hi) / 2;
        (carries(sineJitter(setup, rateHz, mid), rateHz) ? lo : hi) = mid;
    }
    // The limit is returned as the validator stores it, so it compares directly with the
    // deviations the probes record.
    return sineJitter(setup, rateHz, lo).parameters().jitterCustomPkPk;
}

Results runSweep(const Setup& setup, const Settings& settings, const Hooks& hooks,
                 const std::atomic<bool>& stop) {
    Results results;
    // Every row's elapsedSeconds is measured from this start.
    const host::Stopwatch clock;
    const auto say = [&](const std::string& line) {
        if (hooks.progress) {
            hooks.progress(line);
        }
    };
    // Waveforms kept in the instrument's memory during this sweep; nextTitle numbers them SWEEP1,
    // SWEEP2 and so on.
    std::vector<Stored> stored;
    int nextTitle = 1;
    try {
        // Built inside the try, so anything thrown from here on ends up in results.error.
        const Memory memory(setup.config);
        // Read once here and again after each kept download; nullopt turns keeping off.
        std::optional<double> freeBytes = memory.freeBytes();
        // The calculation running while a probe dwells, and what it is for.
        std::future<Prepared> pending;
        // pendingStep records what pending is calculating; the two are set and cleared together.
        std::optional<Step> pendingStep;
        for (std::size_t i = 0; i < settings.points.size() && !stop; ++i) {
            const Point& point = settings.points[i];
            const double limit = deviationLimit(setup, point.rateHz);
            PointPlan plan(static_cast<int>(i + 1), point, settings, limit);
            // Only the margin mode warns here, because target() caps the scaled value at the
            // limit.
            if (const double asked = point.pkPkUi * (1 + settings.marginPct / 100);
                !settings.search && asked > limit) {
                say("point " + std::to_string(i + 1) + "/" +
                    std::to_string(settings.points.size()) + ": " + host::num2str(asked) +
                    " UI is more than " + engine::formatFrequency(point.rateHz) +
                    " may carry; played at its limit, " + host::num2str(limit) + " UI");
            }
            while (const std::optional<Step> step = plan.next()) {
                if (stop) {
                    break;
                }
                Row row;
                Probe& probe = row.probe;
                probe.point = step->point;
                probe.step = step->step;
                probe.rateHz = step->rateHz;
                probe.maskPkPkUi = step->maskPkPkUi;
                // The record the probe plays, to find it in the memory.
                const engine::Parameters parameters =
                    engineFor(setup, step->rateHz, step->pkPkUi).parameters();
                probe.requestedPkPkUi = parameters.jitterCustomPkPk;
                probe.randomUi =
                    parameters.jitterRandomEnable != 0 ? parameters.jitterRandomPkPk : 0;

                const Stored* hit = nullptr;
                // Whole parameter records are compared, and the last match wins.
                for (const Stored& s : stored) {
                    if (s.parameters == parameters) {
                        hit = &s;
                    }
                }
                common::SigGenSettingsRecord sigGen;
                if (hit != nullptr) {
                    sigGen = hit->sigGen;
                    probe.measuredPkPkUi = hit->measuredPkPkUi;
                    probe.title = hit->title;
                } else {
                    Prepared prepared;
                    const host::Stopwatch wait;
                    // A prefetched calculation is used only when it was started for the same rate
                    // and requested deviation.
                    if (pending.valid() && pendingStep->rateHz == step->rateHz &&
                        pendingStep->pkPkUi == step->pkPkUi) {
                        prepared = pending.get();
                    } else {
                        if (pending.valid()) {
                            pending.wait();  // a guess that missed: no two calculations at once
                        }
                        prepared = prepare(setup, *step, memory.dacBits());
                    }
                    // waitSeconds covers both waiting for the async result and an inline
                    // calculation.
                    row.waitSeconds = wait.elapsedSeconds();
                    row.calcSeconds = prepared.calcSeconds;
                    sigGen = prepared.sigGen;
                    probe.measuredPkPkUi = prepared.measuredPkPkUi;
                    const std::size_t n = prepared.waveform.size();
                    // Its own title while the memory holds it with room
                    // for one more of its size, else the user's title,
                    // downloaded again each time.
                    const bool keep = freeBytes && 2 * memory.bytes(n) <= *freeBytes;
                    // nextTitle advances only when a waveform is kept; the user's title is
                    // overwritten by each download that is not kept.
                    probe.title = keep ? "SWEEP" + std::to_string(nextTitle++) : setup.sigGen.Title;
                    say(describe(probe, settings.points.size()) + ": downloading " +
                        std::to_string(n) + " samples as \"" + probe.title + "\"");
                    const host::Stopwatch download;
                    const instrument::Result r = instrument::KestrelDownLoadWrapSecure(
                        instrument::iqRow(prepared.waveform), prepared.markers, probe.title,
                        setup.config, 1, setup.ui != nullptr ? *setup.ui : host::ui());
                    row.downloadSeconds = download.elapsedSeconds();
                    if (!r.ok()) {
                        throw std::runtime_error("download of " +
                                                 describe(probe, settings.points.size()) +
                                                 " failed: " + oneLine(r.response));
                    }
                    row.downloaded = true;
                    if (keep) {
                        // Added only after a successful download, and the free size is read again,
                        // so the next keep decision sees the new space.
                        stored.push_back(
                            {parameters, sigGen, prepared.measuredPkPkUi, probe.title});
                        freeBytes = memory.freeBytes();
                    }
                }
                if (stop) {
                    break;  // not switched on again once a stop was asked for
                }
                const host::Stopwatch playing;
                const instrument::Result play =
                    instrument::KestrelPlay_c(probe.title, sigGen, setup.config);
                row.playSeconds = playing.elapsedSeconds();
                if (!play.ok()) {
                    throw std::runtime_error("playing " + describe(probe, settings.points.size()) +
                                             " failed: " + oneLine(play.response));
                }
                // The next waveform is calculated while this one dwells,
                // when what comes next does not hang on the verdict.
                pending = {};
                pendingStep.reset();
                if (plan.lastWhateverVerdict()) {
                    if (i + 1 < settings.points.size()) {
                        const Point& np = settings.points[i + 1];
                        // A throwaway plan, used only to learn the next point's first step;
                        // deviationLimit runs again for that point when its turn comes.
                        PointPlan nextPlan(static_cast<int>(i + 2), np, settings,
                                           deviationLimit(setup, np.rateHz));
                        pendingStep = nextPlan.next();
                    }
                }
                if (pendingStep) {
                    const int bits = memory.dacBits();
                    // pending lives inside the try, so on any exit its destructor waits for the
                    // task. The setup captured by reference therefore stays valid while the task
                    // runs.
                    pending = std::async(std::launch::async, [&setup, step = *pendingStep, bits] {
                        return prepare(setup, step, bits);
                    });
                }
                // A stop during the dwell ends the sweep without a verdict, and the row is not
                // recorded.
                if (!sleepUnlessStopped(settings.dwellSeconds, stop)) {
                    break;
                }
                const host::Stopwatch checking;
                // An empty check throws std::bad_function_call, which ends the sweep through the
                // catch like any other error.
                const std::optional<Verdict> verdict = hooks.check(probe);
                row.checkSeconds = checking.elapsedSeconds();
                // A missing verdict or a stop drops this row.
                if (!verdict || stop) {
                    break;
                }
                row.verdict = *verdict;
                row.time = utcNow();
                row.elapsedSeconds = clock.elapsedSeconds();
                // The plan records the deviation as the validator stored it, the same value the
                // row reports.
                plan.record(probe.requestedPkPkUi, *verdict);
                results.rows.push_back(row);
                if (settings.search) {
                    // Each earlier point recorded at least one probe before the loop moved on, so
                    // the curve holds i entries at a point's first verdict. That verdict appends,
                    // and later ones replace the entry.
                    if (results.curve.size() < i + 1) {
                        results.curve.push_back(plan.curve());
                    } else {
                        results.curve[i] = plan.curve();
                    }
                }
                say(describe(probe, settings.points.size()) + " (measured " +
                    (std::isnan(probe.measuredPkPkUi)
                         ? std::string("none")
                         : host::num2str(probe.measuredPkPkUi) + " UI") +
                    "): " + verdictText(*verdict));
                if (hooks.changed) {
                    hooks.changed(results);
                }
            }
            // complete is set only after the last point's probes ran without a stop.
            if (!stop && i + 1 == settings.points.size()) {
                results.complete = true;
            }
        }
    } catch (const std::exception& e) {
        // Every exception becomes a one-line error, so runSweep itself does not throw for them.
        results.error = oneLine(e.what());
    }
    // A stop counts as an interruption only when it caused no error and came before completion.
    results.interrupted = stop && results.error.empty() && !results.complete;
    // Outside the try, so the stop sequence runs however the sweep ended.
    const instrument::Result off = instrument::KestrelStop_c(setup.config);
    results.rfOff = off.ok();
    if (!off.ok()) {
        results.stopMessage = oneLine(off.response);
    }
    return results;
}

std::string resultsCsv(const Results& r) {
    std::ostringstream out;
    out << "point,step,rate_hz,mask_pkpk_ui,requested_pkpk_ui,measured_pkpk_ui,random_ui,"
           "verdict,time,elapsed_s,title,downloaded\n";
    const auto num = exact;
    for (const Row& row : r.rows) {
        const Probe& p = row.probe;
        out << p.point << ',' << p.step << ',' << num(p.rateHz) << ',' << num(p.maskPkPkUi) << ','
            << num(p.requestedPkPkUi) << ',' << num(p.measuredPkPkUi) << ',' << num(p.randomUi)
            << ',' << verdictText(row.verdict) << ',' << row.time << ','
            << num(std::round(row.elapsedSeconds * 1000) / 1000) << ',' << p.title << ','
            << (row.downloaded ? 1 : 0) << '\n';
    }
    return out.str();
}

std::string resultsJson(const Results& r, const Settings& s, const std::string& resource) {
    using nlohmann::json;
    // JSON has no NaN, so unknown values are written as null.
    const auto num = [](double v) { return std::isnan(v) ? json(nullptr) : json(v); };
    json rows = json::array();
    for (const Row& row : r.rows) {
        const Probe& p = row.probe;
        rows.push_back({{"point", p.point},
                        {"step", p.step},
                        {"rateHz", num(p.rateHz)},
                        {"maskPkPkUi", num(p.maskPkPkUi)},
                        {"requestedPkPkUi", num(p.requestedPkPkUi)},
                        {"measuredPkPkUi", num(p.measuredPkPkUi)},
                        {"randomUi", num(p.randomUi)},
                        {"verdict", verdictText(row.verdict)},
                        {"time", row.time},
                        {"elapsedSeconds", num(row.elapsedSeconds)},
                        {"title", p.title},
                        {"downloaded", row.downloaded},
                        {"calcSeconds", num(row.calcSeconds)},
                        {"waitSeconds", num(row.waitSeconds)},
                        {"downloadSeconds", num(row.downloadSeconds)},
                        {"playSeconds", num(row.playSeconds)},
                        {"checkSeconds", num(row.checkSeconds)}});
    }
    json curve = json::array();
    for (const CurvePoint& c : r.curve) {
        curve.push_back({{"rateHz", num(c.rateHz)},
                         {"maskPkPkUi", num(c.maskPkPkUi)},
                         {"limitPkPkUi", num(c.limitPkPkUi)},
                         {"passedPkPkUi", num(c.passedPkPkUi)},
                         {"failedPkPkUi", num(c.failedPkPkUi)},
                         {"finished", c.finished}});
    }
    json points = json::array();
    for (const Point& p : s.points) {
        // The points are written as given; only row and curve values go through num.
        points.push_back({{"rateHz", p.rateHz}, {"pkPkUi", p.pkPkUi}});
    }
    const json out = {
        {"resource", resource},
        {"search", s.search},
        {"marginPct", s.marginPct},
        {"resolutionPct", s.resolutionPct},
        {"dwellSeconds", s.dwellSeconds},
        {"points", points},
        {"complete", r.complete},
        {"interrupted", r.interrupted},
        {"error", r.error.empty() ? json(nullptr) : json(r.error)},
        {"rfOff", r.rfOff},
        {"rows", rows},
        {"curve", curve},
    };
    // Indented by two spaces, with a final newline.
    return out.dump(2) + "\n";
}

}  // namespace sweep
