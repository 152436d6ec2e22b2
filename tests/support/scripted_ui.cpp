/*
 * Implements the test UI service. The answer methods push onto a queue of variants. Each dialog
 * method first records a Call and then takes the answer of its own type from the front of the
 * queue. Message, error, pointer and console calls are only recorded, and setPointer also sets the
 * shape that pointer() returns.
 */
#include "support/scripted_ui.h"

#include <stdexcept>

namespace pw_test {

using host::FileChoice;

void ScriptedUi::answerQuestion(std::string label) {
    answers_.emplace_back(QuestionAnswer{std::move(label)});
}

void ScriptedUi::answerInput(std::vector<std::string> texts) {
    answers_.emplace_back(InputAnswer{std::move(texts)});
}

void ScriptedUi::cancelInput() {
    // A cancelled input dialog is queued as an empty optional, which input returns as it is.
    answers_.emplace_back(InputAnswer{std::nullopt});
}

void ScriptedUi::chooseFile(std::string folder, std::string name) {
    answers_.emplace_back(FileChoice{std::move(folder), std::move(name)});
}

void ScriptedUi::cancelFile() {
    // A cancelled file chooser is queued as a default-constructed FileChoice.
    answers_.emplace_back(FileChoice{});
}

std::vector<ScriptedUi::Call> ScriptedUi::callsOf(Kind kind) const {
    std::vector<Call> out;
    for (const auto& c : calls_) {
        if (c.kind == kind) {
            out.push_back(c);
        }
    }
    return out;
}

template <class A>
A ScriptedUi::take(const char* what, const std::string& title) {
    // The answer must be at the front and of the requested type. A mismatch throws and leaves the
    // queue unchanged, so answers are used strictly in the order queued.
    if (answers_.empty() || !std::holds_alternative<A>(answers_.front())) {
        throw std::logic_error(std::string("scripted UI: no answer queued for the ") + what + " '" +
                               title + "'");
    }
    A a = std::get<A>(std::move(answers_.front()));
    answers_.pop_front();
    return a;
}

std::string ScriptedUi::question(const std::string& text, const std::string& title,
                                 const std::vector<std::string>& buttons,
                                 const std::string& defaultButton) {
    // The call is recorded before the answer is taken, so it shows in calls() even when take
    // throws.
    calls_.push_back({Kind::Question, text, title, buttons, defaultButton, {}, {}});
    return take<QuestionAnswer>("question", title).label;
}

void ScriptedUi::message(const std::string& text, const std::string& title) {
    calls_.push_back({Kind::Message, text, title, {}, {}, {}, {}});
}

void ScriptedUi::error(const std::string& text, const std::string& title) {
    calls_.push_back({Kind::Error, text, title, {}, {}, {}, {}});
}

std::optional<std::vector<std::string>> ScriptedUi::input(
    const std::vector<std::string>& prompts, const std::string& title,
    const std::vector<std::string>& defaults) {
    // The prompts go into the buttons field.
    calls_.push_back({Kind::Input, {}, title, prompts, {}, defaults, {}});
    return take<InputAnswer>("input dialog", title).texts;
}

FileChoice ScriptedUi::file(Kind kind, const std::string& filter, const std::string& title) {
    calls_.push_back({kind, {}, title, {}, {}, {}, filter});
    return take<FileChoice>("file chooser", title);
}

FileChoice ScriptedUi::openFile(const std::string& filter, const std::string& title) {
    return file(Kind::OpenFile, filter, title);
}

FileChoice ScriptedUi::saveFile(const std::string& filter, const std::string& title) {
    return file(Kind::SaveFile, filter, title);
}

void ScriptedUi::setPointer(const std::string& shape) {
    pointer_ = shape;
    calls_.push_back({Kind::Pointer, shape, {}, {}, {}, {}, {}});
}

void ScriptedUi::console(const std::string& line) {
    calls_.push_back({Kind::Console, line, {}, {}, {}, {}, {}});
}

}  // namespace pw_test
