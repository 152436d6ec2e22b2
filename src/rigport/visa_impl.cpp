/*
 * Routes every VISAImpl call through one VISA function table: a table installed by
 * useFunctionTable, a system VISA library found with dlopen, or the built-in backend, chosen by
 * PW_VISA. All VISAImpl objects share one VisaLibrary through a weak_ptr. The first open loads the
 * table and opens the default resource manager session, and the last VISAImpl to go releases
 * everything. Each VISAImpl holds its own session. Every I/O call first checks that a table and a
 * session exist, then turns any failing status into an Outcome carrying the library's description
 * of it.
 */
#include "rigport/visa_impl.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>

#include "rigport/handles.h"
#include "rigport/visa_builtin.h"

namespace rigport {
namespace {

// The installed table (useFunctionTable): kept from one library load to the next.
const VisaFunctions*& installedTable() {
    // A function-local static, so the table survives from one VisaLibrary to the next; null means
    // none is installed, and loadLibrary goes on to the libraries.
    static const VisaFunctions* table = nullptr;
    return table;
}

// Leaves function untouched when dlsym finds no symbol; otherwise casts the address to the
// member's own function-pointer type.
template <class F>
bool lookUp(void* handle, const char* name, F& function) {
    void* symbol = dlsym(handle, name);
    if (symbol == nullptr) {
        return false;
    }
    function = reinterpret_cast<F>(symbol);
    return true;
}

// Fills the members in kVisaEntryPoints order; && stops at the first name missing, so a library
// lacking any of the thirteen is rejected and the caller tries the next candidate.
bool lookUpAll(void* h, VisaFunctions& f) {
    const char* const* n = kVisaEntryPoints;
    return lookUp(h, n[0], f.viOpenDefaultRM) && lookUp(h, n[1], f.viOpen) &&
           lookUp(h, n[2], f.viClose) && lookUp(h, n[3], f.viScanf) &&
           lookUp(h, n[4], f.viPrintf) && lookUp(h, n[5], f.viBufWrite) &&
           lookUp(h, n[6], f.viBufRead) && lookUp(h, n[7], f.viStatusDesc) &&
           lookUp(h, n[8], f.viGpibControlREN) && lookUp(h, n[9], f.viSetAttribute) &&
           lookUp(h, n[10], f.viGetAttribute) && lookUp(h, n[11], f.viFlush) &&
           lookUp(h, n[12], f.viSetBuf);
}

// Example: names a, b and c give "a, b and c"; two give "a and b"; one gives just that name.
std::string joinedCandidates() {
    const std::vector<std::string> names = VISAImpl::libraryCandidates();
    std::string text;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i > 0) {
            text += i + 1 == names.size() ? " and " : ", ";
        }
        text += names[i];
    }
    return text;
}

}  // namespace

// What serves the calls of every VISAImpl alive: loaded by the first open,
// released with the last VISAImpl. A VISAImpl holds it, so no session
// outlives the library it was opened with, whatever the order of destruction
// at exit.
struct VisaLibrary {
    VisaLibrary() = default;
    VisaLibrary(const VisaLibrary&) = delete;
    VisaLibrary& operator=(const VisaLibrary&) = delete;
    // Closes the default session first, then the backend and the library.
    ~VisaLibrary() {
        if (functions != nullptr && defaultSession != VI_NULL) {
            functions->viClose(defaultSession);
        }
    }

    // Points at the installed table, at fromLibrary or at the builtin backend's table, which is
    // why a VisaLibrary cannot be copied.
    const VisaFunctions* functions = nullptr;  // nothing loaded when null
    VisaFunctions fromLibrary{};
    LibraryHandle handle;
    std::unique_ptr<BuiltinBackend> builtin;
    std::string name;
    // Opened once per VisaLibrary by the first open and reused by every later open;
    // statusDescription also passes it to viStatusDesc.
    ViSession defaultSession = VI_NULL;
};

