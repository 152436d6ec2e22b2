// The host's user-interface services on Qt: real modal dialogs, the busy
// pointer over every window of the application, and console lines to
// standard error and to the in-app log window.
#pragma once

#include <QPlainTextEdit>
#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <optional>
#include <string>
#include <vector>

#include "host/ui_service.h"

namespace ui {

// The console of the application: every line written through the UI
// services, kept for the log window (the last kMaxLines).
class ConsoleLog {
  public:
    static constexpr int kMaxLines = 5000;

    void append(const QString& line);
    const QStringList& lines() const { return lines_; }

    // The log window, created on first use and reused; shows every line so
    // far and the lines that follow.
    QWidget* window();

  private:
    QStringList lines_;
    QPointer<QPlainTextEdit> view_;
};

ConsoleLog& consoleLog();

// A modal question with the given buttons in order, `defaultButton` focused.
// Returns the label of the chosen button, or an empty text when the box was
// closed (Escape or the window's close button).
std::string askQuestion(QWidget* parent, const std::string& text, const std::string& title,
                        const std::vector<std::string>& buttons, const std::string& defaultButton);

// The Qt filter string of a file chooser filter: described patterns
// separated by ";;" pass as they are ("Text Files (*.txt);;All Files (*.*)");
// a bare pattern list ("*.mat") is described by itself.
QString chooserFilter(const std::string& filter);

class QtUiService : public host::UiService {
  public:
    std::string question(const std::string& text, const std::string& title,
                         const std::vector<std::string>& buttons,
                         const std::string& defaultButton) override;
    void message(const std::string& text, const std::string& title) override;
    void error(const std::string& text, const std::string& title) override;
    std::optional<std::vector<std::string>> input(
        const std::vector<std::string>& prompts, const std::string& title,
        const std::vector<std::string>& defaults) override;
    // The choosers start in the process's current directory.
    host::FileChoice openFile(const std::string& filter, const std::string& title) override;
    host::FileChoice saveFile(const std::string& filter, const std::string& title) override;
    std::string pointer() override { return pointer_; }
    void setPointer(const std::string& shape) override;
    void console(const std::string& line) override;

  private:
    std::string pointer_ = "arrow";
};

}  // namespace ui
