/*
 * Turns a VXI-11 Device_ErrorCode into the text a client shows, one fixed phrase for each listed
 * code.
 */
#include "rigport/vxi11_protocol.h"

namespace rigport::vxi11 {

std::string errorText(std::int32_t error) {
    switch (error) {
        case 0:
            return "no error";
        case 1:
            return "syntax error";
        case 3:
            return "device not accessible";
        case 4:
            return "invalid link identifier";
        case 5:
            return "parameter error";
        case 6:
            return "channel not established";
        case 8:
            return "operation not supported";
        case 9:
            return "out of resources";
        case 11:
            return "device locked by another link";
        case 12:
            return "no lock held by this link";
        case 15:
            return "I/O timeout";
        case 17:
            return "I/O error";
        case 21:
            return "invalid address";
        case 23:
            return "abort";
        case 29:
            return "channel already established";
        // Codes without a phrase still give readable text with their number, e.g. 7 gives "device
        // error 7".
        default:
            return "device error " + std::to_string(error);
    }
}

}  // namespace rigport::vxi11
