/*
 * Checks formatconfig, which turns the numeric fields of a connection record's sub-records into
 * 32-bit integers. Each test builds a record with gpib or the application's start configuration,
 * passes it through formatconfig and reads the converted fields back with int32Field. The cases
 * cover rounding halves away from zero, saturation at the int32 limits, NaN becoming 0, texts and
 * non-numbers copied unchanged, the caller's record left alone and a second pass changing nothing.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

#include "common/app_records.h"
#include "instrument/wrappers.h"

namespace instrument {
namespace {

using host::ClassId;
using host::Value;

// Builds a GPIB-type record whose three numbers are doubles, as the connection dialog holds them.
Value gpib(double board, double primary, double secondary) {
    Value sub = Value::structure();
    sub.setField("board", Value::scalar(board));
    sub.setField("primary", Value::scalar(primary));
    sub.setField("secondary", Value::scalar(secondary));
    Value r = Value::structure();
    r.setField("type", Value::text("GPIB"));
    r.setField("GPIB", sub);
    return r;
}

// A field of the wrong class fails the check without stopping the test, and 0 is returned so the
// remaining expectations still run.
std::int32_t int32Field(const Value& record, const char* sub, const char* name) {
    const Value& v = record.field(sub).field(name);
    EXPECT_EQ(v.classId(), ClassId::Int32) << sub << "." << name;
    return v.classId() == ClassId::Int32 ? v.data<std::int32_t>()[0] : 0;
}

TEST(Formatconfig, RoundsHalvesAwayFromZeroAndSaturates) {
    // Example: 0.5 gives 1, 19.4 gives 19 and -1.5 gives -2, so halves go away from zero.
    const Value out = formatconfig(gpib(0.5, 19.4, -1.5));
    EXPECT_EQ(int32Field(out, "GPIB", "board"), 1);
    EXPECT_EQ(int32Field(out, "GPIB", "primary"), 19);
    EXPECT_EQ(int32Field(out, "GPIB", "secondary"), -2);

    // 3e9 lies beyond 2147483647, so it clamps to the int32 maximum and -3e9 to the minimum; NaN
    // gives 0.
    const Value big = formatconfig(gpib(3e9, -3e9, std::nan("")));
    EXPECT_EQ(int32Field(big, "GPIB", "board"), std::numeric_limits<std::int32_t>::max());
    EXPECT_EQ(int32Field(big, "GPIB", "primary"), std::numeric_limits<std::int32_t>::min());
    EXPECT_EQ(int32Field(big, "GPIB", "secondary"), 0);
    // 2147483646.5 rounds up to 2147483647, the maximum, and -2147483647.5 rounds to -2147483648,
    // the minimum; 2147483647.4 rounds down to the maximum.
    const Value edge = formatconfig(gpib(2147483646.5, -2147483647.5, 2147483647.4));
    EXPECT_EQ(int32Field(edge, "GPIB", "board"), std::numeric_limits<std::int32_t>::max());
    EXPECT_EQ(int32Field(edge, "GPIB", "primary"), std::numeric_limits<std::int32_t>::min());
    EXPECT_EQ(int32Field(edge, "GPIB", "secondary"), std::numeric_limits<std::int32_t>::max());
}

TEST(Formatconfig, ConvertsEverySubRecordTheModuleReadsAndLeavesTheRest) {
    Value config = common::startConfiguration();  // GPIB, RS232 and TCPIP in doubles
    Value lan = Value::structure();
    lan.setField("address", Value::text("10.0.0.7"));
    lan.setField("port", Value::scalar(5025));
    // A LAN sub-record is added so that its port is converted as well.
    config.setField("LAN", lan);
    config.field("RS232").setField("baudrate", Value::scalar(115200.0));

    const Value out = formatconfig(config);
    EXPECT_EQ(int32Field(out, "GPIB", "primary"), 19);
    EXPECT_EQ(int32Field(out, "GPIB", "secondary"), -1);
    EXPECT_EQ(int32Field(out, "RS232", "port"), 1);
    EXPECT_EQ(int32Field(out, "RS232", "baudrate"), 115200);
    EXPECT_EQ(int32Field(out, "TCPIP", "board"), 0);
    EXPECT_EQ(int32Field(out, "LAN", "port"), 5025);
    // Texts and the application's own fields are copied as they are.
    EXPECT_EQ(out.field("RS232").field("handshake").toText(), "Xon/Xoff");
    EXPECT_EQ(out.field("TCPIP").field("address").toText(), "0.0.0.0");
    EXPECT_EQ(out.field("LAN").field("address").toText(), "10.0.0.7");
    EXPECT_EQ(out.field("BBGtype").toText(), "001");
    // The set and order of top-level fields match the input.
    EXPECT_EQ(out.fieldNames(), config.fieldNames());
    EXPECT_EQ(out.field("type").toText(), "GPIB");
    // The caller's record is not touched, and a second pass changes nothing.
    EXPECT_EQ(config.field("GPIB").field("primary").classId(), ClassId::Double);
    const Value again = formatconfig(out);
    EXPECT_EQ(again.field("RS232").field("baudrate").classId(), ClassId::Int32);
    EXPECT_EQ(int32Field(again, "RS232", "baudrate"), 115200);
}

TEST(Formatconfig, LeavesWhatIsNotANumberForTheModuleToRefuse) {
    Value config = gpib(0, 19, 0);
    // A numeric string stays text rather than being parsed.
    config.field("GPIB").setField("primary", Value::text("19"));
    const Value out = formatconfig(config);
    EXPECT_TRUE(out.field("GPIB").field("primary").isChar());
    EXPECT_EQ(int32Field(out, "GPIB", "board"), 0);
    // Not a record at all, or a sub-record that is not a structure.
    EXPECT_EQ(formatconfig(Value::scalar(3)).toDouble(), 3);
    Value odd = Value::structure();
    odd.setField("type", Value::text("GPIB"));
    odd.setField("GPIB", Value::scalar(4));
    EXPECT_EQ(formatconfig(odd).field("GPIB").toDouble(), 4);
}

}  // namespace
}  // namespace instrument
