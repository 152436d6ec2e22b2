/*
 * Keeps the state that belongs to one run behind function-local statics: the figure list, two menu
 * visibility flags and the command-line connection. setSessionConnection stores the connection and
 * forgets any earlier replacement. applySessionConnection overlays the connection's type and type
 * sub-record on a configuration, keeping the part it displaced the first time. configurationToSave
 * reverses that overlay for saving, while the configuration still holds the session connection's
 * part.
 */
#include "app/session.h"

#include <string>

#include "common/compare_struct.h"

namespace app {
namespace {

struct Session {
    std::optional<host::Value> connection;  // from the command line
    // `replaced` is filled on the first apply and kept until setSessionConnection is called again.
    std::optional<host::Value> replaced;    // what it replaced in `configuration`
};

bool& specialMenu() {
    static bool shown = false;
    return shown;
}

bool& allPlots() {
    static bool shown = false;
    return shown;
}

Session& session() {
    static Session s;
    return s;
}

// The part of a connection record that says how to reach the instrument:
// `type` and the sub-record of that type.
host::Value connectionPart(const host::Value& record) {
    // For example, a record with type "x" and sub-records x and y gives just type and x. A
    // non-struct record, or one without type, gives an empty struct.
    host::Value part = host::Value::structure();
    if (!record.isStruct() || !record.hasField("type")) {
        return part;
    }
    const std::string type = record.field("type").toText();
    part.setField("type", host::Value::text(type));
    if (record.hasField(type)) {
        part.setField(type, record.field(type));
    }
    return part;
}

void overlay(host::Value& configuration, const host::Value& part) {
    // Sets every field of `part` on the configuration, replacing fields with the same name. Fields
    // that `part` lacks stay as they were.
    for (const std::string& name : part.fieldNames()) {
        configuration.setField(name, part.field(name));
    }
}

}  // namespace

FigureList& figureList() {
    static FigureList list;
    return list;
}

void setSessionConnection(std::optional<host::Value> connection) {
    session() = Session{std::move(connection), std::nullopt};
}

void applySessionConnection(host::Value& configuration) {
    Session& s = session();
    if (!s.connection || !configuration.isStruct()) {
        return;
    }
    // Only the first apply records what it displaced, so applying again never stores the session's
    // own part as the original.
    if (!s.replaced) {
        s.replaced = connectionPart(configuration);
    }
    overlay(configuration, connectionPart(*s.connection));
}

void setSpecialMenuShown(bool shown) {
    specialMenu() = shown;
}

bool specialMenuShown() {
    return specialMenu();
}

void setAllPlotsShown(bool shown) {
    allPlots() = shown;
}

bool allPlotsShown() {
    return allPlots();
}

host::Value configurationToSave(const host::Value& configuration) {
    const Session& s = session();
    host::Value saved = configuration;
    // Restores only while the configuration's connection part still equals the session's. A
    // connection the user picked during the run is saved unchanged.
    if (s.connection && s.replaced &&
        common::compareStruct(connectionPart(configuration), connectionPart(*s.connection))) {
        overlay(saved, *s.replaced);
        // A sub-record that only the session connection brought goes too.
        const host::Value brought = connectionPart(*s.connection);
        for (const std::string& name : brought.fieldNames()) {
            // For example, a session type "x" over a configuration that used "y": replaced has no
            // field x, so the x sub-record is removed from the saved copy.
            if (!s.replaced->hasField(name) && saved.hasField(name)) {
                saved.removeField(name);
            }
        }
    }
    return saved;
}

}  // namespace app
