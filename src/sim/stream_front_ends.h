// Front ends that carry SCPI as a plain byte stream: a raw TCP socket (the
// "SOCKET" resource of VISA, port 5025 by convention) and a serial line on a
// pseudo-terminal. Messages end with a line feed; replies go out at once.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "sim/front_end.h"
#include "sim/session.h"

namespace sim {

class SocketFrontEnd final : public FrontEnd {
  public:
    // Clients served at once; as many more may wait (see ClientAdmission).
    static constexpr std::size_t kMaxClients = 16;

    // Listens on address:port (0: any free port); check ok() afterwards.
    SocketFrontEnd(Instrument& instrument, const std::string& address, int port,
                   std::chrono::milliseconds idleTimeout = kDefaultIdleTimeout);

    bool ok() const { return static_cast<bool>(listen_); }
    const std::string& error() const { return error_; }
    int port() const { return port_; }
    std::size_t clientCount() const { return clients_.size(); }

    void collect(std::vector<PollEntry>& entries) override;
    std::optional<Clock::time_point> deadline() const override { return admission_.deadline(); }

  private:
    struct Client {
        UniqueFd fd;
        std::unique_ptr<Session> session;
        OutputBuffer out;
    };
    void accept();
    void open(UniqueFd fd);
    void serve(int id, short revents);
    void drop(int id, const std::string& why);

    Instrument& instrument_;
    UniqueFd listen_;
    std::string error_;
    int port_ = -1;
    int nextId_ = 1;
    std::map<int, Client> clients_;
    ClientAdmission admission_;
};

class PtyFrontEnd final : public FrontEnd {
  public:
    // Opens a pseudo-terminal in raw mode; its path is what a client opens.
    // When linkPath is given, a symbolic link of that name points to it.
    PtyFrontEnd(Instrument& instrument, const std::string& linkPath = {});
    ~PtyFrontEnd() override;

    bool ok() const { return static_cast<bool>(master_); }
    const std::string& error() const { return error_; }
    const std::string& path() const { return path_; }

    void collect(std::vector<PollEntry>& entries) override;

  private:
    void serve(short revents);

    Instrument& instrument_;
    UniqueFd master_;
    UniqueFd slave_;  // kept open so the line stays up between clients
    std::string path_;
    std::string linkPath_;
    std::string error_;
    std::unique_ptr<Session> session_;
    OutputBuffer out_;
};

}  // namespace sim
