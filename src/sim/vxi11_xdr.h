// VXI-11 core channel (ONC RPC program 0x0607AF, version 1): the argument and
// result records of its procedures and their XDR routines, written after the
// published interface definition of the VXI-11 standard (vxi11core.x).
#pragma once

#include <rpc/rpc.h>

#include <cstdint>
#include <string>

namespace sim::vxi11 {

// The pair a call header must carry to reach these procedures; rpcbind lookups use the same pair.
inline constexpr unsigned long kCoreProgram = 0x0607AF;
inline constexpr unsigned long kCoreVersion = 1;

// Values as sent in the call header's procedure field; numbers missing from the sequence are not
// listed here.
enum Procedure : unsigned long {
    kCreateLink = 10,
    kDeviceWrite = 11,
    kDeviceRead = 12,
    kDeviceReadStb = 13,
    kDeviceTrigger = 14,
    kDeviceClear = 15,
    kDeviceRemote = 16,
    kDeviceLocal = 17,
    kDeviceLock = 18,
    kDeviceUnlock = 19,
    kDeviceEnableSrq = 20,
    kDeviceDocmd = 22,
    kDestroyLink = 23,
    kCreateIntrChan = 25,
    kDestroyIntrChan = 26,
};

// Device_Flags bits.
inline constexpr std::int32_t kFlagWaitLock = 0x01;
// Set on a write whose data ends the message.
inline constexpr std::int32_t kFlagEnd = 0x08;
// A read's termChar counts only when this bit is set in its flags.
inline constexpr std::int32_t kFlagTermCharSet = 0x80;

// Device_ReadResp reason bits.
inline constexpr std::int32_t kReasonRequestCount = 0x01;
inline constexpr std::int32_t kReasonTermChar = 0x02;
// The reason bits combine; for example, a read that fills the requested count exactly where a
// message ends reports 0x01 | 0x04 = 0x05.
inline constexpr std::int32_t kReasonEnd = 0x04;

// Device_ErrorCode values.
enum ErrorCode : std::int32_t {
    // These are the values that travel on the wire, so they must not be renumbered; codes missing
    // from the sequence are not listed here.
    kNoError = 0,
    kSyntaxError = 1,
    kDeviceNotAccessible = 3,
    kInvalidLinkIdentifier = 4,
    kParameterError = 5,
    kChannelNotEstablished = 6,
    kOperationNotSupported = 8,
    kOutOfResources = 9,
    kDeviceLockedByAnotherLink = 11,
    kNoLockHeldByThisLink = 12,
    kIoTimeout = 15,
    kIoError = 17,
    kAbort = 23,
    kChannelAlreadyEstablished = 29,
};

struct CreateLinkParms {
    std::int32_t clientId = 0;
    // bool_t rather than bool, because xdr_bool writes through a bool_t pointer.
    bool_t lockDevice = 0;
    std::uint32_t lockTimeout = 0;
    std::string device;
};

struct CreateLinkResp {
    std::int32_t error = 0;
    std::int32_t lid = 0;
    // 16 bits to match xdr_u_short.
    std::uint16_t abortPort = 0;
    std::uint32_t maxRecvSize = 0;
};

struct DeviceWriteParms {
    std::int32_t lid = 0;
    std::uint32_t ioTimeout = 0;
    std::uint32_t lockTimeout = 0;
    std::int32_t flags = 0;
    std::string data;
};

struct DeviceWriteResp {
    std::int32_t error = 0;
    std::uint32_t size = 0;
};

struct DeviceReadParms {
    std::int32_t lid = 0;
    std::uint32_t requestSize = 0;
    std::uint32_t ioTimeout = 0;
    std::uint32_t lockTimeout = 0;
    std::int32_t flags = 0;
    // A char so that xdr_char can write to it directly.
    char termChar = 0;
};

struct DeviceReadResp {
    std::int32_t error = 0;
    std::int32_t reason = 0;
    std::string data;
};

struct DeviceReadStbResp {
    std::int32_t error = 0;
    // 8 bits to match xdr_u_char.
    std::uint8_t stb = 0;
};

struct DeviceGenericParms {
    std::int32_t lid = 0;
    std::int32_t flags = 0;
    std::uint32_t lockTimeout = 0;
    std::uint32_t ioTimeout = 0;
};

struct DeviceLockParms {
    std::int32_t lid = 0;
    std::int32_t flags = 0;
    std::uint32_t lockTimeout = 0;
};

struct DeviceEnableSrqParms {
    std::int32_t lid = 0;
    bool_t enable = 0;
    std::string handle;
};

struct DeviceDocmdParms {
    std::int32_t lid = 0;
    std::int32_t flags = 0;
    std::uint32_t ioTimeout = 0;
    std::uint32_t lockTimeout = 0;
    std::int32_t cmd = 0;
    bool_t networkOrder = 0;
    // Carried as its own field, apart from the byte length that dataIn encodes.
    std::int32_t dataSize = 0;
    std::string dataIn;
};

struct DeviceDocmdResp {
    std::int32_t error = 0;
    std::string dataOut;
};

struct DeviceRemoteFunc {
    // Arguments of create_intr_chan; nothing here checks them.
    std::uint32_t hostAddr = 0;
    std::uint16_t hostPort = 0;
    std::uint32_t progNum = 0;
    std::uint32_t progVers = 0;
    std::int32_t progFamily = 0;
};

struct DeviceError {
    std::int32_t error = 0;
};

// Largest opaque field accepted while decoding, whatever a client announces.
inline constexpr unsigned kMaxOpaque = 16u << 20;

// XDR routines; the records are C++ objects, so the routines take void* as
// xdrproc_t requires and cast to the record type.
bool_t xdrCreateLinkParms(XDR* xdrs, void* p);
bool_t xdrCreateLinkResp(XDR* xdrs, void* p);
bool_t xdrDeviceWriteParms(XDR* xdrs, void* p);
bool_t xdrDeviceWriteResp(XDR* xdrs, void* p);
bool_t xdrDeviceReadParms(XDR* xdrs, void* p);
bool_t xdrDeviceReadResp(XDR* xdrs, void* p);
bool_t xdrDeviceReadStbResp(XDR* xdrs, void* p);
bool_t xdrDeviceGenericParms(XDR* xdrs, void* p);
bool_t xdrDeviceLockParms(XDR* xdrs, void* p);
bool_t xdrDeviceEnableSrqParms(XDR* xdrs, void* p);
bool_t xdrDeviceDocmdParms(XDR* xdrs, void* p);
bool_t xdrDeviceDocmdResp(XDR* xdrs, void* p);
bool_t xdrDeviceRemoteFunc(XDR* xdrs, void* p);
bool_t xdrDeviceLink(XDR* xdrs, void* p);  // std::int32_t
bool_t xdrDeviceError(XDR* xdrs, void* p);

}  // namespace sim::vxi11
