/*
 * Tests MessageParser, which turns SCPI input bytes into program units, parse errors and message
 * ends delivered to a ParserSink, along with the block framing helpers. Recorder flattens each
 * event into one line, so whole event sequences can be compared. expectSplitInvariant feeds the
 * same input cut at every position and then one byte at a time, which shows that the parser keeps
 * its state between feed calls. ParserLimits caps text and block bytes, and a refused block is
 * still reported with its declared length.
 */
#include "sim/scpi_parser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/block.h"

namespace sim {
namespace {

// Records every event as one text line; block bytes are kept as they are.
class Recorder : public ParserSink {
  public:
    // Formats a unit as its header followed by one '|' field per parameter. A block shows its
    // declared length, with '!' in place of ':' when the parser refused to store its data.
    void onUnit(ProgramUnit&& unit) override {
        std::string line = "unit " + unit.header;
        for (const Parameter& p : unit.parameters) {
            switch (p.kind) {
                case Parameter::Kind::Token:
                    line += " |t:" + p.text;
                    break;
                case Parameter::Kind::String:
                    line += " |s:" + p.text;
                    break;
                case Parameter::Kind::Block:
                    line +=
                        " |b" + std::to_string(p.declaredLength) + (p.refused ? "!" : ":") + p.text;
                    break;
            }
        }
        events.push_back(line);
    }
    void onParseError(ScpiError code) override {
        events.push_back("error " + std::to_string(static_cast<int>(code)));
    }
    void onMessageEnd() override { events.push_back("end"); }

