// One conversation with the instrument over one front end: its own message
// parser, header path and replies, sharing the instrument's state and error
// queue with every other session.
#pragma once

#include <cstddef>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sim/instrument.h"
#include "sim/scpi_parser.h"

namespace sim {

class Session final : private ParserSink {
  public:
    enum class Mode {
        // Replies are handed to the transport as soon as a message ends
        // (raw socket, serial line).
        Stream,
        // Replies wait to be read (VXI-11 device_read); a new message arriving
        // before a reply was read discards it with -410 "Query INTERRUPTED".
        Held,
    };

    struct ReadPiece {
        std::string data;
        bool end = false;   // the piece finishes a reply
        bool term = false;  // the piece stops at the requested termination character
    };

    Session(Instrument& instrument, Mode mode, std::string label = {});

    void receive(std::string_view bytes);
    void endOfMessage();  // transport END signal after the bytes received so far
    void clear();         // device clear: drops partial input and unread replies

    // Stream mode: every reply byte produced so far, removed from the session.
    std::string takeOutput();
    bool outputPending() const;

    // Held mode: the next piece of the oldest reply, at most maxBytes, ending
    // early after termChar when one is given. Nothing (and -420 "Query
    // UNTERMINATED" queued) when no reply is waiting.
    std::optional<ReadPiece> read(std::size_t maxBytes, std::optional<char> termChar = {});

    const std::string& label() const { return label_; }

  private:
    void onUnit(ProgramUnit&& unit) override;
    void onParseError(ScpiError code) override;
    void onMessageEnd() override;

    // Reply bytes waiting to be taken or read, with the responses of the
    // message being received.
    std::size_t queuedBytes() const;
    // Adds a response to the reply, or discards it with -350 "Queue overflow"
    // when it would take the queue beyond the instrument's output queue size.
    void queueResponse(std::string response);
    void outputDrained() { outputFull_ = false; }

    Instrument& instrument_;
    Mode mode_;
    std::string label_;
    MessageParser parser_;
    std::string path_;  // header path for units after ';' that do not start with ':'
    bool messageStarted_ = false;
    std::vector<std::string> responses_;  // of the message being received
    std::size_t responseBytes_ = 0;       // their bytes, with a separator each
    std::string stream_;                  // Stream mode output
    std::deque<std::string> replies_;     // Held mode replies
    std::size_t heldBytes_ = 0;           // bytes of replies_
    std::size_t replyOffset_ = 0;
    // The output queue overflowed: queries are not executed (their responses
    // would be discarded) until the queue has been taken or read empty.
    bool outputFull_ = false;
};

}  // namespace sim
