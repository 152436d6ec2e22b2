// A VXI-11 client for one device link on the core channel, over libtirpc.
// Every call has a time-out; a write is cut into pieces of at most the
// device's maxRecvSize with END on the last piece only.
#pragma once

#include <rpc/rpc.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace rigport {

namespace vxi11 {
template <class T>
class Decoded;
}

struct RpcClientDestroy {
    void operator()(CLIENT* client) const noexcept { clnt_destroy(client); }
};
// An ONC RPC client and the connection it holds.
using RpcClient = std::unique_ptr<CLIENT, RpcClientDestroy>;

class Vxi11Link {
  public:
    struct Result {
        enum Kind { Ok, DeviceError, Timeout, Failure } kind = Ok;
        std::int32_t deviceError = 0;  // Device_ErrorCode when kind is DeviceError
        std::string text;              // what went wrong, for messages
        bool ok() const { return kind == Ok; }
    };

    Vxi11Link() = default;
    ~Vxi11Link();
    Vxi11Link(const Vxi11Link&) = delete;
    Vxi11Link& operator=(const Vxi11Link&) = delete;

    // Connects to the core channel of host (IPv4 address or name) and creates
    // a link to `device` ("inst0", "gpib0,5"). port 0 asks the portmapper on
    // port 111 for the core channel's port.
    Result open(const std::string& host, const std::string& device, int timeoutMs,
                std::uint16_t port = 0);
    // destroy_link, then drops the RPC client.
    void close(int timeoutMs = 2000);
    bool isOpen() const { return static_cast<bool>(client_); }

    // Sends the bytes in device_write calls of at most maxRecvSize bytes; END
    // goes with the last one when `end` is set. An empty write with `end`
    // sends one empty device_write carrying END.
    Result write(const void* data, std::size_t length, bool end, std::uint32_t timeoutMs);
    // One device_read of up to requestSize bytes, appended to `to`; `ended`
    // tells whether the message is complete (END, or the termination
    // character when termChar is 0..255).
    Result read(std::string& to, std::uint32_t requestSize, std::uint32_t timeoutMs, int termChar,
                bool& ended);
    Result local(std::uint32_t timeoutMs);
    Result remote(std::uint32_t timeoutMs);
    Result clear(std::uint32_t timeoutMs);

    std::uint32_t maxRecvSize() const { return maxRecvSize_; }
    const std::string& host() const { return host_; }

  private:
    // One RPC; the reply's record is decoded into `reply`.
    template <class Reply>
    Result call(unsigned long procedure, xdrproc_t encode, void* args, vxi11::Decoded<Reply>& reply,
                std::uint32_t timeoutMs, const char* what);
    Result generic(unsigned long procedure, std::uint32_t timeoutMs, const char* what);

    RpcClient client_;
    std::int32_t lid_ = 0;
    std::uint32_t maxRecvSize_ = 0;
    std::string host_;
};

}  // namespace rigport
