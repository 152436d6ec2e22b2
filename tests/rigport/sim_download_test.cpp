// End to end: the host calls the I/O module by name (librigport.so), which
// downloads into the simulated signal generator over a raw TCP socket (LAN
// record) and over VXI-11 found through rpcbind (TCPIP record). The
// simulator runs in this process on a thread of its own, so that the files it
// stored and the commands it executed can be read back exactly.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <string>
#include <string_view>
#include <vector>

#include "engine/parameters.h"
#include "engine/synthesis.h"
#include "host/module_call.h"
#include "sim/front_end.h"
#include "sim/instrument.h"
#include "sim/profile.h"
#include "sim/stream_front_ends.h"
#include "sim/vxi11_server.h"
#include "simulated_generator.h"
#include "support/served_simulator.h"
#include "test_records.h"
#include "value/value.h"

namespace {

using host::ClassId;
using host::Value;
using rigport::testing::lanRecord;
using rigport::testing::rpcbindReachable;
using rigport::testing::SimulatedGenerator;
using rigport::testing::tcpipRecord;

Value code(int c) {
    return Value::typedScalar(ClassId::Int32, c);
}

std::vector<Value> rigport(int nlhs, const std::vector<Value>& inputs) {
    return host::callModule("Rigport", nlhs, inputs);
}

// Code 4 as the download wrapper makes it: normalised, gain 1.
std::vector<Value> download(const Value& record, const Value& w, const Value& markers,
                            const std::string& name) {
    return rigport(
        2, {code(4), record, w, markers, Value::text("norm"), Value::scalar(1), Value::text(name)});
}

std::string send(const Value& record, const std::string& command) {
    return rigport(2, {code(2), record, Value::text(command)})[1].toText();
}

// Over a raw socket a command is on its way when the send returns; a query
// answered means the instrument has run everything sent before it.
void settle(const Value& record) {
    const std::vector<Value> out = rigport(2, {code(3), record, Value::text("*OPC?")});
    ASSERT_EQ(out[1].toText(), "1");
}

// A waveform of the jitter engine: the default 1 UI sine at 1 MHz with
// filtered random jitter added.
Value jitterWaveform(double randomPkPk) {
    engine::JitterEngine engine;
    EXPECT_EQ(engine.SetRandomEnable(1.0), 0);
    EXPECT_EQ(engine.SetRandomPkPk(randomPkPk), 0);
    const engine::JitterWaveform w = engine::CreateJitterWaveform(engine);
    std::vector<double> re(w.x.size()), im(w.x.size());
    for (std::size_t k = 0; k < w.x.size(); ++k) {
        re[k] = w.x[k].real();
        im[k] = w.x[k].imag();
    }
    const std::size_t n = re.size();
    return Value::complexMatrix(1, n, std::move(re), std::move(im));
}

// n samples on the unit circle with a wandering phase.
Value circleWaveform(std::size_t n) {
    std::vector<double> re(n), im(n);
    std::uint64_t state = 12345;
    for (std::size_t k = 0; k < n; ++k) {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        const double noise = static_cast<double>(state >> 11) / 9007199254740992.0 - 0.5;
        const double phase = 2.1 * std::sin(6.283185307179586 * 7.0 * static_cast<double>(k) /
                                            static_cast<double>(n)) +
                             0.3 * noise;
        re[k] = std::cos(phase);
        im[k] = std::sin(phase);
    }
    return Value::complexMatrix(1, n, std::move(re), std::move(im));
}

// Two marker rows: channel 0 on the first sample of each 1000, channel 1
// through the first half of the loop.
Value markersFor(std::size_t n) {
    std::vector<double> m(2 * n, 0.0);
    for (std::size_t k = 0; k < n; ++k) {
        m[2 * k] = k % 1000 == 0 ? 1.0 : 0.0;
        m[2 * k + 1] = k < n / 2 ? 1.0 : 0.0;
    }
    return Value::matrix(2, n, std::move(m));
}

// What the instrument should hold, worked out here from the samples: each
// part divided by the peak magnitude, scaled to full scale, rounded half away
// from zero, read back as integer / full scale.
sim::DecodedWaveform expectedFor(const Value& w, const Value& m, bool heron) {
    const std::vector<double> re = w.toDoubles();
    const std::vector<double> im = w.imagToDoubles();
    double peak = 0;
    for (std::size_t k = 0; k < re.size(); ++k) {
        peak = std::max({peak, std::abs(re[k]), std::abs(im[k])});
    }
    const double full = heron ? 8191.0 : 32767.0;
    sim::DecodedWaveform out;
    const std::vector<double> marks = m.toDoubles();
    const std::size_t rows = m.rows();
    const std::size_t channels = std::min<std::size_t>(rows, heron ? 2 : 8);
    for (std::size_t k = 0; k < re.size(); ++k) {
        out.i.push_back(std::round(re[k] / peak * full) / full);
        out.q.push_back(std::round(im[k] / peak * full) / full);
        std::uint8_t bits = 0;
        for (std::size_t r = 0; r < channels; ++r) {
            bits |= static_cast<std::uint8_t>((marks[r + rows * k] > 0 ? 1 : 0) << r);
        }
        out.markers.push_back(bits);
    }
    return out;
}

// The decoded waveform of that name, compared sample for sample.
void expectStored(SimulatedGenerator& sim, const std::string& file,
                  const sim::DecodedWaveform& expected) {
    sim.inspect([&](sim::Instrument& instrument, std::vector<std::string>&) {
        for (const auto& [name, decoded] : instrument.waveforms()) {
            if (name != file) {
                continue;
            }
            ASSERT_EQ(decoded.i.size(), expected.i.size()) << file;
            ASSERT_EQ(decoded.q.size(), expected.q.size()) << file;
            ASSERT_EQ(decoded.markers.size(), expected.markers.size()) << file;
            std::size_t wrong = 0;
            for (std::size_t k = 0; k < expected.i.size(); ++k) {
                if (decoded.i[k] != expected.i[k] || decoded.q[k] != expected.q[k] ||
                    decoded.markers[k] != expected.markers[k]) {
                    if (wrong++ < 5) {
                        ADD_FAILURE() << file << " sample " << k << ": " << decoded.i[k] << ","
                                      << decoded.q[k] << "," << int(decoded.markers[k])
                                      << " instead of " << expected.i[k] << "," << expected.q[k]
                                      << "," << int(expected.markers[k]);
                    }
                }
            }
            EXPECT_EQ(wrong, 0u) << file;
            EXPECT_TRUE(instrument.errors().empty())
                << ::testing::PrintToString(instrument.errors().pending());
            return;
        }
        ADD_FAILURE() << "no waveform " << file;
    });
}

// Positions of log lines ending in `suffix`.
std::vector<std::size_t> linesEndingIn(const std::vector<std::string>& log,
                                       std::string_view suffix) {
    std::vector<std::size_t> at;
    for (std::size_t k = 0; k < log.size(); ++k) {
        if (log[k].ends_with(suffix)) {
            at.push_back(k);
        }
    }
    return at;
}

std::size_t firstLineWith(const std::vector<std::string>& log, std::string_view part) {
    for (std::size_t k = 0; k < log.size(); ++k) {
        if (log[k].find(part) != std::string::npos) {
            return k;
        }
    }
    return log.size();
}

class SimulatedDownload : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        setenv("PW_RIGPORT_LIBRARY", PW_RIGPORT_MODULE, 1);
        setenv("PW_VISA", "builtin", 1);  // the module's own VXI-11 client
        unsetenv("PW_VXI11_PORT");        // found through rpcbind
    }
    void TearDown() override { rigport(0, {code(999)}); }

    // The record of a route to the simulator; VXI-11 needs rpcbind and the
    // simulator's registration with it.
    Value recordFor(SimulatedGenerator& sim, bool vxi11) {
        if (!vxi11) {
            EXPECT_GT(sim.socketPort(), 0);
            return lanRecord("127.0.0.1", sim.socketPort());
        }
        return tcpipRecord("127.0.0.1");
    }
    static bool vxi11Usable(SimulatedGenerator& sim) {
        if (!rpcbindReachable()) {
            return false;
        }
        EXPECT_TRUE(sim.registered()) << sim.registrationError();
        return sim.registered();
    }
};

