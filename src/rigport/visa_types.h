// The part of the VISA C interface that the instrument I/O module uses: the
// types, the constants and the table of the thirteen entry points through
// which every VISA call goes. The table is filled either from a system VISA
// library (by name, with dlsym) or from the built-in backend.
#pragma once

#include <cstdint>

namespace rigport {

// Types as a 64-bit Linux visatype.h declares them.
using ViStatus = std::int32_t;
using ViSession = std::uint32_t;
using ViObject = std::uint32_t;
using ViAttr = std::uint32_t;
using ViAttrState = std::uint64_t;
using ViUInt32 = std::uint32_t;
using ViUInt16 = std::uint16_t;
using ViBoolean = std::uint16_t;
using ViByte = unsigned char;

// Means "no session"; VISAImpl::isOpen compares the session against this value.
inline constexpr ViSession VI_NULL = 0;
inline constexpr ViBoolean VI_TRUE = 1;
inline constexpr ViBoolean VI_FALSE = 0;

// Completion and error codes.
inline constexpr ViStatus VI_SUCCESS = 0;
// Both are positive completion codes other than VI_SUCCESS, so VISAImpl::check, which accepts only
// VI_SUCCESS, reports them as failures.
inline constexpr ViStatus VI_SUCCESS_TERM_CHAR = 0x3FFF0005;
inline constexpr ViStatus VI_SUCCESS_MAX_CNT = 0x3FFF0006;
// Turns a 32-bit code into the signed ViStatus. Codes with the top bit set, as every error below
// has, come out negative by two's-complement wrap: 0xBFFF0015 becomes -1073807339.
inline constexpr ViStatus viError(std::uint32_t code) {
    return static_cast<ViStatus>(code);
}
inline constexpr ViStatus VI_ERROR_SYSTEM_ERROR = viError(0xBFFF0000u);
inline constexpr ViStatus VI_ERROR_INV_OBJECT = viError(0xBFFF000Eu);
inline constexpr ViStatus VI_ERROR_RSRC_LOCKED = viError(0xBFFF000Fu);
inline constexpr ViStatus VI_ERROR_RSRC_NFOUND = viError(0xBFFF0011u);
inline constexpr ViStatus VI_ERROR_INV_RSRC_NAME = viError(0xBFFF0012u);
inline constexpr ViStatus VI_ERROR_TMO = viError(0xBFFF0015u);
inline constexpr ViStatus VI_ERROR_NSUP_ATTR = viError(0xBFFF001Du);
inline constexpr ViStatus VI_ERROR_NSUP_ATTR_STATE = viError(0xBFFF001Eu);
inline constexpr ViStatus VI_ERROR_INV_SETUP = viError(0xBFFF003Au);
inline constexpr ViStatus VI_ERROR_ALLOC = viError(0xBFFF003Cu);
inline constexpr ViStatus VI_ERROR_INV_MASK = viError(0xBFFF003Du);
inline constexpr ViStatus VI_ERROR_IO = viError(0xBFFF003Eu);
inline constexpr ViStatus VI_ERROR_INV_FMT = viError(0xBFFF003Fu);
inline constexpr ViStatus VI_ERROR_NSUP_FMT = viError(0xBFFF0041u);
inline constexpr ViStatus VI_ERROR_NSUP_OPER = viError(0xBFFF0067u);
inline constexpr ViStatus VI_ERROR_RSRC_BUSY = viError(0xBFFF0072u);
inline constexpr ViStatus VI_ERROR_INV_PARAMETER = viError(0xBFFF0078u);
inline constexpr ViStatus VI_ERROR_LIBRARY_NFOUND = viError(0xBFFF009Eu);
inline constexpr ViStatus VI_ERROR_CONN_LOST = viError(0xBFFF00A6u);

// Attributes.
inline constexpr ViAttr VI_ATTR_SEND_END_EN = 0x3FFF0016;
inline constexpr ViAttr VI_ATTR_TERMCHAR = 0x3FFF0018;
inline constexpr ViAttr VI_ATTR_TMO_VALUE = 0x3FFF001A;
inline constexpr ViAttr VI_ATTR_ASRL_BAUD = 0x3FFF0021;
inline constexpr ViAttr VI_ATTR_ASRL_DATA_BITS = 0x3FFF0022;
inline constexpr ViAttr VI_ATTR_ASRL_PARITY = 0x3FFF0023;
inline constexpr ViAttr VI_ATTR_ASRL_STOP_BITS = 0x3FFF0024;
inline constexpr ViAttr VI_ATTR_ASRL_FLOW_CNTRL = 0x3FFF0025;
inline constexpr ViAttr VI_ATTR_TERMCHAR_EN = 0x3FFF0038;

// The all-ones 32-bit value; every other timeout state is a count of milliseconds.
inline constexpr ViAttrState VI_TMO_INFINITE = 0xFFFFFFFFu;
inline constexpr ViAttrState VI_ASRL_PAR_NONE = 0;
inline constexpr ViAttrState VI_ASRL_PAR_ODD = 1;
inline constexpr ViAttrState VI_ASRL_PAR_EVEN = 2;
inline constexpr ViAttrState VI_ASRL_PAR_MARK = 3;
inline constexpr ViAttrState VI_ASRL_PAR_SPACE = 4;
// Stop-bit states count in tenths of a bit: 10, 15 and 20.
inline constexpr ViAttrState VI_ASRL_STOP_ONE = 10;
inline constexpr ViAttrState VI_ASRL_STOP_ONE5 = 15;
inline constexpr ViAttrState VI_ASRL_STOP_TWO = 20;
// The flow-control states are single bits (1, 2, 4). flowControlFor in visa_io.cpp never picks
// DTR/DSR.
inline constexpr ViAttrState VI_ASRL_FLOW_NONE = 0;
inline constexpr ViAttrState VI_ASRL_FLOW_XON_XOFF = 1;
inline constexpr ViAttrState VI_ASRL_FLOW_RTS_CTS = 2;
inline constexpr ViAttrState VI_ASRL_FLOW_DTR_DSR = 4;

// viFlush and viSetBuf masks.
inline constexpr ViUInt16 VI_READ_BUF = 1;
// Every mask is a distinct bit, so several can be OR-ed into one viFlush or viSetBuf call.
// VISAImpl::read uses VI_READ_BUF to drop an overlong message.
inline constexpr ViUInt16 VI_WRITE_BUF = 2;
inline constexpr ViUInt16 VI_READ_BUF_DISCARD = 4;
inline constexpr ViUInt16 VI_WRITE_BUF_DISCARD = 8;
inline constexpr ViUInt16 VI_IO_IN_BUF = 16;
inline constexpr ViUInt16 VI_IO_OUT_BUF = 32;
inline constexpr ViUInt16 VI_IO_IN_BUF_DISCARD = 64;
inline constexpr ViUInt16 VI_IO_OUT_BUF_DISCARD = 128;

// A viGpibControlREN mode value, passed as the mode argument.
inline constexpr ViUInt16 VI_GPIB_REN_ADDRESS_GTL = 6;

// The thirteen entry points, in the order they are looked up.
struct VisaFunctions {
    // Each field's position equals the index of its name in kVisaEntryPoints, so a loader can fill
    // the table by walking the names in order.
    ViStatus (*viOpenDefaultRM)(ViSession* rm);
    ViStatus (*viOpen)(ViSession rm, const char* resource, ViUInt32 mode, ViUInt32 timeout,
                       ViSession* vi);
    ViStatus (*viClose)(ViObject vi);
    // Both are variadic, so arguments passed through these pointers get only C default promotions
    // and no type check against the format.
    ViStatus (*viScanf)(ViSession vi, const char* format, ...);
    ViStatus (*viPrintf)(ViSession vi, const char* format, ...);
    ViStatus (*viBufWrite)(ViSession vi, const ViByte* buffer, ViUInt32 count, ViUInt32* written);
    // count is the number of bytes asked for; the number actually transferred comes back through
    // the last pointer.
    ViStatus (*viBufRead)(ViSession vi, ViByte* buffer, ViUInt32 count, ViUInt32* read);
    // The library writes the description into the caller's buffer; VISA requires room for at least
    // 256 characters.
    ViStatus (*viStatusDesc)(ViObject vi, ViStatus status, char* description);
    ViStatus (*viGpibControlREN)(ViSession vi, ViUInt16 mode);
    ViStatus (*viSetAttribute)(ViObject vi, ViAttr attribute, ViAttrState value);
    // The value is written through an untyped pointer, so the caller must supply storage of the
    // attribute's own size.
    ViStatus (*viGetAttribute)(ViObject vi, ViAttr attribute, void* value);
    ViStatus (*viFlush)(ViSession vi, ViUInt16 mask);
    ViStatus (*viSetBuf)(ViSession vi, ViUInt16 mask, ViUInt32 size);
};

// The array has a fixed size of 13, so an extra name fails to compile. The order must match the
// fields of VisaFunctions.
inline constexpr const char* kVisaEntryPoints[13] = {
    "viOpenDefaultRM", "viOpen",    "viClose",      "viScanf",          "viPrintf",
    "viBufWrite",      "viBufRead", "viStatusDesc", "viGpibControlREN", "viSetAttribute",
    "viGetAttribute",  "viFlush",   "viSetBuf"};

}  // namespace rigport
