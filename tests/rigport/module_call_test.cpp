// The host's call of the instrument I/O module by name: librigport.so loaded
// with dlopen, its entry point called with host values, its usage errors
// raised as host errors and its at-exit handler run when it is unloaded.
#include "host/module_call.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "support/loopback_peer.h"
#include "test_records.h"
#include "value/value.h"

namespace {

using host::ClassId;
using host::HostError;
using host::Value;
using pw_test::LoopbackPeer;
using rigport::testing::lanRecord;

// Tests pass the function code as an int32 scalar; a double scalar in that place is rejected with
// the usage text.
Value code(int c) {
    return Value::typedScalar(ClassId::Int32, c);
}

// Returns the message of the HostError the call raises, or "(no error)" if the call returns
// normally. Exceptions of any other type pass on to the test.
std::string errorOf(const std::string& name, int nlhs, const std::vector<Value>& inputs) {
    try {
        host::callModule(name, nlhs, inputs);
    } catch (const HostError& e) {
        return e.what();
    }
    return "(no error)";
}

// Checks the condition every 10 ms, up to 200 times (about two seconds). It then evaluates it once
// more, so a condition that turns true during the last sleep still counts.
bool waitFor(const std::function<bool()>& condition) {
    for (int k = 0; k < 200 && !condition(); ++k) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return condition();
}

class ModuleCall : public ::testing::Test {
  protected:
    // The variable makes the built module the first candidate, which
    // SearchOrderAndLibrariesThatAreNoModule checks.
    void SetUp() override { setenv("PW_RIGPORT_LIBRARY", PW_RIGPORT_MODULE, 1); }
    // Unloading here means each test starts with no module loaded, as the first check of
    // CallsTheEntryPointWithHostValues expects.
    void TearDown() override {
        host::unloadAllModules();
        unsetenv("PW_RIGPORT_LIBRARY");
    }
};

// The first call loads the module. A record that names a sub-structure it lacks is not a usage
// error: the module answers with status -1 and a message as its second output.
TEST_F(ModuleCall, CallsTheEntryPointWithHostValues) {
    EXPECT_FALSE(host::isModuleLoaded("Rigport"));
    Value bad = Value::structure();
    bad.setField("type", Value::text("GPIB"));
    const std::vector<Value> out = host::callModule("Rigport", 2, {code(1), bad});
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].toDouble(), -1.0);
    EXPECT_EQ(out[1].toText(), "Invalid config structure. Can not find \"GPIB\" field");
    EXPECT_EQ(host::modulePath("Rigport"), PW_RIGPORT_MODULE);
    // With one output requested, only the status comes back.
    const std::vector<Value> status = host::callModule("Rigport", 1, {code(1), bad});
    ASSERT_EQ(status.size(), 1u);
    EXPECT_EQ(status[0].toDouble(), -1.0);
}

// These four cases raise a HostError carrying the module's usage text instead of returning a
// status: a non-int32 code, no inputs at all, too few inputs for code 21, and an int16 data array.
TEST_F(ModuleCall, UsageErrorsReachTheCallerAsHostErrors) {
    EXPECT_EQ(errorOf("Rigport", 2, {Value::scalar(1)}), "Usage: Rigport( function, ... )");
    EXPECT_EQ(errorOf("Rigport", 2, {}), "Usage: Rigport( function, ... )");
    EXPECT_EQ(errorOf("Rigport", 2, {code(21), lanRecord("x", 1), Value::text("w")}),
              "Usage: response = Rigport( int32(10), config, filename,(int32)filetype)");
    EXPECT_EQ(
        errorOf("Rigport", 2,
                {code(7), lanRecord("x", 1), Value::text("p"), Value::zeros(ClassId::Int16, 2, 1)}),
        "Usage: only support input type : double[], int8[], uint8[] and char[]");
}

TEST_F(ModuleCall, RequestedOutputsMustBeAssigned) {
    // Code 6 assigns nothing: fine when nothing is asked for ...
    EXPECT_TRUE(host::callModule("Rigport", 0, {code(6)}).empty());
    // Unlike callModule, callModuleSlots shows which outputs the call left unset. Code 999 leaves
    // the first slot empty even when two are requested.
    const std::vector<host::OutputSlot> slots = host::callModuleSlots("Rigport", 2, {code(999)});
    ASSERT_EQ(slots.size(), 2u);
    EXPECT_FALSE(slots[0].has_value());
    // ... an error when an output is.
    EXPECT_EQ(errorOf("Rigport", 1, {code(6)}),
              "One or more output arguments not assigned during call to \"Rigport\".");
    // Ping sets its response only when exactly two outputs are requested.
    Value bad = Value::structure();
    // Asking for three outputs leaves ping's response unset, so the host reports it as unassigned.
    EXPECT_EQ(errorOf("Rigport", 3, {code(1), bad}),
              "One or more output arguments not assigned during call to \"Rigport\".");
    // With none requested, output 1 still comes back.
    EXPECT_EQ(host::callModule("Rigport", 0, {code(1), bad}).size(), 1u);
}

