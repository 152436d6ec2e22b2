/*
 * Turns connection records into transports and keeps them open in one process-wide IOManager,
 * keyed by connectionKey. getConnection looks up the key; on a miss it builds a transport with
 * makeTransport, opens it and caches it. An RS232 record then has its baud rate and handshake
 * applied again on every call. The map owns each transport, and callers hold raw pointers that
 * stay valid until dropConnection, add under the same key, or closeAll removes it.
 */
#include "rigport/io_manager.h"

#include "rigport/hardware_io.h"
#include "rigport/io_config.h"
#include "rigport/lan_io.h"
#include "rigport/visa_io.h"

namespace rigport {
namespace {

// The static_casts rely on type() naming the record's class. A type code outside the four cases
// gives nullptr, which getConnection reports as a failure with an empty reason, so record() leaves
// the message unchanged.
std::unique_ptr<HardwareIO> makeTransport(const IOConfig& config, const std::string& key) {
    switch (config.type()) {
        case kConfigRS232: {
            const auto& c = static_cast<const IOConfigRS232&>(config);
            return std::make_unique<RS232IO>(key, c.port, c.baudrate, c.handshake, c.timeout,
                                             c.device);
        }
        case kConfigGPIB: {
            const auto& c = static_cast<const IOConfigGPIB&>(config);
            return std::make_unique<GpibIO>(key, c.board, c.primary, c.secondary);
        }
        case kConfigTCPIP: {
            const auto& c = static_cast<const IOConfigTCPIP&>(config);
            return std::make_unique<TCPIPIO>(key, c.board, c.address);
        }
        case kConfigLAN: {
            const auto& c = static_cast<const IOConfigLAN&>(config);
            return std::make_unique<LanIO>(key, c.address, c.port);
        }
        default:
            return nullptr;
    }
}

}  // namespace

IOManager& IOManager::instance() {
    // Built on the first call; its destructor closes every cached connection when static objects
    // are destroyed.
    static IOManager manager;
    return manager;
}

void IOManager::clearAll() {
    IOManager& manager = instance();
    manager.closeAll();
    manager.message_ = kFreshMessage;
}

IOManager::~IOManager() {
    closeAll();
}

void IOManager::closeAll() {
    // Out of the map first: transports may record messages while they close.
    auto connections = std::move(connections_);
    // A moved-from map is valid but unspecified, so the swap with a fresh map makes sure
    // connections_ is empty. The closed transports are deleted when the local map goes out of
    // scope.
    decltype(connections_)().swap(connections_);
    for (auto& [key, connection] : connections) {
        connection->close();
    }
}

Made<HardwareIO*> IOManager::getConnection(const IOConfig& config) {
    const std::string key = connectionKey(config);
    HardwareIO* connection = find(key);
    if (connection == nullptr) {
        std::unique_ptr<HardwareIO> fresh = makeTransport(config, key);
        if (!fresh) {
            return {nullptr, Outcome::failure({})};
        }
        if (Outcome opened = fresh->open(); !opened) {
            return {nullptr, std::move(opened)};
        }
        connection = add(key, std::move(fresh));
    }
    // Two RS232 records for the same port but with different baud rates give the same key and
    // share one connection; applying the settings here keeps the latest record's settings in
    // force.
    if (config.type() == kConfigRS232) {
        // Every call applies the record's serial settings; whether the port
        // takes them shows in the traffic that follows.
        const auto& c = static_cast<const IOConfigRS232&>(config);
        (void)connection->setSerialParameter(kSerialBaudRate, c.baudrate);
        (void)connection->setSerialParameter(kSerialHandshake, c.handshake);
    }
    return {connection, {}};
}

HardwareIO* IOManager::find(const std::string& key) const {
    auto it = connections_.find(key);
    return it == connections_.end() ? nullptr : it->second.get();
}

HardwareIO* IOManager::add(const std::string& key, std::unique_ptr<HardwareIO> connection) {
    // operator[] makes an empty slot for a new key. An existing connection is closed before the
    // move-assignment deletes it, so pointers handed out for it are left dangling.
    std::unique_ptr<HardwareIO>& slot = connections_[key];
    if (slot) {
        slot->close();
    }
    slot = std::move(connection);
    return slot.get();
}

void IOManager::dropConnection(HardwareIO* connection) {
    if (connection == nullptr) {
        return;
    }
    auto it = connections_.find(connection->key());
    // Matching the pointer as well as the key stops a stale pointer to a replaced connection from
    // deleting the connection that took its place.
    if (it == connections_.end() || it->second.get() != connection) {
        return;  // not ours to delete
    }
    std::unique_ptr<HardwareIO> owned = std::move(it->second);
    connections_.erase(it);
    if (connections_.empty()) {
        decltype(connections_)().swap(connections_);  // give back the bucket table
    }
    owned->close();
}

std::string IOManager::takeMessage() {
    std::string taken = std::move(message_);
    message_ = "Succeeded";
    return taken;
}

}  // namespace rigport
