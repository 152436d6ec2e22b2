// The connection dialog AT_SigGen on the offscreen platform: how a record
// opens (defaults, limits, models, earlier layouts), how the controls map to
// the record on OK and leave it alone otherwise, the choices a model refuses,
// and a raw socket chosen in the dialog, checked and then used to reach the
// simulated instrument from the window.
#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "../instrument/sim_instrument.h"
#include "UI/at_sig_gen.h"
#include "UI/controls.h"
#include "common/app_records.h"
#include "common/compare_struct.h"
#include "host/numbers.h"
#include "window_test.h"

namespace {

using host::Value;
using instrument::testing::SimInstrument;
using Texts = std::vector<std::string>;

// The dialog's object name: whenShown finds the dialog by it, and the last check of the OK test
// looks for it among the open windows.
constexpr const char* kDialog = "figureVisaAddress";

// The fixture supplies the main window's handles h and the scripted UI that the socket test uses.
class ConnectionDialog : public apptest::WindowTest {};

// The entries of the connection pop-up, in their order.
Texts choices(const ui::Handles& h) {
    Texts out;
    auto* pm = h.get<QComboBox>("pmConnection");
    for (int i = 0; i < pm->count(); ++i) {
        out.push_back(pm->itemText(i).toStdString());
    }
    return out;
}

// The object name of the page the connection stack shows.
std::string shownPanel(const ui::Handles& h) {
    return h.get<QStackedWidget>("stackConnection")->currentWidget()->objectName().toStdString();
}

// The user's choice of the entry `text` in a pop-up.
void choose(const ui::Handles& h, const char* tag, const char* text) {
    auto* pm = h.get<QComboBox>(tag);
    const int i = pm->findText(QString::fromLatin1(text));
    ASSERT_GE(i, 0) << tag << " has no " << text;
    // Setting the index and then emitting activated changes the value and runs the control's
    // callback, as a user's pick would; the ASSERT returns early if the entry is missing.
    pm->setCurrentIndex(i);
    emit pm->activated(i);
}

// The user's typing into a field, confirmed with Return.
void type(const ui::Handles& h, const char* tag, const char* text) {
    auto* edit = h.get<QLineEdit>(tag);
    // Cleared first so the typed text replaces the field, not adds to it.
    edit->clear();
    QTest::keyClicks(edit, QString::fromLatin1(text));
    QTest::keyClick(edit, Qt::Key_Return);
}

void click(const ui::Handles& h, const char* tag) {
    h.get<QPushButton>(tag)->click();
}

// Splits "a=1 b=x" into its pairs.
std::vector<std::pair<std::string, std::string>> pairs(const std::string& text) {
    std::vector<std::pair<std::string, std::string>> out;
    std::istringstream in(text);
    // Items are split on whitespace, so no value may contain a space; only the first '=' of an
    // item splits it.
    for (std::string item; in >> item;) {
        const auto eq = item.find('=');
        out.emplace_back(item.substr(0, eq), item.substr(eq + 1));
    }
    return out;
}

// `record` with the edits "type=TCPIP GPIB.primary=40 ...": numbers where
// the value is one, else text.
Value edited(Value record, const std::string& edits) {
    // A record that is no structure, such as an empty Value, starts from an empty one.
    if (!record.isStruct()) {
        record = Value::structure();
    }
    for (const auto& [path, text] : pairs(edits)) {
        const double number = host::str2double(text);
        // Text that reads as a number is stored as a scalar, so "40" and "-5" become numbers while
        // "TCPIP" stays text.
        Value v = std::isnan(number) ? Value::text(text) : Value::scalar(number);
        const auto dot = path.find('.');
        // Only one level of nesting: "GPIB.primary" sets primary in GPIB, making GPIB first if the
        // record lacks it.
        if (dot == std::string::npos) {
            record.setField(path, std::move(v));
            continue;
        }
        const std::string sub = path.substr(0, dot);
        if (!record.hasField(sub)) {
            record.setField(sub, Value::structure());
        }
        record.field(sub).setField(path.substr(dot + 1), std::move(v));
    }
    return record;
}

TEST_F(ConnectionDialog, OpensOnTheRecordWithinLimitsAndTheModelsChoices) {
    const Value start = common::startConfiguration();
    // all is the list with no model given; c is the list model "c" offers, in which TCP/IP is
    // spelt with a slash.
    const Texts all = {"RS232", "GPIB", "TCPIP", "LAN"}, c = {"GPIB", "TCP/IP", "LAN"};
    const char* sigGen = "Signal Generator IO Connection";
    struct Case {
        Value record;
        std::string model;
        Texts choices;
        // Control tags with the text each must show, parsed by pairs, so no text here may contain
        // a space.
        std::string shown;  // "tag=text ..."
        const char* panel;
        const char* title;
    };
    // In row order: no record gives the defaults (GPIB address 19, GPIB0::19::INSTR); values out
    // of range are limited (board 99 to 15, primary 40 to 30, secondary -5 to None, port 12 to 9,
    // baud 115200 to 38400); a type the model lacks (RS232 for c, TCPIP for B) shows GPIB; a
    // lower-case type is taken; a LAN record builds address::port::SOCKET.
    const Case cases[] = {
        {Value(), "", all,
         "pmConnection=GPIB pmGpibBoard=0 pmPrimaryAddress=19 pmSecondaryAddress=None "
         "pmBaudRate=19200 pmHandShake=Xon/Xoff lblResource=GPIB0::19::INSTR",
         "configGPIB", sigGen},
        {edited(start,
                "GPIB.board=99 GPIB.primary=40 GPIB.secondary=-5 RS232.port=12 "
                "RS232.baudrate=115200"),
         "", all,
         "pmGpibBoard=15 pmPrimaryAddress=30 pmSecondaryAddress=None pmPortNumber=9 "
         "pmBaudRate=38400",
         "configGPIB", sigGen},
        {edited(start, "type=RS232"), "c", c, "pmConnection=GPIB", "configGPIB", sigGen},
        {edited(start, "type=TCPIP"),
         "B",
         {"RS232", "GPIB", "LAN"},
         "pmConnection=GPIB",
         "configGPIB",
         sigGen},
        {edited(start, "type=tcpip TCPIP.address=10.1.2.3"), "", all,
         "pmConnection=TCPIP lblResource=TCPIP0::10.1.2.3::INSTR", "configTCPIP", sigGen},
        {edited(Value(), "type=LAN LAN.address=inst.lab LAN.port=5025"), "c", c,
         "pmConnection=LAN editLANPort=5025 lblResource=TCPIP0::inst.lab::5025::SOCKET",
         "configLAN", sigGen},
        // The earlier flat layout, and a title instead of a model.
        {edited(Value(), "Connection=TCP/IP GPIBboard=2 Primary=7 HandShake=RTS/CTS"),
         "Network Analyzer", all,
         "pmConnection=TCPIP pmGpibBoard=2 pmPrimaryAddress=7 pmHandShake=RTS/CTS "
         "editLANAddress=0.0.0.0",
         "configTCPIP", "Network Analyzer IO Connection"},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.shown);
        // Set before AT_SigGen, which does not return until the dialog is closed; the handler
        // checks what opened and then cancels.
        apptest::whenShown(kDialog, [&](const ui::Handles& d) {
            EXPECT_EQ(choices(d), t.choices);
            for (const auto& [tag, text] : pairs(t.shown)) {
                EXPECT_EQ(ui::text(d.get(tag)), text) << tag;
            }
            EXPECT_EQ(shownPanel(d), t.panel);
            EXPECT_EQ(ui::title(d.window()), t.title);
            EXPECT_EQ(ui::tooltip(d.get("pmPrimaryAddress")),
                      "Select the primary address of your source.\r\nThe default factory "
                      "setting is 19.");
            click(d, "pbCancel");
        });
        const ui::SigGenAnswer a = ui::AT_SigGen(nullptr, t.record, t.model);
        EXPECT_EQ(a.response, "Cancel");
        // Cancel hands back the record unchanged; only the empty record may come back as a
        // different value.
        EXPECT_TRUE(common::compareStruct(a.config, t.record) || t.record.isEmpty());
    }
}

