// Connection records: every check of parseConfig with its message, the keys,
// the message rules of the IOManager, and the resource names.
#include <gtest/gtest.h>

#include "rigport/io_config.h"
#include "rigport/io_manager.h"
#include "rigport/resource_name.h"
#include "value/value.h"

namespace {

using host::ClassId;
using host::Value;
using rigport::IOManager;

// Builds an int32 scalar: parseConfig refuses plain Value::scalar numbers wherever it wants int32,
// as the wrong-type cases below show.
Value i32(int v) {
    return Value::typedScalar(ClassId::Int32, v);
}

// The "type" text also names the sub-record's field unless another field name is given. Giving
// one, as with type "gpib" under field "GPIB", lets a test show that the lookup uses the type text
// exactly.
Value record(const std::string& type, Value sub, const std::string& field = "") {
    Value r = Value::structure();
    r.setField("type", Value::text(type));
    r.setField(field.empty() ? type : field, std::move(sub));
    return r;
}

// Takes Values rather than ints, so a test can put a wrong-typed or empty value in any of the
// three addresses.
Value gpib(Value board, Value primary, Value secondary) {
    Value s = Value::structure();
    s.setField("board", std::move(board));
    s.setField("primary", std::move(primary));
    s.setField("secondary", std::move(secondary));
    return s;
}

// Gives an RS232 sub-record with its three required fields; tests then add or overwrite fields
// such as "device" and "handshake".
Value rs232(int port, int baud, const std::string& handshake) {
    Value s = Value::structure();
    s.setField("port", i32(port));
    s.setField("baudrate", i32(baud));
    s.setField("handshake", Value::text(handshake));
    return s;
}

// Keeps only the config and drops the reason, so the result is null when parseConfig refused the
// record.
std::unique_ptr<rigport::IOConfig> parsed(const Value& r) {
    return std::move(rigport::parseConfig(r).value);
}

class ParseConfig : public ::testing::Test {
  protected:
    // The message of a record that must be refused.
    std::string refusal(const Value& r) {
        // A refused record must come with no config; the expectation fails the test if one was
        // built anyway.
        auto [config, why] = rigport::parseConfig(r);
        EXPECT_EQ(config, nullptr);
        return why.message();
    }
};

// The checks run in a fixed order: the record must be a structure with a type, the type must be
// text, a field named by that exact text must exist, and only then is the type matched.
TEST_F(ParseConfig, TypeChecksInOrder) {
    Value none = Value::structure();
    none.setField("GPIB", gpib(i32(0), i32(19), i32(0)));
    EXPECT_EQ(refusal(none),
              "Invalid config structure. type has to be \"GPIB\",\"RS232\",or \"TCPIP\"");
    // A row of numbers is not a structure and gets the same message as a structure with no type
    // field.
    EXPECT_EQ(refusal(Value::row({1, 2})),
              "Invalid config structure. type has to be \"GPIB\",\"RS232\",or \"TCPIP\"");

    Value numeric = Value::structure();
    numeric.setField("type", Value::scalar(2));
    EXPECT_EQ(refusal(numeric), "Invalid config structure. type parameter has to be a string type");

    // The sub-record is looked up by the exact type text.
    EXPECT_EQ(refusal(record("gpib", gpib(i32(0), i32(19), i32(0)), "GPIB")),
              "Invalid config structure. Can not find \"gpib\" field");
    Value usb = Value::structure();
    usb.setField("type", Value::text("USB"));
    EXPECT_EQ(refusal(usb), "Invalid config structure. Can not find \"USB\" field");
    // "USB" passes the field lookup once the field exists, and is refused only at the type match.
    EXPECT_EQ(refusal(record("USB", Value::structure())),
              "Invalid config structure. Unrecognized type \"USB\"");
}

TEST_F(ParseConfig, LanMessagesAndValues) {
    Value onlyAddress = Value::structure();
    onlyAddress.setField("address", Value::text("10.0.0.7"));
    EXPECT_EQ(refusal(record("LAN", onlyAddress)),
              "Invalid config structure. LAN connection needs both \"address\" and \"port\"");
    Value wrong = onlyAddress;
    // 5025 is a valid port number, but as a plain scalar it is still the wrong type.
    wrong.setField("port", Value::scalar(5025));
    EXPECT_EQ(refusal(record("LAN", wrong)),
              "Invalid config structure. LAN parameters have wrong types. address-string, "
              "port-int32");

    Value good = onlyAddress;
    good.setField("port", i32(5025));
    // The lower-case type "lan" is accepted once its field is found, so the type match ignores
    // case.
    auto config = parsed(record("lan", good));
    ASSERT_NE(config, nullptr);
    ASSERT_EQ(config->type(), rigport::kConfigLAN);
    const auto& lan = static_cast<const rigport::IOConfigLAN&>(*config);
    EXPECT_EQ(lan.address, "10.0.0.7");
    EXPECT_EQ(lan.port, 5025);
    EXPECT_EQ(rigport::connectionKey(*config), "5025@10.0.0.7");
}

TEST_F(ParseConfig, GpibMessagesAndKey) {
    Value missing = Value::structure();
    missing.setField("board", i32(0));
    missing.setField("primary", i32(19));
    EXPECT_EQ(refusal(record("GPIB", missing)),
              "Invalid config structure. GPIB connection needs \"board\", \"primary\", and "
              "\"secondary\"");
    EXPECT_EQ(refusal(record("GPIB", gpib(i32(0), Value::scalar(19), i32(0)))),
              "Invalid config structure. GPIB paramters have wrong types: board - int32, primary - "
              "int32 and secondary - int32.");
    // An empty int32 array has no first element to take.
    EXPECT_EQ(refusal(record("GPIB", gpib(i32(0), Value::zeros(ClassId::Int32, 0, 0), i32(0)))),
              "Invalid config structure. GPIB paramters have wrong types: board - int32, primary - "
              "int32 and secondary - int32.");

    // The GPIB key joins board, primary and secondary with "::": 1, 7 and 3 give "1::7::3".
    auto config = parsed(record("gpib", gpib(i32(1), i32(7), i32(3))));
    ASSERT_NE(config, nullptr);
    EXPECT_EQ(config->type(), rigport::kConfigGPIB);
    EXPECT_EQ(rigport::connectionKey(*config), "1::7::3");
    // Only the first element of an int32 array counts.
    Value pair = Value::zeros(ClassId::Int32, 1, 2);
    pair.data<std::int32_t>()[0] = 19;
    pair.data<std::int32_t>()[1] = 4;
    // With the array {19, 4} as primary the key is "0::19::0"; the 4 is never read.
    config = parsed(record("GPIB", gpib(i32(0), pair, i32(0))));
    ASSERT_NE(config, nullptr);
    EXPECT_EQ(rigport::connectionKey(*config), "0::19::0");
}

TEST_F(ParseConfig, Rs232MessagesHandshakesAndKey) {
    Value missing = Value::structure();
    missing.setField("port", i32(1));
    EXPECT_EQ(refusal(record("RS232", missing)),
              "Invalid config structure, RS232 connection needs \"port\", \"baudrate\" and "
              "\"handshake\"");
    Value wrong = rs232(1, 9600, "None");
    wrong.setField("handshake", i32(0));
    EXPECT_EQ(refusal(record("RS232", wrong)),
              "Invalid config structure. RS232 paramters have wrong types port-int32, "
              "baudrate-int32 and handshake-string");
    // A well-typed handshake text that names no known handshake gets its own message, without the
    // "Invalid config structure" prefix.
    EXPECT_EQ(refusal(record("RS232", rs232(1, 9600, "Hardware"))),
              "handshake has to be None, XOn/XOff or RTS/CTS");

    // Handshake texts match in any case: none gives 0, XON/XOFF gives 1 and RTS/CTS gives 2.
    const std::pair<const char*, int> handshakes[] = {
        {"none", 0}, {"XON/XOFF", 1}, {"xon/xoff", 1}, {"rts/cts", 2}, {"RTS/CTS", 2}};
    for (const auto& [text, code] : handshakes) {
        auto config = parsed(record("RS232", rs232(3, 19200, text)));
        ASSERT_NE(config, nullptr) << text;
        const auto& c = static_cast<const rigport::IOConfigRS232&>(*config);
        EXPECT_EQ(c.handshake, code) << text;
        EXPECT_EQ(c.baudrate, 19200);
        // The record carries no timeout; every RS232 config parsed here gets 2000.
        EXPECT_EQ(c.timeout, 2000);
        // The key is "ASRL" plus the port number alone: baudrate and handshake leave it unchanged,
        // so port 3 gives "ASRL3".
        EXPECT_EQ(rigport::connectionKey(c), "ASRL3");
    }

    // A device named by its path takes the place of the port's, key included.
    Value byPath = rs232(1, 9600, "None");
    byPath.setField("device", Value::text("/dev/ttyUSB0"));
    auto config = parsed(record("RS232", byPath));
    ASSERT_NE(config, nullptr);
    EXPECT_EQ(rigport::connectionKey(*config), "ASRL/dev/ttyUSB0");
    // Both a bare device name and a number in place of the path get the same refusal.
    for (const Value& device : {Value::text("ttyUSB0"), i32(0)}) {
        byPath.setField("device", device);
        EXPECT_EQ(refusal(record("RS232", byPath)),
                  "Invalid config structure. RS232 device has to be a device path such as "
                  "/dev/ttyUSB0");
    }
}

TEST_F(ParseConfig, TcpipMessagesAndSharedKey) {
    Value missing = Value::structure();
    missing.setField("address", Value::text("scope.lab"));
    EXPECT_EQ(refusal(record("TCPIP", missing)),
              "Invalid config structure. TCPIP connection needs \"board\", \"address\"");
    Value wrong = missing;
    wrong.setField("board", Value::scalar(0));
    EXPECT_EQ(refusal(record("TCPIP", wrong)),
              "Invalid config structure. TCPIP parameters have wrong types board-int32 "
              "address-string");

    Value good = missing;
    // Board 5025 is picked to match the LAN port below, so that the two keys can be compared.
    good.setField("board", i32(5025));
    auto tcpip = parsed(record("TCPIP", good));
    ASSERT_NE(tcpip, nullptr);
    EXPECT_EQ(tcpip->type(), rigport::kConfigTCPIP);
    EXPECT_EQ(static_cast<const rigport::IOConfigTCPIP&>(*tcpip).address, "scope.lab");
    // Keys carry no type: TCPIP board n and LAN port n at one address meet.
    Value lan = Value::structure();
    lan.setField("address", Value::text("scope.lab"));
    lan.setField("port", i32(5025));
    auto lanConfig = parsed(record("LAN", lan));
    ASSERT_NE(lanConfig, nullptr);
    EXPECT_EQ(rigport::connectionKey(*tcpip), rigport::connectionKey(*lanConfig));
}

TEST(IOManagerMessage, SuccessTextsFailureReasonsAndClearAll) {
    // The manager is one shared instance whose message state outlives a test, so it is cleared
    // before the first expectation.
    IOManager::clearAll();
    IOManager& io = IOManager::instance();
    // Right after clearAll the message is "IO Success"; once that is taken, the next one is
    // "Succeeded".
    EXPECT_EQ(io.takeMessage(), "IO Success");
    EXPECT_EQ(io.takeMessage(), "Succeeded");
    io.record(rigport::Outcome::failure("first"));
    io.record(rigport::Outcome::failure(""));  // says nothing: the last reason stays
    // A success recorded after a failure leaves the failure's reason in place until it is taken.
    io.record(rigport::Outcome());
    EXPECT_EQ(io.takeMessage(), "first");
    // Taking a failure reason puts the message back to "Succeeded".
    EXPECT_EQ(io.takeMessage(), "Succeeded");
    IOManager::clearAll();
    // clearAll brings back the first-use text "IO Success".
    EXPECT_EQ(io.message(), "IO Success");
}

// A name as "<kind> board primary secondary port device host", or the reason
// it was refused.
std::string readName(const std::string& text) {
    std::string why;
    // On refusal the result is empty and the reason is written into why.
    const auto n = rigport::parseResourceName(text, why);
    if (!n) {
        return "refused: " + why;
    }
    // Indexed by the kind's numeric value, so this list must follow the order of the kind's
    // enumerators.
    static const char* const kKinds[] = {"gpib", "serial", "vxi11", "socket"};
    return std::string(kKinds[static_cast<int>(n->kind)]) + " " + std::to_string(n->board) + " " +
           std::to_string(n->primary) + " " + std::to_string(n->secondary) + " " +
           std::to_string(n->port) + " " + n->device + " " + n->host;
}

TEST(ResourceNames, KeywordsInAnyCaseAndWhatEachPartHolds) {
    // Text that fits none of the known resource forms is refused with kResourceForms as its
    // reason.
    const std::string forms = std::string("refused: ") + rigport::kResourceForms;
    // In the expected texts a secondary of -1 means none was given, and the port is 0 unless the
    // name sets it. A TCPIP INSTR name without a device reads as device "inst0". Primary addresses
    // run from 0 to 30, secondaries from 0 to 31, and socket ports from 1 to 65535.
    const std::pair<const char*, std::string> cases[] = {
        {"GPIB0::19::INSTR", "gpib 0 19 -1 0  "},
        {"gpib2::7::5::instr", "gpib 2 7 5 0  "},
        {"GPIB::3", "gpib 0 3 -1 0  "},
        {"GPIB0::31::INSTR", "refused: the primary address must be 0 to 30"},
        {"GPIB0::19::32::INSTR", "refused: the secondary address must be 0 to 31"},
        {"ASRL3::INSTR", "serial 0 0 -1 3  "},
        {"asrl::instr", "serial 0 0 -1 0  "},
        {"ASRL/dev/pts/4::INSTR", "serial 0 0 -1 0 /dev/pts/4 "},
        {"ASRL-1::INSTR", "refused: the serial port is a number or a device path"},
        {"TCPIP0::192.168.1.20::INSTR", "vxi11 0 0 -1 0 inst0 192.168.1.20"},
        {"tcpip1::sg.lab::gpib0,19", "vxi11 1 0 -1 0 gpib0,19 sg.lab"},
        {"TCPIP0::127.0.0.1::5025::SOCKET", "socket 0 0 -1 5025  127.0.0.1"},
        {"TCPIP0::host::SOCKET",
         "refused: a SOCKET resource names host and port: TCPIP0::host::5025::SOCKET"},
        {"TCPIP0::host::70000::SOCKET", "refused: the port must be 1 to 65535"},
        {"", forms},
        {"USB0::1::2::INSTR", forms},
        {"TCPIP0::::INSTR", forms},
        {"GPIB0::INSTR", forms},
        {"GPIB0::19::SOCKET", forms},
        {"ASRL1::2::INSTR", forms},
    };
    // The resource text is streamed with each failure, so a broken case names itself.
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(readName(text), expected) << text;
    }
}

}  // namespace
