/*
 * Entry point that a host calls with an operation code in its first input. mexFunction registers
 * IOManager::clearAll as the exit handler, checks the code and hands the inputs to one operation.
 * Each operation checks its arguments, throwing a HostError with a usage text when they do not
 * fit. It then runs its work through onConnection, which parses the connection record, gets a
 * cached connection from IOManager and drops it after a failure when asked to. Outputs records the
 * outcome with IOManager and fills the status and response slots.
 */
#include "rigport/dispatcher.h"

#include <cmath>
#include <limits>
#include <memory>
#include <new>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "rigport/hardware_io.h"
#include "rigport/io_config.h"
#include "rigport/io_manager.h"
#include "rigport/signal_generator.h"
#include "rigport/text.h"
#include "value/value.h"

namespace rigport {

namespace {

using host::ClassId;
using host::Value;

// Reply size for the ping query, and the default for a query that names no size.
constexpr int kReplyBuffer = 65535;

// Set by setModuleHost; while null there is no progress listener and no exit registration with a
// host.
const ModuleHost* theHost = nullptr;
// Kept even without a host, so that registeredAtExit can report it.
ExitHandler lastHandler = nullptr;

[[noreturn]] void usage(const char* text) {
    throw host::HostError(text);
}

void require(bool condition, const char* text) {
    if (!condition) {
        usage(text);
    }
}

// A number read the way the host reads a scalar: its first element, 0 when
// there is none.
double scalarOf(const Value& v) {
    const double d = v.toDouble();
    return std::isnan(d) ? 0.0 : d;
}

// Truncated toward zero and held within int.
int truncatedInt(double d) {
    if (std::isnan(d)) {
        return 0;
    }
    // Clamped because casting a double outside int's range is undefined; for example, 1e10 gives
    // INT_MAX and -3.7 gives -3.
    if (d >= static_cast<double>(std::numeric_limits<int>::max())) {
        return std::numeric_limits<int>::max();
    }
    if (d <= static_cast<double>(std::numeric_limits<int>::min())) {
        return std::numeric_limits<int>::min();
    }
    return static_cast<int>(d);
}

bool isNumberArray(const Value& v) {
    // Logical arrays pass alongside numeric ones.
    return v.isNumeric() || v.isLogical();
}

// Bytes per element of the classes that codes 7 and 8 move; 0 for others.
std::size_t binaryElementSize(const Value& v) {
    switch (v.classId()) {
        case ClassId::Double:
            return 8;
        case ClassId::Int8:
        case ClassId::UInt8:
        case ClassId::Char:
            return 1;
        default:
            return 0;
    }
}

// Which requested-output counts get the response.
enum class ResponseRule { ExactlyTwo, MoreThanOne };

class Outputs {
  public:
    // Holds the host's slot array without owning it.
    Outputs(int nlhs, host::OutputSlot* slots) : nlhs_(nlhs), slots_(slots) {}

    // Status and response. A failure's reason becomes the manager's message
    // (one that does not say why leaves the last message in place), and the
    // response takes the message.
    void finish(const Outcome& outcome, std::string_view success, ResponseRule rule) {
        IOManager& manager = IOManager::instance();
        manager.record(outcome);
        // Slot 0 is written whatever nlhs is: 0 for success, -1 for failure.
        slots_[0] = Value::scalar(outcome.ok() ? 0.0 : -1.0);
        // Under ExactlyTwo, a call that asks for three outputs gets no response; under MoreThanOne
        // it does.
        const bool wanted = rule == ResponseRule::ExactlyTwo ? nlhs_ == 2 : nlhs_ > 1;
        if (wanted) {
            slots_[1] = Value::text(outcome.ok() ? std::string(success) : manager.takeMessage());
        }
    }
    void set(int index, Value v) {
        // Slots beyond the requested count are left alone.
        if (nlhs_ > index) {
            slots_[index] = std::move(v);
        }
    }