TEST_F(ConnectionDialog, OkHandsBackTheControlsAsTheRecordOthersChangeNothing) {
    const Value start = common::startConfiguration();
    // The dialog is ended by OK, by Cancel, and by closing its window, each with the same edits.
    for (const char* end : {"pbOK", "pbCancel", "close"}) {
        SCOPED_TRACE(end);
        apptest::whenShown(kDialog, [&](const ui::Handles& d) {
            choose(d, "pmConnection", "RS232");
            EXPECT_EQ(shownPanel(d), "configRS232");
            choose(d, "pmGpibBoard", "3");
            choose(d, "pmPrimaryAddress", "0");
            choose(d, "pmSecondaryAddress", "1");
            choose(d, "pmPortNumber", "5");
            choose(d, "pmBaudRate", "38400");
            choose(d, "pmHandShake", "RTS/CTS");
            // The pacing the RTS/CTS handshake asks for, shown both in the status text and as the
            // handshake label's tooltip.
            const std::string pacing =
                "Set the Instrument's RS-232 Pace to:\n  Transmit Pace = None\n  Receive Pace  = "
                "None\n  RTS/CTS       = RTS/CTS Pacing";
            EXPECT_EQ(ui::text(d.get("lblStatus")), pacing);
            EXPECT_EQ(ui::tooltip(d.get("lblHandShake")), pacing);
            // The resource follows the chosen port: port 5 gives ASRL5::INSTR.
            EXPECT_EQ(ui::text(d.get("lblResource")), "ASRL5::INSTR");
            // The spaces around the address are trimmed: the record on OK holds 10.0.0.7.
            type(d, "editTCPIPAddress", "  10.0.0.7 ");
            type(d, "editLANAddress", "inst");
            // A port that is no number keeps the last one; others are limited.
            for (const auto& [typed, kept] :
                 std::vector<std::pair<const char*, const char*>>{{"abc", "5025"},
                                                                  {"0", "1"},
                                                                  {"70000", "65535"},
                                                                  {"5025.4", "5025"},
                                                                  {"6000", "6000"}}) {
                // Each row types into the field and checks what it keeps; 5025.4 comes back as
                // 5025, and the last row leaves 6000 for the record.
                type(d, "editLANPort", typed);
                EXPECT_EQ(ui::text(d.get("editLANPort")), kept) << typed;
            }
            if (std::string(end) == "close") {
                d.window()->close();
            } else {
                click(d, end);
            }
        });
        const ui::SigGenAnswer a = ui::AT_SigGen(nullptr, start, "");
        // Cancel and closing the window both answer "Cancel" with the record as it was.
        if (std::string(end) != "pbOK") {
            EXPECT_EQ(a.response, "Cancel");
            EXPECT_TRUE(common::compareStruct(a.config, start));
            continue;
        }
        EXPECT_EQ(a.response, "OK");
        // The fields it does not edit (BBGtype, ...) stay as they were.
        EXPECT_TRUE(common::compareStruct(
            a.config, edited(start,
                             "type=RS232 GPIB.board=3 GPIB.primary=0 GPIB.secondary=1 "
                             "RS232.port=5 RS232.baudrate=38400 RS232.handshake=RTS/CTS "
                             "TCPIP.address=10.0.0.7 LAN.address=inst LAN.port=6000")));
    }
    // After all three endings no connection dialog is left among the top-level windows.
    const QWidgetList windows = QApplication::topLevelWidgets();
    EXPECT_TRUE(std::none_of(windows.begin(), windows.end(),
                             [](QWidget* w) { return w->objectName() == kDialog; }));
}

