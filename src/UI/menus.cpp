/*
 * Builds the main window's menu bar from constant tables, where each Menu lists its Items. addMenu
 * and addItem turn these into QMenus and QActions tagged with their object names, so a record
 * built from the window afterwards includes them. Items flagged as commands are bound through
 * bindCallback to the menu module, passing the window whose stored record each call receives.
 * AT_AddMenu adds the menus in bar order and inserts the checkable Baseband Generator submenu only
 * for platform "c". It also appends a Help item that opens the log window directly instead of
 * going through a module.
 */
#include "UI/menus.h"

#include <QAction>
#include <QMenuBar>

#include "UI/module.h"
#include "UI/qt_ui_service.h"

namespace ui {
namespace {

// One menu item: label (an ampersand marks the mnemonic), tag, and how it
// starts. Items with a submenu carry its tag and label instead of a command.
struct Item {
    const char* label;
    const char* tag;
    bool separator = false;  // a line above the item
    // A hidden item is still created, tagged and bound; only its visibility is off.
    bool hidden = false;
    bool disabled = false;
    bool command = true;  // calls <tag>_Callback
};

struct Menu {
    const char* label;
    const char* tag;
    // Hides the menu's title on the bar, while its items are still built and bound.
    bool hidden;
    std::initializer_list<Item> items;
};

// Brace initialisers fill Item's fields in order, so {"E&xit", "menuFileExit", true} sets only
// separator: Exit gets a line above it and stays a visible, enabled command.
const Menu kFile{"&File",
                 "menuFile",
                 false,
                 {
                     {"&New", "menuFileNew"},
                     {"&Open...", "menuFileOpen"},
                     {"&Save", "menuFileSave"},
                     {"Save &As...", "menuFileSaveAs"},
                     {"E&xit", "menuFileExit", true},
                 }};

// Entries written {label, tag, false, true} have no separator but are hidden, so Waterfall, Eye
// Diagram and Scatter Diagram are built and bound yet not shown.
const Menu kPlot{"&Plot",
                 "menuPlot",
                 false,
                 {
                     {"&Spectrum", "menuPlotSpectrum"},
                     {"&Waterfall", "menuPlotWaterfall", false, true},
                     {"I(t) Q(t)", "menuPlotIQTime", true},
                     {"I(t) Q(t) Overlayed", "menuPlotIQTimeSameAxes"},
                     {"&Eye Diagram", "menuPlotEyeDiagram", false, true},
                     {"S&catter Diagram", "menuPlotScatterDiagram", false, true},
                     {"&CCDF", "menuPlotCCDF", true},
                     {"&Jitter Check", "menuPlotJitterCheck", true},  // ours
                 }};

const Menu kConfig{"&Configuration",
                   "menuConfig",
                   false,
                   {
                       {"&Sig Gen I/O", "menuConfigSigGenIO"},
                       {"Spec &An I/O", "menuConfigSpecAnIO", false, true},
                       // Ours: the tolerance sweep of the command line, in a dialog.
                       {"&Tolerance Sweep...", "menuConfigSweep", true},
                   }};

// Never passed to addMenu: AT_AddMenu builds this table as a submenu of Configuration and makes
// each of its items checkable.
const Menu kBaseband{"&Baseband Generator",
                     "menuConfigBBG1",
                     false,
                     {
                         {"Option 00&1/601 (8 Msamples)", "menuConfigBBG1Opt1"},
                         {"Option 00&2 (32 Msamples)", "menuConfigBBG1Opt2"},
                         {"Option &602 (64 Msamples)", "menuConfigBBG1Opt602"},
                     }};

// The whole menu starts hidden, and Impairments is also hidden and disabled with command false, so
// it gets no callback at all.
const Menu kSpecial{"&Special",
                    "menuSpecial",
                    true,
                    {
                        {"Save &Wave...", "menuSpecialSaveWave"},
                        {"&Impairments", "menuSpecialImpairments", false, true, true, false},
                    }};

const Menu kHelp{"&Help",
                 "menuHelp",
                 false,
                 {
                     {"&Help", "menuHelpHelp"},
                     {"&About", "menuHelpAbout"},
                 }};

QAction* addItem(QMenu* menu, const Item& item, QMainWindow* window) {
    if (item.separator) {
        menu->addSeparator();
    }
    QAction* action = menu->addAction(QString::fromUtf8(item.label));
    action->setObjectName(QString::fromUtf8(item.tag));
    action->setVisible(!item.hidden);
    action->setEnabled(!item.disabled);
    if (item.command) {
        // The subfunction name is the tag plus "_Callback", so the item menuFileSave calls
        // menuFileSave_Callback in the menu module.
        bindCallback(action, kMenuModule, std::string(item.tag) + "_Callback", window);
    }
    return action;
}

QMenu* addMenu(QMenuBar* bar, const Menu& m, QMainWindow* window) {
    QMenu* menu = bar->addMenu(QString::fromUtf8(m.label));
    menu->setObjectName(QString::fromUtf8(m.tag));
    // A QMenu on a bar is shown through its menuAction, so hiding that action removes the title
    // from the bar.
    menu->menuAction()->setVisible(!m.hidden);
    for (const Item& item : m.items) {
        addItem(menu, item, window);
    }
    return menu;
}

}  // namespace

MenuHeaders AT_AddMenu(QMainWindow* window, const std::string& platform) {
    MenuHeaders headers;
    if (window == nullptr) {
        return headers;
    }
    QMenuBar* bar = window->menuBar();
    headers.File = addMenu(bar, kFile, window);
    headers.Plot = addMenu(bar, kPlot, window);
    headers.Config = addMenu(bar, kConfig, window);
    // Only the exact string "c" adds the submenu; any other platform leaves Configuration with its
    // own three items.
    if (platform == "c") {
        headers.Config->addSeparator();
        QMenu* sub = headers.Config->addMenu(QString::fromUtf8(kBaseband.label));
        sub->setObjectName(QString::fromUtf8(kBaseband.tag));
        for (const Item& item : kBaseband.items) {
            // With checkable set, triggering an item toggles its check mark as well as calling its
            // bound callback.
            addItem(sub, item, window)->setCheckable(true);
        }
    }
    headers.Special = addMenu(bar, kSpecial, window);
    headers.Help = addMenu(bar, kHelp, window);

    // Ours: the log of every message the application wrote to its console.
    headers.Help->addSeparator();
    QAction* log = headers.Help->addAction(QStringLiteral("Show &Log"));
    log->setObjectName(QStringLiteral("menuHelpLog"));
    // The window is the connection's context, so the connection ends when the window is destroyed;
    // the lambda captures nothing and bypasses the module registry.
    QObject::connect(log, &QAction::triggered, window, [] {
        QWidget* w = consoleLog().window();
        w->show();
        w->raise();
        w->activateWindow();
    });
    return headers;
}

}  // namespace ui
