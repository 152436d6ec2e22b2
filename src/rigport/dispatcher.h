// The instrument I/O module's entry point: the host calls it with a function
// code, a connection record and the operation's arguments, and gets a status
// (0 or -1) and a text back.
//
//   code  operation        inputs after the code
//   1     ping             config
//   2     send             config, command
//   3     query            config, command [, buffer size]
//   4     download         config, w, markers, flag_norm, gain, filename
//   5     returnControl    config
//   6     (nothing)
//   7     sendbinaryfile   config, block prefix, data (double, int8, uint8, char)
//   8     upload           config, query, an array of the expected class
//   21    save header      config, waveform name, file type (int32; 2: sequence)
//   50    timeout          config, milliseconds (double)
//   999   close all        (closes every cached connection)
//
// Wrong argument counts or classes raise a host::HostError carrying the usage
// text before any connection is touched; every other failure is status -1
// with the reason as the response.
#pragma once

#include <cstdint>

#include "value/module_api.h"

namespace rigport {

enum FunctionCode : std::int32_t {
    kCodePing = 1,
    kCodeSend = 2,
    kCodeQuery = 3,
    kCodeDownload = 4,
    kCodeReturnControl = 5,
    kCodeNothing = 6,
    kCodeSendBinaryFile = 7,
    kCodeUpload = 8,
    kCodeSaveHeader = 21,
    kCodeTimeout = 50,
    kCodeCloseAll = 999,
};

// nlhs outputs are requested; plhs holds max(nlhs, 1) slots (output 1 is set
// even when none is requested). Output 1 is the status; output 2 the response,
// set by codes 1 to 5 and 50 when exactly two outputs are requested and by
// codes 7, 8 and 21 when more than one is; output 3 of code 8 the data.
void mexFunction(int nlhs, host::OutputSlot plhs[], int nrhs, const host::Value prhs[]);

using ExitHandler = void (*)();
// Registers the handler the host runs when it unloads the module, with the
// host of the call in progress (see setModuleHost); every call registers
// IOManager::clearAll.
void mexAtExit(ExitHandler handler);
// The handler registered last, nullptr before the first call.
ExitHandler registeredAtExit();
// The host whose services the calls that follow use; the exported entry
// point sets it for the length of each call. nullptr: none (a C++ caller
// that links the module's library directly).
void setModuleHost(const ModuleHost* host);

// Usage texts.
inline constexpr const char* kUsageFunction = "Usage: Rigport( function, ... )";
inline constexpr const char* kUsagePing = "Usage: Rigport( ping, config )";
inline constexpr const char* kUsageSend = "Usage: Rigport( send, config, command )";
inline constexpr const char* kUsageQuery =
    "Usage: response = Rigport( query, config, command,buffersize )";
inline constexpr const char* kUsageDownload =
    "Usage: response = Rigport( 4, config, w, markers, flag_norm, gain, filename )";
inline constexpr const char* kUsageReturnControl = "Usage: Rigport( returnControl, config )";
inline constexpr const char* kUsageSendBinaryFile =
    "Usage: response = Rigport( sendbinaryfile, config, filename,data )";
inline constexpr const char* kUsageSendBinaryType =
    "Usage: only support input type : double[], int8[], uint8[] and char[]";
inline constexpr const char* kUsageUpload =
    "Usage: response = Rigport( int32(8), config, filename, expected_data_type )";
inline constexpr const char* kUsageUploadType =
    "Usage: only support data type : double[], int8[], uint8[] and char[]";
inline constexpr const char* kUsageSaveHeader =
    "Usage: response = Rigport( int32(10), config, filename,(int32)filetype)";
inline constexpr const char* kUsageTimeout = "Usage: Rigport( 50, config, timeout value (double) )";

// Failure texts of codes 7 and 8.
inline constexpr const char* kOddBinaryText = "Binary buffer size has to be even";
inline constexpr const char* kUploadSizeText =
    "The data file size does not fit the required data type";
inline constexpr const char* kUploadEmptyText =
    "Error when uploading data. No data in the read buffer";

}  // namespace rigport