struct Route {
    char model;
    bool vxi11;
};

class JitterDownload : public SimulatedDownload, public ::testing::WithParamInterface<Route> {};

TEST_P(JitterDownload, ArrivesSampleForSampleAndTheArbIsSwitchedOnlyWhenPlaying) {
    const Route route = GetParam();
    SimulatedGenerator sim(*sim::Profile::forModel(std::string(1, route.model)));
    if (route.vxi11 && !vxi11Usable(sim)) {
        GTEST_SKIP() << "rpcbind is not running; VXI-11 is found through it";
    }
    const Value record = recordFor(sim, route.vxi11);
    const bool heron = route.model == 'B';
    const std::string dir = heron ? "ARBI:" : "WFM1:";

    // A jitter waveform into an instrument whose ARB is off.
    const Value first = jitterWaveform(0.1);
    const std::size_t n = first.cols();
    ASSERT_GE(n, 16u);
    const Value markers = markersFor(n);
    std::vector<Value> out = download(record, first, markers, "jitter");
    ASSERT_EQ(out[0].toDouble(), 0.0) << out[1].toText();
    EXPECT_EQ(out[1].toText(), "Succeed");
    settle(record);
    expectStored(sim, dir + "JITTER", expectedFor(first, markers, heron));
    std::vector<std::string> log = sim.takeLog();
    // Every command came over the route the record names.
    const std::string label = route.vxi11 ? "vxi11#" : "socket#";
    const auto commands = std::count_if(log.begin(), log.end(), [](const std::string& line) {
        return line.find(" > ") != std::string::npos;
    });
    const auto viaRoute = std::count_if(log.begin(), log.end(), [&](const std::string& line) {
        return line.starts_with(label) && line.find(" > ") != std::string::npos;
    });
    EXPECT_GT(commands, 0);
    EXPECT_EQ(viaRoute, commands) << ::testing::PrintToString(log);
    EXPECT_TRUE(linesEndingIn(log, "> rad:arb 0").empty());
    EXPECT_TRUE(linesEndingIn(log, "> rad:arb 1").empty());
    if (!heron) {
        // Firmware at or above the threshold: unprotected memory.
        EXPECT_LT(firstLineWith(log, "> :MEMory:DATa:UNProtected \"WFM1:jitter\""), log.size());
    }

    // Play it, then download another waveform under the same name: the ARB
    // goes off around the files (the instrument refuses to overwrite a file
    // it plays) and on again.
    EXPECT_EQ(send(record, "rad:arb:wav \"" + dir + "JITTER\""), "Succeed");
    EXPECT_EQ(send(record, "rad:arb 1"), "Succeed");
    settle(record);
    sim.takeLog();
    const Value second = jitterWaveform(0.3);
    out = download(record, second, markers, "jitter");
    ASSERT_EQ(out[0].toDouble(), 0.0) << out[1].toText();
    settle(record);
    expectStored(sim, dir + "JITTER", expectedFor(second, markers, heron));
    log = sim.takeLog();
    const std::vector<std::size_t> off = linesEndingIn(log, "> rad:arb 0");
    const std::vector<std::size_t> on = linesEndingIn(log, "> rad:arb 1");
    ASSERT_EQ(off.size(), 1u) << ::testing::PrintToString(log);
    ASSERT_EQ(on.size(), 1u) << ::testing::PrintToString(log);
    const std::size_t data = firstLineWith(log, "<block of");
    ASSERT_LT(data, log.size());
    EXPECT_LT(off[0], data);
    EXPECT_GT(on[0], data);
    EXPECT_EQ(on[0], log.size() - 1);
    sim.inspect([&](sim::Instrument& instrument, std::vector<std::string>&) {
        EXPECT_TRUE(instrument.settings().arb.on);
        EXPECT_EQ(instrument.settings().arb.waveform, dir + "JITTER");
    });

    // Another name while JITTER plays: the ARB is left alone.
    out = download(record, first, markers, "other");
    ASSERT_EQ(out[0].toDouble(), 0.0) << out[1].toText();
    settle(record);
    expectStored(sim, dir + "OTHER", expectedFor(first, markers, heron));
    log = sim.takeLog();
    EXPECT_TRUE(linesEndingIn(log, "> rad:arb 0").empty()) << ::testing::PrintToString(log);
    EXPECT_TRUE(linesEndingIn(log, "> rad:arb 1").empty());
    sim.inspect([&](sim::Instrument& instrument, std::vector<std::string>&) {
        EXPECT_TRUE(instrument.settings().arb.on);
    });
}

