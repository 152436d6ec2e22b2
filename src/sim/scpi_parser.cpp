/*
 * Turns a byte stream into SCPI program units with a state machine whose whole state lives in
 * MessageParser's members. feed takes runs of block data, and runs of bytes before a line feed, in
 * bulk, and passes every other byte to step, which dispatches on state_. The handlers fill token_,
 * param_ and unit_. finishParam moves a parameter into the unit, finishUnit hands the unit to the
 * sink, and finishMessage reports the message end. Errors go through fail, which reports once and
 * then skips to the line feed.
 */
#include "sim/scpi_parser.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <new>

#if defined(__linux__)
#include <sys/mman.h>
#endif

#include "sim/text.h"

namespace sim {

namespace {

constexpr char kLineFeed = '\n';

// Asks for the whole 2 MiB pages inside [p, p + n) to come as huge pages when
// first touched: a long block then costs one page fault per 2 MiB instead of
// one per 4 KiB. A hint; refusal is harmless.
void adviseHugePages([[maybe_unused]] const char* p, [[maybe_unused]] std::size_t n) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    constexpr std::uintptr_t kHuge = std::uintptr_t{2} << 20;
    const auto at = reinterpret_cast<std::uintptr_t>(p);
    // Rounds the start up and the end down to 2 MiB. p = 0x1000 with n = 5 MiB gives begin
    // 0x200000 and end 0x400000, which is one huge page. A range that holds no whole huge page is
    // left alone.
    const std::uintptr_t begin = (at + kHuge - 1) & ~(kHuge - 1);
    const std::uintptr_t end = (at + n) & ~(kHuge - 1);
    if (end > begin) {
        ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
    }
#endif
}

// White space between elements: all of it but the line feed that ends a message.
bool isWhite(char c) {
    return isWhiteSpace(c) && c != kLineFeed;
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

}  // namespace

MessageParser::MessageParser(ParserLimits limits) : limits_(limits) {}

void MessageParser::feed(std::string_view bytes, ParserSink& sink) {
    feed(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), sink);
}

