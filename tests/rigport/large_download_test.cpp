// The longest waveform of option 602 (64 M samples, 320 MB of files) through
// the I/O module into the simulated model D given the memory, over the raw
// socket and over VXI-11, checked byte for byte against the conversion worked
// out here. Minutes and several GB of memory: it runs only with
// PW_LARGE_TESTS=1 in the environment and is skipped otherwise.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "engine/parameters.h"
#include "engine/synthesis.h"
#include "host/module_call.h"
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
using rigport::testing::rpcbindReachable;
using rigport::testing::SimulatedGenerator;

std::vector<Value> rigport(int nlhs, const std::vector<Value>& inputs) {
    return host::callModule("Rigport", nlhs, inputs);
}

Value code(int c) {
    return Value::typedScalar(ClassId::Int32, c);
}

// Half away from zero, as the instrument's words are rounded.
std::int32_t rounded(double v) {
    return static_cast<std::int32_t>(std::round(v));
}

TEST(LargeDownload, SixtyFourMegaSamplesArriveByteForByteOverSocketAndVxi11) {
    const char* wanted = std::getenv("PW_LARGE_TESTS");
    if (wanted == nullptr || std::string(wanted) != "1") {
        GTEST_SKIP() << "set PW_LARGE_TESTS=1 to run the 64 M sample downloads";
    }
    setenv("PW_RIGPORT_LIBRARY", PW_RIGPORT_MODULE, 1);
    setenv("PW_VISA", "builtin", 1);
    unsetenv("PW_VXI11_PORT");

    engine::JitterEngine engine;
    engine.setBasebandOption("602");
    ASSERT_EQ(engine.SetAutoSigGenSetupEnable(0.0), 0);  // the length is ours to choose
    ASSERT_EQ(engine.SetWaveformSize(64e6), 0);
    const auto waveform =
        std::make_shared<const engine::Waveform>(engine::CreateJitterWaveform(engine).x);
    const std::size_t n = waveform->size();
    ASSERT_EQ(n, 64'000'000u) << "option 602 holds 64 M samples";
    const Value iq = Value::sharedInterleaved(ClassId::Double, {1, n}, waveform, waveform->data());
    // Marker 1 on the first sample of every 1000, marker 2 through the first half.
    Value markers = Value::zeros(ClassId::UInt8, 2, n);
    auto m = markers.data<std::uint8_t>();
    for (std::size_t k = 0; k < n; ++k) {
        m[2 * k] = k % 1000 == 0 ? 1 : 0;
        m[2 * k + 1] = k < n / 2 ? 1 : 0;
    }

    // The files as the instrument must hold them.
    double peak = 0;
    for (const auto& x : *waveform) {
        peak = std::max({peak, std::abs(x.real()), std::abs(x.imag())});
    }
    std::string words(4 * n, '\0');
    std::string bytes(n, '\0');
    for (std::size_t k = 0; k < n; ++k) {
        const auto wi = static_cast<std::uint16_t>(rounded((*waveform)[k].real() / peak * 32767));
        const auto wq = static_cast<std::uint16_t>(rounded((*waveform)[k].imag() / peak * 32767));
        const unsigned char w[4] = {
            static_cast<unsigned char>(wi >> 8), static_cast<unsigned char>(wi & 0xFF),
            static_cast<unsigned char>(wq >> 8), static_cast<unsigned char>(wq & 0xFF)};
        std::memcpy(words.data() + 4 * k, w, 4);
        bytes[k] = static_cast<char>(m[2 * k] | (m[2 * k + 1] << 1));
    }

    sim::Profile profile = *sim::Profile::forModel("D");
    profile.memoryBytes = std::size_t{2} << 30;
    SimulatedGenerator sim(profile);
    struct Route {
        const char* name;
        bool vxi11;
    };
    for (const Route route : {Route{"BIGSOCKET", false}, Route{"BIGVXI", true}}) {
        SCOPED_TRACE(route.name);
        if (route.vxi11 && !(rpcbindReachable() && sim.registered())) {
            ADD_FAILURE() << "VXI-11 needs rpcbind and the simulator's registration";
            continue;
        }
        const Value record = route.vxi11
                                 ? rigport::testing::tcpipRecord("127.0.0.1")
                                 : rigport::testing::lanRecord("127.0.0.1", sim.socketPort());
        const std::vector<Value> out =
            rigport(2, {code(4), record, iq, markers, Value::text("norm"), Value::scalar(1),
                        Value::text(route.name)});
        ASSERT_EQ(out[0].toDouble(), 0.0) << out[1].toText();
        ASSERT_EQ(rigport(2, {code(3), record, Value::text("*OPC?")})[1].toText(), "1");
        sim.inspect([&](sim::Instrument& instrument, std::vector<std::string>& log) {
            log.clear();
            const sim::StoredFile* data = instrument.file(std::string("WFM1:") + route.name);
            const sim::StoredFile* marks = instrument.file(std::string("MKR1:") + route.name);
            ASSERT_NE(data, nullptr);
            ASSERT_NE(marks, nullptr);
            EXPECT_EQ(data->data.size(), words.size());
            EXPECT_TRUE(data->data == words) << "the I/Q file differs";
            EXPECT_TRUE(marks->data == bytes) << "the marker file differs";
            EXPECT_TRUE(instrument.errors().empty());
        });
        rigport(0, {code(999)});
    }
}

}  // namespace
