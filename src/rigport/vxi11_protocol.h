// The VXI-11 core channel (ONC RPC program 0x0607AF, version 1): the calls
// the client makes, their argument and result records, and hand-written XDR
// routines for them. The routines encode and decode, so a test peer can serve
// the same records.
#pragma once

#include <rpc/rpc.h>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace rigport::vxi11 {

inline constexpr unsigned long kCoreProgram = 0x0607AF;
inline constexpr unsigned long kCoreVersion = 1;

enum Procedure : unsigned long {
    kCreateLink = 10,
    kDeviceWrite = 11,
    kDeviceRead = 12,
    kDeviceClear = 15,
    kDeviceRemote = 16,
    kDeviceLocal = 17,
    kDestroyLink = 23,
};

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

// Largest opaque the routines decode; a longer length is refused.
inline constexpr std::uint32_t kMaxOpaque = 1u << 28;

struct CreateLinkParms {
    std::int32_t clientId = 0;
    bool lockDevice = false;
    std::uint32_t lockTimeout = 0;
    std::string device;
};

struct CreateLinkResp {
    std::int32_t error = 0;
    std::int32_t lid = 0;
    std::uint32_t abortPort = 0;
    std::uint32_t maxRecvSize = 0;
};

struct WriteParms {
    std::int32_t lid = 0;
    std::uint32_t ioTimeout = 0;
    std::uint32_t lockTimeout = 0;
    std::int32_t flags = 0;
    std::span<const std::uint8_t> data;  // encoding reads this
    std::vector<std::uint8_t> storage;   // decoding fills this, and data points at it
};

struct WriteResp {
    std::int32_t error = 0;
    std::uint32_t size = 0;
};

struct ReadParms {
    std::int32_t lid = 0;
    std::uint32_t requestSize = 0;
    std::uint32_t ioTimeout = 0;
    std::uint32_t lockTimeout = 0;
    std::int32_t flags = 0;
    char termChar = '\n';
};

struct ReadResp {
    std::int32_t error = 0;
    std::int32_t reason = 0;
    std::span<const std::uint8_t> data;
    std::vector<std::uint8_t> storage;
};

struct GenericParms {
    std::int32_t lid = 0;
    std::int32_t flags = 0;
    std::uint32_t lockTimeout = 0;
    std::uint32_t ioTimeout = 0;
};

struct DeviceError {
    std::int32_t error = 0;
};

bool_t xdrCreateLinkParms(XDR* xdrs, CreateLinkParms* p);
bool_t xdrCreateLinkResp(XDR* xdrs, CreateLinkResp* p);
bool_t xdrWriteParms(XDR* xdrs, WriteParms* p);
bool_t xdrWriteResp(XDR* xdrs, WriteResp* p);
bool_t xdrReadParms(XDR* xdrs, ReadParms* p);
bool_t xdrReadResp(XDR* xdrs, ReadResp* p);
bool_t xdrGenericParms(XDR* xdrs, GenericParms* p);
bool_t xdrDeviceError(XDR* xdrs, DeviceError* p);
bool_t xdrLink(XDR* xdrs, std::int32_t* lid);

// The routines above as the xdrproc_t that clnt_call and svc_getargs take.
template <class T>
xdrproc_t asXdrProc(bool_t (*routine)(XDR*, T*)) {
    return reinterpret_cast<xdrproc_t>(reinterpret_cast<void (*)()>(routine));
}

// Text of a Device_ErrorCode.
std::string errorText(std::int32_t error);

}  // namespace rigport::vxi11
