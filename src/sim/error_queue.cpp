#include "sim/error_queue.h"

namespace sim {

namespace {

struct ErrorEntry {
    int code;
    const char* text;
};

constexpr ErrorEntry kErrors[] = {
    {0, "No error"},
    {-100, "Command error"},
    {-102, "Syntax error"},
    {-103, "Invalid separator"},
    {-104, "Data type error"},
    {-108, "Parameter not allowed"},
    {-109, "Missing parameter"},
    {-113, "Undefined header"},
    {-114, "Header suffix out of range"},
    {-131, "Invalid suffix"},
    {-141, "Invalid character data"},
    {-151, "Invalid string data"},
    {-161, "Invalid block data"},
    {-200, "Execution error"},
    {-221, "Settings conflict"},
    {-222, "Data out of range"},
    {-223, "Too much data"},
    {-224, "Illegal parameter value"},
    {-225, "Out of memory"},
    {-256, "File name not found"},
    {-257, "File name error"},
    {-321, "Out of memory"},
    {-350, "Queue overflow"},
    {-410, "Query INTERRUPTED"},
    {-420, "Query UNTERMINATED"},
};

std::string format(int code, std::string_view detail) {
    std::string out = std::to_string(code) + ",\"" + std::string(errorText(code));
    if (!detail.empty()) {
        out += ';';
        out += detail;
    }
    out += '"';
    return out;
}

}  // namespace

std::string_view errorText(int code) {
    for (const auto& e : kErrors) {
        if (e.code == code) {
            return e.text;
        }
    }
    return "Unknown error";
}

void ErrorQueue::push(int code, std::string_view detail) {
    if (entries_.size() >= kCapacity) {
        entries_.back() = format(-350, {});
        return;
    }
    entries_.push_back(format(code, detail));
}

std::string ErrorQueue::pop() {
    if (entries_.empty()) {
        return format(0, {});
    }
    std::string e = std::move(entries_.front());
    entries_.pop_front();
    return e;
}

}  // namespace sim
