// Minimal streaming JSON writer for the simulator's state report.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace sim {

// Writes JSON as the calls arrive. The caller keeps the order valid: a key only inside an object,
// exactly one value after each key, and each begin closed by the matching end.
class JsonWriter {
  public:
    JsonWriter& beginObject();
    JsonWriter& endObject();
    JsonWriter& beginArray();
    JsonWriter& endArray();
    JsonWriter& key(std::string_view name);
    JsonWriter& value(std::string_view text);
    JsonWriter& value(const char* text) { return value(std::string_view(text)); }
    JsonWriter& value(double number);  // not finite: null
    JsonWriter& value(std::int64_t number);
    JsonWriter& value(std::uint64_t number);
    // Without this overload, an int argument would be ambiguous among the int64, uint64, double
    // and bool overloads.
    JsonWriter& value(int number) { return value(static_cast<std::int64_t>(number)); }
    JsonWriter& value(bool flag);
    JsonWriter& null();

    const std::string& text() const { return out_; }
    std::string take() { return std::move(out_); }

  private:
    void separate();
    void quoted(std::string_view text);

    std::string out_;
    // One flag per open container, true until its first item is written.
    std::vector<bool> first_;
    bool afterKey_ = false;
};

}  // namespace sim