namespace {

std::weak_ptr<VisaLibrary>& sharedLibrary() {
    // Only a weak reference: the VISAImpl objects own the VisaLibrary, so it dies with the last of
    // them, and the next acquireLibrary makes a fresh one that loads again.
    static std::weak_ptr<VisaLibrary> library;
    return library;
}

std::shared_ptr<VisaLibrary> acquireLibrary() {
    std::weak_ptr<VisaLibrary>& shared = sharedLibrary();
    std::shared_ptr<VisaLibrary> library = shared.lock();
    if (!library) {
        library = std::make_shared<VisaLibrary>();
        shared = library;
    }
    return library;
}

// Order of choice: a table already loaded, then an installed table, then (unless PW_VISA is
// "builtin") the first candidate that opens and has all entry points, then (unless PW_VISA is
// "system") the built-in backend. So only PW_VISA=system can end in failure.
Outcome loadLibrary(VisaLibrary& lib) {
    if (lib.functions != nullptr) {
        return {};
    }
    if (const VisaFunctions* installed = installedTable()) {
        lib.functions = installed;
        lib.name = "table";
        return {};
    }
    const char* mode = std::getenv("PW_VISA");
    const std::string choice = mode == nullptr ? "" : mode;
    if (choice != "builtin") {
        for (const std::string& name : VISAImpl::libraryCandidates()) {
            // RTLD_NOW resolves every symbol at load time, so a library with unresolved
            // dependencies fails here rather than at a later call.
            LibraryHandle handle(dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL));
            if (handle && lookUpAll(handle.get(), lib.fromLibrary)) {
                lib.handle = std::move(handle);
                lib.functions = &lib.fromLibrary;
                lib.name = name;
                return {};
            }
        }
    }
    if (choice != "system") {
        lib.builtin = std::make_unique<BuiltinBackend>();
        lib.functions = &lib.builtin->functions();
        lib.name = "built-in";
        return {};
    }
    return Outcome::failure("fail loading any of " + joinedCandidates());
}

Outcome notOpen() {
    return Outcome::failure("The VISA session is not open");
}

}  // namespace

VISAImpl::VISAImpl() : library_(acquireLibrary()) {}

VISAImpl::~VISAImpl() {
    close();
}

// The weak_ptr's use_count is the number of shared_ptr owners, that is the VISAImpl objects alive,
// or 0 when there are none.
int VISAImpl::liveCount() {
    return static_cast<int>(sharedLibrary().use_count());
}

// Takes effect at the next load only: loadLibrary returns early while a VisaLibrary is loaded, so
// the change waits until the last VISAImpl is gone.
void VISAImpl::useFunctionTable(const VisaFunctions* table) {
    installedTable() = table;
}

// Empty while no VISAImpl exists or before the first open; otherwise "table", "built-in" or the
// file name that was loaded.
std::string VISAImpl::libraryName() {
    const std::shared_ptr<VisaLibrary> library = sharedLibrary().lock();
    return library ? library->name : std::string();
}

// A non-empty PW_VISA_LIBRARY is tried first, ahead of the fixed names.
std::vector<std::string> VISAImpl::libraryCandidates() {
    std::vector<std::string> names;
    if (const char* own = std::getenv("PW_VISA_LIBRARY"); own != nullptr && *own != '\0') {
        names.emplace_back(own);
    }
    for (const char* name : {"libvisa.so.0", "libvisa.so", "libiovisa.so", "librsvisa.so"}) {
        names.emplace_back(name);
    }
    return names;
}

const VisaFunctions* VISAImpl::functions() const {
    return library_->functions;
}

// With no table loaded, the preset text is returned; after viStatusDesc the last byte is forced to
// NUL so the string ends within the 1024 bytes.
std::string VISAImpl::statusDescription(ViStatus status) const {
    char description[1024] = "Invaid default session";
    if (const VisaFunctions* f = functions()) {
        f->viStatusDesc(library_->defaultSession, status, description);
        description[sizeof description - 1] = '\0';
    }
    return description;
}

Outcome VISAImpl::check(ViStatus status) const {
    if (status == VI_SUCCESS) {
        return {};
    }
    return Outcome::failure(statusDescription(status));
}

