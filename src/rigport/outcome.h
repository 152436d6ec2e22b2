// What an operation of the I/O module came to: success, or a failure and the
// reason for it. Transports, records and signal generators return one; the
// entry point hands the reason of a failure to the caller as its response.
#pragma once

#include <string>
#include <string_view>
#include <utility>

namespace rigport {

class [[nodiscard]] Outcome {
  public:
    // Success.
    Outcome() = default;
    // A failure; an empty reason is a failure that does not say why.
    static Outcome failure(std::string why) { return Outcome(false, std::move(why)); }

    bool ok() const { return ok_; }
    explicit operator bool() const { return ok_; }
    const std::string& message() const { return message_; }

    // The same failure, with more said after its reason.
    Outcome followedBy(std::string_view more) && {
        message_ += more;
        return std::move(*this);
    }

  private:
    Outcome(bool ok, std::string message) : ok_(ok), message_(std::move(message)) {}

    bool ok_ = true;
    std::string message_;
};

// Runs the steps (callables returning an Outcome) in order up to the first
// failure, which it returns; success when every step succeeds.
template <class... Steps>
Outcome inOrder(Steps&&... steps) {
    Outcome outcome;
    (void)((outcome = steps(), outcome.ok()) && ...);
    return outcome;
}

// A value made by an operation, or the failure that kept it from being made.
template <class T>
struct Made {
    T value{};
    Outcome outcome;
};

}  // namespace rigport