    std::vector<std::string> events;
};

// Feeds the input in a single call to a fresh parser, giving the reference sequence that the split
// feeds must match.
std::vector<std::string> parseWhole(std::string_view bytes, ParserLimits limits = {}) {
    MessageParser parser(limits);
    Recorder r;
    parser.feed(bytes, r);
    return r.events;
}

// Every way of cutting the input in two, and byte by byte, gives the same events.
void expectSplitInvariant(std::string_view bytes, ParserLimits limits = {}) {
    const auto whole = parseWhole(bytes, limits);
    for (std::size_t cut = 0; cut <= bytes.size(); ++cut) {
        MessageParser parser(limits);
        Recorder r;
        parser.feed(bytes.substr(0, cut), r);
        parser.feed(bytes.substr(cut), r);
        ASSERT_EQ(r.events, whole) << "cut at " << cut;
    }
    MessageParser parser(limits);
    Recorder r;
    for (char c : bytes) {
        parser.feed(std::string_view(&c, 1), r);
    }
    EXPECT_EQ(r.events, whole) << "byte by byte";
}

std::string blockWithLineFeeds() {
    // A block whose data holds line feeds, ';', '#', quotes and a NUL.
    return std::string("ab\n;#2\"\n\0z", 10);
}

TEST(MessageParser, ParsesUnitsParametersAndBlocks) {
    const std::string data = blockWithLineFeeds();
    // Leading blanks are skipped and ';' separates units within a message. A doubled quote inside
    // a string stands for one quote, "\r\n" ends the message, and a ';' inside a single-quoted
    // string is text.
    const std::string input =
        "  :source:freq:fix 2400000000Hz ; *IDN?;:MMEM:DATA \"WFM1:a\"\"b\", " +
        definiteBlock(data) + "\r\n" + "rad:arb:wav 'ARBI:X;Y' \n";
    EXPECT_EQ(parseWhole(input),
              (std::vector<std::string>{"unit :source:freq:fix |t:2400000000Hz", "unit *IDN?",
                                        "unit :MMEM:DATA |s:WFM1:a\"b |b10:" + data, "end",
                                        "unit rad:arb:wav |s:ARBI:X;Y", "end"}));
    expectSplitInvariant(input);
}

TEST(MessageParser, TokensKeepInnerBlanksAndDropOuterOnes) {
    EXPECT_EQ(parseWhole("FREQ  1 GHz  ,  2,x\n"),
              (std::vector<std::string>{"unit FREQ |t:1 GHz |t:2 |t:x", "end"}));
}

TEST(MessageParser, LineFeedInsideDefiniteBlockIsData) {
    // #14 announces one length digit and a length of 4, so the four line feeds that follow are
    // block data; only the fifth ends the message.
    const std::string input = std::string(":MMEM:DATA \"ARBI:W\", #14\n\n\n\n\n*OPC?\n");
    EXPECT_EQ(parseWhole(input), (std::vector<std::string>{"unit :MMEM:DATA |s:ARBI:W |b4:\n\n\n\n",
                                                           "end", "unit *OPC?", "end"}));
    expectSplitInvariant(input);
}

TEST(MessageParser, EmptyAndIndefiniteBlocks) {
    // #10 is an empty definite block. #0 starts an indefinite block that runs to the line feed and
    // so takes in the ';', giving the nine bytes of raw;bytes.
    const std::string input = "D #10;E #0raw;bytes\nF?\n";
    EXPECT_EQ(parseWhole(input), (std::vector<std::string>{"unit D |b0:", "unit E |b9:raw;bytes",
                                                           "end", "unit F?", "end"}));
    expectSplitInvariant(input);
}

TEST(MessageParser, EmptyLinesAndEmptyUnitsProduceNothing) {
    // Blank lines and units with no header emit no unit and no end event.
    EXPECT_TRUE(parseWhole("\n\n \r\n;;\n").empty());
    EXPECT_EQ(parseWhole(";;*RST;;\n"), (std::vector<std::string>{"unit *RST", "end"}));
}

TEST(MessageParser, SyntaxErrorsSkipToTheEndOfTheMessage) {
    const std::string input =
        "A #X1;B\n"       // bad block digit count
        "C #3 12abc;D\n"  // non-digit in the length
        "E \"open\nF\n"   // string cut by the line feed
        "G \"x\" y;H\n"   // missing comma
        "I 1,;J\n"        // empty parameter
        "K ,1\n"          // empty first parameter
        "L 1\n";
    // After each error the rest of that message is skipped, so B, D and J never appear. The string
    // cut by a line feed still lets F, on the next line, parse as a message of its own.
    EXPECT_EQ(parseWhole(input),
              (std::vector<std::string>{"error -161", "end", "error -161", "end", "error -151",
                                        "end", "unit F", "end", "error -103", "end", "error -102",
                                        "end", "error -102", "end", "unit L |t:1", "end"}));
    expectSplitInvariant(input);
}

TEST(MessageParser, OversizeBlockIsSkippedWithoutStoring) {
    ParserLimits limits;
    limits.maxBlockBytes = 8;
    const std::string big(20, '\n');
    // #220 announces 20 bytes, over the limit of 8, so they are skipped, yet the ',1' after them
    // and the next unit still parse. Y's 8 bytes meet the limit exactly and are kept.
    const std::string input = "W #220" + big + ",1;X?\nY #18" + std::string(8, '\n') + "\n";
    EXPECT_EQ(parseWhole(input, limits),
              (std::vector<std::string>{"unit W |b20! |t:1", "unit X?", "end",
                                        "unit Y |b8:" + std::string(8, '\n'), "end"}));
    expectSplitInvariant(input, limits);

    const std::string indefinite = "Z #0" + std::string(30, 'q') + "\nA\n";
    EXPECT_EQ(parseWhole(indefinite, limits),
              (std::vector<std::string>{"unit Z |b30!", "end", "unit A", "end"}));
    expectSplitInvariant(indefinite, limits);
}

TEST(MessageParser, HugeAnnouncedLengthIsRefusedNotAllocated) {
    MessageParser parser;  // default limit 64 MiB
    Recorder r;
    // Digit count 9 takes 999999999 as the length and the last 9 as the first data byte, so the
    // parser stays busy waiting for data until reset.
    parser.feed("D #9999999999", r);  // 999 999 999 bytes announced, then one data byte
    EXPECT_FALSE(parser.idle());
    parser.reset();
    EXPECT_TRUE(parser.idle());
    parser.feed("*IDN?\n", r);
    EXPECT_EQ(r.events, (std::vector<std::string>{"unit *IDN?", "end"}));
}

TEST(MessageParser, TextLimitStopsEndlessHeaders) {
    ParserLimits limits;
    limits.maxTextBytes = 16;
    // The 40-byte header passes the 16-byte text limit, giving error -223 for that message only.
    const std::string input = std::string(40, 'A') + "\n*IDN?\n";
    EXPECT_EQ(parseWhole(input, limits),
              (std::vector<std::string>{"error -223", "end", "unit *IDN?", "end"}));
    expectSplitInvariant(input, limits);
}

TEST(MessageParser, ParametersAndBlocksOfOneUnitShareItsLimits) {
    ParserLimits limits;
    limits.maxTextBytes = 16;
    limits.maxBlockBytes = 8;
    // Twenty-one empty blocks or empty strings hold no data, yet within one unit they still run
    // into the 16-byte text limit.
    std::string emptyBlocks = "X #10", emptyStrings = "Y \"\"";
    for (int i = 0; i < 20; ++i) {
        emptyBlocks += ",#10";
        emptyStrings += ",''";
    }
    struct Case {
        std::string input;
        std::vector<std::string> events;
    };
    // #14abcd asks for 4 of the 3 block bytes left in unit W and is refused, while #13abc fits
    // exactly; #0abcd in the last case is refused the same way.
    const Case cases[] = {
        {emptyBlocks + "\n*OPC\n", {"error -223", "end", "unit *OPC", "end"}},
        {emptyStrings + "\n*OPC\n", {"error -223", "end", "unit *OPC", "end"}},
        // 5 bytes stored leave room for 3 more in this unit, and 8 in the next.
        {"W #15abcde,#14abcd,#13abc;V #18abcdefgh\n",
         {"unit W |b5:abcde |b4! |b3:abc", "unit V |b8:abcdefgh", "end"}},
        {"W #15abcde,#0abcd\n", {"unit W |b5:abcde |b4!", "end"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(parseWhole(c.input, limits), c.events) << c.input;
        expectSplitInvariant(c.input, limits);
    }
}

TEST(MessageParser, EndSignalEndsAMessageButNotADefiniteBlock) {
    // end() marks the end of a message. Inside a definite block it is ignored, so 'c\nd' completes
    // the five bytes. In an open string it yields error -151 and leaves the parser idle.
    MessageParser parser;
    Recorder r;
    parser.feed("*IDN?", r);
    parser.end(r);
    EXPECT_EQ(r.events, (std::vector<std::string>{"unit *IDN?", "end"}));

    r.events.clear();
    parser.feed("D #15ab", r);
    parser.end(r);  // inside the block: the announced length governs
    EXPECT_TRUE(r.events.empty());
    parser.feed("c\nd", r);
    parser.end(r);
    EXPECT_EQ(r.events, (std::vector<std::string>{"unit D |b5:abc\nd", "end"}));

    r.events.clear();
    parser.feed("E \"cut", r);
    parser.end(r);
    EXPECT_EQ(r.events, (std::vector<std::string>{"error -151", "end"}));
    EXPECT_TRUE(parser.idle());
}

TEST(MessageParser, ResetDropsAPartialMessage) {
    MessageParser parser;
    Recorder r;
    parser.feed(":MMEM:DATA \"WFM1:X\",#18abc", r);
    parser.reset();
    parser.feed("*OPC?\n", r);
    EXPECT_EQ(r.events, (std::vector<std::string>{"unit *OPC?", "end"}));
}

TEST(BlockFraming, HeaderCarriesDigitCountAndLength) {
    // The header is '#', then the count of length digits, then the length in decimal; 2000 has
    // four digits, hence #42000.
    EXPECT_EQ(blockHeader(0), "#10");
    EXPECT_EQ(blockHeader(9), "#19");
    EXPECT_EQ(blockHeader(2000), "#42000");
    EXPECT_EQ(blockHeader(4000), "#44000");
    EXPECT_EQ(blockHeader(123456789), "#9123456789");
    EXPECT_EQ(definiteBlock("a\nb"), "#13a\nb");
}

}  // namespace
}  // namespace sim
