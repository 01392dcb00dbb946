#pragma once
// Reading model text out of a streamed (server-sent events) reply: line by line as the chunks come
// in, stopping at the first data line that carries text.
#include <optional>
#include <string>
#include <string_view>

namespace velto::account {

// The model text of one event-stream line: a "data:" line whose JSON payload carries a non-blank
// "delta" text, "delta.text" or "choices[0].delta.content" (trimmed); none for anything else.
std::optional<std::string> sse_line_text(std::string_view line);

class StreamTextReader {
public:
    // Appends one chunk (decoded as UTF-8 on its own, invalid sequences replaced) and returns the
    // first model text among the complete lines, if any.
    std::optional<std::string> feed(std::string_view chunk);
    // The end of the body: the last line, which may lack its line feed.
    std::optional<std::string> finish();

private:
    std::string buffer_;
    std::size_t searched_ = 0;  // leading bytes of buffer_ known to hold no line feed
};

}  // namespace velto::account
