// The host's user-interface services: modal questions, message and error
// boxes, the input dialog, file choosers, the busy mouse pointer and console
// lines. Every dialog of the application goes through this interface; the
// window layer installs the Qt implementation, tests a ScriptedUi, and the
// headless default writes boxes to the console and answers nothing.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace host {

// Folder and name chosen in a file dialog; both empty when it was cancelled.
struct FileChoice {
    std::string folder;  // ends in a path separator
    std::string name;

    bool cancelled() const { return folder.empty() && name.empty(); }
    std::string path() const { return folder + name; }
};

class UiService {
  public:
    virtual ~UiService() = default;

    // Modal question with the given buttons; the label of the button chosen,
    // or empty when the box was closed without an answer.
    virtual std::string question(const std::string& text, const std::string& title,
                                 const std::vector<std::string>& buttons,
                                 const std::string& defaultButton) = 0;
    // Modal message and error boxes; they return once the user closed them.
    virtual void message(const std::string& text, const std::string& title) = 0;
    virtual void error(const std::string& text, const std::string& title) = 0;
    // Modal input dialog: one text per prompt, or nothing when cancelled.
    virtual std::optional<std::vector<std::string>> input(
        const std::vector<std::string>& prompts, const std::string& title,
        const std::vector<std::string>& defaults) = 0;
    // File choosers; `filter` is a pattern such as "*.mat", or described
    // patterns separated by ";;" ("Text Files (*.txt);;All Files (*)").
    virtual FileChoice openFile(const std::string& filter, const std::string& title) = 0;
    virtual FileChoice saveFile(const std::string& filter, const std::string& title) = 0;
    // Mouse pointer of the application's windows: "arrow", "watch", ...
    virtual std::string pointer() = 0;
    virtual void setPointer(const std::string& shape) = 0;
    // One line of text to the console.
    virtual void console(const std::string& line) = 0;
};

// Shows the "watch" pointer while a long action runs and puts the previous
// pointer back on restore() or at the end of the scope, whichever comes first
// (restore before showing a message).
class BusyPointer {
  public:
    explicit BusyPointer(UiService& ui);
    ~BusyPointer();
    BusyPointer(const BusyPointer&) = delete;
    BusyPointer& operator=(const BusyPointer&) = delete;

    void restore();

  private:
    UiService& ui_;
    std::string previous_;
    bool restored_ = false;
};

// Headless services: boxes and console lines go to standard error, questions
// and inputs are answered as if closed, file choosers as cancelled.
class ConsoleUi : public UiService {
  public:
    std::string question(const std::string& text, const std::string& title,
                         const std::vector<std::string>& buttons,
                         const std::string& defaultButton) override;
    void message(const std::string& text, const std::string& title) override;
    void error(const std::string& text, const std::string& title) override;
    std::optional<std::vector<std::string>> input(
        const std::vector<std::string>& prompts, const std::string& title,
        const std::vector<std::string>& defaults) override;
    FileChoice openFile(const std::string& filter, const std::string& title) override;
    FileChoice saveFile(const std::string& filter, const std::string& title) override;
    std::string pointer() override { return pointer_; }
    void setPointer(const std::string& shape) override { pointer_ = shape; }
    void console(const std::string& line) override;

  private:
    std::string pointer_ = "arrow";
};

// The application's services (a ConsoleUi until another is installed).
UiService& ui();
// Installs `service` (not owned; nullptr goes back to the console services)
// and returns the one it replaces.
UiService* setUi(UiService* service);

// Installs a service for the life of a scope, then puts the previous one back.
class ScopedUi {
  public:
    explicit ScopedUi(UiService& service) : previous_(setUi(&service)) {}
    ~ScopedUi() { setUi(previous_); }
    ScopedUi(const ScopedUi&) = delete;
    ScopedUi& operator=(const ScopedUi&) = delete;

  private:
    UiService* previous_;
};

}  // namespace host
