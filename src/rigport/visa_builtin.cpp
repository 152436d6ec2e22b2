/*
 * Serves a set of VISA entry points without a VISA library, over serial ports and VXI-11 links.
 * Sessions live in a map held by the most recently constructed BuiltinBackend, which the `active`
 * pointer reaches, and each entry point looks its session up by id. Writes collect in a
 * per-session buffer that sendOut flushes when it reaches the size limit, at a line feed in a
 * viPrintf format, or on viFlush. Reads go through readInto, which fills the read buffer through
 * fetch until a message end, a termination character or the requested count. Every failure records
 * its status and a detail text through fail, and viStatusDesc reports that text.
 */
#include "rigport/visa_builtin.h"

#include <algorithm>
#include <chrono>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "rigport/resource_name.h"
#include "rigport/serial_port.h"
#include "rigport/text.h"
#include "rigport/visa_impl.h"
#include "rigport/vxi11_client.h"

namespace rigport {
namespace {

using Clock = std::chrono::steady_clock;

// One entry per id, whether a resource manager or an open resource. Kind decides which of `serial`
// and `link` is set: Manager sessions have neither, and I/O calls reject them through ioSession.
struct Session {
    enum class Kind { Manager, Serial, Vxi11 } kind = Kind::Manager;
    // For a resource session, the id of the manager that opened it; viClose of that manager closes
    // it too. Managers keep VI_NULL here.
    ViSession manager = VI_NULL;
    // Milliseconds. VI_TMO_INFINITE or more means no limit (see Deadline). Each read or write call
    // starts its own deadline from this value.
    ViAttrState timeoutMs = kVisaMinimumTimeoutMs;
    bool sendEnd = true;
    unsigned char termChar = '\n';
    bool termCharEnabled = false;
    // The serial settings last accepted by the port, reported by viGetAttribute. They start as
    // 9600 baud, 8 data bits, no parity, one stop bit and no flow control.
    ViUInt32 baud = 9600;
    ViUInt16 dataBits = 8;
    ViUInt16 parity = VI_ASRL_PAR_NONE;
    ViUInt16 stopBits = VI_ASRL_STOP_ONE;
    ViUInt16 flow = VI_ASRL_FLOW_NONE;
    std::unique_ptr<SerialPort> serial;
    std::unique_ptr<Vxi11Link> link;
    std::string out;  // write buffer
    // Once `out` reaches this many bytes it is sent without END; viSetBuf with VI_WRITE_BUF
    // changes it, and never below 1.
    std::size_t outLimit = 4096;
    std::string in;              // read buffer
    // Set by fetch when the device reports a message end. Reset once readInto hands over the whole
    // message, or when a failed read leaves the buffer empty.
    bool inEnded = false;        // a VXI-11 message ends at the tail of `in`
    bool inEndedByTerm = false;  // ... by the termination character
    // Lets discardInput know that the rest of a line is still unread and must be read and dropped
    // before the next reply.
    bool textCut = false;        // a text read stopped at its count inside a message
};

}  // namespace

// The per-backend state reached through `active`: open sessions by id, plus the last failure.
struct BuiltinBackend::Sessions {
    std::map<ViSession, std::unique_ptr<Session>> sessions;
    // Ids are handed out in increasing order from 1 to managers and resources alike and are never
    // reused, so VI_NULL (0) never names a session.
    ViSession next = 1;
    // The circumstances of the last failure, shown by viStatusDesc.
    ViStatus detailStatus = VI_SUCCESS;
    // Overwritten by every call to fail, including ones with no detail, so it always describes the
    // latest failure.
    std::string detail;
};

namespace {

using Backend = BuiltinBackend::Sessions;

// The backend whose table serves the calls; the entry points are reached
// only through its table, so there is one whenever they run.
Backend* active = nullptr;

// Precondition: a BuiltinBackend exists and `active` points at its state.
Backend& backend() {
    return *active;
}

// Returns the status unchanged, so error paths can read "return fail(...)".
ViStatus fail(ViStatus status, std::string detail = {}) {
    backend().detailStatus = status;
    backend().detail = std::move(detail);
    return status;
}

Session* anySession(ViSession vi) {
    auto& sessions = backend().sessions;
    auto it = sessions.find(vi);
    return it == sessions.end() ? nullptr : it->second.get();
}

// Null for unknown ids and for resource managers, so I/O on a manager id fails with
// VI_ERROR_INV_OBJECT.
Session* ioSession(ViSession vi) {
    Session* s = anySession(vi);
    return s != nullptr && s->kind != Session::Kind::Manager ? s : nullptr;
}

// A time limit fixed when it is built. A read or write that fetches several times shares one limit
// instead of restarting the timeout at each fetch.
class Deadline {
  public:
    // An infinite limit keeps `end_` at now; remaining() never reads it.
    explicit Deadline(ViAttrState ms)
        : infinite_(ms >= VI_TMO_INFINITE),
          end_(Clock::now() + std::chrono::milliseconds(infinite_ ? 0 : ms)) {}
    // Milliseconds left; -1 for no limit.
    int remaining() const {
        if (infinite_) {
            return -1;
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(end_ - Clock::now()).count();
        // Clamped at 0 after the limit passes, so expired() can test for exactly 0. An infinite
        // limit reports -1 and never expires.
        return static_cast<int>(std::max<long long>(left, 0));
    }
    // The device call takes 0xFFFFFFFF as no limit and otherwise at least 1 ms. A spent limit of 0
    // therefore still passes 1.
    std::uint32_t remainingForDevice() const {
        const int left = remaining();
        return left < 0 ? 0xFFFFFFFFu : static_cast<std::uint32_t>(std::max(left, 1));
    }
    bool expired() const { return remaining() == 0; }

  private:
    bool infinite_;
    Clock::time_point end_;
};

// Maps a VXI-11 result to a VISA status and records the link's text. Device error 4 and outright
// failures count as a lost connection; other device errors count as an I/O error.
ViStatus linkStatus(const Vxi11Link::Result& r) {
    switch (r.kind) {
        case Vxi11Link::Result::Ok:
            return VI_SUCCESS;
        case Vxi11Link::Result::Timeout:
            return fail(VI_ERROR_TMO, r.text);
        case Vxi11Link::Result::DeviceError:
            return fail(r.deviceError == 4 ? VI_ERROR_CONN_LOST : VI_ERROR_IO, r.text);
        case Vxi11Link::Result::Failure:
            return fail(VI_ERROR_CONN_LOST, r.text);
    }
    return fail(VI_ERROR_SYSTEM_ERROR);
}

// --- I/O through the session buffers ---------------------------------------

ViStatus sendOut(Session& s, bool end) {
    // An empty buffer sends nothing, not even an END, so a flush after a send that already went
    // out adds no empty message.
    if (s.out.empty()) {
        return VI_SUCCESS;
    }
    // The buffer is emptied but keeps its room: the flushed pieces of a long
    // write reuse it without an allocation each.
    struct Emptied {
        // The destructor clears `out` on every return, so data whose send failed is dropped rather
        // than resent by the next flush.
        std::string& buffer;
        ~Emptied() { buffer.clear(); }
    } emptied{s.out};
    const std::string& data = s.out;
    const Deadline deadline(s.timeoutMs);
    // Serial writes have no END; `end` matters only to the VXI-11 link.
    if (s.kind == Session::Kind::Serial) {
        std::string error;
        switch (s.serial->writeAll(data.data(), data.size(), deadline.remaining(), error)) {
            case SerialPort::Result::Ok:
                return VI_SUCCESS;
            case SerialPort::Result::Timeout:
                return fail(VI_ERROR_TMO, error);
            case SerialPort::Result::Error:
                return fail(VI_ERROR_IO, error);
        }
    }
    return linkStatus(s.link->write(data.data(), data.size(), end, deadline.remainingForDevice()));
}

// Appends what the device delivers to `s.in` and returns VI_SUCCESS, or the failure recorded
// through fail. A deadline that has already passed fails at once, without a device call.
ViStatus fetch(Session& s, std::size_t wanted, const Deadline& deadline) {
    if (deadline.expired()) {
        return fail(VI_ERROR_TMO,
                    "no complete reply within " + std::to_string(s.timeoutMs) + " ms");
    }
    if (s.kind == Session::Kind::Serial) {
        std::string error;
        // A serial read takes whatever bytes arrive; it knows nothing of message ends, which
        // readInto finds by scanning for the termination character.
        switch (s.serial->readSome(s.in, deadline.remaining(), error)) {
            case SerialPort::Result::Ok:
                return VI_SUCCESS;
            case SerialPort::Result::Timeout:
                return fail(VI_ERROR_TMO, "no complete reply from " + s.serial->device() +
                                              " within " + std::to_string(s.timeoutMs) + " ms");
            case SerialPort::Result::Error:
                return fail(VI_ERROR_IO, error);
        }
    }
    // VXI-11 requests ask for at least 64 KiB and at most 0x7FFFFFFF bytes. A 10-byte shortfall
    // still asks for 65536, and extra bytes wait in `s.in` for the next read.
    const auto request =
        static_cast<std::uint32_t>(std::clamp<std::size_t>(wanted, 65536, 0x7FFFFFFF));
    bool ended = false;
    const Vxi11Link::Result r = s.link->read(s.in, request, deadline.remainingForDevice(),
                                             s.termCharEnabled ? s.termChar : -1, ended);
    if (ended) {
        s.inEnded = true;
        // Records whether the end came from the termination character, so readInto can return
        // VI_SUCCESS_TERM_CHAR instead of VI_SUCCESS.
        s.inEndedByTerm = s.termCharEnabled && !s.in.empty() &&
                          static_cast<unsigned char>(s.in.back()) == s.termChar;
    }
    return linkStatus(r);
}

// Moves up to `count` bytes of the current message from the read buffer into
// `to`, reading from the device as needed. Formatted (text) reads on a serial
// port end at the termination character.
ViStatus readInto(Session& s, char* to, std::size_t count, bool text, std::size_t& got) {
    got = 0;
    auto take = [&](std::size_t n) {
        std::memcpy(to, s.in.data(), n);
        s.in.erase(0, n);
        got = n;
    };
    const Deadline deadline(s.timeoutMs);
    // Each round first looks for a complete message in the buffer, then for enough bytes to fill
    // `count`, and only then fetches more.
    for (;;) {
        std::size_t endAt = std::string::npos;
        bool byTerm = false;
        if (s.kind == Session::Kind::Vxi11) {
            if (s.inEnded) {
                endAt = s.in.size();
                byTerm = s.inEndedByTerm;
            }
        } else if (text) {
            const std::size_t at = s.in.find(static_cast<char>(s.termChar));
            if (at != std::string::npos) {
                endAt = at + 1;
                byTerm = true;
            }
        }
        // Example: serial text read, `in` = "1.5\nX", count 100. The character is at 3, so endAt
        // is 4; "1.5\n" is taken with VI_SUCCESS_TERM_CHAR and "X" stays for the next read.
        if (endAt != std::string::npos && endAt <= count) {
            take(endAt);
            s.inEnded = false;
            s.textCut = false;
            return byTerm ? VI_SUCCESS_TERM_CHAR : VI_SUCCESS;
        }
        // With count 2 in the same example, endAt 4 exceeds it, so 2 bytes are taken and
        // VI_SUCCESS_MAX_CNT returned. A text read then marks the line as cut, and a later flush
        // drops its rest.
        if (s.in.size() >= count) {
            take(count);
            s.textCut = text;
            return VI_SUCCESS_MAX_CNT;
        }
        const ViStatus status = fetch(s, count - s.in.size(), deadline);
        if (status != VI_SUCCESS) {
            // On failure the caller still gets what has arrived, up to `count`. A message end is
            // forgotten only once the buffer is empty.
            take(std::min(s.in.size(), count));
            if (s.in.empty()) {
                s.inEnded = false;
            }
            return status;
        }
    }
}

// The longest rest of a cut text message that a flush reads and drops.
constexpr std::size_t kLongestDroppedText = 64u << 20;

// Used by viFlush with VI_READ_BUF. It leaves the session with no buffered input, no pending
// message end and no cut line, so the next read starts at a new reply.
void discardInput(Session& s) {
    const Deadline deadline(s.timeoutMs);
    if (s.kind == Session::Kind::Serial) {
        // The rest of a line that a text read cut is read up to its
        // termination character, however slowly it arrives.
        std::size_t dropped = 0;
        // Without a cut line nothing is read from the device; the buffer is cleared and the port's
        // pending input dropped.
        while (s.textCut && dropped <= kLongestDroppedText) {
            const std::size_t at = s.in.find(static_cast<char>(s.termChar));
            if (at != std::string::npos) {
                break;
            }
            dropped += s.in.size();
            s.in.clear();
            if (fetch(s, 65536, deadline) != VI_SUCCESS) {
                break;
            }
        }
        // Drops what the operating system has received but not yet delivered, after the cut line's
        // rest has been read.
        s.serial->discardInput();
    } else if ((s.textCut || !s.in.empty()) && !s.inEnded) {
        // The rest of a message already begun is read and dropped.
        std::size_t dropped = 0;
        while (!s.inEnded && dropped <= kLongestDroppedText &&
               fetch(s, 65536, deadline) == VI_SUCCESS) {
            dropped += s.in.size();
            s.in.clear();
        }
    }
    s.in.clear();
    s.inEnded = false;
    s.textCut = false;
}

// --- opening resources ------------------------------------------------------

std::string gpibRefusal() {
    std::string names;
    const std::vector<std::string> candidates = VISAImpl::libraryCandidates();
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        names += (i == 0 ? "" : i + 1 == candidates.size() ? " and " : ", ") + candidates[i];
    }
    return "GPIB needs a VISA library; looked for " + names;
}

// The device of a serial resource: its path when the name gives one, else
// the device PW_ASRL<n>_DEVICE names, else /dev/ttyS<n-1>.
ViStatus openSerial(Session& s, const ResourceName& name) {
    std::string device = name.device;
    if (device.empty()) {
        const std::string variable = "PW_ASRL" + std::to_string(name.port) + "_DEVICE";
        if (const char* named = std::getenv(variable.c_str()); named != nullptr && *named != '\0') {
            device = named;
        } else if (name.port >= 1) {
            device = "/dev/ttyS" + std::to_string(name.port - 1);
        } else {
            return fail(VI_ERROR_RSRC_NFOUND, "ASRL" + std::to_string(name.port) +
                                                  " has no device (set " + variable + ")");
        }
    }
    // The kind and port object are set before opening, so viOpen's closeSession also handles a
    // port that failed to open.
    s.kind = Session::Kind::Serial;
    s.serial = std::make_unique<SerialPort>();
    const int error = s.serial->open(device);
    if (error != 0) {
        const std::string text = "cannot open " + device + ": " + std::strerror(error);
        // Missing devices map to VI_ERROR_RSRC_NFOUND and a busy one to VI_ERROR_RSRC_BUSY; any
        // other errno is a system error. The errno text goes into the detail.
        return fail(error == ENOENT || error == ENODEV ? VI_ERROR_RSRC_NFOUND
                    : error == EBUSY                   ? VI_ERROR_RSRC_BUSY
                                                       : VI_ERROR_SYSTEM_ERROR,
                    text);
    }
    return VI_SUCCESS;
}

// Connects with the fixed kBuiltinOpenTimeoutMs, because a new session has no timeout of its own
// yet.
ViStatus openVxi11(Session& s, const std::string& host, const std::string& device) {
    s.kind = Session::Kind::Vxi11;
    s.link = std::make_unique<Vxi11Link>();
    std::uint16_t port = 0;  // ask the portmapper
    if (const char* fixed = std::getenv("PW_VXI11_PORT"); fixed != nullptr) {
        // A value that does not parse, or lies outside 1..65535, is ignored, leaving the
        // portmapper to choose.
        const long n = std::strtol(fixed, nullptr, 10);
        if (n > 0 && n <= 65535) {
            port = static_cast<std::uint16_t>(n);
        }
    }
    const Vxi11Link::Result r = s.link->open(host, device, kBuiltinOpenTimeoutMs, port);
    if (r.ok()) {
        return VI_SUCCESS;
    }
    if (r.kind == Vxi11Link::Result::Timeout) {
        return fail(VI_ERROR_TMO, r.text);
    }
    // Device error 11 on open maps to VI_ERROR_RSRC_LOCKED; every other failure apart from a
    // timeout reports the resource as not found.
    if (r.kind == Vxi11Link::Result::DeviceError && r.deviceError == 11) {
        return fail(VI_ERROR_RSRC_LOCKED, r.text);
    }
    return fail(VI_ERROR_RSRC_NFOUND, r.text);
}

ViStatus openResource(Session& s, const std::string& resource) {
    // GPIB is refused whatever follows the keyword.
    if (startsWithNoCase(resource, "GPIB")) {
        return fail(VI_ERROR_LIBRARY_NFOUND, gpibRefusal());
    }
    std::string why;
    const std::optional<ResourceName> name = parseResourceName(resource, why);
    if (!name) {
        return fail(VI_ERROR_INV_RSRC_NAME, "cannot parse '" + resource + "': " + why);
    }
    switch (name->kind) {
        case ResourceName::Kind::Serial:
            return openSerial(s, *name);
        case ResourceName::Kind::Vxi11:
            return openVxi11(s, name->host, name->device);
        case ResourceName::Kind::Socket:
            return fail(VI_ERROR_NSUP_OPER,
                        "the built-in VISA backend serves TCPIP INSTR resources only");
        case ResourceName::Kind::Gpib:
            break;
    }
    return fail(VI_ERROR_LIBRARY_NFOUND, gpibRefusal());
}

// Safe for a half-opened session: it closes whichever of `link` and `serial` exists. The link
// close waits at most 10 s, even when the timeout is infinite.
void closeSession(Session& s) {
    if (s.link) {
        s.link->close(static_cast<int>(std::min<ViAttrState>(s.timeoutMs, 10000)));
    }
    if (s.serial) {
        s.serial->close();
    }
}

// --- the entry points -------------------------------------------------------

ViStatus viOpenDefaultRM(ViSession* rm) {
    if (rm == nullptr) {
        return fail(VI_ERROR_INV_PARAMETER);
    }
    Backend& b = backend();
    // The manager is a Session of kind Manager with no device; only its id matters.
    const ViSession id = b.next++;
    b.sessions[id] = std::make_unique<Session>();
    *rm = id;
    return VI_SUCCESS;
}

// The two unnamed parameters (access mode and open timeout) are ignored.
ViStatus viOpen(ViSession rm, const char* resource, ViUInt32, ViUInt32, ViSession* vi) {
    Session* manager = anySession(rm);
    if (manager == nullptr || manager->kind != Session::Kind::Manager) {
        return fail(VI_ERROR_INV_OBJECT);
    }
    if (resource == nullptr || vi == nullptr) {
        return fail(VI_ERROR_INV_PARAMETER);
    }
    *vi = VI_NULL;
    auto s = std::make_unique<Session>();
    s->manager = rm;
    const ViStatus status = openResource(*s, resource);
    if (status != VI_SUCCESS) {
        closeSession(*s);
        return status;
    }
    Backend& b = backend();
    const ViSession id = b.next++;
    b.sessions[id] = std::move(s);
    *vi = id;
    return VI_SUCCESS;
}

ViStatus viClose(ViObject vi) {
    Backend& b = backend();
    auto it = b.sessions.find(vi);
    if (it == b.sessions.end()) {
        return fail(VI_ERROR_INV_OBJECT);
    }
    // The manager's own `manager` field is VI_NULL, so the loop removes only its children; the
    // manager itself is erased by the erase below.
    if (it->second->kind == Session::Kind::Manager) {
        // Closing a resource manager closes every session opened through it.
        for (auto child = b.sessions.begin(); child != b.sessions.end();) {
            if (child->second->manager == vi) {
                closeSession(*child->second);
                child = b.sessions.erase(child);
            } else {
                ++child;
            }
        }
    } else {
        closeSession(*it->second);
    }
    b.sessions.erase(vi);
    return VI_SUCCESS;
}

// Supports the subset of printf formats shown: %s (a null pointer prints as nothing), %d and %%.
// Any other specifier, including a lone trailing '%', drops the buffered text and fails.
ViStatus viPrintf(ViSession vi, const char* format, ...) {
    Session* s = ioSession(vi);
    if (s == nullptr) {
        return fail(VI_ERROR_INV_OBJECT);
    }
    if (format == nullptr) {
        return fail(VI_ERROR_INV_PARAMETER);
    }
    va_list args;
    va_start(args, format);
    ViStatus status = VI_SUCCESS;
    for (const char* p = format; *p != '\0' && status == VI_SUCCESS; ++p) {
        // Example: "*IDN?\n" sends "*IDN?\n" at the line feed, with END when VI_ATTR_SEND_END_EN
        // is on. Text after the last line feed is sent at the end without END.
        if (*p == '\n') {
            // A line feed in the format ends the message.
            s->out += '\n';
            status = sendOut(*s, s->sendEnd);
            continue;
        }
        if (*p != '%') {
            s->out += *p;
        } else if (p[1] == '%') {
            s->out += '%';
            ++p;
        } else if (p[1] == 's') {
            const char* text = va_arg(args, const char*);
            s->out += text == nullptr ? "" : text;
            ++p;
        } else if (p[1] == 'd') {
            s->out += std::to_string(va_arg(args, int));
            ++p;
        } else {
            s->out.clear();
            status =
                fail(VI_ERROR_NSUP_FMT, "the built-in VISA backend formats %s, %d and %% only");
            break;
        }
        // Long text goes out in pieces of outLimit bytes, each without END, so only the line feed
        // marks the message's end.
        if (s->out.size() >= s->outLimit) {
            status = sendOut(*s, false);
        }
    }
    va_end(args);
    if (status == VI_SUCCESS) {
        status = sendOut(*s, false);
    }
    return status;
}

// Accepts only "%<width>t" formats. The reply, or its first width characters, is copied into the
// single char* argument and NUL-terminated there, so that buffer needs width + 1 bytes.
ViStatus viScanf(ViSession vi, const char* format, ...) {
    Session* s = ioSession(vi);
    if (s == nullptr) {
        return fail(VI_ERROR_INV_OBJECT);
    }
    // "%<width>t": the message up to its end, at most width characters.
    const std::size_t length = format == nullptr ? 0 : std::strlen(format);
    // Requires at most 12 characters, which is at most 10 digits of width. "%256t" gives width
    // 256; "%t" is refused because it is shorter than 3 characters.
    if (length < 3 || format[0] != '%' || format[length - 1] != 't' ||
        std::strspn(format + 1, "0123456789") != length - 2 || length > 12) {
        return fail(VI_ERROR_NSUP_FMT,
                    "the built-in VISA backend reads with \"%<width>t\" formats only");
    }
    const auto width = static_cast<std::size_t>(std::strtoull(format + 1, nullptr, 10));
    va_list args;
    va_start(args, format);
    char* to = va_arg(args, char*);
    va_end(args);
    if (to == nullptr) {
        return fail(VI_ERROR_INV_PARAMETER);
    }
    std::size_t got = 0;
    // Width 0 reads nothing and yields an empty string.
    ViStatus status = width == 0 ? VI_SUCCESS : readInto(*s, to, width, true, got);
    to[got] = '\0';
    // Positive completion codes (termination character, count reached) turn into VI_SUCCESS; only
    // errors reach the caller.
    return status < 0 ? status : VI_SUCCESS;
}

// Data is only buffered until outLimit is reached; below that it waits for a viFlush with
// VI_WRITE_BUF or for the end of a viPrintf. Sends from here never carry END.
ViStatus viBufWrite(ViSession vi, const ViByte* buffer, ViUInt32 count, ViUInt32* written) {
    Session* s = ioSession(vi);
    if (written != nullptr) {
        *written = 0;
    }
    if (s == nullptr) {
        return fail(VI_ERROR_INV_OBJECT);
    }
    if (buffer == nullptr && count > 0) {
        return fail(VI_ERROR_INV_PARAMETER);
    }
    s->out.append(reinterpret_cast<const char*>(buffer), count);
    ViStatus status = VI_SUCCESS;
    if (s->out.size() >= s->outLimit) {
        status = sendOut(*s, false);
    }
    // `written` reports the whole count only when the append and any send succeeded; otherwise it
    // stays 0.
    if (status == VI_SUCCESS && written != nullptr) {
        *written = count;
    }
    return status;
}

// A binary read: on VXI-11 it ends at the message end, on serial only at `count` or the timeout.
// The result may be VI_SUCCESS_MAX_CNT when the message is longer than the count.
ViStatus viBufRead(ViSession vi, ViByte* buffer, ViUInt32 count, ViUInt32* read) {
    Session* s = ioSession(vi);
    if (read != nullptr) {
        *read = 0;
    }
    if (s == nullptr) {
        return fail(VI_ERROR_INV_OBJECT);
    }
    if (buffer == nullptr) {
        return fail(VI_ERROR_INV_PARAMETER);
    }
    std::size_t got = 0;
    const ViStatus status = readInto(*s, reinterpret_cast<char*>(buffer), count, false, got);
    if (read != nullptr) {
        *read = static_cast<ViUInt32>(got);
    }
    return status;
}

struct StatusText {
    ViStatus status;
    const char* name;
    const char* text;
};

// The name and general text of each status these entry points return, searched by viStatusDesc.
constexpr StatusText kStatusTexts[] = {
    {VI_SUCCESS, "VI_SUCCESS", "Operation completed successfully."},
    {VI_SUCCESS_TERM_CHAR, "VI_SUCCESS_TERM_CHAR", "The specified termination character was read."},
    {VI_SUCCESS_MAX_CNT, "VI_SUCCESS_MAX_CNT",
     "The number of bytes transferred is equal to the requested input count. More data may be "
     "available."},
    {VI_ERROR_SYSTEM_ERROR, "VI_ERROR_SYSTEM_ERROR", "Unknown system error."},
    {VI_ERROR_INV_OBJECT, "VI_ERROR_INV_OBJECT",
     "The given session or object reference is invalid."},
    {VI_ERROR_RSRC_LOCKED, "VI_ERROR_RSRC_LOCKED",
     "Specified type of lock cannot be obtained, or specified operation cannot be performed, "
     "because the resource is locked."},
    {VI_ERROR_RSRC_NFOUND, "VI_ERROR_RSRC_NFOUND",
     "Insufficient location information or the requested device or resource is not present in "
     "the system."},
    {VI_ERROR_INV_RSRC_NAME, "VI_ERROR_INV_RSRC_NAME",
     "Invalid resource reference specified. Parsing error."},
    {VI_ERROR_TMO, "VI_ERROR_TMO", "Timeout expired before operation completed."},
    {VI_ERROR_NSUP_ATTR, "VI_ERROR_NSUP_ATTR",
     "The specified attribute is not defined or supported by the referenced object."},
    {VI_ERROR_NSUP_ATTR_STATE, "VI_ERROR_NSUP_ATTR_STATE",
     "The specified state of the attribute is not valid, or is not supported as defined by the "
     "object."},
    {VI_ERROR_INV_SETUP, "VI_ERROR_INV_SETUP",
     "Unable to start operation because setup is invalid."},
    {VI_ERROR_ALLOC, "VI_ERROR_ALLOC",
     "Insufficient system resources to perform necessary memory allocation."},
    {VI_ERROR_INV_MASK, "VI_ERROR_INV_MASK", "Invalid buffer mask specified."},
    {VI_ERROR_IO, "VI_ERROR_IO", "Could not perform operation because of I/O error."},
    {VI_ERROR_INV_FMT, "VI_ERROR_INV_FMT", "A format specifier in the format string is invalid."},
    {VI_ERROR_NSUP_FMT, "VI_ERROR_NSUP_FMT",
     "A format specifier in the format string is not supported."},
    {VI_ERROR_NSUP_OPER, "VI_ERROR_NSUP_OPER",
     "The given session or object reference does not support this operation."},
    {VI_ERROR_RSRC_BUSY, "VI_ERROR_RSRC_BUSY",
     "The resource is valid, but VISA cannot currently access it."},
    {VI_ERROR_INV_PARAMETER, "VI_ERROR_INV_PARAMETER", "The value of some parameter is invalid."},
    {VI_ERROR_LIBRARY_NFOUND, "VI_ERROR_LIBRARY_NFOUND",
     "A code library required by VISA could not be located or loaded."},
    {VI_ERROR_CONN_LOST, "VI_ERROR_CONN_LOST",
     "The connection for the given session has been lost."},
};

ViStatus viStatusDesc(ViObject, ViStatus status, char* description) {
    if (description == nullptr) {
        return fail(VI_ERROR_INV_PARAMETER);
    }
    // "NAME: text"; the circumstances of the last failure, when they belong to
    // this status, take the place of the general text.
    const Backend& b = backend();
    // Because every failure overwrites the detail, a status is described with its detail only
    // while it is still the latest failure. Otherwise it gets the general text from the table.
    const bool detailed = status == b.detailStatus && !b.detail.empty();
    std::string text;
    for (const StatusText& entry : kStatusTexts) {
        if (entry.status == status) {
            // Example: after fail(VI_ERROR_TMO, "no complete reply within 2000 ms") this gives
            // "VI_ERROR_TMO: no complete reply within 2000 ms".
            text = std::string(entry.name) + ": " + (detailed ? b.detail.c_str() : entry.text);
        }
    }
    if (text.empty()) {
        char code[32];
        std::snprintf(code, sizeof code, "0x%08X", static_cast<unsigned>(status));
        text = std::string("Unknown status code ") + code + (detailed ? ": " + b.detail : ".");
    }
    // VISA promises 256 characters of room.
    const std::size_t n = std::min<std::size_t>(text.size(), 255);
    std::memcpy(description, text.data(), n);
    description[n] = '\0';
    return VI_SUCCESS;
}

// Supported on VXI-11 sessions only; modes 0, 2 and VI_GPIB_REN_ADDRESS_GTL go to local, modes 1
// and 3 go to remote, and any other mode is refused.
ViStatus viGpibControlREN(ViSession vi, ViUInt16 mode) {
    Session* s = ioSession(vi);
    if (s == nullptr) {
        return fail(VI_ERROR_INV_OBJECT);
    }
    if (s->kind != Session::Kind::Vxi11) {
        return fail(VI_ERROR_NSUP_OPER);
    }
    // The session timeout passes to the link capped to 32 bits.
    const auto timeout =
        static_cast<std::uint32_t>(std::min<ViAttrState>(s->timeoutMs, 0xFFFFFFFF));
    switch (mode) {
        case 0:  // deassert REN
        case 2:  // deassert REN, go to local
        case VI_GPIB_REN_ADDRESS_GTL:
            return linkStatus(s->link->local(timeout));
        case 1:  // assert REN
        case 3:  // assert REN, address the device
            return linkStatus(s->link->remote(timeout));
        default:
            return fail(VI_ERROR_NSUP_OPER);
    }
}

ViStatus unsupportedValue(ViAttr attribute, ViAttrState value) {
    char text[96];
    std::snprintf(text, sizeof text, "attribute 0x%08X cannot take the value %llu",
                  static_cast<unsigned>(attribute), static_cast<unsigned long long>(value));
    return fail(VI_ERROR_NSUP_ATTR_STATE, text);
}

// Timeout, END and termination-character settings apply to any session, managers included. The
// serial settings need a serial session.
ViStatus viSetAttribute(ViObject vi, ViAttr attribute, ViAttrState value) {
    Session* s = anySession(vi);
    if (s == nullptr) {
        return fail(VI_ERROR_INV_OBJECT);
    }
    switch (attribute) {
        case VI_ATTR_TMO_VALUE:
            // VI_TMO_INFINITE is the largest value accepted; anything larger is refused, not
            // clamped.
            if (value > VI_TMO_INFINITE) {
                return unsupportedValue(attribute, value);
            }
            s->timeoutMs = value;
            return VI_SUCCESS;
        case VI_ATTR_SEND_END_EN:
        case VI_ATTR_TERMCHAR_EN:
            // The two boolean attributes take 0 or 1 only.
            if (value > 1) {
                return unsupportedValue(attribute, value);
            }
            (attribute == VI_ATTR_SEND_END_EN ? s->sendEnd : s->termCharEnabled) = value == 1;
            return VI_SUCCESS;
        case VI_ATTR_TERMCHAR:
            if (value > 255) {
                return unsupportedValue(attribute, value);
            }
            s->termChar = static_cast<unsigned char>(value);
            return VI_SUCCESS;
        default:
            break;
    }
    if (s->kind != Session::Kind::Serial) {
        return fail(VI_ERROR_NSUP_ATTR);
    }
    SerialPort& port = *s->serial;
    // Clamped to 32 bits for the port setters. Baud re-checks the unclamped value, so an oversized
    // rate is refused instead of being set to 0xFFFFFFFF.
    const auto v = static_cast<unsigned>(std::min<ViAttrState>(value, 0xFFFFFFFF));
    bool done = false;
    switch (attribute) {
        case VI_ATTR_ASRL_BAUD:
            done = value <= 0xFFFFFFFF && port.setBaudRate(v);
            // The session's copy changes only when the port accepts the value, so viGetAttribute
            // reports what the port last took.
            if (done) {
                s->baud = v;
            }
            break;
        case VI_ATTR_ASRL_DATA_BITS:
            done = port.setDataBits(v);
            if (done) {
                s->dataBits = static_cast<ViUInt16>(v);
            }
            break;
        case VI_ATTR_ASRL_PARITY:
            done = port.setParity(v);
            if (done) {
                s->parity = static_cast<ViUInt16>(v);
            }
            break;
        case VI_ATTR_ASRL_STOP_BITS:
            done = port.setStopBits(v);
            if (done) {
                s->stopBits = static_cast<ViUInt16>(v);
            }
            break;
        case VI_ATTR_ASRL_FLOW_CNTRL:
            done = port.setFlowControl(v);
            if (done) {
                s->flow = static_cast<ViUInt16>(v);
            }
            break;
        default:
            return fail(VI_ERROR_NSUP_ATTR);
    }
    return done ? VI_SUCCESS : unsupportedValue(attribute, value);
}

ViStatus viGetAttribute(ViObject vi, ViAttr attribute, void* value) {
    Session* s = anySession(vi);
    if (s == nullptr) {
        return fail(VI_ERROR_INV_OBJECT);
    }
    if (value == nullptr) {
        return fail(VI_ERROR_INV_PARAMETER);
    }
    // Copies exactly the size of the type given. The caller's storage must match the attribute's
    // type: ViUInt32 for the timeout, ViBoolean or unsigned char for the others, and the session
    // fields' types for the serial settings.
    auto put = [value](auto v) {
        std::memcpy(value, &v, sizeof v);
        return VI_SUCCESS;
    };
    switch (attribute) {
        case VI_ATTR_TMO_VALUE:
            return put(static_cast<ViUInt32>(s->timeoutMs));
        case VI_ATTR_SEND_END_EN:
            return put(static_cast<ViBoolean>(s->sendEnd));
        case VI_ATTR_TERMCHAR_EN:
            return put(static_cast<ViBoolean>(s->termCharEnabled));
        case VI_ATTR_TERMCHAR:
            return put(static_cast<unsigned char>(s->termChar));
        default:
            break;
    }
    if (s->kind != Session::Kind::Serial) {
        return fail(VI_ERROR_NSUP_ATTR);
    }
    switch (attribute) {
        case VI_ATTR_ASRL_BAUD:
            return put(s->baud);
        case VI_ATTR_ASRL_DATA_BITS:
            return put(s->dataBits);
        case VI_ATTR_ASRL_PARITY:
            return put(s->parity);
        case VI_ATTR_ASRL_STOP_BITS:
            return put(s->stopBits);
        case VI_ATTR_ASRL_FLOW_CNTRL:
            return put(s->flow);
        default:
            return fail(VI_ERROR_NSUP_ATTR);
    }
}

// The mask must be nonzero and within the low eight bits. The result is the status of the write
// flush; the discards cannot fail.
ViStatus viFlush(ViSession vi, ViUInt16 mask) {
    Session* s = ioSession(vi);
    if (s == nullptr) {
        return fail(VI_ERROR_INV_OBJECT);
    }
    if (mask == 0 || (mask & ~0xFF) != 0) {
        return fail(VI_ERROR_INV_MASK);
    }
    ViStatus status = VI_SUCCESS;
    if ((mask & VI_WRITE_BUF) != 0) {
        // Sending comes before VI_WRITE_BUF_DISCARD, so a mask with both flags sends the data and
        // then finds the buffer empty.
        status = sendOut(*s, s->sendEnd);
    }
    if ((mask & VI_WRITE_BUF_DISCARD) != 0) {
        s->out.clear();
    }
    if ((mask & VI_READ_BUF) != 0) {
        discardInput(*s);
    }
    // Drops only what is already buffered, without reading the rest of a message from the device
    // as VI_READ_BUF does.
    if ((mask & VI_READ_BUF_DISCARD) != 0) {
        s->in.clear();
        s->inEnded = false;
    }
    if (s->serial && (mask & (VI_IO_IN_BUF | VI_IO_IN_BUF_DISCARD)) != 0) {
        s->serial->discardInput();
    }
    if (s->serial && (mask & VI_IO_OUT_BUF_DISCARD) != 0) {
        s->serial->discardOutput();
    }
    return status;
}

// Only the write buffer's size has an effect. The read and I/O buffer flags are accepted and
// ignored.
ViStatus viSetBuf(ViSession vi, ViUInt16 mask, ViUInt32 size) {
    Session* s = ioSession(vi);
    if (s == nullptr) {
        return fail(VI_ERROR_INV_OBJECT);
    }
    if (mask == 0 || (mask & ~(VI_READ_BUF | VI_WRITE_BUF | VI_IO_IN_BUF | VI_IO_OUT_BUF)) != 0) {
        return fail(VI_ERROR_INV_MASK);
    }
    if ((mask & VI_WRITE_BUF) != 0) {
        // Size 0 becomes 1, so each viBufWrite then sends its data at once.
        s->outLimit = std::max<ViUInt32>(size, 1);
    }
    return VI_SUCCESS;
}

}  // namespace

// Construction makes this backend the one every entry point serves; a later backend replaces it.
BuiltinBackend::BuiltinBackend() : sessions_(std::make_unique<Sessions>()) {
    active = sessions_.get();
}

BuiltinBackend::~BuiltinBackend() {
    for (auto& [id, session] : sessions_->sessions) {
        closeSession(*session);
    }
    // Cleared only if this backend is still the active one, so destroying an older backend leaves
    // a newer one working.
    if (active == sessions_.get()) {
        active = nullptr;
    }
}

// One table shared by all backends. Its functions reach sessions through `active`, never through
// `this`.
const VisaFunctions& BuiltinBackend::functions() const {
    static const VisaFunctions table{
        .viOpenDefaultRM = &viOpenDefaultRM,
        .viOpen = &viOpen,
        .viClose = &viClose,
        .viScanf = &viScanf,
        .viPrintf = &viPrintf,
        .viBufWrite = &viBufWrite,
        .viBufRead = &viBufRead,
        .viStatusDesc = &viStatusDesc,
        .viGpibControlREN = &viGpibControlREN,
        .viSetAttribute = &viSetAttribute,
        .viGetAttribute = &viGetAttribute,
        .viFlush = &viFlush,
        .viSetBuf = &viSetBuf,
    };
    return table;
}

}  // namespace rigport
