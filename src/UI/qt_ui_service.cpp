/*
 * Provides the host's user-interface services with Qt widgets. Each dialog is built on the stack,
 * parented to the active window and run modal with exec, so each call returns only when the dialog
 * closes. Console lines go to standard error and to a single ConsoleLog shared by the process.
 * That log keeps the last kMaxLines lines and mirrors new ones into its window once the window is
 * open. The file choosers turn the chosen path into a FileChoice of folder and name, or an empty
 * one when cancelled.
 */
#include "UI/qt_ui_service.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>
#include <iostream>
#include <memory>
#include <stdexcept>

namespace ui {
namespace {

QString q(const std::string& s) {
    return QString::fromStdString(s);
}

QWidget* dialogParent() {
    // Null when no window of the application is active; the dialog is then a top-level window.
    return QApplication::activeWindow();
}

host::FileChoice choiceOf(const QString& path) {
    // A cancelled chooser gives an empty path and so a default FileChoice.
    if (path.isEmpty()) {
        return {};
    }
    const QFileInfo info(path);
    // The folder is absolute, with '/' appended when missing, and the name is bare:
    // "/home/u/a.mat" gives "/home/u/" and "a.mat".
    std::string folder = QDir::toNativeSeparators(info.absolutePath()).toStdString();
    if (!folder.ends_with('/')) {
        folder += '/';
    }
    return {folder, info.fileName().toStdString()};
}

}  // namespace

void ConsoleLog::append(const QString& line) {
    lines_.append(line);
    // Drops the oldest line one at a time, so the list never holds more than kMaxLines; the view
    // trims itself alike through setMaximumBlockCount.
    if (lines_.size() > kMaxLines) {
        lines_.removeFirst();
    }
    // `view_` is a QPointer, so it reads null again once the window is deleted, and `window` then
    // builds a new one.
    if (view_ != nullptr) {
        view_->appendPlainText(line);
    }
}

QWidget* ConsoleLog::window() {
    if (view_ == nullptr) {
        view_ = new QPlainTextEdit;  // a window of its own, closed with the application
        view_->setObjectName(QStringLiteral("figConsoleLog"));
        view_->setWindowTitle(QStringLiteral("Phase Wobble Log"));
        view_->setReadOnly(true);
        view_->setMaximumBlockCount(kMaxLines);
        view_->setLineWrapMode(QPlainTextEdit::NoWrap);
        view_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
        // The log window does not count toward quitting, so leaving it open does not keep the
        // application alive.
        view_->setAttribute(Qt::WA_QuitOnClose, false);
        view_->resize(720, 320);
        // The new window starts with every kept line; `append` adds the lines that follow.
        view_->setPlainText(lines_.join(QLatin1Char('\n')));
    }
    return view_;
}

ConsoleLog& consoleLog() {
    // A function-local static, built on the first call and shared by every caller.
    static ConsoleLog log;
    return log;
}

std::string askQuestion(QWidget* parent, const std::string& text, const std::string& title,
                        const std::vector<std::string>& buttons, const std::string& defaultButton) {
    // The box lives on the stack; the widgets made with new below belong to it through its layout
    // and are destroyed with it.
    QDialog box(parent);
    box.setWindowTitle(q(title));
    box.setModal(true);
    auto* icon = new QLabel;
    const int size = box.style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, &box);
    icon->setPixmap(box.style()->standardIcon(QStyle::SP_MessageBoxQuestion).pixmap(size, size));
    icon->setAlignment(Qt::AlignTop);
    auto* label = new QLabel(q(text));
    // Plain text, so a question containing '<' is not taken for rich text.
    label->setTextFormat(Qt::PlainText);
    auto* top = new QHBoxLayout;
    top->addWidget(icon);
    top->addSpacing(8);
    top->addWidget(label, 1);
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    // Stays empty unless a button is clicked, which is how a closed box reads as no answer.
    std::string answer;
    for (const std::string& b : buttons) {
        auto* button = new QPushButton(q(b));
        button->setObjectName(q(b));
        // With auto-default off, Enter presses only `defaultButton` and not whichever button has
        // focus. A `defaultButton` matching no label leaves no default.
        button->setAutoDefault(false);
        if (b == defaultButton) {
            button->setDefault(true);
            button->setFocus();
        }
        // The label is captured by value, so each button reports its own; `box` and `answer` are
        // captured by reference, which holds because exec returns before they go out of scope.
        QObject::connect(button, &QPushButton::clicked, &box, [&box, &answer, b] {
            answer = b;
            box.accept();
        });
        row->addWidget(button);
    }
    auto* layout = new QVBoxLayout(&box);
    layout->addLayout(top);
    layout->addSpacing(12);
    layout->addLayout(row);
    // A fixed size makes the box fit its contents and keeps it from being resized.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    // Closing the box (Escape, the close button) rejects it: no answer.
    box.exec();
    return answer;
}

