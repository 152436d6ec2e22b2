/*
 * Keeps one replaceable connection dialog in a function-local static that starts as the AT_SigGen
 * wrapper. `runConnectionDialog` calls whatever dialog is installed at that moment.
 */
#include "app/connection_dialog.h"

#include <utility>

#include "UI/at_sig_gen.h"

namespace app {
namespace {

ConnectionAnswer sigGenDialog(QWidget* parent, const host::Value& configuration,
                              const std::string& platform, const std::string& title) {
    ui::SigGenAnswer a = ui::AT_SigGen(parent, configuration, platform, title);
    return {std::move(a.response), std::move(a.config)};
}

ConnectionDialog& installed() {
    static ConnectionDialog dialog = sigGenDialog;
    return dialog;
}

}  // namespace

void setConnectionDialog(ConnectionDialog dialog) {
    // An empty function puts the AT_SigGen wrapper back, so `installed` never holds an empty
    // function.
    installed() = dialog ? std::move(dialog) : ConnectionDialog(sigGenDialog);
}

ConnectionAnswer runConnectionDialog(QWidget* parent, const host::Value& configuration,
                                     const std::string& platform, const std::string& title) {
    return installed()(parent, configuration, platform, title);
}

}  // namespace app
