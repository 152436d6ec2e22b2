// A connection given on the command line is used for the run and never saved
// over the user's own, unless the user chose another during the run.
#include <gtest/gtest.h>

#include "app/session.h"
#include "common/app_records.h"
#include "common/compare_struct.h"

namespace {

host::Value socketConnection(int port) {
    host::Value lan = host::Value::structure();
    lan.setField("address", host::Value::text("127.0.0.1"));
    lan.setField("port", host::Value::scalar(port));
    host::Value c = common::startConfiguration();
    c.setField("type", host::Value::text("LAN"));
    c.setField("LAN", lan);
    return c;
}

TEST(SessionConnection, UsedForTheRunAndNotSavedOverTheUsersOwn) {
    const host::Value users = common::startConfiguration();  // GPIB, no LAN record
    app::setSessionConnection(socketConnection(5025));
    host::Value configuration = users;
    app::applySessionConnection(configuration);
    EXPECT_EQ(configuration.field("type").toText(), "LAN");
    EXPECT_EQ(configuration.field("LAN").field("port").toDouble(), 5025);
    EXPECT_EQ(configuration.field("BBGtype").toText(), "001");
    EXPECT_TRUE(common::compareStruct(app::configurationToSave(configuration), users));

    // Another option chosen during the run is saved; the connection is not.
    configuration.setField("BBGtype", host::Value::text("602"));
    host::Value expected = users;
    expected.setField("BBGtype", host::Value::text("602"));
    EXPECT_TRUE(common::compareStruct(app::configurationToSave(configuration), expected));

    // A connection the user chose during the run is theirs to keep.
    const host::Value chosen = socketConnection(6000);
    EXPECT_TRUE(common::compareStruct(app::configurationToSave(chosen), chosen));
    app::setSessionConnection(std::nullopt);
    EXPECT_TRUE(common::compareStruct(app::configurationToSave(configuration), configuration));
}

}  // namespace
