// UI services for tests: answers come from a queue filled beforehand, and
// every dialog, pointer change and console line is recorded in order.
#pragma once

#include <deque>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "host/ui_service.h"

namespace pw_test {

class ScriptedUi : public host::UiService {
  public:
    enum class Kind { Question, Message, Error, Input, OpenFile, SaveFile, Pointer, Console };

    struct Call {
        Kind kind;
        std::string text;                  // question/box text, console line, pointer shape
        std::string title;                 // window title
        std::vector<std::string> buttons;  // question buttons, input prompts
        std::string defaultButton;
        std::vector<std::string> defaults;  // input defaults
        std::string filter;                 // file chooser filter
    };

    // Answers, used in the order queued. A dialog that finds no answer of its
    // kind at the front of the queue throws std::logic_error.
    void answerQuestion(std::string label);  // "" for a box closed without answer
    void answerInput(std::vector<std::string> texts);
    void cancelInput();
    void chooseFile(std::string folder, std::string name);
    void cancelFile();

    const std::vector<Call>& calls() const { return calls_; }
    std::vector<Call> callsOf(Kind kind) const;
    std::size_t unusedAnswers() const { return answers_.size(); }

    std::string question(const std::string& text, const std::string& title,
                         const std::vector<std::string>& buttons,
                         const std::string& defaultButton) override;
    void message(const std::string& text, const std::string& title) override;
    void error(const std::string& text, const std::string& title) override;
    std::optional<std::vector<std::string>> input(
        const std::vector<std::string>& prompts, const std::string& title,
        const std::vector<std::string>& defaults) override;
    host::FileChoice openFile(const std::string& filter, const std::string& title) override;
    host::FileChoice saveFile(const std::string& filter, const std::string& title) override;
    std::string pointer() override { return pointer_; }
    void setPointer(const std::string& shape) override;
    void console(const std::string& line) override;

  private:
    struct QuestionAnswer {
        std::string label;
    };
    struct InputAnswer {
        std::optional<std::vector<std::string>> texts;
    };
    using Answer = std::variant<QuestionAnswer, InputAnswer, host::FileChoice>;

    template <class A>
    A take(const char* what, const std::string& title);
    host::FileChoice file(Kind kind, const std::string& filter, const std::string& title);

    std::deque<Answer> answers_;
    std::vector<Call> calls_;
    std::string pointer_ = "arrow";
};

}  // namespace pw_test
