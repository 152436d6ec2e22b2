// Window modules and their dispatchers. A module is a table from subfunction
// name to function; calling it with the name of a subfunction runs that
// subfunction with (the firing control, the window's control record). Every
// failure inside, and a name the table does not have, becomes one line on
// the console (standard error and the in-app log): nothing escapes to the
// caller and no dialog is shown.
//
// Controls are bound by tag: a control whose layout gives it the dynamic
// property "callbackModule" calls <module>('<tag>_Callback', control, [],
// handles) on its user action (an edit field's confirmed change, a click, a
// pop-up choice, a menu item), and one with "createModule" calls
// <module>('<tag>_CreateFcn', ...) once when its window is loaded.
#pragma once

#include <QObject>
#include <QWidget>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "UI/handles.h"
#include "value/value.h"

namespace ui {

// What a subfunction receives: the control whose action called it (nullptr
// when called from code) and the window's control record.
struct Call {
    QObject* control = nullptr;
    Handles handles;

    // The control record; throws std::invalid_argument when the caller gave
    // none, so a redraw called without its window is reported, not crashed.
    const Handles& record() const;
    // The firing control; throws std::invalid_argument when there is none.
    QObject& source() const;
};

using Subfunction = std::function<void(const Call&)>;

class Module {
  public:
    Module(std::string name, std::vector<std::pair<std::string, Subfunction>> table);

    const std::string& name() const { return name_; }
    bool has(std::string_view subfunction) const;

    // The dispatcher: a text first argument names the subfunction; any other
    // first argument (a number, say) does nothing. True when the subfunction
    // ran to its end; false when it failed, or was not found, and the console
    // has the reason.
    bool operator()(const host::Value& first, const Call& call = {}) const noexcept;
    bool operator()(std::string_view subfunction, const Call& call = {}) const noexcept;

  private:
    std::string name_;
    std::vector<std::pair<std::string, Subfunction>> table_;
};

// The application's modules by name: the window layer binds controls to them,
// and the controller reaches the main window module by the name held in
// appInfo.ApplicationFunction. Registering a name again replaces the module.
void registerModule(Module module);
const Module* findModule(std::string_view name);
// Calls a module by name; an unknown module is reported like an unknown
// subfunction. True when the subfunction ran to its end.
bool callModule(std::string_view module, std::string_view subfunction, const Call& call = {});

// Connects every control of `handles` that names a callback module to it
// (see above), passing the record stored with the window at the time of the
// action.
void bindCallbacks(const Handles& handles);
// Connects one control's user action to <module>('<subfunction>', control,
// [], guidata(window)): menu items and toolbar buttons made in code.
void bindCallback(QObject* control, const std::string& module, const std::string& subfunction,
                  QWidget* window);
// Runs the creation handlers of the controls that name a "createModule".
void runCreateFunctions(const Handles& handles);

}  // namespace ui