Outcome VISAImpl::open(const std::string& resource) {
    // Reopening drops the current session; the shared library and its default session stay.
    close();
    VisaLibrary& lib = *library_;
    if (Outcome loaded = loadLibrary(lib); !loaded) {
        return loaded;
    }
    if (lib.defaultSession == VI_NULL) {
        ViSession rm = VI_NULL;
        const ViStatus status = lib.functions->viOpenDefaultRM(&rm);
        if (status != VI_SUCCESS) {
            return check(status);
        }
        lib.defaultSession = rm;
    }
    ViSession vi = VI_NULL;
    const ViStatus status = lib.functions->viOpen(lib.defaultSession, resource.c_str(), 0, 0, &vi);
    if (status != VI_SUCCESS) {
        return check(status);
    }
    session_ = vi;
    return {};
}

void VISAImpl::close() {
    // The table stays valid here because this VISAImpl still holds library_; the destructor body
    // runs before that member is released.
    if (session_ != VI_NULL && functions() != nullptr) {
        functions()->viClose(session_);
    }
    session_ = VI_NULL;
}

Outcome VISAImpl::write(const std::string& text) {
    const VisaFunctions* f = functions();
    if (f == nullptr || session_ == VI_NULL) {
        return notOpen();
    }
    // A line feed at the end goes into the format, where VISA reads it as
    // "send the line feed with END and flush"; the text itself is never a format.
    if (!text.empty() && text.back() == '\n') {
        const std::string body = text.substr(0, text.size() - 1);
        return check(f->viPrintf(session_, "%s\n", body.c_str()));
    }
    return check(f->viPrintf(session_, "%s", text.c_str()));
}

Outcome VISAImpl::read(std::string& reply, int bufferSize) {
    reply.clear();
    if (bufferSize < 1) {
        return Outcome::failure("Invalid read buffer size " + std::to_string(bufferSize));
    }
    const VisaFunctions* f = functions();
    if (f == nullptr || session_ == VI_NULL) {
        return notOpen();
    }
    std::vector<char> buffer(static_cast<std::size_t>(bufferSize), '\0');
    // Appended piece by piece: GCC 12 at -O2 and above warns falsely (-Wrestrict)
    // about "literal" + std::string.
    std::string format = "%";
    // Example: bufferSize 256 gives "%255t", at most 255 characters, leaving room for the NUL of
    // the zero-filled buffer.
    format += std::to_string(bufferSize - 1);
    format += 't';
    const ViStatus status = f->viScanf(session_, format.c_str(), buffer.data());
    if (status != VI_SUCCESS) {
        return check(status);
    }
    // strnlen stops at the first NUL, so the reply ends at any NUL byte the device sent.
    reply.assign(buffer.data(), strnlen(buffer.data(), buffer.size()));
    // Example: with bufferSize 256, 255 characters not ending in a line feed count as cut; 255
    // ending in one count as whole. A bufferSize of 1 skips the test.
    if (bufferSize > 1 && reply.size() == static_cast<std::size_t>(bufferSize - 1) &&
        reply.back() != '\n') {
        // The read stopped at its count inside the reply: the rest is read to
        // the end of the message and dropped, so that the next read sees the
        // next reply.
        f->viFlush(session_, VI_READ_BUF);
        reply.clear();
        return Outcome::failure("The reply is longer than the " + std::to_string(bufferSize - 1) +
                                " characters the read takes; it was read to its end and dropped");
    }
    // Only the single final line feed is removed; a carriage return before it stays.
    if (!reply.empty() && reply.back() == '\n') {
        reply.pop_back();
    }
    return {};
}

