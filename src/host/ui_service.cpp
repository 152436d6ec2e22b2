/*
 * BusyPointer records the pointer shape, shows "watch", and sets the old shape back once.
 * ConsoleUi writes boxes to standard error and answers as if cancelled. ui() and setUi share one
 * process-wide pointer that is not owned.
 */
#include "host/ui_service.h"

#include <iostream>

namespace host {

// The shape is read before "watch" is set, so the old one can be put back.
BusyPointer::BusyPointer(UiService& ui) : ui_(ui), previous_(ui.pointer()) {
    ui_.setPointer("watch");
}

BusyPointer::~BusyPointer() {
    try {
        restore();
    } catch (...) {
        // A pointer that cannot be put back must not end the program.
    }
}

// restored_ makes restore idempotent, so an explicit restore followed by the destructor sets the
// pointer only once.
void BusyPointer::restore() {
    if (!restored_) {
        restored_ = true;
        ui_.setPointer(previous_);
    }
}

std::string ConsoleUi::question(const std::string& text, const std::string& title,
                                const std::vector<std::string>&, const std::string&) {
    std::cerr << title << ": " << text << " (no answer)\n";
    return {};
}

void ConsoleUi::message(const std::string& text, const std::string& title) {
    std::cerr << title << ": " << text << '\n';
}

void ConsoleUi::error(const std::string& text, const std::string& title) {
    std::cerr << title << ": " << text << '\n';
}

std::optional<std::vector<std::string>> ConsoleUi::input(const std::vector<std::string>&,
                                                         const std::string&,
                                                         const std::vector<std::string>&) {
    return std::nullopt;
}

FileChoice ConsoleUi::openFile(const std::string&, const std::string&) {
    return {};
}

FileChoice ConsoleUi::saveFile(const std::string&, const std::string&) {
    return {};
}

void ConsoleUi::console(const std::string& line) {
    std::cerr << line << '\n';
}

namespace {
UiService*& installed() {
    static UiService* service = nullptr;
    return service;
}
}  // namespace

// An installed service must outlive its installation; the fallback is created on the first call.
UiService& ui() {
    static ConsoleUi fallback;
    UiService* s = installed();
    return s != nullptr ? *s : fallback;
}

UiService* setUi(UiService* service) {
    UiService* previous = installed();
    installed() = service;
    return previous;
}

}  // namespace host
