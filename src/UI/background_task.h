// Long work off the user-interface thread: a task runs on a worker thread
// while the windows keep painting, and when it takes longer than a moment a
// progress dialog shows what it does (and, for a transfer, the bytes sent),
// with a Cancel button where the task can stop cleanly.
#pragma once

#include <QWidget>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <type_traits>
#include <vector>

#include "host/ui_service.h"

namespace ui {

// What a running task and the window share: the task sets its stage and the
// bytes it moved; the window asks it to stop.
class TaskProgress {
  public:
    void setStage(int stage) { stage_ = stage; }
    int stage() const { return stage_; }
    void setBytes(std::uint64_t done, std::uint64_t total) {
        total_ = total;
        done_ = done;
    }
    std::uint64_t done() const { return done_; }
    std::uint64_t total() const { return total_; }
    void requestCancel() { cancel_ = true; }
    bool cancelRequested() const { return cancel_; }

  private:
    std::atomic<int> stage_{0};
    std::atomic<std::uint64_t> done_{0};
    std::atomic<std::uint64_t> total_{0};
    std::atomic<bool> cancel_{false};
};

struct TaskOptions {
    std::string title;                // window title of the progress dialog
    std::vector<std::string> stages;  // what the dialog says during each stage
    int transferStage = -1;           // the stage whose bytes the dialog shows; -1: none
    bool cancellable = false;         // Cancel can stop the transfer stage
};

// How long a task runs before its progress dialog shows (1 s unless set).
std::chrono::milliseconds progressDelay();
void setProgressDelay(std::chrono::milliseconds delay);

// Runs `task` on a worker thread and returns when it has ended; what it
// threw is thrown here. Meanwhile this thread paints the windows; the user's
// input waits until the progress dialog shows, which then takes it (the
// dialog is modal). The task must not touch windows or records: it hands
// dialogs to UiThreadServices and its results back through its captures.
// One task at a time: a second call while one runs throws std::logic_error.
void runInBackground(const std::function<void(TaskProgress&)>& task, const TaskOptions& options,
                     QWidget* parent = nullptr);

// The dialog of a running task, while it is shown (for pictures and tests).
QWidget* progressDialog();

// UI services for a worker thread: each call is carried out by `target` on
// the user-interface thread while the worker waits for it.
class UiThreadServices : public host::UiService {
  public:
    explicit UiThreadServices(host::UiService& target) : target_(target) {}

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
    std::string pointer() override;
    void setPointer(const std::string& shape) override;
    void console(const std::string& line) override;

  private:
    // Runs f on the user-interface thread (at once when already there).
    void onUiThread(const std::function<void()>& f);
    template <class F>
    auto call(F f) {
        if constexpr (std::is_void_v<decltype(f())>) {
            onUiThread(f);
        } else {
            decltype(f()) result{};
            onUiThread([&] { result = f(); });
            return result;
        }
    }

    host::UiService& target_;
};

}  // namespace ui
