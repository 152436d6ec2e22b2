#include "sim/session.h"

#include <algorithm>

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

void Session::receive(std::string_view bytes) {
    parser_.feed(bytes, *this);
}

void Session::endOfMessage() {
    parser_.end(*this);
}

void Session::clear() {
    parser_.reset();
    path_.clear();
    messageStarted_ = false;
    responses_.clear();
    stream_.clear();
    replies_.clear();
    replyOffset_ = 0;
}

std::string Session::takeOutput() {
    std::string out;
    out.swap(stream_);
    return out;
}

bool Session::outputPending() const {
    return !stream_.empty() || !replies_.empty();
}

std::optional<Session::ReadPiece> Session::read(std::size_t maxBytes,
                                                std::optional<char> termChar) {
    if (replies_.empty()) {
        instrument_.pushError(-420);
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
        replies_.pop_front();
        replyOffset_ = 0;
    }
    return piece;
}

void Session::onUnit(ProgramUnit&& unit) {
    if (!messageStarted_) {
        messageStarted_ = true;
        path_.clear();
        if (mode_ == Mode::Held && !replies_.empty()) {
            replies_.clear();
            replyOffset_ = 0;
            instrument_.pushError(-410);
        }
    }
    instrument_.log(label_ + " > " + describe(unit));

    std::string header = unit.header;
    bool query = false;
    if (!header.empty() && header.back() == '?') {
        query = true;
        header.pop_back();
    }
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
    auto response = instrument_.execute(header, query, unit.parameters, outputPending());
    if (response) {
        responses_.push_back(std::move(*response));
    }
}

void Session::onParseError(int code, std::string_view message) {
    messageStarted_ = true;
    instrument_.log(label_ + " ! " + std::string(message));
    instrument_.pushError(code);
}

void Session::onMessageEnd() {
    if (!responses_.empty()) {
        std::string reply;
        for (std::size_t i = 0; i < responses_.size(); ++i) {
            if (i > 0) {
                reply.push_back(';');
            }
            reply += responses_[i];
        }
        reply.push_back('\n');
        responses_.clear();
        if (mode_ == Mode::Stream) {
            stream_ += reply;
        } else {
            replies_.push_back(std::move(reply));
        }
    }
    messageStarted_ = false;
    path_.clear();
}

}  // namespace sim
