#include "rigport/vxi11_protocol.h"

namespace rigport::vxi11 {
namespace {

bool_t xdrI32(XDR* x, std::int32_t* v) {
    return xdr_int32_t(x, v);
}

bool_t xdrU32(XDR* x, std::uint32_t* v) {
    return xdr_uint32_t(x, v);
}

bool_t xdrBool(XDR* x, bool* v) {
    bool_t b = *v ? TRUE : FALSE;
    if (!xdr_bool(x, &b)) {
        return FALSE;
    }
    *v = b != FALSE;
    return TRUE;
}

// Variable-length opaque: length, bytes, padding to four.
bool_t xdrOpaque(XDR* x, std::span<const std::uint8_t>& data, std::vector<std::uint8_t>& storage) {
    auto length = static_cast<std::uint32_t>(data.size());
    if (!xdrU32(x, &length)) {
        return FALSE;
    }
    if (x->x_op == XDR_FREE) {
        return TRUE;
    }
    if (x->x_op == XDR_DECODE) {
        if (length > kMaxOpaque) {
            return FALSE;
        }
        storage.resize(length);
        data = storage;
        return length == 0 || xdr_opaque(x, reinterpret_cast<char*>(storage.data()), length);
    }
    return length == 0 ||
           xdr_opaque(x, const_cast<char*>(reinterpret_cast<const char*>(data.data())), length);
}

}  // namespace

bool_t xdrLink(XDR* x, std::int32_t* lid) {
    return xdrI32(x, lid);
}

bool_t xdrCreateLinkParms(XDR* x, CreateLinkParms* p) {
    if (!xdrI32(x, &p->clientId) || !xdrBool(x, &p->lockDevice) || !xdrU32(x, &p->lockTimeout)) {
        return FALSE;
    }
    std::vector<std::uint8_t> storage;
    std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(p->device.data()),
                                        p->device.size());
    if (!xdrOpaque(x, bytes, storage)) {
        return FALSE;
    }
    if (x->x_op == XDR_DECODE) {
        p->device.assign(storage.begin(), storage.end());
    }
    return TRUE;
}

bool_t xdrCreateLinkResp(XDR* x, CreateLinkResp* p) {
    return xdrI32(x, &p->error) && xdrI32(x, &p->lid) && xdrU32(x, &p->abortPort) &&
           xdrU32(x, &p->maxRecvSize);
}

bool_t xdrWriteParms(XDR* x, WriteParms* p) {
    return xdrI32(x, &p->lid) && xdrU32(x, &p->ioTimeout) && xdrU32(x, &p->lockTimeout) &&
           xdrI32(x, &p->flags) && xdrOpaque(x, p->data, p->storage);
}

bool_t xdrWriteResp(XDR* x, WriteResp* p) {
    return xdrI32(x, &p->error) && xdrU32(x, &p->size);
}

bool_t xdrReadParms(XDR* x, ReadParms* p) {
    // XDR carries a char as a four-byte integer.
    std::int32_t term = static_cast<unsigned char>(p->termChar);
    if (!(xdrI32(x, &p->lid) && xdrU32(x, &p->requestSize) && xdrU32(x, &p->ioTimeout) &&
          xdrU32(x, &p->lockTimeout) && xdrI32(x, &p->flags) && xdrI32(x, &term))) {
        return FALSE;
    }
    p->termChar = static_cast<char>(term);
    return TRUE;
}

bool_t xdrReadResp(XDR* x, ReadResp* p) {
    return xdrI32(x, &p->error) && xdrI32(x, &p->reason) && xdrOpaque(x, p->data, p->storage);
}

bool_t xdrGenericParms(XDR* x, GenericParms* p) {
    return xdrI32(x, &p->lid) && xdrI32(x, &p->flags) && xdrU32(x, &p->lockTimeout) &&
           xdrU32(x, &p->ioTimeout);
}

bool_t xdrDeviceError(XDR* x, DeviceError* p) {
    return xdrI32(x, &p->error);
}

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
        default:
            return "device error " + std::to_string(error);
    }
}

}  // namespace rigport::vxi11
