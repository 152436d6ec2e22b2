#include "sim/scpi_parser.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

#include "sim/text.h"

namespace sim {

namespace {

constexpr char kLineFeed = '\n';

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

void MessageParser::feed(std::span<const std::uint8_t> bytes, ParserSink& sink) {
    const char* data = reinterpret_cast<const char*>(bytes.data());
    const std::size_t n = bytes.size();
    std::size_t i = 0;
    while (i < n) {
        const std::size_t avail = n - i;
        switch (state_) {
            case State::BlockData:
            case State::BlockSkip: {
                const std::size_t k = std::min(blockRemaining_, avail);
                if (state_ == State::BlockData && !storeBlockBytes(data + i, k)) {
                    param_ = {};
                    dropUnit_ = true;
                    state_ = State::BlockSkip;
                    sink.onParseError(ScpiError::DeviceOutOfMemory);
                }
                i += k;
                blockRemaining_ -= k;
                if (blockRemaining_ == 0) {
                    endBlock();
                }
                continue;
            }
            case State::Indefinite:
            case State::IndefiniteSkip:
            case State::SkipToEnd: {
                const void* nl = std::memchr(data + i, kLineFeed, avail);
                const std::size_t k =
                    nl ? static_cast<std::size_t>(static_cast<const char*>(nl) - (data + i))
                       : avail;
                if (state_ == State::Indefinite) {
                    const std::size_t room =
                        limits_.maxBlockBytes - blockBytes_ - param_.text.size();
                    if (k <= room) {
                        param_.text.append(data + i, k);
                    } else {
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
                i += k;
                if (nl) {
                    step(data[i++], sink);
                }
                continue;
            }
            default:
                step(data[i++], sink);
        }
    }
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

bool MessageParser::addText(std::size_t n, ParserSink& sink) {
    textBytes_ += n;
    if (textBytes_ > limits_.maxTextBytes) {
        fail(ScpiError::TooMuchData, sink);
        return false;
    }
    return true;
}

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
        // Doubling as the bytes arrive, capped at the announced length: a
        // header alone takes no memory, and a block never takes more than
        // its length.
        if (text.capacity() - text.size() < n) {
            text.reserve(
                std::min(param_.declaredLength, std::max(text.size() + n, 2 * text.capacity())));
        }
        text.append(data, n);
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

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
            if (c == kLineFeed) {
                finishMessage(sink);
            } else if (isWhite(c) || c == ';') {
                // empty unit
            } else {
                inMessage_ = true;
                if (addText(1, sink)) {
                    unit_.header.push_back(c);
                    state_ = State::Header;
                }
            }
            return;

        case State::Header:
            if (c == kLineFeed) {
                finishUnit(sink);
                finishMessage(sink);
            } else if (c == ';') {
                finishUnit(sink);
            } else if (isWhite(c)) {
                afterComma_ = false;
                state_ = State::BeforeParam;
            } else if (addText(1, sink)) {
                unit_.header.push_back(c);
            }
            return;

        case State::BeforeParam:
            if (isWhite(c)) {
                return;
            }
            if (c == kLineFeed || c == ';' || c == ',') {
                if (afterComma_ || c == ',') {
                    fail(ScpiError::SyntaxError, sink);
                    if (c == kLineFeed) {
                        finishMessage(sink);
                    }
                    return;
                }
                finishUnit(sink);
                if (c == kLineFeed) {
                    finishMessage(sink);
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
            return;

        case State::Token:
            if (c == kLineFeed || c == ';') {
                finishParam();
                finishUnit(sink);
                if (c == kLineFeed) {
                    finishMessage(sink);
                }
            } else if (c == ',') {
                finishParam();
                afterComma_ = true;
                state_ = State::BeforeParam;
            } else if (addText(1, sink)) {
                token_.push_back(c);
            }
            return;

        case State::String:
            if (c == quote_) {
                state_ = State::StringQuote;
            } else if (c == kLineFeed) {
                fail(ScpiError::InvalidStringData, sink);
                finishMessage(sink);
            } else if (addText(1, sink)) {
                param_.text.push_back(c);
            }
            return;

        case State::StringQuote:
            if (c == quote_) {
                if (addText(1, sink)) {
                    param_.text.push_back(c);
                    state_ = State::String;
                }
                return;
            }
            finishParam();
            state_ = State::AfterParam;
            step(c, sink);
            return;

        case State::AfterParam:
            if (isWhite(c)) {
                return;
            }
            if (c == ',') {
                afterComma_ = true;
                state_ = State::BeforeParam;
            } else if (c == ';') {
                finishUnit(sink);
            } else if (c == kLineFeed) {
                finishUnit(sink);
                finishMessage(sink);
            } else {
                fail(ScpiError::InvalidSeparator, sink);
            }
            return;

        case State::BlockDigit:
            if (c == '0') {
                state_ = State::Indefinite;
            } else if (c >= '1' && c <= '9') {
                blockDigits_ = c - '0';
                blockDigitsRead_ = 0;
                blockRemaining_ = 0;
                state_ = State::BlockLength;
            } else {
                fail(ScpiError::InvalidBlockData, sink);
                if (c == kLineFeed) {
                    finishMessage(sink);
                }
            }
            return;

        case State::BlockLength:
            if (isDigit(c) &&
                blockRemaining_ <= (std::numeric_limits<std::size_t>::max() - 9) / 10) {
                blockRemaining_ = blockRemaining_ * 10 + static_cast<std::size_t>(c - '0');
                if (++blockDigitsRead_ == blockDigits_) {
                    startBlock();
                }
            } else {
                fail(ScpiError::InvalidBlockData, sink);
                if (c == kLineFeed) {
                    finishMessage(sink);
                }
            }
            return;

        case State::Indefinite:
        case State::IndefiniteSkip:
            // Only the line feed reaches here: it ends block, unit and message.
            if (state_ == State::Indefinite) {
                param_.declaredLength = param_.text.size();
            }
            finishParam();
            finishUnit(sink);
            finishMessage(sink);
            return;

        case State::SkipToEnd:
            if (c == kLineFeed) {
                finishMessage(sink);
            }
            return;

        case State::BlockData:
        case State::BlockSkip:
            // Handled in bulk by feed(); a single byte is data.
            if (state_ == State::BlockData) {
                param_.text.push_back(c);
            }
            if (--blockRemaining_ == 0) {
                endBlock();
            }
            return;
    }
}

}  // namespace sim
