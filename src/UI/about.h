// The About box (AT_About): name, revision, date and release notes of the
// application with its logo, shown modal until the user dismisses it.
#pragma once

#include <QObject>
#include <string>

#include "UI/module.h"

namespace ui {

// What the About box shows (the application information record's fields).
struct AboutInfo {
    std::string Name = " ";
    bool IsRelease = true;
    std::string Rev = " ";
    std::string Date = " ";
    std::string Notes = " ";
    std::string NotesLine2 = " ";
    std::string NotesLine3 = " ";
    std::string NotesLine4 = " ";
    std::string NotesLine5 = " ";
};

// The revision as the box shows it: a release shows the first seven
// characters of the revision padded with blanks ("A.01.00.031" -> "A.01.00");
// anything else the whole revision followed by "  Proto".
std::string aboutRevision(const std::string& rev, bool isRelease);

// Opens the layout "AT_About" (an open About box is reused), centres it on
// `parent`, fills it from `app` (blanks without one), shows "Corvane.jpg" as
// its logo, waits until it is dismissed with OK or closed, then destroys it.
// A `parent` that is not a window fails with std::invalid_argument "Input
// argument must be a handle to parent" (the box that was opened goes too).
void AT_About();
void AT_About(QObject* parent);
void AT_About(QObject* parent, const AboutInfo& app);

// The module "AT_About": its one subfunction, pbOK_Callback, dismisses the box.
const Module& aboutModule();

}  // namespace ui
