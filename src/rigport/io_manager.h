// The connection cache: one IOManager per module keeps the open transports
// from one call to the next, keyed by connectionKey, and holds the last
// message for the caller: the entry point records there the reason of each
// failure it reports.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <unordered_map>

#include "rigport/outcome.h"

namespace rigport {

class HardwareIO;
class IOConfig;

class IOManager {
  public:
    // The manager, created on first use (its message then reads "IO Success").
    static IOManager& instance();
    // Closes and deletes every connection and starts the manager afresh (its
    // message reads "IO Success" again). The module's at-exit handler.
    static void clearAll();

    IOManager(const IOManager&) = delete;
    IOManager& operator=(const IOManager&) = delete;

    // The cached connection for the record's key, or a new one opened and
    // cached; nothing, and the transport's reason, when opening fails.
    Made<HardwareIO*> getConnection(const IOConfig& config);

    HardwareIO* find(const std::string& key) const;
    // Caches a connection; a connection already cached under the key is
    // closed and deleted.
    HardwareIO* add(const std::string& key, std::unique_ptr<HardwareIO> connection);
    // Removes the connection from the cache, closes and deletes it.
    void dropConnection(HardwareIO* connection);
    std::size_t connectionCount() const { return connections_.size(); }

    void setMessage(std::string text) { message_ = std::move(text); }
    // A failure's reason becomes the message; a failure that does not say why
    // leaves the message as it was.
    void record(const Outcome& failure) {
        if (!failure.ok() && !failure.message().empty()) {
            message_ = failure.message();
        }
    }
    // The message; it then reads "Succeeded".
    std::string takeMessage();
    const std::string& message() const { return message_; }

  private:
    static constexpr const char* kFreshMessage = "IO Success";

    IOManager() = default;
    ~IOManager();
    void closeAll();

    std::unordered_map<std::string, std::unique_ptr<HardwareIO>> connections_;
    std::string message_ = kFreshMessage;
};

}  // namespace rigport