INSTANTIATE_TEST_SUITE_P(EveryProfileAndRoute, JitterDownload,
                         ::testing::Values(Route{'B', false}, Route{'C', false}, Route{'D', false},
                                           Route{'B', true}, Route{'C', true}, Route{'D', true}),
                         [](const ::testing::TestParamInfo<Route>& info) {
                             return std::string(1, info.param.model) +
                                    (info.param.vxi11 ? "_Vxi11" : "_Socket");
                         });

TEST_F(SimulatedDownload, HeronMemoryCheckRefusesWhatTheCatalogueHasNoRoomFor) {
    sim::Profile profile = *sim::Profile::forModel("B");
    profile.memoryBytes = 64 << 10;
    SimulatedGenerator sim(profile);
    const Value record = recordFor(sim, false);
    const Value big = circleWaveform(40000);  // 80 000 bytes a file
    std::vector<Value> out = download(record, big, markersFor(40000), "big");
    EXPECT_EQ(out[0].toDouble(), -1.0);
    EXPECT_EQ(out[1].toText(), "Not enough memory in the instrument.");
    settle(record);
    const std::vector<std::string> log = sim.takeLog();
    EXPECT_EQ(firstLineWith(log, "<block of"), log.size()) << "nothing was written";
    EXPECT_LT(firstLineWith(log, ":mmem:cat? \"ARBI:\""), log.size());

    // 24 000 samples (48 000 bytes a file) fit, and a second copy under the
    // same name still fits in place of the first; a third name does not.
    const Value small = circleWaveform(24000);
    const Value smallMarkers = markersFor(24000);
    for (int k = 0; k < 2; ++k) {
        out = download(record, small, smallMarkers, "small");
        ASSERT_EQ(out[0].toDouble(), 0.0) << out[1].toText();
    }
    settle(record);
    expectStored(sim, "ARBI:SMALL", expectedFor(small, smallMarkers, true));
    out = download(record, small, smallMarkers, "third");
    EXPECT_EQ(out[1].toText(), "Not enough memory in the instrument.");
}

