// What belongs to this run of the window only: the secondary windows of the
// application (figureList) and a connection given on the command line, which
// is used for the run without becoming the user's saved connection.
#pragma once

#include <QPointer>
#include <QWidget>
#include <optional>

#include "value/value.h"

namespace app {

// `figureList`: the advanced settings dialog, created hidden at start-up and
// reused every time it is opened.
struct FigureList {
    QPointer<QWidget> AdvSettings;
};
FigureList& figureList();

// The connection of `phase-wobble-gui --connect RESOURCE`: a connection record
// whose `type` and sub-record of that type replace those of `configuration`
// for this run.
void setSessionConnection(std::optional<host::Value> connection);
// Puts the session connection into `configuration` (after the saved
// configuration was read) and remembers what it replaced.
void applySessionConnection(host::Value& configuration);
// Ours: `phase-wobble-gui --special-menu` shows the Special menu (Save
// Wave), which the menu bar otherwise keeps hidden.
void setSpecialMenuShown(bool shown);
bool specialMenuShown();
// Ours: `phase-wobble-gui --all-plots` shows the Plot menu's Waterfall, Eye
// Diagram and Scatter Diagram items, which the menu bar otherwise keeps hidden.
void setAllPlotsShown(bool shown);
bool allPlotsShown();

// The record to save at the end of the run: `configuration`, with the
// connection that was saved before put back while the session connection is
// still the one in use. A connection the user chose during the run is saved.
host::Value configurationToSave(const host::Value& configuration);

}  // namespace app
