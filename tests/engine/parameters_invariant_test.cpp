// Random sequences of the exported Set functions must leave a record that is
// finite, within its allowed values and coupled as the validator promises.
//
// Every sequence has its own generator, seeded from the base seed, the
// baseband option and the sequence number, and is printed in full when it
// breaks a rule. PW_INVARIANT_SEED replaces the base seed and
// PW_INVARIANT_SEQUENCES the number of sequences per option (10 000, or
// 2 500 in the sanitizer build).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <limits>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "engine/masks.h"
#include "engine/parameters.h"
#include "engine/sample_rate.h"
#include "support/temp_dir.h"

namespace engine {
namespace {

using pw_test::TempDir;

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// Base seed when PW_INVARIANT_SEED is unset; changing it changes every sequence of every option.
constexpr std::uint64_t kDefaultSeed = 20'240'917;
#if defined(__SANITIZE_ADDRESS__)
// Sequences run about fifteen times slower under the sanitizers; a quarter of
// them still reaches every configuration many times over.
constexpr int kDefaultSequences = 2'500;
#else
// Sequences per baseband option when PW_INVARIANT_SEQUENCES is unset; the coverage thresholds at
// the end scale with this count.
constexpr int kDefaultSequences = 10'000;
#endif
// Each sequence makes this many Set calls on one fresh engine, checking every rule after each
// call.
constexpr int kCallsPerSequence = 24;

// Reads a decimal number from the environment; unset or empty gives the fallback, and text with no
// leading digits reads as 0.
std::uint64_t envNumber(const char* name, std::uint64_t fallback) {
    const char* text = std::getenv(name);
    return text != nullptr && *text != '\0' ? std::strtoull(text, nullptr, 10) : fallback;
}

// The kind of argument a setter takes; ValueSource::value draws values shaped for each kind.
enum class Kind {
    Periodic,
    Automatic,
    Flag,
    Mode,
    MaskIndex,
    Type,
    Rate,
    PkPk,
    FileName,
    RandomPkPk,
    Seed,
    SampleRate,
    Length,
    FileSize,
    ExpRate
};

// One exported Set function: its name for the replay, its step number pNum, which statuses are
// compared with, the kind of value to draw, its drawing weight and a call that forwards one or two
// Args.
struct Setter {
    const char* name;
    int pNum;
    Kind kind;
    double weight;  // how often it is called, to reach every configuration often
    std::function<int(JitterEngine&, const Arg&, const Arg&)> call;
};

// Adapts a one-argument member function to the two-argument call signature; the second Arg is
// ignored.
template <int (JitterEngine::*F)(const Arg&)>
int one(JitterEngine& e, const Arg& v, const Arg&) {
    return (e.*F)(v);
}

const std::vector<Setter>& setters() {
    // Function-local static, built once and shared by every ValueSource and by the replay log,
    // which keeps pointers into it.
    static const std::vector<Setter> list = {
        {"SetPeriodicEnable", 1, Kind::Periodic, 1, one<&JitterEngine::SetPeriodicEnable>},
        {"SetJitterMode", 2, Kind::Mode, 1, one<&JitterEngine::SetJitterMode>},
        {"SetOc48JitterRate", 3, Kind::MaskIndex, 1, one<&JitterEngine::SetOc48JitterRate>},
        {"SetOc192JitterRate", 4, Kind::MaskIndex, 1, one<&JitterEngine::SetOc192JitterRate>},
        {"SetOc768JitterRate", 5, Kind::MaskIndex, 1, one<&JitterEngine::SetOc768JitterRate>},
        {"SetCustomJitterType", 8, Kind::Type, 2, one<&JitterEngine::SetCustomJitterType>},
        {"SetCustomJitterRate", 9, Kind::Rate, 1.5, one<&JitterEngine::SetCustomJitterRate>},
        {"SetCustomJitterPkPk", 10, Kind::PkPk, 1.5,
         [](JitterEngine& e, const Arg& v, const Arg& u) { return e.SetCustomJitterPkPk(v, u); }},
        {"SetCustomFileName", 12, Kind::FileName, 2, one<&JitterEngine::SetCustomFileName>},
        {"SetRandomEnable", 13, Kind::Flag, 1, one<&JitterEngine::SetRandomEnable>},
        {"SetRandomPkPk", 14, Kind::RandomPkPk, 0.5, one<&JitterEngine::SetRandomPkPk>},
        {"SetRandomSeed", 15, Kind::Seed, 0.5, one<&JitterEngine::SetRandomSeed>},
        {"SetAutoSigGenSetupEnable", 16, Kind::Automatic, 2,
         one<&JitterEngine::SetAutoSigGenSetupEnable>},
        {"SetSampleRate", 17, Kind::SampleRate, 2, one<&JitterEngine::SetSampleRate>},
        {"SetWaveformSize", 18, Kind::Length, 2, one<&JitterEngine::SetWaveformSize>},
        {"SetCustomFileSize", 19, Kind::FileSize, 2, one<&JitterEngine::SetCustomFileSize>},
        {"SetExponetialRate", 20, Kind::ExpRate, 0.5, one<&JitterEngine::SetExponetialRate>},
    };
    return list;
}

// Prints an Arg for the replay: [] for empty, text in quotes, and doubles with 17 significant
// digits so a printed value reads back as the same double.
std::string show(const Arg& a) {
    if (std::holds_alternative<std::monostate>(a)) {
        return "[]";
    }
    if (const auto* s = std::get_if<std::string>(&a)) {
        return "\"" + *s + "\"";
    }
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.17g", std::get<double>(a));
    return buf;
}

// True for the values every Set function but SetCustomFileName must answer with kStatusEmptyValue:
// an Arg that isEmpty judges empty, or a NaN double.
bool emptyOrNaN(const Arg& a) {
    const auto* d = std::get_if<double>(&a);
    return isEmpty(a) || (d != nullptr && std::isnan(*d));
}

// Draws setters and values for one sequence from its own generator, mixing typical inputs,
// out-of-range reals and a fixed list of special values so that accepted and refused calls both
// occur often.
class ValueSource {
  public:
    ValueSource(std::seed_seq& seed, const std::vector<std::string>& files)
        : gen_(seed), files_(files) {
        std::vector<double> weights;
        for (const Setter& s : setters()) {
            weights.push_back(s.weight);
        }
        // Setters are picked in proportion to their weight: the weights sum to 22.5, so
        // SetCustomJitterType, weight 2, makes about 8.9% of calls.
        setter_ = std::discrete_distribution<std::size_t>(weights.begin(), weights.end());
    }