TEST_F(SimulatedDownload, SeveralMegabytesOverVxi11ArriveIntact) {
    for (const char model : {'D', 'B'}) {
        SimulatedGenerator sim(*sim::Profile::forModel(std::string(1, model)));
        if (!vxi11Usable(sim)) {
            GTEST_SKIP() << "rpcbind is not running; VXI-11 is found through it";
        }
        const Value record = recordFor(sim, true);
        // 1 M samples: a 4 MiB data file and a 1 MiB marker file (D), two
        // 2 MiB files filling the I and Q memories (B).
        const std::size_t n = std::size_t{1} << 20;
        const Value w = circleWaveform(n);
        const Value markers = markersFor(n);
        const std::vector<Value> out = download(record, w, markers, "long");
        ASSERT_EQ(out[0].toDouble(), 0.0) << out[1].toText();
        expectStored(sim, model == 'B' ? "ARBI:LONG" : "WFM1:LONG",
                     expectedFor(w, markers, model == 'B'));
        rigport(0, {code(999)});
    }
}

TEST_F(SimulatedDownload, FirmwareThresholdDecidesUnprotectedFilesAndHeaderSave) {
    sim::Profile profile = *sim::Profile::forModel("C");
    profile.firmware = "C.03.29";  // below the T9105C threshold C.03.30
    SimulatedGenerator sim(profile);
    const Value record = recordFor(sim, false);
    const Value w = jitterWaveform(0.1);
    const Value markers = markersFor(w.cols());
    const auto saveHeader = [&] {
        return rigport(2, {code(21), record, Value::text("jitter"), code(1)});
    };
    const auto stored = [&](const char* name) {
        settle(record);
        return sim.inspect([&](sim::Instrument& instrument, std::vector<std::string>&) {
            const sim::StoredFile* f = instrument.file(name);
            return f == nullptr ? std::string("missing")
                                : std::string(f->unprotected ? "unprotected" : "protected") +
                                      (f->header ? "+header" : "");
        });
    };

    // Another waveform is selected, the ARB is off.
    ASSERT_EQ(download(record, w, markers, "other")[1].toText(), "Succeed");
    EXPECT_EQ(send(record, "rad:arb:wav \"WFM1:OTHER\""), "Succeed");
    ASSERT_EQ(download(record, w, markers, "jitter")[1].toText(), "Succeed");
    EXPECT_EQ(stored("WFM1:JITTER"), "protected");
    sim.takeLog();
    EXPECT_EQ(saveHeader()[1].toText(), "Succeed");
    settle(record);
    std::vector<std::string> log = sim.takeLog();
    EXPECT_EQ(firstLineWith(log, "HEAD"), log.size()) << ::testing::PrintToString(log);
    EXPECT_EQ(stored("WFM1:JITTER"), "protected");

    sim.inspect([](sim::Instrument& instrument, std::vector<std::string>&) {
        instrument.setFirmware("c.03.30");
    });
    ASSERT_EQ(download(record, w, markers, "jitter")[1].toText(), "Succeed");
    EXPECT_EQ(stored("WFM1:JITTER"), "unprotected");
    EXPECT_EQ(saveHeader()[1].toText(), "Succeed");
    EXPECT_EQ(stored("WFM1:JITTER"), "unprotected+header");
    EXPECT_EQ(stored("WFM1:OTHER"), "protected");
    settle(record);
    sim.inspect([](sim::Instrument& instrument, std::vector<std::string>&) {
        // The ARB was off with OTHER selected: both as they were.
        EXPECT_FALSE(instrument.settings().arb.on);
        EXPECT_EQ(instrument.settings().arb.waveform, "WFM1:OTHER");
        EXPECT_TRUE(instrument.errors().empty())
            << ::testing::PrintToString(instrument.errors().pending());
    });
}

}  // namespace

