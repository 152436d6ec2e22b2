// The simulated generator with a raw socket and a VXI-11 server registered
// with rpcbind, served on a thread between whose rounds the test may look;
// for the tests that download through the I/O module into it.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "sim/profile.h"
#include "sim/stream_front_ends.h"
#include "sim/vxi11_server.h"
#include "support/served_simulator.h"

namespace rigport::testing {

class SimulatedGenerator : public pw_test::ServedSimulator {
  public:
    explicit SimulatedGenerator(sim::Profile profile) : ServedSimulator(std::move(profile)) {
        auto socket = std::make_unique<sim::SocketFrontEnd>(instrument(), "127.0.0.1", 0);
        socketPort_ = socket->ok() ? socket->port() : -1;
        simulator().add(std::move(socket));
        sim::Vxi11Server::Options options;
        auto vxi11 = std::make_unique<sim::Vxi11Server>(instrument(), options);
        registered_ = vxi11->ok() && vxi11->registered();
        registrationError_ = vxi11->ok() ? vxi11->registrationError() : vxi11->error();
        simulator().add(std::move(vxi11));
        start();
    }

    int socketPort() const { return socketPort_; }
    bool registered() const { return registered_; }
    const std::string& registrationError() const { return registrationError_; }

  private:
    int socketPort_ = -1;
    bool registered_ = false;
    std::string registrationError_;
};

// Whether the portmapper answers on loopback (the VXI-11 cases need it).
inline bool rpcbindReachable() {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return false;
    }
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(111);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    close(fd);
    return ok;
}

}  // namespace rigport::testing