    const Setter& setter() { return setters()[setter_(gen_)]; }

    // Uniform index from 0 to n - 1; n must be at least 1, since n - 1 would wrap for zero.
    std::size_t pick(std::size_t n) {
        return std::uniform_int_distribution<std::size_t>(0, n - 1)(gen_);
    }
    bool chance(double p) { return std::bernoulli_distribution(p)(gen_); }

    Arg value(Kind kind) {
        // 15% of draws for every kind but FileName are special values; filenames draw their own
        // empty and numeric cases instead.
        if (kind != Kind::FileName && chance(0.15)) {
            return special();
        }
        switch (kind) {
            case Kind::Periodic:
                // 90% of draws are a flag, 70% of those 1; the rest are reals in [-2, 2], rarely
                // whole numbers.
                return chance(0.9) ? (chance(0.7) ? 1.0 : 0.0) : real(-2, 2);
            case Kind::Automatic:
                return chance(0.9) ? (chance(0.25) ? 1.0 : 0.0) : real(-2, 2);
            case Kind::Flag:
                return chance(0.9) ? static_cast<double>(pick(2)) : real(-2, 2);
            case Kind::Mode:
                // Half the draws are 4; of the rest, 85% are 1 to 3 and the remainder reals in
                // [-1, 6].
                return chance(0.5)    ? 4.0
                       : chance(0.85) ? static_cast<double>(1 + pick(3))
                                      : real(-1, 6);
            case Kind::MaskIndex:
                // pick(8) - 1 gives -1 to 6, so valid indices and values just outside on both
                // sides.
                return chance(0.85) ? static_cast<double>(pick(8)) - 1 : real(-1, 8);
            case Kind::Type:
                // Type 1 comes up 35% of the time so file configurations are reached often;
                // pick(8) gives 0 to 7, past both ends of the 1 to 6 that brokenRules allows.
                return chance(0.35)   ? 1.0
                       : chance(0.85) ? static_cast<double>(pick(8))
                                      : real(0, 7);
            case Kind::Rate:
                return logUniform(1e-2, 1e9);
            case Kind::PkPk:
                return logUniform(1e-7, 1e5);
            case Kind::FileName:
                if (chance(0.1)) {
                    // One filename draw in ten is an empty Arg or a number rather than a path.
                    return chance(0.5) ? Arg{} : Arg{real(-5, 5)};
                }
                return files_[pick(files_.size())];
            case Kind::RandomPkPk:
                return logUniform(1e-8, 1e4);
            case Kind::Seed:
                return real(-1e10, 1e10);
            case Kind::SampleRate:
                return logUniform(1e3, 1e10);
            case Kind::Length:
                // A third near the shortest waveform, where rounding to whole periods bites.
                return chance(0.3) ? real(900, 2100) : logUniform(1e2, 1e9);
            case Kind::FileSize: {
                // Fixed sizes include the value counts of the fixture's files alongside other
                // sizes, zero, a negative and a fraction; the other 30% of draws are whole numbers
                // log-uniform up to 1e8.
                static const double sizes[] = {
                    1,       2,         7,   800,     998,      999,      1000, 1001, 5001, 123'457,
                    999'999, 2'666'667, 4e6, 4e6 + 1, 16e6 + 1, 32e6 + 1, 1e7,  0,    -3,   2.5};
                return chance(0.7) ? sizes[pick(std::size(sizes))] : std::round(logUniform(1, 1e8));
            }
            case Kind::ExpRate:
                return logUniform(1e-7, 1e5);
        }
        return Arg{};
    }

    // Unit for SetCustomJitterPkPk: 60% a valid 1, 2 or 3, otherwise one of a list holding empty,
    // NaN, out-of-range, fractional, infinite and text units as well as valid ones.
    Arg unit() {
        static const Arg units[] = {Arg{}, Arg{kNaN}, 1.0, 2.0,  3.0,
                                    0.0,   4.0,       2.5, kInf, std::string("rad")};
        return chance(0.6) ? Arg{static_cast<double>(1 + pick(3))} : units[pick(std::size(units))];
    }

  private:
    // Values at the edges of type and range: NaN, both infinities, an empty Arg and an empty
    // string, signed zeros, fractions, huge and tiny magnitudes, a numeric string and a large
    // integer.
    Arg special() {
        static const Arg values[] = {kNaN,
                                     kInf,
                                     -kInf,
                                     Arg{},
                                     std::string(),
                                     0.0,
                                     -0.0,
                                     -1.0,
                                     0.5,
                                     1.5,
                                     1e300,
                                     -1e300,
                                     1e-300,
                                     std::numeric_limits<double>::max(),
                                     std::string("12"),
                                     2'147'483'649.0};
        return values[pick(std::size(values))];
    }
    double real(double lo, double hi) {
        return std::uniform_real_distribution<double>(lo, hi)(gen_);
    }
    // Uniform in log space, so each decade between lo and hi is equally likely; then 5% are
    // negated. With lo 1e-2 and hi 1e9, eleven decades, a value between 1 and 10 comes up in about
    // one draw in eleven.
    double logUniform(double lo, double hi) {
        const double x = std::exp(real(std::log(lo), std::log(hi)));
        return chance(0.05) ? -x : x;
    }

    // Seeded once from the sequence's seed_seq, so the same base seed, option and sequence number
    // replay the same calls.
    std::mt19937_64 gen_;
    // Refers to the fixture's file list, which must outlive this source.
    const std::vector<std::string>& files_;
    std::discrete_distribution<std::size_t> setter_;
};

// True for a whole number within [lo, hi]; NaN fails the first comparison.
bool isIntegerIn(double v, double lo, double hi) {
    return v >= lo && v <= hi && std::floor(v) == v;
}

// True when v equals exactly a rate in the OC-48, OC-192 or OC-768 column of any mask table row.
bool isMaskRate(double v) {
    for (const MaskPoint& p : kMaskTable) {
        if (v == p.oc48Hz || v == p.oc192Hz || v == p.oc768Hz) {
            return true;
        }
    }
    return false;
}

// The rules of the record; an empty text when all hold.
std::string brokenRules(const JitterEngine& e) {
    // Each failed rule appends its name and a semicolon, so a failure lists every broken rule at
    // once, not only the first.
    const Parameters& p = e.parameters();
    const double wsMax = e.maxWaveformSize();
    std::string out;
    auto rule = [&out](bool ok, const char* what) {
        if (!ok) {
            out += what;
            out += "; ";
        }
    };
    for (double v : {p.jitterPeriodicEnable,
                     p.jitterMode,
                     p.jitterOc48Rate,
                     p.jitterOc192Rate,
                     p.jitterOc768Rate,
                     p.jitterRate,
                     p.jitterPkPk,
                     p.jitterType,
                     p.jitterCustomRate,
                     p.jitterCustomPkPk,
                     p.jitterPkPkUnits,
                     p.jitterCustomFileSize,
                     p.jitterRandomEnable,
                     p.jitterRandomPkPk,
                     p.jitterRandomSeed,
                     p.autoSigGenConfig,
                     p.sampleRate,
                     p.ProjectedLength,
                     p.expRate,
                     p.OverSampling,
                     p.MirrorSpectrum,
                     p.format}) {
        // Checked first so that a NaN or infinity is reported under its own message before the
        // range rules also fail on it.
        rule(std::isfinite(v), "a field is not finite");
    }
    rule(isIntegerIn(p.jitterPeriodicEnable, 0, 1), "jitterPeriodicEnable");
    rule(isIntegerIn(p.jitterMode, 1, 4), "jitterMode");
    rule(isIntegerIn(p.jitterOc48Rate, 1, 5), "jitterOc48Rate");
    rule(isIntegerIn(p.jitterOc192Rate, 1, 4), "jitterOc192Rate");
    rule(isIntegerIn(p.jitterOc768Rate, 1, 4), "jitterOc768Rate");
    // jitterRate is either exactly a mask table rate or a user rate from 1 to 4e7.
    rule(isMaskRate(p.jitterRate) || (p.jitterRate >= 1 && p.jitterRate <= 4e7), "jitterRate");
    rule(p.jitterPkPk >= 0.00001 && p.jitterPkPk <= 1600, "jitterPkPk");
    rule(isIntegerIn(p.jitterType, 1, 6), "jitterType");
    rule(p.jitterCustomRate >= 1 && p.jitterCustomRate <= 4e7, "jitterCustomRate");
    rule(p.jitterCustomPkPk >= 0.000005 && p.jitterCustomPkPk <= 1600, "jitterCustomPkPk");
    rule(isIntegerIn(p.jitterPkPkUnits, 1, 3), "jitterPkPkUnits");
    // The file size and the projected length are bounded by the engine's own maxWaveformSize, read
    // from the engine being checked.
    rule(isIntegerIn(p.jitterCustomFileSize, 1, wsMax), "jitterCustomFileSize");
    rule(isIntegerIn(p.jitterRandomEnable, 0, 1), "jitterRandomEnable");
    rule(p.jitterRandomPkPk >= 0.000001 && p.jitterRandomPkPk <= 160, "jitterRandomPkPk");
    rule(isIntegerIn(p.jitterRandomSeed, 0, 2147483648.0), "jitterRandomSeed");
    rule(isIntegerIn(p.autoSigGenConfig, 0, 1), "autoSigGenConfig");
    // Only a custom file played automatically goes below 100 kHz: one sample
    // per value at the user rate.
    const bool fileAutomatic = p.jitterPeriodicEnable == 1 && p.jitterMode == 4 &&
                               p.jitterType == 1 && p.autoSigGenConfig == 1;
    // A file played automatically may run as low as 1, say 50 samples per second; every other
    // configuration needs at least 1e5.
    rule(p.sampleRate >= (fileAutomatic ? 1 : 1e5) && p.sampleRate <= 1e8, "sampleRate");
    // Length must be an even whole number from 1000 up to the maximum.
    rule(isIntegerIn(p.ProjectedLength, 1000, wsMax) && std::fmod(p.ProjectedLength, 2) == 0,
         "ProjectedLength");
    rule(p.expRate >= 0.00001 && p.expRate <= 1000, "expRate");
    // Fields no Set function writes must keep their defaults through any sequence.
    rule(p.OverSampling == 10 && p.MirrorSpectrum == 0 && p.format == 0 && p.LastPath.empty() &&
             p.ParameterFileFormat_ID == "Jitter - Format 1.2",
         "fields no Set function touches");

    const bool periodic = p.jitterPeriodicEnable == 1;
    const bool automatic = p.autoSigGenConfig == 1;
    const bool user = p.jitterMode == 4;
    const bool file = p.jitterType == 1;
    // In a mask mode, 1 selecting the OC-48 column, 2 OC-192 and 3 OC-768, rate and deviation must
    // equal the table row that mode's index selects, and automatic configuration must be on.
    if (periodic && !user) {
        const int mode = static_cast<int>(p.jitterMode);
        const double index = mode == 1   ? p.jitterOc48Rate
                             : mode == 2 ? p.jitterOc192Rate
                                         : p.jitterOc768Rate;
        const MaskPoint& point = maskPoint(index);
        const double rate = mode == 1 ? point.oc48Hz : mode == 2 ? point.oc192Hz : point.oc768Hz;
        rule(p.jitterRate == rate, "mask rate differs from the table");
        rule(p.jitterPkPk == point.pkPkUi, "mask deviation differs from the table");
        rule(automatic, "mask without automatic configuration");
    }
    if (periodic) {
        // What CheckUI gives for the stored deviation, user rate and sample rate must not be below
        // the stored deviation.
        rule(p.jitterCustomPkPk <= CheckUI(p.jitterCustomPkPk, p.jitterCustomRate, p.sampleRate),
             "user deviation above what the sample rate allows");
    }
    // With a named file the loop must hold whole copies of it and play one file length per loop of
    // the file: sample rate 1e6 and file size 1000 require a rate of 1000 and a length that is a
    // multiple of 1000.
    if (periodic && user && file && !p.jitterCustomFilename.empty()) {
        rule(std::fmod(p.ProjectedLength, p.jitterCustomFileSize) == 0,
             "length is not a whole multiple of the file");
        rule(p.jitterCustomRate == p.sampleRate / p.jitterCustomFileSize,
             "file rate differs from sample rate / file size");
    }
    if (periodic && user && !file && !automatic) {
        // n counts user-rate cycles in one loop: rate 5000 at 1e6 samples per second over 2000
        // samples gives a loop rate of 500 and n = 10, a whole count.
        const double n = p.jitterCustomRate / (p.sampleRate / p.ProjectedLength);
        rule(std::fabs(n - std::round(n)) < 1e-6, "manual user rate is not a whole cycle count");
    }
    // Automatic configurations hold what the search computes.
    std::optional<SampleRateChoice> expected;
    if (!periodic && automatic) {
        expected = CalculateSampleRate(0.0, 5.0);
    } else if (periodic && !user) {
        expected = CalculateSampleRate(p.jitterRate, 1.0);
    } else if (periodic && automatic && !file) {
        expected = CalculateSampleRate(p.jitterCustomRate, 4.0);
    }
    if (expected) {
        rule(p.sampleRate == expected->sampleRate && p.ProjectedLength == expected->length,
             "automatic sample rate or length differs from the search");
    }
    return out;
}

// Which configurations the sequences reached, so that none goes untested.
std::string configuration(const Parameters& p) {
    // Names the configuration the record is in; the names are counted for coverage and printed in
    // the replay.
    if (p.jitterPeriodicEnable != 1) {
        return p.jitterRandomEnable != 1 ? "off"
               : p.autoSigGenConfig == 1 ? "random auto"
                                         : "random manual";
    }
    if (p.jitterMode != 4) {
        return "mask " + std::to_string(static_cast<int>(p.jitterMode));
    }
    std::string c = p.autoSigGenConfig == 1 ? "user auto" : "user manual";
    if (p.jitterType == 1) {
        // A file type with no file name is counted apart, since the file rules are skipped for it.
        c += p.jitterCustomFilename.empty() ? " file size only" : " file";
    }
    return c;
}

class ParameterInvariants : public testing::TestWithParam<const char*> {
  protected:
    // Files written by dir_.values with 1 to 5001 values, one with a bad token, an empty one, a
    // missing path, the directory itself and an empty string, so SetCustomFileName meets both
    // loadable files and each kind of failure.
    void SetUp() override {
        files_ = {dir_.values("one.txt", 1),      dir_.values("two.txt", 2),
                  dir_.values("seven.txt", 7),    dir_.values("n999.txt", 999),
                  dir_.values("n1000.txt", 1000), dir_.values("n1001.txt", 1001),
                  dir_.values("n5001.txt", 5001), dir_.write("bad.txt", "1 x 2 3"),
                  dir_.write("empty.txt", ""),    (dir_.path() / "missing.txt").string(),
                  dir_.path().string(),           std::string()};
    }

    // Every path in files_ lies in or names this directory.
    TempDir dir_{"invariants"};
    std::vector<std::string> files_;
};

TEST_P(ParameterInvariants, RandomSetSequencesKeepTheRecordValid) {
    const std::string option = GetParam();
    const std::uint64_t base = envNumber("PW_INVARIANT_SEED", kDefaultSeed);
    const int sequences = static_cast<int>(envNumber("PW_INVARIANT_SEQUENCES", kDefaultSequences));
    std::map<std::string, int> reached;
    std::map<int, int> statuses;

    for (int s = 0; s < sequences; ++s) {
        // The option's hash goes into the seed so each baseband option draws different sequences
        // from the same base seed.
        const std::uint64_t optionHash = std::hash<std::string>{}(option);
        // seed_seq keeps only 32 bits of each entry, so the 64-bit base and hash are split into
        // halves that all count.
        std::seed_seq seed{base & 0xffff'ffff, base >> 32, optionHash & 0xffff'ffff,
                           optionHash >> 32, static_cast<std::uint64_t>(s)};
        ValueSource values(seed, files_);
        JitterEngine e;
        e.setBasebandOption(option);
        struct Entry {
            const Setter* set;
            Arg v, u;
            int x;
            std::string configuration;
        };
        std::vector<Entry> log;

        for (int c = 0; c < kCallsPerSequence; ++c) {
            const Setter& set = values.setter();
            const Arg v = values.value(set.kind);
            // Only SetCustomJitterPkPk takes a unit; the others get an empty second Arg, which one
            // ignores.
            const Arg u = set.kind == Kind::PkPk ? values.unit() : Arg{};
            // A copy of the record before the call, to check that a refused call leaves it
            // untouched.
            const Parameters before = e.parameters();
            const int x = set.call(e, v, u);
            const std::string reachedNow = configuration(e.parameters());
            log.push_back({&set, v, u, x, reachedNow});
            ++statuses[x];
            ++reached[reachedNow];

            std::string broken = brokenRules(e);
            // Every Set function but SetCustomFileName must return kStatusEmptyValue exactly when
            // its value is empty or NaN, and not otherwise.
            const bool empty = set.pNum != kCustomFileName && emptyOrNaN(v);
            if ((x == kStatusEmptyValue) != empty) {
                broken += "-99 exactly for an empty or NaN value; ";
            }
            // Text as value or unit, when the value is not already empty, must be answered with
            // the setter's own step number.
            const bool text =
                set.pNum != kCustomFileName && !empty &&
                (std::holds_alternative<std::string>(v) || std::holds_alternative<std::string>(u));
            if (text && x != set.pNum) {
                broken += "text for a number fails the step; ";
            }
            // The only statuses allowed are 0, kStatusEmptyValue, the setter's own step and
            // kSampleRate.
            if (x != 0 && x != kStatusEmptyValue && x != set.pNum && x != kSampleRate) {
                broken += "status is neither 0, -99, the step nor the sample-rate step; ";
            }
            // Refused calls are those with empty or text input, and SetCustomFileSize returning
            // its own step; each must leave the record exactly as before.
            const bool refused = empty || text || (x == set.pNum && set.pNum == kCustomFileSize);
            if (refused && e.parameters() != before) {
                broken += "a refused value changed the record; ";
            }
            if (!broken.empty()) {
                // The replay lists every call so far with its arguments, status and resulting
                // configuration, together with the option, seed and sequence number needed to run
                // it again.
                std::ostringstream replay;
                replay << "option \"" << option << "\", base seed " << base << ", sequence " << s
                       << " (PW_INVARIANT_SEED=" << base << "): " << broken << "\n";
                for (const Entry& call : log) {
                    replay << "  " << call.set->name << "(" << show(call.v)
                           << (call.set->kind == Kind::PkPk ? ", " + show(call.u) : "")
                           << ") = " << call.x << "   -> " << call.configuration << "\n";
                }
                // FAIL returns from the test function, so the first broken sequence ends the run.
                FAIL() << replay.str();
            }
        }
    }

    // Every configuration must have been reached often enough to count.
    std::ostringstream summary;
    for (const auto& [name, count] : reached) {
        summary << name << ": " << count << "\n";
    }
    for (const char* c : {"off", "random auto", "random manual", "mask 1", "mask 2", "mask 3",
                          "user auto", "user manual", "user auto file", "user manual file",
                          "user auto file size only", "user manual file size only"}) {
        // reached counts calls, not sequences: with 10 000 sequences each configuration needs at
        // least 500 of the 240 000 calls to end in it.
        EXPECT_GE(reached[c], sequences / 20) << c << "\n" << summary.str();
    }
    for (int x :
         {0, kStatusEmptyValue, int{kCustomFileName}, int{kCustomFileSize}, int{kCustomPkPk}}) {
        // Each listed status must come up at least once per hundred sequences, so that refusals
        // and file failures are really exercised.
        EXPECT_GE(statuses[x], sequences / 100) << "status " << x;
    }
}

// Runs the whole test once for each baseband option, named Option001, Option002 and Option602.
INSTANTIATE_TEST_SUITE_P(BasebandOptions, ParameterInvariants, testing::Values("001", "002", "602"),
                         [](const testing::TestParamInfo<const char*>& info) {
                             return std::string("Option") + info.param;
                         });

}  // namespace
}  // namespace engine