  private:
    int nlhs_;
    host::OutputSlot* slots_;
};

// What an operation on a connection came to, and whether a failure leaves the
// connection in the cache whatever the code's rule.
struct Result {
    // Lets an operation return a plain Outcome; its failure then drops the connection according to
    // the code's rule.
    Result(Outcome o) : outcome(std::move(o)) {}  // implicit: every outcome is a result
    Outcome outcome;
    bool keepConnection = false;
};

// A failure that keeps the connection: no signal generator could be made, or
// the request was refused before any traffic.
Result keeping(Outcome outcome) {
    Result r(std::move(outcome));
    r.keepConnection = true;
    return r;
}

enum class OnFailure { Drop, Keep };

// The common frame: parse the record, find or open the connection, run the
// operation; a failed operation drops the connection when the code says so,
// so that the next call opens it afresh.
template <class Operation>
Outcome onConnection(const Value& connectionRecord, OnFailure onFailure, Operation operation) {
    HardwareIO* io = nullptr;
    {
        auto [config, parsed] = parseConfig(connectionRecord);
        // A bad record or a failed open returns its own outcome, with no operation run and nothing
        // dropped.
        if (!config) {
            return parsed;
        }
        auto [connection, opened] = IOManager::instance().getConnection(*config);
        if (connection == nullptr) {
            return opened;
        }
        io = connection;
    }
    // Result has no default constructor, so it starts as a failure that the operation's result
    // replaces.
    Result result = Outcome::failure({});
    try {
        result = operation(*io);
    } catch (const std::bad_alloc&) {
        result = Outcome::failure("Not enough memory on this computer for the operation");
    }
    // Drops only when all three hold: the outcome failed, the operation did not ask to keep the
    // connection, and the code is Drop. A failed download drops; a failed upload keeps.
    if (!result.outcome && !result.keepConnection && onFailure == OnFailure::Drop) {
        IOManager::instance().dropConnection(io);
    }
    return std::move(result.outcome);
}

// The host's progress service for the call in progress, as a download's
// listener: it hears how far the files have come and may ask to stop; none
// without a host, or with one that does not listen.
TransferProgress hostProgress() {
    const ModuleHost* host = theHost;
    // No host, or a host without a progress function, gives an empty listener.
    if (host == nullptr || host->progress == nullptr) {
        return {};
    }
    // Captures the host pointer itself, so a later setModuleHost does not redirect a download
    // already running.
    return [host](std::uint64_t done, std::uint64_t total) {
        // The listener returns true exactly when the host's callback returns 0.
        return host->progress(host->context, done, total) == 0;
    };
}

// --- the operations ----------------------------------------------------------

void ping(Outputs out, int nrhs, const Value* in) {
    // Inputs: code and record. Any successful reply counts; the reply text is discarded.
    require(nrhs == 2 && in[1].isStruct(), kUsagePing);
    const Outcome outcome = onConnection(in[1], OnFailure::Drop, [](HardwareIO& io) {
        std::string reply;
        return io.query(reply, "*IDN?", kReplyBuffer);
    });
    out.finish(outcome, "Succeed", ResponseRule::ExactlyTwo);
}

void send(Outputs out, int nrhs, const Value* in) {
    // Inputs: code, record and command text.
    require(nrhs == 3 && in[1].isStruct() && in[2].isChar(), kUsageSend);
    const std::string command = in[2].toText();
    const Outcome outcome = onConnection(in[1], OnFailure::Drop,
                                         [&](HardwareIO& io) { return io.sendCommand(command); });
    out.finish(outcome, "Succeed", ResponseRule::ExactlyTwo);
}

void query(Outputs out, int nrhs, const Value* in) {
    require(nrhs >= 3 && in[1].isStruct() && in[2].isChar(), kUsageQuery);
    const std::string command = in[2].toText();
    // Only a call of exactly four inputs names the buffer size.
    const int bufferSize = nrhs == 4 ? truncatedInt(scalarOf(in[3])) : kReplyBuffer;
    // Declared outside the lambda so it can become the response; on failure, finish uses the
    // manager's message instead.
    std::string reply;
    const Outcome outcome = onConnection(in[1], OnFailure::Drop, [&](HardwareIO& io) {
        return io.query(reply, command, bufferSize);
    });
    out.finish(outcome, reply, ResponseRule::ExactlyTwo);
}

void download(Outputs out, int nrhs, const Value* in) {
    // Inputs: code, record, samples, markers, normalise flag, gain and name.
    require(nrhs == 7 && in[1].isStruct() && in[6].isChar() && in[4].isChar(), kUsageDownload);
    // The samples, markers and gain must be numbers: anything else would be
    // read as if it were.
    require(isNumberArray(in[2]) && isNumberArray(in[3]) && isNumberArray(in[5]), kUsageDownload);
    const Value& w = in[2];
    const Value& m = in[3];
    // Any text other than no_norm, in any letter case, leaves normalisation on.
    const bool normalise = !equalsNoCase(in[4].toText(), "no_norm");
    const double gain = scalarOf(in[5]);
    const std::string name = in[6].toText();

    const Outcome outcome = onConnection(in[1], OnFailure::Drop, [&](HardwareIO& io) -> Result {
        auto [generator, made] = createSignalGenerator(io);
        if (!generator) {
            return keeping(std::move(made));
        }
        generator->setNormalise(normalise);
        generator->setGain(gain);
        generator->setProgress(hostProgress());

        // N is the number of columns. Double samples and byte markers are
        // read in place; other classes are read as doubles.
        const std::size_t n = w.rows() == 0 ? 0 : w.cols();
        // The converted copies live outside the branches because samples only views them; they
        // must outlast the download call.
        std::vector<double> converted;
        std::vector<double> qConverted;
        IqSamples samples;
        // Interleaved double data is read in place; every other class or layout goes through the
        // else branch.
        if (w.classId() == ClassId::Double && w.isInterleaved()) {
            const auto pairs = w.interleavedBytes();
            samples =
                IqSamples::interleaved({reinterpret_cast<const double*>(pairs.data()), 2 * n});
        } else {
            std::span<const double> i;
            std::span<const double> q;
            if (w.classId() == ClassId::Double) {
                i = w.data<double>().first(n);
            } else {
                converted = w.toDoubles();
                i = std::span<const double>(converted).first(n);
            }
            // Q is read in place only for complex double data.
            if (w.isComplex() && w.classId() == ClassId::Double) {
                q = w.imagData<double>().first(n);
            } else {
                // Real data gets a zero Q channel of n values.
                qConverted = w.isComplex() ? w.imagToDoubles() : std::vector<double>(n, 0.0);
                q = std::span<const double>(qConverted).first(n);
            }
            samples = IqSamples::separate(i, q);
        }
        std::vector<double> markerValues;
        // Starts as an empty view with the marker shape; values or bytes is then pointed at the
        // data.
        MarkerMatrix markers(std::span<const double>(), m.rows(), m.cols());
        if (m.classId() == ClassId::Double) {
            markers.values = m.data<double>();
        } else if (m.classId() == ClassId::UInt8 || m.classId() == ClassId::Logical) {
            markers.bytes = m.data<std::uint8_t>();
        } else {
            markerValues = m.toDoubles();
            markers.values = markerValues;
        }
        return generator->download(samples, markers, name);
    });
    out.finish(outcome, "Succeed", ResponseRule::ExactlyTwo);
}

void returnControl(Outputs out, int nrhs, const Value* in) {
    require(nrhs == 2 && in[1].isStruct(), kUsageReturnControl);
    // Code Keep, and the operation always succeeds whatever goToLocal does.
    const Outcome outcome = onConnection(in[1], OnFailure::Keep, [](HardwareIO& io) {
        io.goToLocal();
        return Outcome();
    });
    out.finish(outcome, "Succeed", ResponseRule::ExactlyTwo);
}

void sendBinaryFile(Outputs out, int nrhs, const Value* in) {
    require(nrhs == 4 && in[1].isStruct() && in[2].isChar(), kUsageSendBinaryFile);
    // Checked before any connection is opened, so an unsupported class never reaches the device.
    const std::size_t elementSize = binaryElementSize(in[3]);
    require(elementSize != 0, kUsageSendBinaryType);
    const std::string prefix = in[2].toText();
    const Value& data = in[3];
    const Outcome outcome = onConnection(in[1], OnFailure::Drop, [&](HardwareIO& io) -> Result {
        auto [generator, made] = createSignalGenerator(io);
        if (!generator) {
            return keeping(std::move(made));
        }
        // For example, a 3 x 5 int8 array gives 15 bytes, which is odd and refused; the same shape
        // as doubles gives 120.
        const std::size_t bytes = data.rows() * data.cols() * elementSize;
        if (bytes % 2 != 0) {
            // Refused before any traffic, so the connection stays cached even though the code is
            // Drop.
            return keeping(Outcome::failure(kOddBinaryText));
        }
        return generator->writeBinaryBlock(prefix, data.realBytes().data(), bytes);
    });
    out.finish(outcome, "Succeed", ResponseRule::MoreThanOne);
}

void upload(Outputs out, int nrhs, const Value* in) {
    require(nrhs == 4 && in[1].isStruct() && in[2].isChar(), kUsageUpload);
    const std::size_t elementSize = binaryElementSize(in[3]);
    require(elementSize != 0, kUsageUploadType);
    const std::string command = in[2].toText();
    // Only the class of this input is used, not its values; the uploaded array takes that class.
    const ClassId type = in[3].classId();
    // Filled only on success; output 3 gets it, or 0 on failure.
    Value data;
    const Outcome outcome = onConnection(in[1], OnFailure::Keep, [&](HardwareIO& io) {
        auto [generator, made] = createSignalGenerator(io);
        if (!generator) {
            return made;
        }
        std::size_t length = 0;
        if (Outcome header = generator->queryBinaryBlockLength(command, length); !header) {
            return header;
        }
        // For example, 12 bytes for a double (8 bytes each) are refused; 16 bytes give a 2 x 1
        // column.
        if (length % elementSize != 0) {
            return Outcome::failure(kUploadSizeText);
        }
        if (length == 0) {
            return Outcome::failure(kUploadEmptyText);
        }
        Value array;
        try {
            array = Value::zeros(type, length / elementSize, 1);
        } catch (const std::bad_alloc&) {
            return Outcome::failure("Error when uploading data. Not enough memory for " +
                                    std::to_string(length) + " bytes");
        }
        if (Outcome read = generator->readBinaryBlock(array.realBytes().data(), length); !read) {
            return read;
        }
        // Moved out only after the whole block is read, so a failed read leaves data empty.
        data = std::move(array);
        return Outcome();
    });
    out.finish(outcome, "Succeed", ResponseRule::MoreThanOne);
    // set writes only when three or more outputs were asked for.
    out.set(2, outcome.ok() ? std::move(data) : Value::scalar(0.0));
}

void saveHeader(Outputs out, int nrhs, const Value* in) {
    require(nrhs == 4 && in[1].isStruct() && in[2].isChar() && in[3].classId() == ClassId::Int32,
            kUsageSaveHeader);
    const std::string name = in[2].toText();
    // An int32 value of 2 passes true; any other value, or an empty array, passes false.
    const bool sequence = !in[3].isEmpty() && in[3].data<std::int32_t>()[0] == 2;
    const Outcome outcome = onConnection(in[1], OnFailure::Keep, [&](HardwareIO& io) {
        auto [generator, made] = createSignalGenerator(io);
        // A failed creation returns its own outcome; code Keep leaves the connection cached either
        // way.
        return generator ? generator->saveHeader(name, sequence) : std::move(made);
    });
    out.finish(outcome, "Succeed", ResponseRule::MoreThanOne);
}

void timeout(Outputs out, int nrhs, const Value* in) {
    require(nrhs == 3 && in[1].isStruct() && in[2].classId() == ClassId::Double, kUsageTimeout);
    // For example, 2500.9 gives 2500 ms.
    const int ms = truncatedInt(scalarOf(in[2]));
    const Outcome outcome = onConnection(in[1], OnFailure::Keep, [ms](HardwareIO& io) {
        (void)io.setTimeout(ms);  // the transport's answer does not matter
        return Outcome();
    });
    out.finish(outcome, "Succeed", ResponseRule::ExactlyTwo);
}

}  // namespace

void mexAtExit(ExitHandler handler) {
    lastHandler = handler;
    // Forwards the handler only when a host with an atExit function is set; lastHandler is stored
    // either way.
    if (theHost != nullptr && theHost->atExit != nullptr) {
        theHost->atExit(theHost->context, handler);
    }
}

ExitHandler registeredAtExit() {
    return lastHandler;
}

void setModuleHost(const ModuleHost* host) {
    theHost = host;
}

void mexFunction(int nlhs, host::OutputSlot plhs[], int nrhs, const host::Value prhs[]) {
    // Registered on every call, before the arguments are checked, so even a call with bad inputs
    // registers it.
    mexAtExit(&IOManager::clearAll);
    // The code must be a nonempty int32 array; only its first element is read.
    require(nrhs >= 1 && prhs[0].classId() == ClassId::Int32 && !prhs[0].isEmpty(), kUsageFunction);
    const Outputs out(nlhs, plhs);
    switch (prhs[0].data<std::int32_t>()[0]) {
        case kCodePing:
            return ping(out, nrhs, prhs);
        case kCodeSend:
            return send(out, nrhs, prhs);
        case kCodeQuery:
            return query(out, nrhs, prhs);
        case kCodeDownload:
            return download(out, nrhs, prhs);
        case kCodeReturnControl:
            return returnControl(out, nrhs, prhs);
        case kCodeSendBinaryFile:
            return sendBinaryFile(out, nrhs, prhs);
        case kCodeUpload:
            return upload(out, nrhs, prhs);
        case kCodeSaveHeader:
            return saveHeader(out, nrhs, prhs);
        case kCodeTimeout:
            return timeout(out, nrhs, prhs);
        case kCodeCloseAll:
            // Closes every cached connection and writes no outputs.
            IOManager::clearAll();
            return;
        case kCodeNothing:
        default:
            return;  // no outputs
    }
}

}  // namespace rigport
