// The instrument command wrappers: every instrument operation of the
// application goes through one of these. Each formats the connection record
// (formatconfig), calls the I/O module "Rigport" by name through the host
// layer with its int32 function code, and hands back the module's status and
// text unchanged. The module's usage errors reach the caller as
// host::HostError, as does a module that cannot be loaded.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "value/module_api.h"
#include "value/value.h"

namespace instrument {

// The result pair of every instrument function: status 0 (success) or -1,
// and "Succeed", a query's reply or the failure message.
struct Result {
    double status = -1;
    std::string response;

    bool ok() const { return status == 0; }
};

// The module's entry point with these inputs and nlhs outputs requested.
std::vector<host::Value> Rigport(int nlhs, const std::vector<host::Value>& inputs);

// A copy of the connection record with the numeric fields the module reads
// as int32 converted to int32: GPIB.board, .primary, .secondary;
// RS232.port, .baudrate; TCPIP.board; LAN.port. Numbers are rounded half
// away from zero and saturate at the int32 limits (NaN becomes 0); fields
// that are not numeric (text, records) and every other field are copied
// unchanged. Idempotent.
host::Value formatconfig(const host::Value& config_in);

Result hwPing(const host::Value& config);                            // code 1
Result hwSend(const host::Value& config, std::string_view command);  // code 2
Result hwQuery(const host::Value& config, std::string_view query);   // code 3
Result hwReturnLocal(const host::Value& config);                     // code 5
// Code 4: the samples (complex row) and the marker matrix, always "norm" and
// gain 1 whatever flag and gain are given (the module then normalises the
// waveform to its peak). `data` is taken by value so that a large waveform
// can be moved into the call.
Result hwDownloadSecure(const host::Value& config, host::Value data, const host::Value& markers,
                        std::string_view normFlag, double gain, std::string_view filename);
// The connection check of the connection dialog: hwPing under its name.
Result VerifyComm(const host::Value& config);

}  // namespace instrument
