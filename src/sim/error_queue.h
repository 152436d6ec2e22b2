// SCPI error/event queue, answered by "SYST:ERR?".
#pragma once

#include <cstddef>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

namespace sim {

// Standard text for an error code ("Undefined header" for -113).
std::string_view errorText(int code);

class ErrorQueue {
  public:
    static constexpr std::size_t kCapacity = 30;

    // Queues `code,"text"` (text from the table, ";detail" added when given).
    // When full, the newest entry becomes -350,"Queue overflow".
    void push(int code, std::string_view detail = {});
    // The oldest entry, removed; 0,"No error" when empty.
    std::string pop();
    void clear() { entries_.clear(); }
    std::size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }
    std::vector<std::string> pending() const { return {entries_.begin(), entries_.end()}; }

  private:
    std::deque<std::string> entries_;
};

}  // namespace sim