QString chooserFilter(const std::string& filter) {
    const QString f = q(filter);
    if (f.isEmpty()) {
        return QStringLiteral("All Files (*)");
    }
    if (f.contains(QLatin1Char('('))) {
        return f;
    }
    // Example: "*.mat" becomes "*.mat (*.mat)". Any text containing '(' is passed through
    // unchanged.
    return f + QStringLiteral(" (") + f + QLatin1Char(')');
}

std::string QtUiService::question(const std::string& text, const std::string& title,
                                  const std::vector<std::string>& buttons,
                                  const std::string& defaultButton) {
    return askQuestion(dialogParent(), text, title, buttons, defaultButton);
}

void QtUiService::message(const std::string& text, const std::string& title) {
    QMessageBox box(QMessageBox::Information, q(title), q(text), QMessageBox::Ok, dialogParent());
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

void QtUiService::error(const std::string& text, const std::string& title) {
    QMessageBox box(QMessageBox::Critical, q(title), q(text), QMessageBox::Ok, dialogParent());
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

std::optional<std::vector<std::string>> QtUiService::input(
    const std::vector<std::string>& prompts, const std::string& title,
    const std::vector<std::string>& defaults) {
    QDialog box(dialogParent());
    box.setWindowTitle(q(title));
    auto* form = new QFormLayout;
    std::vector<QLineEdit*> fields;
    for (std::size_t i = 0; i < prompts.size(); ++i) {
        // A prompt without a default gets an empty field; defaults beyond the prompts are ignored.
        auto* field = new QLineEdit(i < defaults.size() ? q(defaults[i]) : QString());
        field->setMinimumWidth(240);
        form->addRow(q(prompts[i]), field);
        fields.push_back(field);
    }
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &box, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &box, &QDialog::reject);
    auto* layout = new QVBoxLayout(&box);
    layout->addLayout(form);
    layout->addWidget(buttons);
    // Cancel, Escape or closing the window all give nullopt. OK gives one text per prompt, in
    // prompt order.
    if (box.exec() != QDialog::Accepted) {
        return std::nullopt;
    }
    std::vector<std::string> texts;
    for (const QLineEdit* f : fields) {
        texts.push_back(f->text().toStdString());
    }
    return texts;
}

host::FileChoice QtUiService::openFile(const std::string& filter, const std::string& title) {
    return choiceOf(QFileDialog::getOpenFileName(dialogParent(), q(title), QDir::currentPath(),
                                                 chooserFilter(filter)));
}

host::FileChoice QtUiService::saveFile(const std::string& filter, const std::string& title) {
    return choiceOf(QFileDialog::getSaveFileName(dialogParent(), q(title), QDir::currentPath(),
                                                 chooserFilter(filter)));
}

void QtUiService::setPointer(const std::string& shape) {
    // Override cursors stack in Qt, so all of them are popped; at most one is then set.
    while (QApplication::overrideCursor() != nullptr) {
        QApplication::restoreOverrideCursor();
    }
    if (shape == "watch") {
        QApplication::setOverrideCursor(Qt::WaitCursor);
    } else if (shape != "arrow") {
        // The exception leaves `pointer_` unchanged.
        throw std::invalid_argument("unknown mouse pointer '" + shape + "' (arrow or watch)");
    }
    pointer_ = shape;
    // Show the new pointer now: the work that follows keeps the event loop
    // away until it is done.
    QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void QtUiService::console(const std::string& line) {
    // std::endl flushes every line, so standard error shows it at once.
    std::cerr << line << std::endl;
    consoleLog().append(q(line));
}

}  // namespace ui