Outcome VISAImpl::writeBinary(const void* data, std::size_t length, long chunk) {
    const VisaFunctions* f = functions();
    if (f == nullptr || session_ == VI_NULL) {
        return notOpen();
    }
    const auto* bytes = static_cast<const ViByte*>(data);
    // One piece of the buffered write; a piece the library took only in part
    // counts as an I/O error.
    auto put = [&](const ViByte* p, std::size_t n) {
        ViUInt32 written = 0;
        ViStatus status = f->viBufWrite(session_, p, static_cast<ViUInt32>(n), &written);
        if (status == VI_SUCCESS && written != n) {
            status = VI_ERROR_IO;
        }
        return status;
    };
    // END stays off while the pieces go out, so no piece ends the message; it is switched back on
    // below whatever the status. With no chunk the block is one viBufWrite, and more than ViUInt32
    // can count is refused unwritten.
    f->viSetAttribute(session_, VI_ATTR_SEND_END_EN, VI_FALSE);
    ViStatus status = VI_SUCCESS;
    if (chunk <= 0) {
        status = length > std::numeric_limits<ViUInt32>::max() ? VI_ERROR_INV_PARAMETER
                                                               : put(bytes, length);
    } else {
        const auto c = static_cast<std::size_t>(chunk);
        // Example: length 10 and chunk 4 give pieces of 4 and 4, each flushed, then 2; with length
        // 8 the last put writes 0 bytes and is still flushed.
        const std::size_t whole = length / c;
        for (std::size_t i = 0; i < whole && status == VI_SUCCESS; ++i) {
            status = put(bytes + i * c, c);
            if (status == VI_SUCCESS) {
                status = f->viFlush(session_, VI_WRITE_BUF);
            }
        }
        if (status == VI_SUCCESS) {
            status = put(bytes + whole * c, length % c);
            if (status == VI_SUCCESS) {
                status = f->viFlush(session_, VI_WRITE_BUF);
            }
        }
    }
    f->viSetAttribute(session_, VI_ATTR_SEND_END_EN, VI_TRUE);
    if (chunk > 0) {
        f->viFlush(session_, VI_READ_BUF_DISCARD);
    }
    return check(status);
}

Outcome VISAImpl::readBinary(void* buffer, std::size_t size, std::size_t& count) {
    count = 0;
    if (size == 0) {
        return {};
    }
    const VisaFunctions* f = functions();
    if (f == nullptr || session_ == VI_NULL) {
        return notOpen();
    }
    auto* bytes = static_cast<ViByte*>(buffer);
    // A message that ends early is read on, so that a short block is never
    // taken for a whole one: the read then ends in a time-out.
    while (count < size) {
        // Capped so the cast to ViUInt32 keeps the value; taking the min with want keeps count
        // from passing size if the library reports more than it was asked for.
        const std::size_t want =
            std::min<std::size_t>(size - count, std::numeric_limits<ViUInt32>::max());
        ViUInt32 got = 0;
        const ViStatus status =
            f->viBufRead(session_, bytes + count, static_cast<ViUInt32>(want), &got);
        count += std::min<std::size_t>(got, want);
        // Term-char and max-count stops still delivered bytes, so the loop keeps reading until
        // size is reached.
        if (status != VI_SUCCESS && status != VI_SUCCESS_TERM_CHAR &&
            status != VI_SUCCESS_MAX_CNT) {
            return check(status);
        }
        // A success with no bytes means no more data is coming, so the loop ends here rather than
        // spinning.
        if (got == 0) {
            return Outcome::failure("Binary read ended after " + std::to_string(count) + " of " +
                                    std::to_string(size) + " bytes");
        }
    }
    return {};
}

Outcome VISAImpl::setAttribute(ViAttr attribute, ViAttrState value) {
    const VisaFunctions* f = functions();
    if (f == nullptr || session_ == VI_NULL) {
        return notOpen();
    }
    return check(f->viSetAttribute(session_, attribute, value));
}

// Like setAttribute, but the status is ignored, and nothing happens when no session is open.
void VISAImpl::trySetAttribute(ViAttr attribute, ViAttrState value) {
    if (const VisaFunctions* f = functions(); f != nullptr && session_ != VI_NULL) {
        f->viSetAttribute(session_, attribute, value);
    }
}

Outcome VISAImpl::setTimeout(int ms) {
    // A value below kVisaMinimumTimeoutMs leaves the session's time-out as it is and still reports
    // success.
    if (ms < kVisaMinimumTimeoutMs) {
        return {};
    }
    return setAttribute(VI_ATTR_TMO_VALUE, static_cast<ViAttrState>(ms));
}

Outcome VISAImpl::flushInput() {
    const VisaFunctions* f = functions();
    if (f == nullptr || session_ == VI_NULL) {
        return notOpen();
    }
    return check(f->viFlush(session_, VI_READ_BUF));
}

// Asks the device to go to local; the status is ignored, and nothing happens when no session is
// open.
void VISAImpl::gpibGoToLocal() {
    if (const VisaFunctions* f = functions(); f != nullptr && session_ != VI_NULL) {
        f->viGpibControlREN(session_, VI_GPIB_REN_ADDRESS_GTL);
    }
}

}  // namespace rigport
