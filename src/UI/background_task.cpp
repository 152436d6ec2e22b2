/*
 * Runs a task on a worker thread while the calling thread spins a local event loop, and shows a
 * modal progress dialog once the task outlasts the progress delay. Both sides share one
 * TaskProgress: the task writes its stage and byte counts, a 50 ms timer has the dialog re-read
 * them, and Cancel only sets a request for the task to notice. UiThreadServices carries the
 * worker's dialog requests to the user-interface thread and blocks the worker until each is
 * answered, so that thread keeps serving events for as long as the worker runs.
 */
#include "UI/background_task.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>
#include <cmath>
#include <cstdio>
#include <exception>
#include <memory>
#include <stdexcept>
#include <thread>

namespace ui {
namespace {

// One delay for the whole process, 1000 ms until setProgressDelay changes it.
std::chrono::milliseconds& delaySetting() {
    static std::chrono::milliseconds delay{1000};
    return delay;
}

// A QPointer turns null by itself when the dialog is destroyed, so progressDialog never returns a
// destroyed widget.
QPointer<QWidget>& shownDialog() {
    static QPointer<QWidget> dialog;
    return dialog;
}

// "12.6 of 41.9 MB sent (30 %)".
QString bytesText(std::uint64_t done, std::uint64_t total) {
    // From one million bytes the figures are in MB, below that in kB, and the percentage is
    // rounded down: 12,600,000 of 41,900,000 gives 30 % (30.07). It is only called with a non-zero
    // total.
    const bool mega = total >= 1'000'000;
    const double unit = mega ? 1e6 : 1e3;
    char text[96];
    std::snprintf(text, sizeof text, "%.1f of %.1f %s sent (%d %%)",
                  static_cast<double>(done) / unit, static_cast<double>(total) / unit,
                  mega ? "MB" : "kB",
                  static_cast<int>(
                      std::floor(100.0 * static_cast<double>(done) / static_cast<double>(total))));
    return QString::fromLatin1(text);
}

// The modal dialog of a running task: what it does, a bar, and Cancel when
// the task can stop. Closing it (Escape, the window's button) counts as
// Cancel where Cancel is offered and does nothing otherwise: it goes away
// with the task.
class ProgressDialog : public QDialog {
  public:
    ProgressDialog(const TaskOptions& options, TaskProgress& progress, QWidget* parent)
        : QDialog(parent), options_(options), progress_(progress) {
        setObjectName(QStringLiteral("figProgress"));
        setWindowTitle(QString::fromStdString(options.title));
        setWindowModality(Qt::ApplicationModal);
        stage_ = new QLabel;
        stage_->setObjectName(QStringLiteral("lblProgress"));
        stage_->setMinimumWidth(360);
        bytes_ = new QLabel;
        bytes_->setObjectName(QStringLiteral("lblBytes"));
        bar_ = new QProgressBar;
        bar_->setObjectName(QStringLiteral("barProgress"));
        bar_->setTextVisible(false);
        auto* layout = new QVBoxLayout(this);
        layout->addWidget(stage_);
        layout->addWidget(bar_);
        layout->addWidget(bytes_);
        // Without a cancellable transfer stage cancel_ stays null, and cancel() then does nothing.
        if (options.cancellable && options.transferStage >= 0) {
            cancel_ = new QPushButton(QStringLiteral("Cancel"));
            cancel_->setObjectName(QStringLiteral("pbCancel"));
            cancel_->setAutoDefault(false);
            connect(cancel_, &QPushButton::clicked, this, [this] { cancel(); });
            auto* row = new QHBoxLayout;
            row->addStretch(1);
            row->addWidget(cancel_);
            layout->addLayout(row);
        }
        layout->setSizeConstraint(QLayout::SetFixedSize);
        refresh();
    }

    void refresh() {
        const int stage = progress_.stage();
        const bool stageKnown = stage >= 0 && stage < static_cast<int>(options_.stages.size());
        QString what = stageKnown ? QString::fromStdString(options_.stages[stage]) : QString();
        if (progress_.cancelRequested()) {
            what = QStringLiteral("Cancelling...");
        }
        stage_->setText(what);
        const std::uint64_t total = progress_.total();
        if (total > 0 && stage == options_.transferStage) {
            bar_->setRange(0, 1000);
            // The bar counts tenths of a percent: 3,000 of 12,000 bytes sets 250 of 1000.
            bar_->setValue(static_cast<int>(1000.0 * static_cast<double>(progress_.done()) /
                                            static_cast<double>(total)));
            bytes_->setText(bytesText(progress_.done(), total));
        } else {
            bar_->setRange(0, 0);  // busy, no measure
            // In the transfer stage, before a total is reported, the line says the transfer is
            // being prepared; other stages leave it empty.
            bytes_->setText(stage == options_.transferStage
                                ? QStringLiteral("Preparing the transfer...")
                                : QString());
        }
        if (cancel_ != nullptr) {
            // Pressable only during the transfer stage and only until a request has been made.
            cancel_->setEnabled(stage == options_.transferStage && !progress_.cancelRequested());
        }
    }

  protected:
    // Escape arrives here; routing it to cancel() keeps the dialog open, since only
    // runInBackground removes it, after the task ends.
    void reject() override { cancel(); }
    void closeEvent(QCloseEvent* event) override {
        event->ignore();
        cancel();
    }

  private:
    void cancel() {
        if (cancel_ != nullptr && progress_.stage() == options_.transferStage) {
            progress_.requestCancel();
            refresh();
        }
    }

