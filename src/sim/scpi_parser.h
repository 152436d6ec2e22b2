// Incremental parser of SCPI / IEEE 488.2 program messages.
//
// The parser is fed bytes in pieces of any size and reports, through a sink,
// each program message unit (a header with its parameters), each syntax error
// and the end of each program message. It holds no other state than the part
// of the message not yet complete, so feeding the same bytes split at any
// position gives the same events.
//
// Message syntax accepted:
//   - units separated by ';', messages ended by a line feed (0x0A) or by the
//     END signal of the transport (VXI-11 END flag);
//   - blanks, tabs, carriage returns and other control characters between
//     elements are white space;
//   - parameters separated by ',': character or numeric tokens (kept as
//     typed, e.g. "2.1MHz"), strings in double or single quotes (a doubled
//     quote stands for itself), definite-length blocks "#<d><n><n bytes>" and
//     indefinite blocks "#0<bytes>" ended by the line feed of the message.
//   - a line feed inside a definite-length block is data, never an end.
//
// Bounded memory: the blocks of one unit hold at most maxBlockBytes together;
// a block beyond that is skipped without being stored and reported with
// refused = true. Storage grows with the bytes that arrive, not with the
// length a header announces. The text of one unit (header, tokens, strings,
// and one byte for each string or block parameter) is limited to
// maxTextBytes. A block that cannot be stored for want of memory is
// reported as error -321 and skipped with the rest of its message.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "sim/error_queue.h"

namespace sim {

struct Parameter {
    enum class Kind { Token, String, Block };
    Kind kind = Kind::Token;
    // Token: the text as typed without surrounding blanks; String: the
    // contents between the quotes; Block: the data bytes.
    std::string text;
    std::size_t declaredLength = 0;  // Block: the byte count announced in the header
    bool refused = false;            // Block larger than the limit: skipped, text empty

    bool operator==(const Parameter&) const = default;
};

struct ProgramUnit {
    std::string header;  // as typed, e.g. ":source:freq:fix", "*IDN?", "rad:arb?"
    std::vector<Parameter> parameters;

    bool operator==(const ProgramUnit&) const = default;
};

class ParserSink {
  public:
    virtual ~ParserSink() = default;
    virtual void onUnit(ProgramUnit&& unit) = 0;
    // A syntax error: the rest of the message up to its end is discarded.
    virtual void onParseError(ScpiError code) = 0;
    // End of a program message that held at least one unit or error.
    virtual void onMessageEnd() = 0;
};

struct ParserLimits {
    std::size_t maxBlockBytes = 64u << 20;
    std::size_t maxTextBytes = 64u << 10;
};

class MessageParser {
  public:
    explicit MessageParser(ParserLimits limits = {});

    void feed(std::span<const std::uint8_t> bytes, ParserSink& sink);
    void feed(std::string_view bytes, ParserSink& sink);

    // The transport marked the last byte fed as the end of a message. Inside
    // a definite-length block the announced length still governs.
    void end(ParserSink& sink);

    // Drops a partly received message (device clear, new connection).
    void reset();

    // Drops the unit being received and skips the rest of its message, as
    // after a syntax error (used when receiving it ran out of memory).
    void abandonMessage();

    // True between messages (nothing partly received).
    bool idle() const;

    void setMaxBlockBytes(std::size_t n) { limits_.maxBlockBytes = n; }
    const ParserLimits& limits() const { return limits_; }

  private:
    enum class State {
        UnitStart,
        Header,
        BeforeParam,
        Token,
        String,
        StringQuote,
        AfterParam,
        BlockDigit,
        BlockLength,
        BlockData,
        BlockSkip,
        Indefinite,
        IndefiniteSkip,
        SkipToEnd,
    };

    // Bulk input: block data, and the bytes before a line feed that ends an
    // indefinite block or a message being skipped. Each returns the bytes taken.
    std::size_t takeBlockData(std::string_view bytes, ParserSink& sink);
    std::size_t takeUpToLineFeed(std::string_view bytes);

    // One byte, by state.
    void step(char c, ParserSink& sink);
    void atUnitStart(char c, ParserSink& sink);
    void inHeader(char c, ParserSink& sink);
    void beforeParameter(char c, ParserSink& sink);
    void inToken(char c, ParserSink& sink);
    void inString(char c, ParserSink& sink);
    void afterParameter(char c, ParserSink& sink);
    void inBlockHeader(char c, ParserSink& sink);
    // The unit ends at c (';' or a line feed, which ends the message too).
    void endUnit(char c, ParserSink& sink);
    // A syntax error at c; a line feed ends the message it spoils.
    void failUnit(ScpiError code, char c, ParserSink& sink);
    void finishParam();
    void finishUnit(ParserSink& sink);
    void finishMessage(ParserSink& sink);
    void fail(ScpiError code, ParserSink& sink);
    bool addText(std::size_t n, ParserSink& sink);
    void startBlock();
    // Appends data to the block being stored; false when memory ran out.
    bool storeBlockBytes(const char* data, std::size_t n);
    void endBlock();

    ParserLimits limits_;
    State state_ = State::UnitStart;
    ProgramUnit unit_;
    Parameter param_;
    std::string token_;
    char quote_ = '"';
    int blockDigits_ = 0;
    int blockDigitsRead_ = 0;
    std::size_t blockRemaining_ = 0;
    std::size_t textBytes_ = 0;
    std::size_t blockBytes_ = 0;  // stored block bytes of the current unit
    bool dropUnit_ = false;       // after the block being skipped, skip the message
    bool inMessage_ = false;      // a unit or error of the current message was reported or begun
    bool afterComma_ = false;
};

}  // namespace sim
