// A VISA session, and the VISA library shared by every session of the module.
//
// Which library serves the calls, on the first open (and again after the last
// session has gone):
//   1. a table installed with useFunctionTable, when there is one;
//   2. a system VISA library, loaded with dlopen and looked up by name:
//      $PW_VISA_LIBRARY when set, then libvisa.so.0, libvisa.so, libiovisa.so
//      and librsvisa.so; the first that has all thirteen entry points wins;
//   3. the built-in backend (ASRL through termios, TCPIP INSTR through VXI-11,
//      GPIB refused), see visa_builtin.h.
// PW_VISA=builtin skips step 2; PW_VISA=system skips step 3.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "rigport/outcome.h"
#include "rigport/visa_types.h"

namespace rigport {

struct VisaLibrary;

// setTimeout takes values of at least this many milliseconds.
inline constexpr int kVisaMinimumTimeoutMs = 2000;

class VISAImpl {
  public:
    VISAImpl();
    ~VISAImpl();
    VISAImpl(const VISAImpl&) = delete;
    VISAImpl& operator=(const VISAImpl&) = delete;

    // Loads the library and the default session when needed, then opens the
    // resource ("GPIB0::19::INSTR", "ASRL1::INSTR", "TCPIP0::host::INSTR").
    Outcome open(const std::string& resource);
    // Closes the session (status not looked at).
    void close();
    bool isOpen() const { return session_ != VI_NULL; }

    // Formatted write of the text as it is.
    Outcome write(const std::string& text);
    // Formatted read of one message of at most bufferSize - 1 characters,
    // without one trailing line feed. A message that fills the buffer without
    // its line feed is taken for a longer one: it is read to its end and
    // dropped (VI_READ_BUF flush), and the read fails.
    Outcome read(std::string& reply, int bufferSize);
    // Buffered write in chunks of `chunk` bytes, each flushed, END sent with
    // none of them; a negative chunk writes the whole buffer in one piece.
    Outcome writeBinary(const void* data, std::size_t length, long chunk);
    // Buffered read of exactly `size` bytes; count tells how many arrived.
    Outcome readBinary(void* buffer, std::size_t size, std::size_t& count);
    // Attribute set with its status checked (a failure carries the description).
    Outcome setAttribute(ViAttr attribute, ViAttrState value);
    // Attribute set whose result does not matter.
    void trySetAttribute(ViAttr attribute, ViAttrState value);
    // VI_ATTR_TMO_VALUE when ms >= 2000; smaller values change nothing.
    Outcome setTimeout(int ms);
    Outcome flushInput();
    void gpibGoToLocal();

    // Number of VISAImpl objects alive; the library is released at zero.
    static int liveCount();
    // Serves every later load from this table (nullptr: back to the normal
    // search). Takes effect when the library is next loaded.
    static void useFunctionTable(const VisaFunctions* table);
    // What serves the calls now: a library path, "built-in", "table", or
    // empty when nothing is loaded.
    static std::string libraryName();
    // The system library names tried, in order.
    static std::vector<std::string> libraryCandidates();

  private:
    const VisaFunctions* functions() const;
    // Status check: VI_SUCCESS is success; anything else fails with the
    // library's description of the status.
    Outcome check(ViStatus status) const;
    // The description of a status as the loaded library gives it.
    std::string statusDescription(ViStatus status) const;

    std::shared_ptr<VisaLibrary> library_;  // shared by every VISAImpl alive
    ViSession session_ = VI_NULL;
};

}  // namespace rigport
