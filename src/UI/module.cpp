/*
 * Keeps a process-wide registry of window modules by name and dispatches subfunction calls to
 * them, turning every failure into one console line. Controls reach it through bindCallback, which
 * wraps a Qt signal in a closure that reads the window's stored record when the action fires and
 * then calls callModule. bindCallbacks and runCreateFunctions walk a record and use each control's
 * dynamic property to pick the module. The subfunction name is built from the control's tag.
 */
#include "UI/module.h"

#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QPointer>
#include <QVariant>
#include <exception>
#include <map>
#include <stdexcept>

#include "host/ui_service.h"

namespace ui {
namespace {

constexpr const char* kCallbackProperty = "callbackModule";
constexpr const char* kCreateProperty = "createModule";

// Marked noexcept with a catch-all, so the noexcept dispatchers can report from inside their catch
// handlers without a second exception ending the program.
void report(const std::string& line) noexcept {
    try {
        host::ui().console(line);
    } catch (...) {
        // The console is the last resort; nothing is left to tell.
    }
}

// A function-local static is built on first use. std::less<> lets find take a string_view without
// building a std::string.
std::map<std::string, Module, std::less<>>& registry() {
    static std::map<std::string, Module, std::less<>> modules;
    return modules;
}

// An absent property gives an invalid QVariant and so an empty name, which callers treat as "not
// bound".
std::string moduleOf(const QObject* o, const char* property) {
    const QVariant v = o->property(property);
    return v.isValid() ? v.toString().toStdString() : std::string();
}

// Runs <module>('<subfunction>', control, [], guidata(window)).
void fire(const std::string& module, const std::string& subfunction, QObject* control,
          const QPointer<QWidget>& window) {
    Call call;
    call.control = control;
    // The record is read when the action fires, not when it was bound, so a record replaced by
    // setGuidata since then is the one passed; a deleted window gives a null pointer and thus an
    // empty record.
    call.handles = guidata(window.data());
    callModule(module, subfunction, call);
}

}  // namespace

const Handles& Call::record() const {
    if (handles.empty()) {
        throw std::invalid_argument("called without the window's control record");
    }
    return handles;
}

QObject& Call::source() const {
    if (control == nullptr) {
        throw std::invalid_argument("called without the control that fired");
    }
    return *control;
}

Module::Module(std::string name, std::vector<std::pair<std::string, Subfunction>> table)
    : name_(std::move(name)), table_(std::move(table)) {}

bool Module::has(std::string_view subfunction) const {
    for (const auto& [n, f] : table_) {
        if (n == subfunction) {
            return true;
        }
    }
    return false;
}

bool Module::operator()(const host::Value& first, const Call& call) const noexcept {
    // Only a text first argument dispatches; a number or other value returns false without any
    // console line.
    return first.isChar() && (*this)(first.toText(), call);
}

bool Module::operator()(std::string_view subfunction, const Call& call) const noexcept {
    // The table is searched in order, so only the first entry of a name can ever run.
    for (const auto& [n, f] : table_) {
        if (n == subfunction) {
            try {
                f(call);
                // True only when f returns normally; an exception is caught below and reported as
                // the module, subfunction and message, e.g. "rfCommonUI('menuFileSave_Callback'):
                // ...".
                return true;
            } catch (const std::exception& e) {
                report(name_ + "('" + n + "'): " + e.what());
            } catch (...) {
                report(name_ + "('" + n + "'): unknown failure");
            }
            return false;
        }
    }
    report(name_ + ": no subfunction named '" + std::string(subfunction) + "'");
    return false;
}

void registerModule(Module module) {
    // The name is copied first because the module itself is moved into the map in the same call.
    std::string name = module.name();
    registry().insert_or_assign(std::move(name), std::move(module));
}

const Module* findModule(std::string_view name) {
    auto& r = registry();
    const auto it = r.find(name);
    // The pointer stays valid while the entry exists, since inserting into a std::map does not
    // move its nodes.
    return it != r.end() ? &it->second : nullptr;
}

bool callModule(std::string_view module, std::string_view subfunction, const Call& call) {
    const Module* m = findModule(module);
    if (m == nullptr) {
        report("no window module named '" + std::string(module) + "' (for '" +
               std::string(subfunction) + "')");
        return false;
    }
    return (*m)(subfunction, call);
}

void bindCallback(QObject* o, const std::string& module, const std::string& subfunction,
                  QWidget* window) {
    // QPointers let the closure notice deletion: a dead control makes the action do nothing, and a
    // dead window passes an empty record.
    const QPointer<QWidget> owner = window;
    QPointer<QObject> control = o;
    auto action = [module, subfunction, control, owner] {
        if (control != nullptr) {
            fire(module, subfunction, control.data(), owner);
        }
    };
    if (auto* edit = qobject_cast<QLineEdit*>(o)) {
        // A confirmed change: Return, or leaving a field whose text the
        // user changed. Text set by the program never fires.
        QObject::connect(edit, &QLineEdit::returnPressed, edit, [edit, action] {
            // Clearing the modified flag before the action keeps the editingFinished that Return
            // also emits from firing the callback a second time.
            edit->setModified(false);
            action();
        });
        QObject::connect(edit, &QLineEdit::editingFinished, edit, [edit, action] {
            if (edit->isModified()) {
                edit->setModified(false);
                action();
            }
        });
    } else if (auto* combo = qobject_cast<QComboBox*>(o)) {
        // activated is emitted only for a user's choice, not when code changes the current index.
        QObject::connect(combo, &QComboBox::activated, combo, action);
    } else if (auto* button = qobject_cast<QAbstractButton*>(o)) {
        QObject::connect(button, &QAbstractButton::clicked, button, action);
    } else if (auto* item = qobject_cast<QAction*>(o)) {
        QObject::connect(item, &QAction::triggered, item, action);
    } else {
        // The control is left unbound, and this line is the only trace of it.
        report("the control '" + o->objectName().toStdString() + "' (" +
               o->metaObject()->className() + ") names a callback module but has no user action");
    }
}

void bindCallbacks(const Handles& handles) {
    for (const Handles::Entry& e : handles.entries()) {
        QObject* o = e.object.data();
        if (o == nullptr) {
            continue;
        }
        const std::string module = moduleOf(o, kCallbackProperty);
        if (!module.empty()) {
            // The record's window is captured, so each action later receives whatever record is
            // stored with that window.
            bindCallback(o, module, e.tag + "_Callback", handles.window());
        }
    }
}

void runCreateFunctions(const Handles& handles) {
    for (const Handles::Entry& e : handles.entries()) {
        QObject* o = e.object.data();
        if (o == nullptr) {
            continue;
        }
        const std::string module = moduleOf(o, kCreateProperty);
        if (!module.empty()) {
            Call call;
            call.control = o;
            // Creation handlers get the record passed in rather than guidata, so they work whether
            // or not it has been stored with the window yet.
            call.handles = handles;
            // The result is ignored: a failing handler is reported and the loop moves on to the
            // next control.
            callModule(module, e.tag + "_CreateFcn", call);
        }
    }
}

}  // namespace ui
