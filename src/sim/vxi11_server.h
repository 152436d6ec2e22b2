// VXI-11 core channel server (the TCPIP INSTR resource of VISA).
//
// ONC RPC over TCP with record marking, served from the simulator's event
// loop; XDR through libtirpc. Each link (create_link .. destroy_link) has its
// own session; writes end a message when they carry the END flag or a line
// feed, reads return the replies waiting for that link. The server can
// register its port with the local portmapper (rpcbind) so that clients find
// it by program number, as VISA libraries do.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "sim/front_end.h"
#include "sim/session.h"

namespace sim {

class Vxi11Server final : public FrontEnd {
  public:
    struct Options {
        std::string address = "127.0.0.1";
        int port = 0;  // 0: any free port
        bool registerWithPortmapper = true;
        // Replace a registration whose server still answers (normally refused).
        bool replaceRegistration = false;
        std::uint32_t maxRecvSize = 256u << 10;
        // A connection idle this long gives way to a waiting client (0: never).
        std::chrono::milliseconds idleTimeout = kDefaultIdleTimeout;
    };

    // Connections served at once; as many more may wait (see ClientAdmission).
    static constexpr std::size_t kMaxConnections = 16;
    static constexpr std::size_t kMaxLinks = 64;

    Vxi11Server(Instrument& instrument, Options options);
    ~Vxi11Server() override;  // unregisters from the portmapper

    bool ok() const { return static_cast<bool>(listen_); }
    const std::string& error() const { return error_; }
    int port() const { return port_; }
    bool registered() const { return registered_; }
    // Why registration failed (empty when registered or not asked for).
    const std::string& registrationError() const { return registrationError_; }
    std::size_t linkCount() const { return links_.size(); }

    void collect(std::vector<PollEntry>& entries) override;
    std::optional<Clock::time_point> deadline() const override { return admission_.deadline(); }

  private:
    struct Connection {
        UniqueFd fd;
        std::string in;      // bytes received, not yet a whole record
        std::string record;  // fragments of the record being assembled
        OutputBuffer out;
    };
    struct Link {
        int connection = 0;
        std::unique_ptr<Session> session;
    };
    // The procedures of the core channel (defined beside handleCall).
    struct Procedures;

    void registerPort();
    void accept();
    void open(UniqueFd fd);
    void serve(int id, short revents);
    // Handles complete records in the connection's input; false to drop it.
    bool processInput(int id, Connection& c);
    // Encodes the reply to one call record (empty: no reply possible).
    std::string handleCall(int connection, const std::string& record);
    void dropConnection(int id);

    Instrument& instrument_;
    Options options_;
    UniqueFd listen_;
    std::string error_;
    std::string registrationError_;
    int port_ = -1;
    bool registered_ = false;
    int nextConnection_ = 1;
    std::map<int, Connection> connections_;
    std::int32_t nextLid_ = 1;
    std::map<std::int32_t, Link> links_;
    std::int32_t lockOwner_ = 0;  // link holding the device lock, 0 when none
    ClientAdmission admission_;
};

}  // namespace sim
