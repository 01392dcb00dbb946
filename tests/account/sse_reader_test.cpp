/*
 * Tests text extraction from server-sent event streams. sse_line_text reads a single line, and
 * StreamTextReader buffers chunks into lines and reports the first non-blank text. A line counts
 * only when, after trimming, it starts with the exact field "data:" and its payload is a JSON
 * object holding a string in delta, delta.text or the first choice's delta.content. The text found
 * is trimmed, and blank text counts as none.
 */
#include "account/sse_reader.hpp"

#include <gtest/gtest.h>

namespace velto::account {
namespace {

TEST(SseLineText, TakesTextFromTheThreeKnownPlaces) {
    struct Case {
        const char* line;
        std::optional<std::string> text;
    };
    // The three places are tried in turn, and a blank one falls through to the next. Non-string
    // content, [DONE], an empty payload, invalid JSON, an array payload, a field name with other
    // case or spacing, other fields and comment lines all give nothing.
    const Case cases[] = {
        {R"(data: {"type":"response.output_text.delta","delta":" Hi "})", "Hi"},
        {R"(data:{"delta":{"type":"text_delta","text":"Hello"}})", "Hello"},
        {R"(  data: {"choices":[{"delta":{"content":"Yo"}}]}  )", "Yo"},
        {R"(data: {"delta":{"text":"  "}})", std::nullopt},
        {R"(data: {"delta":"   ","choices":[{"delta":{"content":"c"}}]})", "c"},
        {R"(data: {"choices":[]})", std::nullopt},
        {R"(data: {"choices":[{"delta":{"content":5}}]})", std::nullopt},
        {"data: [DONE]", std::nullopt},
        {"data:", std::nullopt},
        {"data: not json", std::nullopt},
        {R"(Data: {"delta":"x"})", std::nullopt},
        {R"(data : {"delta":"x"})", std::nullopt},
        {"event: content_block_delta", std::nullopt},
        {": keep-alive", std::nullopt},
        {R"(data: ["delta"])", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(sse_line_text(c.line), c.text) << c.line;
}

// CRLF and LF both end a line, and a line split across feeds is joined before parsing. Once a text
// is found, feed returns it, and later lines in the same chunk are not reported.
TEST(StreamTextReader, JoinsLinesSplitAcrossChunksAndStopsAtTheFirstText) {
    StreamTextReader reader;
    EXPECT_EQ(reader.feed("event: x\r\n: ping\r\ndata: {\"del"), std::nullopt);
    EXPECT_EQ(reader.feed("ta\":{\"text\":\" \"}}\r\n"), std::nullopt);  // a blank text does not count
    EXPECT_EQ(reader.feed("data: {\"delta\":\"first\"}\n\ndata: {\"delta\":\"second\"}\n"), "first");
}

TEST(StreamTextReader, AMultiByteCharacterSplitAcrossChunksBecomesReplacements) {
    // "中" is E4 B8 AD; each chunk is decoded on its own.
    StreamTextReader reader;
    EXPECT_EQ(reader.feed("data: {\"delta\":\"\xE4\xB8"), std::nullopt);
    // The held-back lead bytes and the lone continuation byte each turn into one U+FFFD, hence two
    // EF BF BD sequences in place of the character.
    EXPECT_EQ(reader.feed("\xAD\"}\n"), "\xEF\xBF\xBD\xEF\xBF\xBD");
}

// finish parses whatever line is still held when the stream ends, here one followed only by
// carriage returns. A reader that was never fed finishes with no text.
TEST(StreamTextReader, TheLastLineNeedsNoLineFeed) {
    StreamTextReader reader;
    EXPECT_EQ(reader.feed("data: [DONE]\n\ndata: {\"delta\":\"end\"}\r\r"), std::nullopt);
    EXPECT_EQ(reader.finish(), "end");
    StreamTextReader empty;
    EXPECT_EQ(empty.finish(), std::nullopt);
}

}  // namespace
}  // namespace velto::account