// The loopback peer counts the connections it accepts and those the client closes. This shows
// whether the module reuses, closes or reopens its connection.
TEST_F(ModuleCall, UnloadingRunsTheAtExitHandlerWhichClosesTheConnections) {
    LoopbackPeer peer(rigport::testing::kOldNightjarIdentity);
    const Value record = lanRecord("127.0.0.1", peer.port());
    std::vector<Value> out = host::callModule("Rigport", 2, {code(1), record});
    EXPECT_EQ(out[1].toText(), "Succeed");
    out = host::callModule("Rigport", 2, {code(3), record, Value::text("*IDN?")});
    EXPECT_EQ(out[1].toText(), rigport::testing::kOldNightjarIdentity);
    EXPECT_EQ(peer.accepted(), 1) << "the connection is kept between calls";
    EXPECT_EQ(peer.closedByClient(), 0);

    // Returns true only when the module was loaded. The second call below returns false.
    EXPECT_TRUE(host::unloadModule("Rigport"));
    EXPECT_FALSE(host::isModuleLoaded("Rigport"));
    // The peer notices the close on its own thread, so the test polls instead of checking at once.
    EXPECT_TRUE(waitFor([&] { return peer.closedByClient() == 1; }));
    EXPECT_FALSE(host::unloadModule("Rigport"));

    // Loaded again on the next call, with a connection of its own.
    out = host::callModule("Rigport", 2, {code(1), record});
    EXPECT_EQ(out[1].toText(), "Succeed");
    // The at-exit handler closed the first connection, so the reloaded module opens a second one.
    EXPECT_EQ(peer.accepted(), 2);
    // Code 999 closes it too, without unloading.
    EXPECT_TRUE(host::callModule("Rigport", 0, {code(999)}).empty());
    EXPECT_TRUE(waitFor([&] { return peer.closedByClient() == 2; }));
    EXPECT_TRUE(host::isModuleLoaded("Rigport"));
}

TEST_F(ModuleCall, SearchOrderAndLibrariesThatAreNoModule) {
    std::vector<std::string> candidates = host::moduleCandidates("Rigport");
    // The list has at least four entries, from the variable's path first to the bare file name
    // last.
    ASSERT_GE(candidates.size(), 4u);
    EXPECT_EQ(candidates.front(), PW_RIGPORT_MODULE);
    EXPECT_EQ(candidates.back(), "librigport.so");

    // Without the variable the build's library directory has it.
    unsetenv("PW_RIGPORT_LIBRARY");
    candidates = host::moduleCandidates("Rigport");
    EXPECT_NE(candidates.front(), PW_RIGPORT_MODULE);
    EXPECT_TRUE(host::callModule("Rigport", 0, {code(999)}).empty());
    EXPECT_TRUE(host::isModuleLoaded("Rigport"));
    EXPECT_NE(host::modulePath("Rigport").find("librigport.so"), std::string::npos);

    const std::string missing = errorOf("NoSuchModule", 1, {});
    EXPECT_NE(missing.find("Module NoSuchModule could not be loaded"), std::string::npos)
        << missing;
    // The message names the library file built from the module name, lowercased with a lib prefix
    // and a .so suffix.
    EXPECT_NE(missing.find("libnosuchmodule.so"), std::string::npos) << missing;

    // A shared library without the entry point is no module.
    setenv("PW_FAKEVISA_LIBRARY", PW_FAKE_VISA, 1);
    const std::string noEntry = errorOf("FakeVisa", 1, {});
    EXPECT_NE(noEntry.find(std::string(PW_FAKE_VISA) + ": no entry point mexFunction"),
              std::string::npos)
        << noEntry;
    // A library that lacks mexFunction is not kept as a loaded module.
    EXPECT_FALSE(host::isModuleLoaded("FakeVisa"));
    unsetenv("PW_FAKEVISA_LIBRARY");
}

}  // namespace
