// Connection records and identity replies shared by the I/O module's tests.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "rigport/outcome.h"
#include "value/value.h"

namespace rigport::testing {

// An outcome as an assertion: a failure shows its reason.
inline ::testing::AssertionResult succeeded(const Outcome& outcome) {
    if (outcome) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "failed: " << outcome.message();
}

// The reason of a failure; "(succeeded)" for a success.
inline std::string failureOf(const Outcome& outcome) {
    return outcome ? "(succeeded)" : outcome.message();
}

// A LAN connection record; its key is "<port>@<address>".
inline host::Value lanRecord(const std::string& address, int port) {
    host::Value sub = host::Value::structure();
    sub.setField("address", host::Value::text(address));
    sub.setField("port", host::Value::typedScalar(host::ClassId::Int32, port));
    host::Value record = host::Value::structure();
    record.setField("type", host::Value::text("LAN"));
    record.setField("LAN", sub);
    return record;
}

// A TCPIP (VXI-11) connection record; its key is "<board>@<address>".
inline host::Value tcpipRecord(const std::string& address, int board = 0) {
    host::Value sub = host::Value::structure();
    sub.setField("board", host::Value::typedScalar(host::ClassId::Int32, board));
    sub.setField("address", host::Value::text(address));
    host::Value record = host::Value::structure();
    record.setField("type", host::Value::text("TCPIP"));
    record.setField("TCPIP", sub);
    return record;
}

// Identity replies of the three generations.
inline constexpr const char* kHeronIdentity = "Corvane, T4420B, CV1, B.02.00";
inline constexpr const char* kNightjarIdentity = "Corvane, T7702C, CV2, C.03.20";
inline constexpr const char* kOldNightjarIdentity = "Corvane, T7702C, CV2, C.03.05";

}  // namespace rigport::testing