    // References into runInBackground's frame, which destroys the dialog before they leave scope.
    const TaskOptions& options_;
    TaskProgress& progress_;
    QLabel* stage_ = nullptr;
    QLabel* bytes_ = nullptr;
    QProgressBar* bar_ = nullptr;
    QPushButton* cancel_ = nullptr;
};

}  // namespace

std::chrono::milliseconds progressDelay() {
    return delaySetting();
}

void setProgressDelay(std::chrono::milliseconds delay) {
    delaySetting() = delay;
}

QWidget* progressDialog() {
    return shownDialog().data();
}

void runInBackground(const std::function<void(TaskProgress&)>& task, const TaskOptions& options,
                     QWidget* parent) {
    // A second call, for instance from an event served by the loops below, finds the flag set and
    // throws; the Running guard clears it on every way out, thrown or not.
    static bool running = false;
    if (running) {
        throw std::logic_error("another instrument operation is still running");
    }
    running = true;
    struct Running {
        ~Running() { running = false; }
    } runningScope;

    TaskProgress progress;
    std::exception_ptr failure;
    std::atomic<bool> finished{false};
    QEventLoop loop;
    // The worker uses this frame's locals by reference; what it throws is kept and rethrown here
    // after the join, and the queued quit wakes the loop without waiting for a tick.
    std::thread worker([&] {
        try {
            task(progress);
        } catch (...) {
            failure = std::current_exception();
        }
        finished = true;
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    // The worker refers to this frame: it is waited for whatever happens, and
    // the events it may wait on (its dialogs) keep being served meanwhile.
    struct Join {
        std::thread& worker;
        std::atomic<bool>& finished;
        ~Join() {
            if (!worker.joinable()) {
                return;
            }
            // Events are served while waiting because the worker may be blocked in
            // UiThreadServices, which needs this thread to run its call; a bare join could then
            // never return.
            while (!finished) {
                QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
                QThread::msleep(5);
            }
            worker.join();
        }
    } join{worker, finished};

    std::unique_ptr<ProgressDialog> dialog;
    QElapsedTimer clock;
    clock.start();
    QTimer tick;
    tick.setInterval(50);
    // Each tick ends the loop once the task is done, refreshes the dialog while it shows, and
    // before that ends the first loop when the delay has passed so the dialog can be created.
    QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
        if (finished) {
            loop.quit();
        } else if (dialog) {
            dialog->refresh();
        } else if (clock.elapsed() >= progressDelay().count()) {
            loop.quit();  // time for the dialog
        }
    });
    tick.start();
    if (progressDelay().count() > 0) {
        // With a zero delay this wait is skipped and the dialog shows at once unless the task has
        // already ended; user input stays queued meanwhile, so no click lands before the modal
        // dialog can take it.
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    }
    if (!finished) {
        dialog = std::make_unique<ProgressDialog>(options, progress, parent);
        shownDialog() = dialog.get();
        // The dialog takes input: the pointer is the arrow while it shows,
        // and the command's busy pointer comes back when it goes.
        QApplication::setOverrideCursor(Qt::ArrowCursor);
        dialog->show();
        // exec is re-entered until the worker has finished, so a loop that ends early does not
        // take the dialog away.
        while (!finished) {
            loop.exec();
        }
        QApplication::restoreOverrideCursor();
        shownDialog() = nullptr;
        dialog.reset();
    }
    tick.stop();
    // After this join the Join guard finds the thread not joinable and does nothing; it acts only
    // when an exception leaves the frame first.
    worker.join();
    if (failure) {
        std::rethrow_exception(failure);
    }
}

// --- UiThreadServices ---------------------------------------------------------

void UiThreadServices::onUiThread(const std::function<void()>& f) {
    QCoreApplication* app = QCoreApplication::instance();
    // Without an application there is no loop to queue on, and on the user-interface thread a
    // blocking queued call would wait for itself, so f runs directly in both cases.
    if (app == nullptr || QThread::currentThread() == app->thread()) {
        f();
        return;
    }
    std::exception_ptr failure;
    // The worker waits until the user-interface thread has run the lambda, so f and failure stay
    // alive while it runs; an exception thrown there is carried back and rethrown on the worker.
    QMetaObject::invokeMethod(
        app,
        [&] {
            try {
                f();
            } catch (...) {
                failure = std::current_exception();
            }
        },
        Qt::BlockingQueuedConnection);
    if (failure) {
        std::rethrow_exception(failure);
    }
}

std::string UiThreadServices::question(const std::string& text, const std::string& title,
                                       const std::vector<std::string>& buttons,
                                       const std::string& defaultButton) {
    // Every service goes through call, which returns the target's answer from the user-interface
    // thread; the reference captures hold because call waits for it.
    return call([&] { return target_.question(text, title, buttons, defaultButton); });
}

void UiThreadServices::message(const std::string& text, const std::string& title) {
    call([&] { target_.message(text, title); });
}

void UiThreadServices::error(const std::string& text, const std::string& title) {
    call([&] { target_.error(text, title); });
}

std::optional<std::vector<std::string>> UiThreadServices::input(
    const std::vector<std::string>& prompts, const std::string& title,
    const std::vector<std::string>& defaults) {
    return call([&] { return target_.input(prompts, title, defaults); });
}

host::FileChoice UiThreadServices::openFile(const std::string& filter, const std::string& title) {
    return call([&] { return target_.openFile(filter, title); });
}

host::FileChoice UiThreadServices::saveFile(const std::string& filter, const std::string& title) {
    return call([&] { return target_.saveFile(filter, title); });
}

std::string UiThreadServices::pointer() {
    return call([&] { return target_.pointer(); });
}

void UiThreadServices::setPointer(const std::string& shape) {
    call([&] { target_.setPointer(shape); });
}

void UiThreadServices::console(const std::string& line) {
    call([&] { target_.console(line); });
}

}  // namespace ui
