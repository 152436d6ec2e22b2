// A stand-in system VISA library for the loading test: the thirteen entry
// points under their C names, each answering success; viOpen keeps the last
// resource name for the test to read back through fakeVisaLastResource.
#include <cstdint>
#include <cstring>
#include <string>

namespace {
std::string lastResource;
}

extern "C" {

using ViStatus = std::int32_t;
using ViSession = std::uint32_t;

const char* fakeVisaLastResource() {
    return lastResource.c_str();
}
ViStatus viOpenDefaultRM(ViSession* rm) {
    *rm = 7;
    return 0;
}
ViStatus viOpen(ViSession, const char* resource, std::uint32_t, std::uint32_t, ViSession* vi) {
    lastResource = resource;
    *vi = 8;
    return 0;
}
ViStatus viClose(std::uint32_t) {
    return 0;
}
ViStatus viScanf(ViSession, const char*, ...) {
    return 0;
}
ViStatus viPrintf(ViSession, const char*, ...) {
    return 0;
}
ViStatus viBufWrite(ViSession, const unsigned char*, std::uint32_t count, std::uint32_t* written) {
    *written = count;
    return 0;
}
ViStatus viBufRead(ViSession, unsigned char*, std::uint32_t, std::uint32_t* read) {
    *read = 0;
    return 0;
}
ViStatus viStatusDesc(std::uint32_t, ViStatus, char* description) {
    std::strcpy(description, "fake");
    return 0;
}
ViStatus viGpibControlREN(ViSession, std::uint16_t) {
    return 0;
}
ViStatus viSetAttribute(std::uint32_t, std::uint32_t, std::uint64_t) {
    return 0;
}
ViStatus viGetAttribute(std::uint32_t, std::uint32_t, void*) {
    return 0;
}
ViStatus viFlush(ViSession, std::uint16_t) {
    return 0;
}
ViStatus viSetBuf(ViSession, std::uint16_t, std::uint32_t) {
    return 0;
}
}