// The host hears how far a download has come, piece by piece up to the bytes
// of the files; stopping it between two pieces fails the download with
// "Download cancelled", drops the connection so the instrument discards the
// block it was receiving, and the next call opens a fresh connection.
TEST_F(SimulatedDownload, ProgressReachesTheFileBytesAndStoppingLeavesNoFile) {
    struct Case {
        char model;
        bool vxi11;
        std::size_t stopAfter;  // reports before the host says stop; 0: never
        const char* file;
    };
    const std::size_t n = 100'000;  // Nightjar: 400 000 + 100 000 bytes; Heron: 2 x 200 000
    for (const Case& t : {Case{'C', false, 0, "WFM1:RUN"}, Case{'B', false, 0, "ARBI:RUN"},
                          Case{'C', false, 1, "WFM1:RUN"}, Case{'C', false, 3, "WFM1:RUN"},
                          Case{'B', false, 2, "ARBI:RUN"}, Case{'D', true, 2, "WFM1:RUN"}}) {
        SCOPED_TRACE(std::string(1, t.model) + (t.vxi11 ? " VXI-11" : " socket") + ", stop after " +
                     std::to_string(t.stopAfter));
        SimulatedGenerator sim(*sim::Profile::forModel(std::string(1, t.model)));
        if (t.vxi11 && !vxi11Usable(sim)) {
            continue;
        }
        const Value record = recordFor(sim, t.vxi11);
        std::vector<std::pair<std::uint64_t, std::uint64_t>> reports;
        std::vector<Value> out;
        {
            const host::ScopedModuleProgress progress([&](std::uint64_t done, std::uint64_t total) {
                reports.emplace_back(done, total);
                return t.stopAfter == 0 || reports.size() < t.stopAfter;
            });
            out = download(record, circleWaveform(n), markersFor(n), "run");
        }
        const std::uint64_t total = t.model == 'B' ? 4 * n : 5 * n;
        ASSERT_FALSE(reports.empty());
        EXPECT_EQ(reports.front(), std::make_pair(std::uint64_t{0}, total));
        for (std::size_t k = 1; k < reports.size(); ++k) {
            EXPECT_GT(reports[k].first, reports[k - 1].first);
            EXPECT_LE(reports[k].first - reports[k - 1].first, 64u * 1024u);
            EXPECT_EQ(reports[k].second, total);
        }
        if (t.stopAfter == 0) {
            ASSERT_EQ(out[1].toText(), "Succeed");
            EXPECT_EQ(reports.back().first, total);
        } else {
            EXPECT_EQ(reports.size(), t.stopAfter);
            EXPECT_EQ(out[0].toDouble(), -1.0);
            EXPECT_EQ(out[1].toText(), "Download cancelled");
        }
        settle(record);  // a fresh connection after a stop
        sim.inspect([&](sim::Instrument& instrument, std::vector<std::string>&) {
            EXPECT_EQ(instrument.file(t.file) != nullptr, t.stopAfter == 0);
        });
    }
}
