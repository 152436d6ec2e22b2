/*
 * Serves one session of the instrument. Bytes go into a MessageParser that has the session as its
 * sink. Each unit's header is completed against the current path and executed, and query responses
 * are collected until the message ends. They are then joined into one reply, which waits in
 * replies_ for read in Held mode and is otherwise appended to stream_ for takeOutput. queuedBytes
 * counts every stage against the output queue size, and outputDrained runs whenever nothing is
 * left.
 */
#include "sim/session.h"

#include <algorithm>
#include <new>

namespace sim {

namespace {

// Short description of a unit for the log: header and parameters, blocks by size.
std::string describe(const ProgramUnit& unit) {
    std::string out = unit.header;
    char sep = ' ';
    for (const Parameter& p : unit.parameters) {
        out.push_back(sep);
        sep = ',';
        switch (p.kind) {
            case Parameter::Kind::Token:
                out += p.text;
                break;
            case Parameter::Kind::String:
                out += "\"" + p.text + "\"";
                break;
            case Parameter::Kind::Block:
                out += "<block of " + std::to_string(p.declaredLength) + " bytes" +
                       (p.refused ? ", refused>" : ">");
                break;
        }
    }
    return out;
}

}  // namespace

Session::Session(Instrument& instrument, Mode mode, std::string label)
    : instrument_(instrument),
      mode_(mode),
      label_(std::move(label)),
      parser_(ParserLimits{instrument.maxBlockBytes(), 64u << 10}) {}

// Units and replies that run out of memory are handled where they fail; what
// reaches here failed while a unit was being received, so the message is
// dropped.
void Session::receive(std::string_view bytes) {
    try {
        parser_.feed(bytes, *this);
    } catch (const std::bad_alloc&) {
        parser_.abandonMessage();
        instrument_.pushError(ScpiError::DeviceOutOfMemory, "message discarded");
    }
}

void Session::endOfMessage() {
    try {
        parser_.end(*this);
    } catch (const std::bad_alloc&) {
        parser_.abandonMessage();
        instrument_.pushError(ScpiError::DeviceOutOfMemory, "message discarded");
    }
}

void Session::clear() {
    parser_.reset();
    path_.clear();
    messageStarted_ = false;
    responses_.clear();
    responseBytes_ = 0;
    stream_.clear();
    replies_.clear();
    heldBytes_ = 0;
    replyOffset_ = 0;
    outputDrained();
}

// outputDrained fires only when no responses of an unfinished message are still waiting.
std::string Session::takeOutput() {
    std::string out;
    out.swap(stream_);
    if (responses_.empty()) {
        outputDrained();
    }
    return out;
}

// Each collected response counts one extra byte for its ';' or line feed.
std::size_t Session::queuedBytes() const {
    return stream_.size() + (heldBytes_ - replyOffset_) + responseBytes_;
}

bool Session::outputPending() const {
    return !stream_.empty() || !replies_.empty();
}

// For the reply "1;2\n" with maxBytes 100 and termChar '\n', all four bytes come with term and end
// set. With maxBytes 2 the piece is "1;" and the offset stays at 2 for the next read.
std::optional<Session::ReadPiece> Session::read(std::size_t maxBytes,
                                                std::optional<char> termChar) {
    if (replies_.empty()) {
        instrument_.pushError(ScpiError::QueryUnterminated);
        return std::nullopt;
    }
    const std::string& reply = replies_.front();
    std::size_t n = std::min(maxBytes, reply.size() - replyOffset_);
    ReadPiece piece;
    if (termChar) {
        const std::size_t t = reply.find(*termChar, replyOffset_);
        if (t != std::string::npos && t < replyOffset_ + n) {
            n = t + 1 - replyOffset_;
            piece.term = true;
        }
    }
    piece.data = reply.substr(replyOffset_, n);
    replyOffset_ += n;
    if (replyOffset_ == reply.size()) {
        piece.end = true;
        heldBytes_ -= reply.size();
        replies_.pop_front();
        replyOffset_ = 0;
        if (replies_.empty() && responses_.empty()) {
            outputDrained();
        }
    }
    return piece;
}

void Session::onUnit(ProgramUnit&& unit) {
    // The first unit starts the message; in Held mode an unread earlier reply is discarded with a
    // query-interrupted error.
    if (!messageStarted_) {
        messageStarted_ = true;
        path_.clear();
        if (mode_ == Mode::Held && !replies_.empty()) {
            replies_.clear();
            heldBytes_ = 0;
            replyOffset_ = 0;
            outputDrained();
            instrument_.pushError(ScpiError::QueryInterrupted);
        }
    }
    instrument_.log(label_ + " > " + describe(unit));

    std::string header = unit.header;
    bool query = false;
    if (!header.empty() && header.back() == '?') {
        query = true;
        header.pop_back();
    }
    // ":SOUR:FREQ 1;AMPL 2" executes SOUR:FREQ and keeps the path SOUR, then executes SOUR:AMPL.
    // The header passed on has no leading ':' and no '?'.
    if (header.starts_with('*')) {
        // Common commands leave the header path alone.
    } else if (header.starts_with(':')) {
        header.erase(0, 1);
        const std::size_t colon = header.rfind(':');
        path_ = colon == std::string::npos ? std::string() : header.substr(0, colon);
    } else {
        if (!path_.empty()) {
            header = path_ + ":" + header;
        }
        const std::size_t colon = header.rfind(':');
        path_ = colon == std::string::npos ? std::string() : header.substr(0, colon);
    }
    // Once the output queue has overflowed, queries are not executed.
    if (query && outputFull_) {
        return;
    }
    try {
        auto response = instrument_.execute(header, query, unit.parameters, outputPending());
        if (response) {
            queueResponse(std::move(*response));
        }
    } catch (const std::bad_alloc&) {
        instrument_.pushError(ScpiError::DeviceOutOfMemory, unit.header);
    }
}

// With a limit of 100 and 90 bytes queued, a 10-byte response needs 11 and finds 10, so it is
// discarded. The min keeps the room from wrapping once an oversized first response exceeds the
// limit.
void Session::queueResponse(std::string response) {
    const std::size_t queued = queuedBytes();
    const std::size_t limit = instrument_.profile().outputQueueBytes;
    // A response into an empty queue goes out whatever its length.
    if (queued > 0 && response.size() + 1 > limit - std::min(queued, limit)) {
        outputFull_ = true;
        instrument_.pushError(
            ScpiError::QueueOverflow,
            "reply beyond the " + std::to_string(limit) + "-byte output queue discarded");
        return;
    }
    responseBytes_ += response.size() + 1;
    responses_.push_back(std::move(response));
}

void Session::onParseError(ScpiError code) {
    messageStarted_ = true;
    instrument_.log(label_ + " ! " + std::string(errorText(code)));
    instrument_.pushError(code);
}

// The reserve is exact: responses "1" and "ABC" give responseBytes_ 6 and the reply "1;ABC\n".
// Responses are cleared even when joining fails, and the path resets for the next message.
void Session::onMessageEnd() {
    if (!responses_.empty()) {
        try {
            std::string reply;
            reply.reserve(responseBytes_);
            for (std::size_t i = 0; i < responses_.size(); ++i) {
                if (i > 0) {
                    reply.push_back(';');
                }
                reply += responses_[i];
            }
            reply.push_back('\n');
            if (mode_ == Mode::Held) {
                replies_.push_back(std::move(reply));
                heldBytes_ += replies_.back().size();
            } else if (stream_.empty()) {
                stream_ = std::move(reply);
            } else {
                stream_ += reply;
            }
        } catch (const std::bad_alloc&) {
            instrument_.pushError(ScpiError::DeviceOutOfMemory, "reply discarded");
        }
        responses_.clear();
        responseBytes_ = 0;
    }
    messageStarted_ = false;
    path_.clear();
}

}  // namespace sim