// Block bytes are counted, not scanned, so a line feed inside a definite block stays data. When a
// piece holds no line feed, the loop ends with the state unchanged, ready for the next piece.
void MessageParser::feed(std::span<const std::uint8_t> bytes, ParserSink& sink) {
    std::string_view rest(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    while (!rest.empty()) {
        if (state_ == State::BlockData || state_ == State::BlockSkip) {
            rest.remove_prefix(takeBlockData(rest, sink));
            continue;
        }
        if (state_ == State::Indefinite || state_ == State::IndefiniteSkip ||
            state_ == State::SkipToEnd) {
            rest.remove_prefix(takeUpToLineFeed(rest));
            if (rest.empty()) {
                break;
            }
        }
        step(rest.front(), sink);
        rest.remove_prefix(1);
    }
}

// Takes at most what the block still lacks, so bytes after the block go through step. When storing
// fails, the rest of the block is still counted out, and dropUnit_ makes endBlock skip the rest of
// the message.
std::size_t MessageParser::takeBlockData(std::string_view bytes, ParserSink& sink) {
    const std::size_t k = std::min(blockRemaining_, bytes.size());
    if (state_ == State::BlockData && !storeBlockBytes(bytes.data(), k)) {
        param_ = {};
        dropUnit_ = true;
        state_ = State::BlockSkip;
        sink.onParseError(ScpiError::DeviceOutOfMemory);
    }
    blockRemaining_ -= k;
    if (blockRemaining_ == 0) {
        endBlock();
    }
    return k;
}

std::size_t MessageParser::takeUpToLineFeed(std::string_view bytes) {
    const std::size_t k = std::min(bytes.find(kLineFeed), bytes.size());
    if (state_ == State::Indefinite) {
        // Room under maxBlockBytes left by the unit's stored blocks and this block's bytes so far.
        const std::size_t room = limits_.maxBlockBytes - blockBytes_ - param_.text.size();
        if (k <= room) {
            param_.text.append(bytes.data(), k);
        } else {
            // Past the limit, the kept bytes are freed but still counted. With room 2, 8 bytes
            // held and 5 more arriving, declaredLength becomes 8 here and 13 below, because the
            // state has just changed.
            param_.refused = true;
            param_.declaredLength = param_.text.size();
            param_.text.clear();
            param_.text.shrink_to_fit();
            state_ = State::IndefiniteSkip;
        }
    }
    if (state_ == State::IndefiniteSkip) {
        param_.declaredLength += k;
    }
    return k;
}

void MessageParser::end(ParserSink& sink) {
    if (state_ == State::BlockData || state_ == State::BlockSkip) {
        return;
    }
    // Everywhere else the END signal ends the message exactly as a line feed does.
    step(kLineFeed, sink);
}

void MessageParser::reset() {
    state_ = State::UnitStart;
    unit_ = {};
    param_ = {};
    token_.clear();
    blockRemaining_ = 0;
    textBytes_ = 0;
    blockBytes_ = 0;
    dropUnit_ = false;
    inMessage_ = false;
    afterComma_ = false;
}

// Inside a block, blockRemaining_ is kept so the rest of the block is counted out rather than
// scanned; otherwise a line feed in its data would end the message early. inMessage_ makes the
// final line feed still report the message end.
void MessageParser::abandonMessage() {
    const bool inBlock = state_ == State::BlockData || state_ == State::BlockSkip;
    unit_ = {};
    param_ = {};
    token_.clear();
    textBytes_ = 0;
    blockBytes_ = 0;
    inMessage_ = true;
    dropUnit_ = inBlock;
    state_ = inBlock ? State::BlockSkip : State::SkipToEnd;
}

bool MessageParser::idle() const {
    return state_ == State::UnitStart && !inMessage_;
}

// The count is per unit and is reset by finishUnit and finishMessage. The byte that crosses the
// limit is not stored.
bool MessageParser::addText(std::size_t n, ParserSink& sink) {
    textBytes_ += n;
    if (textBytes_ > limits_.maxTextBytes) {
        fail(ScpiError::TooMuchData, sink);
        return false;
    }
    return true;
}

// The message does not end here: SkipToEnd waits for the line feed, and inMessage_ makes
// finishMessage report it. Callers already at a line feed use failUnit.
void MessageParser::fail(ScpiError code, ParserSink& sink) {
    sink.onParseError(code);
    inMessage_ = true;
    unit_ = {};
    param_ = {};
    token_.clear();
    blockBytes_ = 0;
    state_ = State::SkipToEnd;
}

void MessageParser::finishParam() {
    if (param_.kind == Parameter::Kind::Token) {
        // A token starts at its first character: only its end has blanks to drop.
        token_.resize(trim(token_).size());
        param_.text = std::move(token_);
        token_.clear();
    } else if (param_.kind == Parameter::Kind::Block) {
        blockBytes_ += param_.text.size();
    }
    unit_.parameters.push_back(std::move(param_));
    param_ = {};
}

void MessageParser::finishUnit(ParserSink& sink) {
    sink.onUnit(std::move(unit_));
    unit_ = {};
    textBytes_ = 0;
    blockBytes_ = 0;
    afterComma_ = false;
    state_ = State::UnitStart;
}

void MessageParser::finishMessage(ParserSink& sink) {
    if (inMessage_) {
        sink.onMessageEnd();
    }
    inMessage_ = false;
    unit_ = {};
    param_ = {};
    token_.clear();
    textBytes_ = 0;
    blockBytes_ = 0;
    afterComma_ = false;
    state_ = State::UnitStart;
}

// The min keeps the subtraction from wrapping when the stored bytes already exceed the limit.
// Example: with a 64 MiB limit and 60 MiB stored, a 5 MiB header finds 4 MiB of room, so its block
// is refused and counted out. "#10" finishes an empty block at once.
void MessageParser::startBlock() {
    param_.declaredLength = blockRemaining_;
    if (blockRemaining_ == 0) {
        finishParam();
        state_ = State::AfterParam;
    } else if (blockRemaining_ >
               limits_.maxBlockBytes - std::min(blockBytes_, limits_.maxBlockBytes)) {
        param_.refused = true;
        state_ = State::BlockSkip;
    } else {
        state_ = State::BlockData;
    }
}

bool MessageParser::storeBlockBytes(const char* data, std::size_t n) {
    std::string& text = param_.text;
    try {
        // Room for the announced length once its first bytes come: a header
        // alone takes no memory, the block never takes more than its length,
        // and a long block is neither copied as it grows nor touched before
        // its bytes arrive (the system hands out large blocks as untouched
        // pages).
        if (text.capacity() - text.size() < n) {
            text.reserve(param_.declaredLength);
            adviseHugePages(text.data(), text.capacity());
        }
        text.append(data, n);
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

// dropUnit_ means the unit failed for want of memory, so it is discarded and the rest of the
// message skipped.
void MessageParser::endBlock() {
    if (dropUnit_) {
        dropUnit_ = false;
        unit_ = {};
        param_ = {};
        state_ = State::SkipToEnd;
        return;
    }
    finishParam();
    state_ = State::AfterParam;
}

void MessageParser::step(char c, ParserSink& sink) {
    switch (state_) {
        case State::UnitStart:
            return atUnitStart(c, sink);
        case State::Header:
            return inHeader(c, sink);
        case State::BeforeParam:
            return beforeParameter(c, sink);
        case State::Token:
            return inToken(c, sink);
        case State::String:
        case State::StringQuote:
            return inString(c, sink);
        case State::AfterParam:
            return afterParameter(c, sink);
        case State::BlockDigit:
        case State::BlockLength:
            return inBlockHeader(c, sink);
        case State::Indefinite:
        case State::IndefiniteSkip:
            // Only the line feed reaches here: it ends block, unit and message.
            if (state_ == State::Indefinite) {
                // An indefinite block announces no length, so its declared length is what arrived.
                // A refused one has already counted its bytes.
                param_.declaredLength = param_.text.size();
            }
            finishParam();
            return endUnit(kLineFeed, sink);
        case State::SkipToEnd:
            if (c == kLineFeed) {
                finishMessage(sink);
            }
            return;
        case State::BlockData:
        case State::BlockSkip:
            // Taken in bulk by feed(); a single byte is data.
            if (state_ == State::BlockData) {
                param_.text.push_back(c);
            }
            if (--blockRemaining_ == 0) {
                endBlock();
            }
            return;
    }
}

void MessageParser::endUnit(char c, ParserSink& sink) {
    finishUnit(sink);
    if (c == kLineFeed) {
        finishMessage(sink);
    }
}

void MessageParser::failUnit(ScpiError code, char c, ParserSink& sink) {
    fail(code, sink);
    if (c == kLineFeed) {
        finishMessage(sink);
    }
}

// Blanks and ';' here make no unit, so ";;" is ignored. The first header byte marks the message
// begun.
void MessageParser::atUnitStart(char c, ParserSink& sink) {
    if (c == kLineFeed) {
        finishMessage(sink);
    } else if (!isWhite(c) && c != ';') {  // else an empty unit
        inMessage_ = true;
        if (addText(1, sink)) {
            unit_.header.push_back(c);
            state_ = State::Header;
        }
    }
}

void MessageParser::inHeader(char c, ParserSink& sink) {
    if (c == kLineFeed || c == ';') {
        endUnit(c, sink);
    } else if (isWhite(c)) {
        afterComma_ = false;
        state_ = State::BeforeParam;
    } else if (addText(1, sink)) {
        unit_.header.push_back(c);
    }
}

// A separator ends the unit only when no comma is pending: "VOLT 1,;" and "VOLT ,1" are syntax
// errors, while "VOLT \n" is a unit with no parameters.
void MessageParser::beforeParameter(char c, ParserSink& sink) {
    if (isWhite(c)) {
        return;
    }
    if (c == kLineFeed || c == ';' || c == ',') {
        if (afterComma_ || c == ',') {
            failUnit(ScpiError::SyntaxError, c, sink);
        } else {
            endUnit(c, sink);
        }
        return;
    }
    afterComma_ = false;
    if (!addText(1, sink)) {
        // Every parameter counts, so a unit cannot hold endless empty ones.
    } else if (c == '"' || c == '\'') {
        param_.kind = Parameter::Kind::String;
        quote_ = c;
        state_ = State::String;
    } else if (c == '#') {
        param_.kind = Parameter::Kind::Block;
        state_ = State::BlockDigit;
    } else {
        param_.kind = Parameter::Kind::Token;
        token_.assign(1, c);
        state_ = State::Token;
    }
}

// Blanks inside a token are kept, so "1 MHz" stays one token; finishParam trims only the trailing
// ones.
void MessageParser::inToken(char c, ParserSink& sink) {
    if (c == kLineFeed || c == ';') {
        finishParam();
        endUnit(c, sink);
    } else if (c == ',') {
        finishParam();
        afterComma_ = true;
        state_ = State::BeforeParam;
    } else if (addText(1, sink)) {
        token_.push_back(c);
    }
}

// Inside quotes, or just after a quote: a doubled quote stands for itself.
void MessageParser::inString(char c, ParserSink& sink) {
    // Example: 'it''s' gives it's. The second quote moves to StringQuote, and the third, equal to
    // quote_, stores one quote. Any other byte after a closing quote is handled as after a
    // parameter, so "a"b is an invalid separator.
    if (state_ == State::StringQuote) {
        if (c != quote_) {
            finishParam();
            state_ = State::AfterParam;
            afterParameter(c, sink);
        } else if (addText(1, sink)) {
            param_.text.push_back(c);
            state_ = State::String;
        }
    } else if (c == quote_) {
        state_ = State::StringQuote;
    } else if (c == kLineFeed) {
        failUnit(ScpiError::InvalidStringData, c, sink);
    } else if (addText(1, sink)) {
        param_.text.push_back(c);
    }
}

void MessageParser::afterParameter(char c, ParserSink& sink) {
    if (isWhite(c)) {
        return;
    }
    if (c == ',') {
        afterComma_ = true;
        state_ = State::BeforeParam;
    } else if (c == ';' || c == kLineFeed) {
        endUnit(c, sink);
    } else {
        fail(ScpiError::InvalidSeparator, sink);
    }
}

// "#", then the digit count of the length, then the length.
void MessageParser::inBlockHeader(char c, ParserSink& sink) {
    // "#3100" reads the digit count 3, then 1, 0, 0, and starts a 100-byte block.
    if (state_ == State::BlockDigit) {
        if (c == '0') {
            state_ = State::Indefinite;
        } else if (c >= '1' && c <= '9') {
            blockDigits_ = c - '0';
            blockDigitsRead_ = 0;
            blockRemaining_ = 0;
            state_ = State::BlockLength;
        } else {
            failUnit(ScpiError::InvalidBlockData, c, sink);
        }
    } else if (isDigit(c) &&
               blockRemaining_ <= (std::numeric_limits<std::size_t>::max() - 9) / 10) {
        blockRemaining_ = blockRemaining_ * 10 + static_cast<std::size_t>(c - '0');
        if (++blockDigitsRead_ == blockDigits_) {
            startBlock();
        }
    } else {
        failUnit(ScpiError::InvalidBlockData, c, sink);
    }
}

}  // namespace sim
