// The VXI-11 core channel: the records and XDR routines that rpcgen makes
// from vxi11_core.x, and what the protocol defines beside them (flag and
// reason bits, error codes and their texts).
#pragma once

#include <rpc/rpc.h>

#include <cstdint>
#include <string>

#include "rigport/vxi11_core.h"

namespace rigport::vxi11 {

// Device_Flags bits.
inline constexpr std::int32_t kFlagWaitLock = 0x01;
inline constexpr std::int32_t kFlagEnd = 0x08;
inline constexpr std::int32_t kFlagTermCharSet = 0x80;

// Reasons a device_read ended.
inline constexpr std::int32_t kReasonRequestCount = 0x01;
inline constexpr std::int32_t kReasonTermChar = 0x02;
inline constexpr std::int32_t kReasonEnd = 0x04;

// Device_ErrorCode values that the client tells apart.
inline constexpr std::int32_t kErrorIoTimeout = 15;

// A generated XDR routine as the xdrproc_t that clnt_call and svc_getargs take.
template <class T>
xdrproc_t asXdrProc(bool_t (*routine)(XDR*, T*)) {
    return reinterpret_cast<xdrproc_t>(reinterpret_cast<void (*)()>(routine));
}

// A record that an XDR routine decodes into: what decoding allocated (strings,
// opaque data) is freed with the routine when the record goes.
template <class T>
class Decoded {
  public:
    explicit Decoded(bool_t (*routine)(XDR*, T*)) : routine_(asXdrProc(routine)) {}
    ~Decoded() { xdr_free(routine_, reinterpret_cast<char*>(&value)); }
    Decoded(const Decoded&) = delete;
    Decoded& operator=(const Decoded&) = delete;

    xdrproc_t routine() const { return routine_; }
    char* address() { return reinterpret_cast<char*>(&value); }

    T value{};

  private:
    xdrproc_t routine_;
};

// Text of a Device_ErrorCode.
std::string errorText(std::int32_t error);

}  // namespace rigport::vxi11
