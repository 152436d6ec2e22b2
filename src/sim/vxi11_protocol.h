// VXI-11 core channel values that the protocol gives in prose rather than in
// its RPCL definitions: the Device_Flags bits, the Device_ReadResp reasons and
// the Device_ErrorCode values. The records and their XDR routines are made by
// rpcgen from vxi11_core.x ("sim/vxi11_core.h").
#pragma once

namespace sim::vxi11 {

// Device_Flags bits.
inline constexpr long kFlagWaitLock = 0x01;
inline constexpr long kFlagEnd = 0x08;
inline constexpr long kFlagTermCharSet = 0x80;

// Device_ReadResp reason bits.
inline constexpr long kReasonRequestCount = 0x01;
inline constexpr long kReasonTermChar = 0x02;
inline constexpr long kReasonEnd = 0x04;

// Device_ErrorCode values.
enum ErrorCode : long {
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

// Largest opaque field: the bound vxi11_core.x gives every data field.
inline constexpr unsigned kMaxOpaque = 16u << 20;

}  // namespace sim::vxi11
