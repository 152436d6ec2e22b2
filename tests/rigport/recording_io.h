// An in-memory transport for the download and dispatcher tests: it records
// every byte written, byte-exactly and in order, and answers each command
// from a script, as an instrument would (the reply waits in the input until
// it is read or flushed).
#pragma once

#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "rigport/hardware_io.h"
#include "test_records.h"
#include "value/value.h"

namespace rigport::testing {

class RecordingIO : public HardwareIO {
  public:
    // One thing that happened on the transport, in order.
    struct Event {
        enum Kind { Text, Binary, Pause, Local, Timeout } kind;
        std::string bytes;  // what was written; the ms of a Timeout
        bool operator==(const Event&) const = default;
    };

    explicit RecordingIO(std::string key = "fake") : HardwareIO(std::move(key)) {}
    ~RecordingIO() override {
        if (destroyed) {
            *destroyed = true;
        }
    }

    // Replies by command (the line written, without its line feed).
    std::map<std::string, std::string> replies;
    // Consulted first; nullopt passes the command on to `replies`.
    std::function<std::optional<std::string>(const std::string&)> answer;
    // Writes for which this returns true fail (nothing is recorded for them).
    std::function<bool(const std::string&)> failWrite;
    bool* destroyed = nullptr;
    bool timeoutResult = true;
    // Failed writes record no message, as a transport that does not say why.
    bool silentFailures = false;

    std::vector<Event> events;
    std::string input;  // what the "instrument" has sent and nobody has read
    int flushes = 0;
    bool closed = false;

    Outcome open() override { return {}; }
    void close() override { closed = true; }
    Outcome write(const std::string& text) override { return put(Event::Text, text); }
    Outcome writeBinary(const void* data, std::size_t length) override {
        return put(Event::Binary, std::string(static_cast<const char*>(data), length));
    }
    Outcome read(std::string& reply, int bufferSize) override {
        reply.clear();
        if (bufferSize < 1) {
            return Outcome::failure("fake: invalid buffer size");
        }
        const std::size_t end = input.find('\n');
        if (end == std::string::npos) {
            return Outcome::failure("fake: read timed out");
        }
        const std::size_t take = std::min(end, static_cast<std::size_t>(bufferSize - 1));
        reply = input.substr(0, take);
        input.erase(0, take == end ? end + 1 : take);
        return {};
    }
    Outcome readBinary(void* buffer, std::size_t size, std::size_t& count) override {
        count = std::min(size, input.size());
        std::memcpy(buffer, input.data(), count);
        input.erase(0, count);
        return count < size ? Outcome::failure("fake: binary read timed out") : Outcome();
    }
    Outcome setTimeout(int ms) override {
        events.push_back({Event::Timeout, std::to_string(ms)});
        return timeoutResult ? Outcome() : Outcome::failure("fake: time-out refused");
    }
    void pauseAfterBlockHeader() override { events.push_back({Event::Pause, {}}); }
    void goToLocal() override { events.push_back({Event::Local, {}}); }
    Outcome flushInput() override {
        ++flushes;
        input.clear();
        return {};
    }

    // The text writes, in order.
    std::vector<std::string> texts() const {
        std::vector<std::string> out;
        for (const Event& e : events) {
            if (e.kind == Event::Text) {
                out.push_back(e.bytes);
            }
        }
        return out;
    }
    // Every write and pause as one readable line each: text as written,
    // binary writes as "bin:" + their bytes, pauses as "<pause>".
    std::vector<std::string> transcript() const {
        std::vector<std::string> out;
        for (const Event& e : events) {
            switch (e.kind) {
                case Event::Text:
                    out.push_back(e.bytes);
                    break;
                case Event::Binary:
                    out.push_back("bin:" + e.bytes);
                    break;
                case Event::Pause:
                    out.push_back("<pause>");
                    break;
                case Event::Local:
                    out.push_back("<local>");
                    break;
                case Event::Timeout:
                    out.push_back("<timeout " + e.bytes + ">");
                    break;
            }
        }
        return out;
    }
    // How often the command was written as a line.
    int count(const std::string& command) const {
        int n = 0;
        for (const std::string& t : texts()) {
            n += t == command + "\n";
        }
        return n;
    }

  private:
    Outcome put(Event::Kind kind, const std::string& bytes) {
        if (failWrite && failWrite(bytes)) {
            return Outcome::failure(silentFailures ? "" : "fake: write failed");
        }
        events.push_back({kind, bytes});
        if (kind == Event::Text && !bytes.empty() && bytes.back() == '\n') {
            const std::string command = bytes.substr(0, bytes.size() - 1);
            std::optional<std::string> reply = answer ? answer(command) : std::nullopt;
            if (!reply) {
                if (auto it = replies.find(command); it != replies.end()) {
                    reply = it->second;
                }
            }
            if (reply) {
                input += *reply + "\n";
            }
        }
        return {};
    }
};

}  // namespace rigport::testing
