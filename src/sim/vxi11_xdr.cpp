/*
 * Encodes, decodes and frees the VXI-11 core records with libtirpc, one filter per record, each
 * acting according to xdrs->x_op. Every filter chains its field primitives with && in wire order,
 * so the first field that fails skips the rest and the filter returns FALSE. Variable-length
 * fields go through xdrBytes, which bounds the length a client announces. Fixed-width fields go
 * through i32/u32 or the libtirpc primitives directly.
 */
#include "sim/vxi11_xdr.h"

namespace sim::vxi11 {

namespace {

// opaque<> and string<> share one wire form: a length, the bytes, padding.
bool_t xdrBytes(XDR* xdrs, std::string& s, unsigned maxSize) {
    // Encoding writes whatever length the string has; maxSize only limits decoding.
    switch (xdrs->x_op) {
        case XDR_ENCODE: {
            u_int len = static_cast<u_int>(s.size());
            return xdr_u_int(xdrs, &len) && xdr_opaque(xdrs, s.data(), len);
        }
        case XDR_DECODE: {
            u_int len = 0;
            // The bound is checked before resize, so an announced length never becomes an
            // allocation; for example, a device name announced as 5000 bytes fails against its
            // 4096 limit.
            if (!xdr_u_int(xdrs, &len) || len > maxSize) {
                return FALSE;
            }
            // xdr_opaque reads len bytes into the sized buffer, then consumes the padding up to a
            // 4-byte boundary.
            s.resize(len);
            return xdr_opaque(xdrs, s.data(), len);
        }
        // Freeing releases the string's capacity as well as its contents.
        case XDR_FREE:
            s.clear();
            s.shrink_to_fit();
            return TRUE;
    }
    // Reached only for an x_op outside the three cases, which then fails.
    return FALSE;
}

bool_t i32(XDR* xdrs, std::int32_t& v) {
    return xdr_int32_t(xdrs, &v);
}
bool_t u32(XDR* xdrs, std::uint32_t& v) {
    return xdr_u_int32_t(xdrs, &v);
}

}  // namespace

bool_t xdrCreateLinkParms(XDR* xdrs, void* p) {
    auto& r = *static_cast<CreateLinkParms*>(p);
    // The device name is the only field with its own small bound (4096 bytes); the data fields use
    // kMaxOpaque.
    return i32(xdrs, r.clientId) && xdr_bool(xdrs, &r.lockDevice) && u32(xdrs, r.lockTimeout) &&
           xdrBytes(xdrs, r.device, 4096);
}

bool_t xdrCreateLinkResp(XDR* xdrs, void* p) {
    auto& r = *static_cast<CreateLinkResp*>(p);
    // xdr_u_short still takes a full 4-byte XDR unit on the wire.
    return i32(xdrs, r.error) && i32(xdrs, r.lid) && xdr_u_short(xdrs, &r.abortPort) &&
           u32(xdrs, r.maxRecvSize);
}

bool_t xdrDeviceWriteParms(XDR* xdrs, void* p) {
    auto& r = *static_cast<DeviceWriteParms*>(p);
    return i32(xdrs, r.lid) && u32(xdrs, r.ioTimeout) && u32(xdrs, r.lockTimeout) &&
           i32(xdrs, r.flags) && xdrBytes(xdrs, r.data, kMaxOpaque);
}

bool_t xdrDeviceWriteResp(XDR* xdrs, void* p) {
    auto& r = *static_cast<DeviceWriteResp*>(p);
    return i32(xdrs, r.error) && u32(xdrs, r.size);
}

bool_t xdrDeviceReadParms(XDR* xdrs, void* p) {
    auto& r = *static_cast<DeviceReadParms*>(p);
    // termChar goes through xdr_char, which also fills a 4-byte unit.
    return i32(xdrs, r.lid) && u32(xdrs, r.requestSize) && u32(xdrs, r.ioTimeout) &&
           u32(xdrs, r.lockTimeout) && i32(xdrs, r.flags) && xdr_char(xdrs, &r.termChar);
}

bool_t xdrDeviceReadResp(XDR* xdrs, void* p) {
    auto& r = *static_cast<DeviceReadResp*>(p);
    return i32(xdrs, r.error) && i32(xdrs, r.reason) && xdrBytes(xdrs, r.data, kMaxOpaque);
}

bool_t xdrDeviceReadStbResp(XDR* xdrs, void* p) {
    auto& r = *static_cast<DeviceReadStbResp*>(p);
    return i32(xdrs, r.error) && xdr_u_char(xdrs, &r.stb);
}

bool_t xdrDeviceGenericParms(XDR* xdrs, void* p) {
    auto& r = *static_cast<DeviceGenericParms*>(p);
    return i32(xdrs, r.lid) && i32(xdrs, r.flags) && u32(xdrs, r.lockTimeout) &&
           u32(xdrs, r.ioTimeout);
}

bool_t xdrDeviceLockParms(XDR* xdrs, void* p) {
    auto& r = *static_cast<DeviceLockParms*>(p);
    return i32(xdrs, r.lid) && i32(xdrs, r.flags) && u32(xdrs, r.lockTimeout);
}

bool_t xdrDeviceEnableSrqParms(XDR* xdrs, void* p) {
    auto& r = *static_cast<DeviceEnableSrqParms*>(p);
    // The SRQ handle is bounded at 40 bytes.
    return i32(xdrs, r.lid) && xdr_bool(xdrs, &r.enable) && xdrBytes(xdrs, r.handle, 40);
}

bool_t xdrDeviceDocmdParms(XDR* xdrs, void* p) {
    auto& r = *static_cast<DeviceDocmdParms*>(p);
    // dataSize is decoded as a plain field and is not compared with the length that dataIn
    // carries.
    return i32(xdrs, r.lid) && i32(xdrs, r.flags) && u32(xdrs, r.ioTimeout) &&
           u32(xdrs, r.lockTimeout) && i32(xdrs, r.cmd) && xdr_bool(xdrs, &r.networkOrder) &&
           i32(xdrs, r.dataSize) && xdrBytes(xdrs, r.dataIn, kMaxOpaque);
}

bool_t xdrDeviceDocmdResp(XDR* xdrs, void* p) {
    auto& r = *static_cast<DeviceDocmdResp*>(p);
    return i32(xdrs, r.error) && xdrBytes(xdrs, r.dataOut, kMaxOpaque);
}

bool_t xdrDeviceRemoteFunc(XDR* xdrs, void* p) {
    auto& r = *static_cast<DeviceRemoteFunc*>(p);
    return u32(xdrs, r.hostAddr) && xdr_u_short(xdrs, &r.hostPort) && u32(xdrs, r.progNum) &&
           u32(xdrs, r.progVers) && i32(xdrs, r.progFamily);
}

bool_t xdrDeviceLink(XDR* xdrs, void* p) {
    // Device_Link has no record around it, so p points straight at the int32 link id.
    return i32(xdrs, *static_cast<std::int32_t*>(p));
}

bool_t xdrDeviceError(XDR* xdrs, void* p) {
    return i32(xdrs, static_cast<DeviceError*>(p)->error);
}

}  // namespace sim::vxi11