TEST_F(ConnectionDialog, AChoiceTheModelDoesNotOfferGoesBackButTheSocketIsNeverRefused) {
    apptest::whenShown(kDialog, [&](const ui::Handles& d) {
        QObject* pm = d.get("pmConnection");
        // Sets the pop-up's value and runs its callback as the control would, with the control and
        // the handles, then returns the text it shows.
        const auto pick = [&](double v) {
            ui::setValue(pm, v);
            ui::callModule("AT_SigGen", "pmConnection_Callback", {pm, d});
            return ui::text(pm);
        };
        // Model c offers three entries, so 4 is none of them and the pop-up goes back to its last
        // choice.
        EXPECT_EQ(pick(4), "GPIB");  // not in the list: the last choice
        EXPECT_EQ(pick(3), "LAN");
        EXPECT_EQ(shownPanel(d), "configLAN");
        // 0 is no entry either, and LAN, chosen just before, stays.
        EXPECT_EQ(pick(0), "LAN");
        click(d, "pbOK");
    });
    // The handler above runs inside this call; OK keeps LAN for model c.
    const ui::SigGenAnswer a = ui::AT_SigGen(nullptr, Value(), "c");
    EXPECT_EQ(a.config.field("type").toText(), "LAN");
}

TEST_F(ConnectionDialog, SocketChosenAndCheckedInTheDialogReachesTheInstrument) {
    SimInstrument sim("C");
    // The simulator listens on a local port, which must be open before any connection.
    ASSERT_GT(sim.port(), 0);
    const std::string port = std::to_string(sim.port());
    const std::string resource = "TCPIP0::127.0.0.1::" + port + "::SOCKET";
    struct Case {
        std::string port;
        const char* end;
    };
    // First port 1 with Cancel, where the check cannot reach the instrument, then the simulator's
    // port with OK.
    for (const Case& t : {Case{"1", "pbCancel"}, Case{port, "pbOK"}}) {
        SCOPED_TRACE(t.port);
        std::string status;
        apptest::whenShown(kDialog, [&](const ui::Handles& d) {
            EXPECT_EQ(ui::title(d.window()), "Signal Generator IO Connection");
            choose(d, "pmConnection", "LAN");
            type(d, "editLANAddress", "127.0.0.1");
            type(d, "editLANPort", t.port.c_str());
            click(d, "pbCheckHardware");
            status = ui::text(d.get("lblStatus"));
            click(d, t.end);
        });
        // The menu item opens the dialog from the main window; the handler registered just above
        // runs inside it.
        h.get<QAction>("menuConfigSigGenIO")->trigger();
        const std::string checked = "TCPIP0::127.0.0.1::" + t.port + "::SOCKET: ";
        // The status starts with the resource that was checked, followed by ": ".
        EXPECT_EQ(status.substr(0, checked.size()), checked) << status;
        const bool reached = t.end == std::string("pbOK");
        EXPECT_EQ(status.find("Succeed") != std::string::npos, reached) << status;
        // Cancel leaves the starting type GPIB in the application's record; OK stores LAN.
        EXPECT_EQ(common::appRecords().configuration.field("type").toText(),
                  reached ? "LAN" : "GPIB");
    }
    EXPECT_EQ(ui::resourceName(common::appRecords().configuration), resource);
    // BBGtype, a field the dialog does not edit, stays as it was.
    EXPECT_EQ(common::appRecords().configuration.field("BBGtype").toText(), "001");

    // The window's instrument commands now go to the socket.
    common::appRecords().SigGenSettings.Frequency = 2.4e9;
    // A fresh scripted UI, so only messages from the refresh are counted.
    scripted = pw_test::ScriptedUi();
    h.get<QPushButton>("pbRefresh")->click();
    // The refresh showed no message to the user.
    EXPECT_TRUE(scripted.callsOf(pw_test::ScriptedUi::Kind::Message).empty());
    // *OPC? answers once the instrument has finished the commands sent before it, so the settings
    // below are in place when inspected.
    ASSERT_TRUE(instrument::hwQuery(common::appRecords().configuration, "*OPC?").ok());
    // The simulator holds the frequency set in the window's settings, with its RF output on.
    sim.inspect([](sim::Instrument& in) {
        EXPECT_EQ(in.settings().frequencyHz, 2.4e9);
        EXPECT_TRUE(in.settings().rfOutput);
    });
}

}  // namespace
