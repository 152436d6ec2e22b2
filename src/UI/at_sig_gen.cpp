/*
 * Edits an instrument connection record (GPIB, RS232, VISA TCP/IP or the raw "LAN" socket) in a
 * modal dialog. `AT_SigGen` registers the module, then opens or reuses the layout, whose
 * `DialogState` lives in a `StateHolder` child of the window. It resets that state, restructures
 * and limits the incoming record, pushes it into the controls and runs `exec`. Callbacks are
 * dispatched by name through the `Module`. They read the controls back through `UpdateConfig`,
 * keep the VISA resource-name label current and store the OK/Cancel answer in the state. After
 * `exec`, "OK" returns the record rebuilt from the controls and anything else returns the caller's
 * record; the window is then deleted.
 */
#include "UI/at_sig_gen.h"

#include <strings.h>

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QFontDatabase>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPointer>
#include <QStackedWidget>
#include <algorithm>
#include <cmath>
#include <exception>
#include <utility>

#include "UI/background_task.h"
#include "UI/controls.h"
#include "UI/figures.h"
#include "host/numbers.h"
#include "host/ui_service.h"
#include "instrument/wrappers.h"

namespace ui {
namespace {

using host::Value;

constexpr const char* kModuleName = "AT_SigGen";
constexpr const char* kLayout = "AT_SigGen";
// The record's sub-record for the raw socket is named "LAN" as well, so this one name serves both
// the list entry and the field.
constexpr const char* kLan = "LAN";  // ours: the raw SCPI socket, last under every model
constexpr double kDefaultLanPort = 5025;

// What the dialog keeps beside its controls while it is open.
struct DialogState {
    // A 1-based position in pmConnection, used to undo a choice the current list does not offer.
    int lastConnection = 2;  // the connection choice before the current one
    int model = 0;           // 0 every kind, 1 "b", 2 "c"
    std::string answer;      // "OK" or "Cancel"; empty while open or when closed
    Value config;            // the record the dialog opened on, restructured and limited
};

// Holds the state as a child object of the dialog, so it lives as long as the window.
class StateHolder : public QObject {
  public:
    // The object name is how `state` finds the holder; being a child of the window, it is
    // destroyed with the window.
    explicit StateHolder(QWidget* window) : QObject(window) { setObjectName(kName); }
    static constexpr const char* kName = "qt_pw_sigGenState";
    DialogState state;
};

// Every callback reaches the dialog's state through here, so callbacks only work after
// `openDialog` has made the holder. Without one it throws, and the update functions catch that and
// show it in the status line.
DialogState& state(const Handles& h) {
    QWidget* window = h.window();
    auto* holder = window != nullptr
                       ? window->findChild<StateHolder*>(QLatin1String(StateHolder::kName),
                                                         Qt::FindDirectChildrenOnly)
                       : nullptr;
    if (holder == nullptr) {
        throw std::invalid_argument("the connection dialog is not open");
    }
    return holder->state;
}

bool equalsIgnoringCase(const std::string& a, const std::string& b) {
    return strcasecmp(a.c_str(), b.c_str()) == 0;
}

std::string trimmed(const std::string& s) {
    return QString::fromStdString(s).trimmed().toStdString();
}

QComboBox* combo(const Handles& h, const char* tag) {
    return h.get<QComboBox>(tag);
}

void setStatus(const Handles& h, const std::string& text) {
    setText(h.get("lblStatus"), text);
}

// --- record fields ------------------------------------------------------------

bool isNumber(const Value& v) {
    // A logical value counts as a number; an empty or NaN value does not.
    return (v.isNumeric() || v.isLogical()) && !v.isEmpty() && !std::isnan(v.toDouble());
}

double number(const Value& record, const char* sub, const char* name) {
    return record.field(sub).field(name).toDouble();
}

void setNumber(Value& record, const char* sub, const char* name, double v) {
    record.field(sub).setField(name, Value::scalar(v));
}

std::string textField(const Value& v, const char* name) {
    return v.isStruct() && v.hasField(name) && v.field(name).isChar() ? v.field(name).toText()
                                                                      : std::string();
}

// clamp(round(v)) into lo..hi, as every numeric field of the record is limited.
double limited(double v, double lo, double hi) {
    // The value is rounded, then capped at `hi`, then raised to `lo`, e.g. 70000.4 with 1..65535
    // gives 65535 and -3 gives 1.
    return std::max(std::min(std::round(v), hi), lo);
}

// --- list positions -----------------------------------------------------------

// The list's spelling of the VISA TCP/IP choice is "TCP/IP"; the record's "TCPIP".
std::string listSpelling(const std::string& text) {
    return equalsIgnoringCase(text, "TCPIP") ? "TCP/IP" : text;
}

// The 1-based position of the entry equal to `text` (any case; "TCPIP" and
// "TCP/IP" are the same choice), or 1 when there is none.
int ConvertStringToIndex(const QComboBox* control, const std::string& text) {
    const std::string wanted = listSpelling(text);
    for (int i = 0; i < control->count(); ++i) {
        // Both sides go through `listSpelling`, so a record "tcpip" finds a list entry "TCP/IP",
        // and the reverse.
        if (equalsIgnoringCase(listSpelling(control->itemText(i).toStdString()), wanted)) {
            return i + 1;
        }
    }
    // Unknown text selects the first entry rather than failing.
    return 1;
}

// The entry at a 1-based position (the first one outside the list), "TCP/IP"
// spelled as the record spells it.
std::string ConvertIndexToString(const QComboBox* control, int index) {
    if (control->count() == 0) {
        return {};
    }
    // An index outside 1..count, such as 0 when nothing is selected, reads the first entry.
    if (index < 1 || index > control->count()) {
        index = 1;
    }
    const std::string entry = control->itemText(index - 1).toStdString();
    return entry == "TCP/IP" ? "TCPIP" : entry;
}

// The connection kind a model does not have: a record of that type opens as GPIB.
const char* excludedType(int model) {
    // These match `connectionChoices`: model 1 lists no TCPIP and model 2 lists no RS232.
    return model == 1 ? "TCPIP" : model == 2 ? "RS232" : nullptr;
}

void applyModelRule(DialogState& st) {
    const char* excluded = excludedType(st.model);
    // The comparison ignores case, so "tcpip" under model 1 also becomes "GPIB".
    if (excluded != nullptr && equalsIgnoringCase(textField(st.config, "type"), excluded)) {
        st.config.setField("type", Value::text("GPIB"));
    }
}

std::string connectionTip(const std::vector<std::string>& choices) {
    std::string tip = "How the instrument is connected:";
    for (const std::string& c : choices) {
        const std::string kind = listSpelling(c);
        tip += "\n" + c + " - " +
               (kind == "RS232"    ? "a serial port"
                : kind == "GPIB"   ? "a GPIB interface board"
                : kind == "TCP/IP" ? "the network, through VISA TCP/IP (VXI-11)"
                                   : "the network, through the instrument's SCPI socket");
    }
    return tip;
}

// --- subfunctions ---------------------------------------------------------------

void UpdateConnectionSelections(const Handles& h) {
    // Rebuilding the list clears its selection, so callers must select an entry afterwards, as
    // `UpdateGuiObjects` does.
    try {
        DialogState& st = state(h);
        applyModelRule(st);
        const std::vector<std::string> choices = connectionChoices(st.model);
        QComboBox* pm = combo(h, "pmConnection");
        pm->clear();
        for (const std::string& c : choices) {
            pm->addItem(QString::fromStdString(c));
        }
        setTooltip(pm, connectionTip(choices));
    } catch (const std::exception& e) {
        setStatus(h, e.what());
    }
}

void UpdateGuiObjects(const Handles& h) {
    try {
        DialogState& st = state(h);
        applyModelRule(st);
        UpdateConnectionSelections(h);
        const Value& c = st.config;
        QComboBox* pm = combo(h, "pmConnection");
        // The pop-up positions are 1-based while the record holds numbers. The board and primary
        // pop-ups start at 0, so they add 1. The secondary pop-up starts with "None", so it adds
        // 2: secondary 5 selects position 7, and -1 selects "None" at 1.
        setValue(pm, ConvertStringToIndex(pm, textField(c, "type")));
        setValue(h.get("pmGpibBoard"), number(c, "GPIB", "board") + 1);
        setValue(h.get("pmPrimaryAddress"), number(c, "GPIB", "primary") + 1);
        setValue(h.get("pmSecondaryAddress"), number(c, "GPIB", "secondary") + 2);
        // The port pop-up starts at 1, so the port number is its position.
        setValue(h.get("pmPortNumber"), number(c, "RS232", "port"));
        // The baud rate is found by its text; a rate that is not listed selects the first entry.
        setValue(h.get("pmBaudRate"),
                 ConvertStringToIndex(combo(h, "pmBaudRate"),
                                      host::num2str(number(c, "RS232", "baudrate"))));
        setValue(h.get("pmHandShake"),
                 ConvertStringToIndex(combo(h, "pmHandShake"),
                                      textField(c.field("RS232"), "handshake")));
        setText(h.get("editTCPIPAddress"), textField(c.field("TCPIP"), "address"));
        setText(h.get("editLANAddress"), textField(c.field(kLan), "address"));
        setText(h.get("editLANPort"), host::num2str(number(c, kLan, "port")));
        // The connection position is stored after the list has been rebuilt, so it indexes the
        // current list.
        st.lastConnection = static_cast<int>(value(pm));
    } catch (const std::exception& e) {
        setStatus(h, e.what());
    }
}

void UpdateRS232HandShakingToolTip(const Handles& h) {
    // Position 2 asks for Xon receive pacing and position 3 for RTS/CTS; any other position gives
    // None and Off.
    const std::string tip = handShakeTip(static_cast<int>(value(h.get("pmHandShake"))));
    setTooltip(h.get("pmHandShake"), tip);
    setTooltip(h.get("lblHandShake"), tip);
    // The tip goes to the status line only while RS232 is the chosen connection.
    if (textField(UpdateConfig(h), "type") == "RS232") {
        setStatus(h, tip);
    }
}

// The panel of a connection kind: only the chosen one is shown.
void showControls(const Handles& h, const std::string& type) {
    auto* stack = h.get<QStackedWidget>("stackConnection");
    // The panel tag is "config" plus the record's spelling, e.g. "configTCPIP" or "configLAN"; no
    // type at all shows the GPIB panel.
    const std::string tag = "config" + (type.empty() ? std::string("GPIB") : type);
    stack->setCurrentWidget(h.get<QWidget>(tag));
}

void EnableGuiObjects(const Handles& h) {
    QComboBox* pm = combo(h, "pmConnection");
    showControls(h, ConvertIndexToString(pm, static_cast<int>(value(pm))));
}

// The connection as a VISA resource name, kept current under the panels.
void UpdateIoAddress(const Handles& h) {
    setText(h.get("lblResource"), resourceName(UpdateConfig(h)));
}

// --- callbacks ----------------------------------------------------------------------

void pmConnectionCallback(const Handles& h) {
    DialogState& st = state(h);
    QComboBox* pm = combo(h, "pmConnection");
    // A choice the model does not offer goes back to the last one (GPIB when
    // that was not one either). The raw socket is offered under every model.
    const int count = pm->count();
    const auto offered = [count](int i) { return i >= 1 && i <= count; };
    // A position outside 1..count goes back to the last valid one. If that is invalid too, it
    // becomes GPIB's position, which is 1 if GPIB is not listed.
    if (!offered(static_cast<int>(value(pm)))) {
        if (!offered(st.lastConnection)) {
            st.lastConnection = ConvertStringToIndex(pm, "GPIB");
        }
        setValue(pm, st.lastConnection);
    }
    st.lastConnection = static_cast<int>(value(pm));
    EnableGuiObjects(h);
    UpdateIoAddress(h);
    // The status line is cleared before the RS232 tip may refill it below.
    setStatus(h, "");
    if (textField(UpdateConfig(h), "type") == "RS232") {
        UpdateRS232HandShakingToolTip(h);
    }
}

void addressCallback(const Handles& h, const char* tag) {
    QObject* edit = h.get(tag);
    // The trimmed text is written back into the field, so the field shows what the record will
    // hold.
    setText(edit, trimmed(text(edit)));
    UpdateIoAddress(h);
}

// A port that is not a number keeps the last one; others are limited to 1..65535.
void editLanPortCallback(const Handles& h) {
    DialogState& st = state(h);
    QObject* edit = h.get("editLANPort");
    // `typed` is NaN when the text is not a number, e.g. "abc" keeps the stored port, while
    // "70000" becomes 65535.
    const double typed = host::str2double(text(edit));
    const double port =
        std::isnan(typed) ? number(st.config, kLan, "port") : limited(typed, 1, 65535);
    setNumber(st.config, kLan, "port", port);
    setText(edit, host::num2str(port));
    UpdateIoAddress(h);
}

void checkHardware(const Handles& h) {
    // The busy pointer is restored explicitly below, before the status line is written.
    host::BusyPointer busy(host::ui());
    const Value config = UpdateConfig(h);
    const std::string resource = resourceName(config);
    setStatus(h, "... Checking ...");
    instrument::Result result;
    std::string identity;
    try {
        TaskOptions options;
        options.title = "Check Hardware";
        options.stages = {"Asking " +
                          (resource.empty() ? std::string("the instrument") : resource) +
                          " for its identity"};
        // The task writes `result` and `identity` through references. The identity query is sent
        // only after `VerifyComm` succeeds, and an empty reply adds no line.
        runInBackground(
            [&](TaskProgress&) {
                result = instrument::VerifyComm(config);
                if (result.ok()) {
                    const instrument::Result idn = instrument::hwQuery(config, "*IDN?");
                    if (idn.ok()) {
                        identity = trimmed(idn.response);
                    }
                }
            },
            options, h.window());
    } catch (const std::exception& e) {
        // A failure to run the task is reported like a failed check, with code -1 and the
        // exception's text.
        result = {-1, e.what()};
    }
    busy.restore();
    // The status reads "<resource>: <response>", plus a second line with the instrument's identity
    // when it answered.
    std::string line = resource.empty() ? result.response : resource + ": " + result.response;
    if (!identity.empty()) {
        line += "\n" + identity;
    }
    setStatus(h, line);
}

void finish(const Handles& h, const char* answer) {
    state(h).answer = answer;
    if (auto* dialog = qobject_cast<QDialog*>(h.window())) {
        // OK and Cancel both end `exec` as Accepted; only `answer` tells them apart. A window
        // closed by its own button leaves `answer` empty, which `AT_SigGen` treats as Cancel.
        dialog->done(QDialog::Accepted);
    }
}

Subfunction onHandles(void (*f)(const Handles&)) {
    // This adapts a function of the handles to a subfunction that receives the calling record.
    return [f](const Call& c) { f(c.record()); };
}

Subfunction addressUpdate() {
    return onHandles(UpdateIoAddress);
}

Module makeModule() {
    // These names are what the layout's callbacks and `callModule` dispatch on, so renaming one
    // here breaks its caller.
    return Module(kModuleName,
                  {
                      {"pmConnection_Callback", onHandles(pmConnectionCallback)},
                      {"pmGpibBoard_Callback", addressUpdate()},
                      {"pmPrimaryAddress_Callback", addressUpdate()},
                      {"pmSecondaryAddress_Callback", addressUpdate()},
                      {"pmPortNumber_Callback", addressUpdate()},
                      {"pmBaudRate_Callback", addressUpdate()},
                      {"pmHandShake_Callback",
                       [](const Call& c) {
                           UpdateRS232HandShakingToolTip(c.record());
                           UpdateIoAddress(c.record());
                       }},
                      {"editTCPIPAddress_Callback",
                       [](const Call& c) { addressCallback(c.record(), "editTCPIPAddress"); }},
                      {"editLANAddress_Callback",
                       [](const Call& c) { addressCallback(c.record(), "editLANAddress"); }},
                      {"editLANPort_Callback", onHandles(editLanPortCallback)},
                      {"pbCheckHardware_Callback", onHandles(checkHardware)},
                      {"pbOK_Callback", [](const Call& c) { finish(c.record(), "OK"); }},
                      {"pbCancel_Callback", [](const Call& c) { finish(c.record(), "Cancel"); }},
                      {"UpdateGuiObjects", onHandles(UpdateGuiObjects)},
                      {"UpdateConnectionSelections", onHandles(UpdateConnectionSelections)},
                      {"UpdateRS232HandShakingToolTip", onHandles(UpdateRS232HandShakingToolTip)},
                      {"EnableGuiObjects", onHandles(EnableGuiObjects)},
                      {"UpdateIoAddress", onHandles(UpdateIoAddress)},
                  });
}

// --- opening ------------------------------------------------------------------------

// The address pop-ups, filled once per window.
void fillPopups(const Handles& h) {
    // Each pop-up gets its optional first entry, then the whole numbers from..to, with both ends
    // included.
    const auto numbers = [&](const char* tag, int from, int to, const char* first) {
        QComboBox* pm = combo(h, tag);
        pm->clear();
        if (first != nullptr) {
            pm->addItem(QString::fromLatin1(first));
        }
        for (int i = from; i <= to; ++i) {
            pm->addItem(QString::number(i));
        }
    };
    numbers("pmGpibBoard", 0, 15, nullptr);
    numbers("pmPrimaryAddress", 0, 30, nullptr);
    // The leading "None" is why secondary positions are offset by 2 rather than 1.
    numbers("pmSecondaryAddress", 0, 31, "None");
    numbers("pmPortNumber", 1, 9, nullptr);
}

// The open dialog (reused when one is open), its control record and state.
QWidget* openDialog(QWidget* parent) {
    QWidget* window = openLayout(kLayout, parent, true);
    // Setup runs only for a fresh window, so a reused one does not get a second `StateHolder` or
    // duplicate connections.
    if (ui::guidata(window).empty()) {
        const Handles h = Handles::of(window);
        setGuidata(window, h);
        bindCallbacks(h);
        fillPopups(h);
        new StateHolder(window);  // owned by the window
        // The resource name follows the typing, before the field is left.
        for (const char* tag : {"editTCPIPAddress", "editLANAddress", "editLANPort"}) {
            auto* edit = h.get<QLineEdit>(tag);
            // `textChanged` fires on each keystroke, so the resource label follows the typing;
            // `editingFinished` callbacks still trim and limit afterwards.
            QObject::connect(edit, &QLineEdit::textChanged, edit, [edit, window] {
                callModule(kModuleName, "UpdateIoAddress", {edit, guidata(window)});
            });
        }
        // A fixed-pitch status line: the pacing settings it shows line up.
        auto* status = h.get<QLabel>("lblStatus");
        QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        fixed.setPointSize(status->font().pointSize());
        status->setFont(fixed);
        const QFontMetrics metrics(status->font());
        // The minimum size fits 52 average characters by four lines, plus the label's margins.
        status->setMinimumSize(metrics.averageCharWidth() * 52,
                               metrics.lineSpacing() * 4 + 2 * (status->margin() + 2));
    }
    // The window stays hidden while it is being filled; `exec` shows it.
    window->hide();
    QPalette p = window->palette();
    p.setColor(QPalette::Window, QApplication::palette().color(QPalette::Button));
    window->setPalette(p);
    return window;
}

// Numbers within their ranges; the baud rate within the first and third
// entries of its pop-up.
void limitConfig(Value& c, const Handles& h) {
    const QComboBox* baud = combo(h, "pmBaudRate");
    // The baud limits are the numbers in the pop-up's first and third entries, so the layout must
    // list at least three rates.
    const double baudLow = host::str2double(baud->itemText(0).toStdString());
    const double baudHigh = host::str2double(baud->itemText(2).toStdString());
    setNumber(c, "GPIB", "board", limited(number(c, "GPIB", "board"), 0, 15));
    setNumber(c, "GPIB", "primary", limited(number(c, "GPIB", "primary"), 0, 30));
    // A secondary address of -1 is allowed and stands for "None".
    setNumber(c, "GPIB", "secondary", limited(number(c, "GPIB", "secondary"), -1, 31));
    setNumber(c, "RS232", "port", limited(number(c, "RS232", "port"), 1, 9));
    setNumber(c, "RS232", "baudrate", limited(number(c, "RS232", "baudrate"), baudLow, baudHigh));
    // The TCP/IP board is always 0, whatever the record held.
    setNumber(c, "TCPIP", "board", 0);
    setNumber(c, kLan, "port", limited(number(c, kLan, "port"), 1, 65535));
}

void placeOver(QWidget* dialog, const QWidget* parent) {
    dialog->adjustSize();
    const QRect p = parent->frameGeometry();
    // The dialog is centred horizontally on the parent's frame, with its top at the parent's top
    // edge.
    dialog->move(p.x() + p.width() / 2 - dialog->width() / 2, p.y());
}

}  // namespace

// --- the record -------------------------------------------------------------------------

host::Value initConfig() {
    // These defaults are also the reference for `reStructureConfig`: each default field's kind
    // decides what counts as valid there.
    Value gpib = Value::structure();
    gpib.setField("board", Value::scalar(0));
    gpib.setField("primary", Value::scalar(19));
    gpib.setField("secondary", Value::scalar(-1));
    Value rs232 = Value::structure();
    rs232.setField("port", Value::scalar(1));
    rs232.setField("baudrate", Value::scalar(19200));
    rs232.setField("handshake", Value::text("Xon/Xoff"));
    Value tcpip = Value::structure();
    tcpip.setField("address", Value::text("0.0.0.0"));
    tcpip.setField("board", Value::scalar(0));
    Value lan = Value::structure();
    lan.setField("address", Value::text("0.0.0.0"));
    lan.setField("port", Value::scalar(kDefaultLanPort));
    Value c = Value::structure();
    c.setField("type", Value::text("GPIB"));
    c.setField("GPIB", std::move(gpib));
    c.setField("RS232", std::move(rs232));
    c.setField("TCPIP", std::move(tcpip));
    c.setField(kLan, std::move(lan));
    return c;
}

host::Value reStructureConfig(const host::Value& config) {
    // The first element of a record; anything else starts empty.
    Value r = Value::structure();
    // Only the top-level fields of a non-empty struct are copied; any other value starts the
    // rebuild from an empty record.
    if (config.isStruct() && !config.isEmpty()) {
        for (const std::string& name : config.fieldNames()) {
            r.setField(name, config.field(name));
        }
    }
    // The earlier layout: one flat record.
    if (r.hasField("Connection")) {
        if (r.field("Connection").isChar() && !r.hasField("type")) {
            const std::string type = r.field("Connection").toText();
            r.setField("type", Value::text(type == "TCP/IP" ? "TCPIP" : type));
        }
        r.removeField("Connection");
    }
    struct Flat {
        const char* field;
        const char* sub;
        const char* name;
    };
    for (const Flat& f :
         {Flat{"GPIBboard", "GPIB", "board"}, Flat{"Primary", "GPIB", "primary"},
          Flat{"Secondary", "GPIB", "secondary"}, Flat{"RS232Port", "RS232", "port"},
          Flat{"BaudRate", "RS232", "baudrate"}, Flat{"HandShake", "RS232", "handshake"}}) {
        // Each flat field moves into its sub-record unless that sub-record already has the field,
        // e.g. {Primary: 7} becomes GPIB.primary = 7. The flat field is then removed.
        if (!r.hasField(f.field)) {
            continue;
        }
        // A sub-record that is not a struct is replaced by an empty one here.
        Value sub =
            r.hasField(f.sub) && r.field(f.sub).isStruct() ? r.field(f.sub) : Value::structure();
        if (!sub.hasField(f.name)) {
            sub.setField(f.name, r.field(f.field));
        }
        r.setField(f.sub, std::move(sub));
        r.removeField(f.field);
    }
    // Whatever is missing, or of the wrong kind, from the defaults.
    const Value defaults = initConfig();
    // A missing, empty or non-text type becomes "GPIB".
    if (textField(r, "type").empty()) {
        r.setField("type", defaults.field("type"));
    }
    for (const char* kind : {"GPIB", "RS232", "TCPIP", kLan}) {
        Value sub = Value::structure();
        if (r.hasField(kind) && r.field(kind).isStruct() && !r.field(kind).isEmpty()) {
            for (const std::string& name : r.field(kind).fieldNames()) {
                sub.setField(name, r.field(kind).field(name));
            }
        }
        const Value& d = defaults.field(kind);
        for (const std::string& name : d.fieldNames()) {
            const Value& def = d.field(name);
            // A field fits when it has the default's kind: text where the default is text, a
            // non-empty, non-NaN number or logical otherwise.
            const bool fits = sub.hasField(name) &&
                              (def.isChar() ? sub.field(name).isChar() : isNumber(sub.field(name)));
            if (fits) {
                continue;
            }
            // A missing LAN address copies the TCPIP address. TCPIP comes earlier in the loop, so
            // that address has already been repaired.
            if (kind == std::string(kLan) && name == "address") {
                sub.setField(name, r.field("TCPIP").field("address"));
            } else {
                sub.setField(name, def);
            }
        }
        r.setField(kind, std::move(sub));
    }
    return r;
}

// Model 2 spells "TCP/IP" and the others "TCPIP"; both are matched by `listSpelling`.
std::vector<std::string> connectionChoices(int model) {
    switch (model) {
        case 1:
            return {"RS232", "GPIB", kLan};
        case 2:
            return {"GPIB", "TCP/IP", kLan};
        default:
            return {"RS232", "GPIB", "TCPIP", kLan};
    }
}

// The result starts from the stored record, so unknown top-level fields survive. Each sub-record,
// however, is rebuilt from the controls alone.
host::Value UpdateConfig(const Handles& h) {
    const DialogState& st = state(h);
    Value r = st.config;
    const QComboBox* pm = combo(h, "pmConnection");
    r.setField("type", Value::text(ConvertIndexToString(pm, static_cast<int>(value(pm)))));

    Value gpib = Value::structure();
    // These are the inverse of the offsets in `UpdateGuiObjects`: position 1 of the secondary
    // pop-up ("None") gives -1.
    gpib.setField("board", Value::scalar(value(h.get("pmGpibBoard")) - 1));
    gpib.setField("primary", Value::scalar(value(h.get("pmPrimaryAddress")) - 1));
    gpib.setField("secondary", Value::scalar(value(h.get("pmSecondaryAddress")) - 2));
    r.setField("GPIB", std::move(gpib));

    Value rs232 = Value::structure();
    rs232.setField("port", Value::scalar(value(h.get("pmPortNumber"))));
    // The baud rate is read from the pop-up's text, not its position.
    rs232.setField("baudrate", Value::scalar(host::str2double(text(h.get("pmBaudRate")))));
    rs232.setField("handshake", Value::text(text(h.get("pmHandShake"))));
    r.setField("RS232", std::move(rs232));

    Value tcpip = Value::structure();
    tcpip.setField("address", Value::text(trimmed(text(h.get("editTCPIPAddress")))));
    tcpip.setField("board", Value::scalar(0));
    r.setField("TCPIP", std::move(tcpip));

    const double typedPort = host::str2double(text(h.get("editLANPort")));
    Value lan = Value::structure();
    lan.setField("address", Value::text(trimmed(text(h.get("editLANAddress")))));
    // A port that does not parse keeps the stored one; others are limited as in
    // `editLanPortCallback`.
    lan.setField("port", Value::scalar(std::isnan(typedPort) ? number(st.config, kLan, "port")
                                                             : limited(typedPort, 1, 65535)));
    r.setField(kLan, std::move(lan));
    return r;
}

// E.g. position 3 gives Receive Pace = None with RTS/CTS = RTS/CTS Pacing; position 2 gives
// Receive Pace = Xon with RTS/CTS = Off.
std::string handShakeTip(int value) {
    const char* receive = value == 2 ? "Xon" : "None";
    const char* rtsCts = value == 3 ? "RTS/CTS Pacing" : "Off";
    return std::string(
               "Set the Instrument's RS-232 Pace to:\n  Transmit Pace = None\n  Receive "
               "Pace  = ") +
           receive + "\n  RTS/CTS       = " + rtsCts;
}

std::string resourceName(const host::Value& c) {
    const std::string type = textField(c, "type");
    // The type must name a struct sub-record of the same name, otherwise there is no resource
    // name.
    if (type.empty() || !c.hasField(type) || !c.field(type).isStruct()) {
        return {};
    }
    const Value& sub = c.field(type);
    // A missing or non-numeric field shows as "?", as does an empty address, e.g. an empty LAN
    // address with port 5025 gives "TCPIP0::?::5025::SOCKET".
    const auto numberText = [&sub](const char* name) -> std::string {
        if (!sub.hasField(name) || !isNumber(sub.field(name))) {
            return "?";
        }
        return host::num2str(sub.field(name).toDouble());
    };
    const auto address = [&sub] {
        const std::string a = textField(sub, "address");
        return a.empty() ? std::string("?") : a;
    };
    if (equalsIgnoringCase(type, "GPIB")) {
        std::string name = "GPIB" + numberText("board") + "::" + numberText("primary");
        // A negative secondary address is left out: board 0, primary 19, secondary -1 gives
        // "GPIB0::19::INSTR".
        if (sub.hasField("secondary") && sub.field("secondary").toDouble() >= 0) {
            name += "::" + numberText("secondary");
        }
        return name + "::INSTR";
    }
    if (equalsIgnoringCase(type, "RS232")) {
        return "ASRL" + numberText("port") + "::INSTR";
    }
    if (equalsIgnoringCase(type, "TCPIP")) {
        return "TCPIP" + numberText("board") + "::" + address() + "::INSTR";
    }
    if (equalsIgnoringCase(type, kLan)) {
        return "TCPIP0::" + address() + "::" + numberText("port") + "::SOCKET";
    }
    return {};
}

const Module& sigGenModule() {
    // The module is built once, on first use, and the same instance is returned after that.
    static const Module module = makeModule();
    return module;
}

SigGenAnswer AT_SigGen(QWidget* parentGui, const host::Value& config, const std::string& model,
                       const std::string& windowTitle) {
    // The module is registered only if none by that name exists yet, so callbacks can dispatch to
    // it.
    if (findModule(kModuleName) == nullptr) {
        registerModule(sigGenModule());
    }
    // The dialog, hidden, and its state; "b" and "c" name models, other text the title.
    QPointer<QWidget> window = openDialog(parentGui);
    const Handles h = guidata(window);
    DialogState& st = state(h);
    // The state is reset on each call, because a reused window keeps its holder from the last
    // time.
    st = DialogState{};
    std::string titleText = model;
    // "b" and "c" in any case select models 1 and 2 and give no title text.
    if (equalsIgnoringCase(model, "b") || equalsIgnoringCase(model, "c")) {
        st.model = equalsIgnoringCase(model, "b") ? 1 : 2;
        titleText.clear();
    }
    // The record, its numbers limited to what the pop-ups hold.
    st.config = config.isStruct() ? reStructureConfig(config) : initConfig();
    limitConfig(st.config, h);
    if (!windowTitle.empty()) {
        setTitle(window, windowTitle);
    } else if (!titleText.empty()) {
        setTitle(window, titleText + " IO Connection");
    }
    // Fonts, and the two tooltips of two lines.
    try {
        // A failure to resize fonts is ignored; the dialog opens anyway.
        resizeAllFonts(h);
    } catch (...) {
    }
    setTooltip(h.get("pmBaudRate"),
               "Select the communication baud rate.\r\nNOTE: This must agree with the instrument.");
    setTooltip(h.get("pmPrimaryAddress"),
               "Select the primary address of your source.\r\nThe default factory setting is 19.");
    // Every control from the record.
    setStatus(h, "");
    // The controls are filled from the record first, because the next three calls read the
    // controls back.
    UpdateGuiObjects(h);
    UpdateRS232HandShakingToolTip(h);
    EnableGuiObjects(h);
    UpdateIoAddress(h);
    // Over the parent once its size is known: centred across it, top edges level.
    if (parentGui != nullptr) {
        try {
            // This is done after filling, because `placeOver` sizes the dialog to its contents
            // first; a failure to place it is ignored.
            placeOver(window, parentGui);
        } catch (...) {
        }
    }
    if (auto* dialog = qobject_cast<QDialog*>(window.data())) {
        dialog->exec();  // until OK, Cancel or the window's close button
    }
    // The answer; a closed window answers "Cancel" with the record as given.
    if (window == nullptr) {
        return {"Cancel", config};
    }
    SigGenAnswer answer{"Cancel", config};
    // Only the OK button sets "OK"; Cancel and the window's close button both return the record as
    // given.
    if (st.answer == "OK") {
        answer = {"OK", UpdateConfig(h)};
    }
    // The answer is complete before the window is deleted, because `st` and `h` refer to objects
    // the window owns.
    delete window.data();
    return answer;
}

}  // namespace ui
