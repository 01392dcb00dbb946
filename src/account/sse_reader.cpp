/*
 * Pulls the first model text out of a server-sent event stream. sse_line_text reads one "data:"
 * line as JSON and looks for text in three shapes. StreamTextReader::feed buffers chunks, splits
 * them at line feeds and passes each complete line to sse_line_text until one yields text. finish
 * reads whatever is left without a final line feed. searched_ records how far the buffer is
 * already known to hold no line feed.
 */
#include "account/sse_reader.hpp"

#include <nlohmann/json.hpp>

#include "account/reply_readers.hpp"

namespace velto::account {
namespace {

std::optional<std::string> non_blank_text(const nlohmann::json* value) {
    if (value == nullptr || !value->is_string()) return std::nullopt;
    const std::string_view trimmed = trim_unicode(value->get_ref<const std::string&>());
    if (trimmed.empty()) return std::nullopt;
    return std::string(trimmed);
}

// Returns nullptr for a null or non-object value, so lookups chain: member(member(v, "delta"),
// "text") is nullptr when any step is missing.
const nlohmann::json* member(const nlohmann::json* value, const char* key) {
    if (value == nullptr || !value->is_object()) return nullptr;
    const auto found = value->find(key);
    return found == value->end() ? nullptr : &*found;
}

std::string_view without_trailing_carriage_returns(std::string_view line) {
    while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return line;
}

}  // namespace

std::optional<std::string> sse_line_text(std::string_view line) {
    line = trim_unicode(line);
    constexpr std::string_view kData = "data:";
    // Lines other than data lines, such as event lines, comments and blank lines, give nothing;
    // the prefix match is exact and case-sensitive.
    if (line.substr(0, kData.size()) != kData) return std::nullopt;
    const std::string_view payload = trim_unicode(line.substr(kData.size()));
    // An empty payload and the "[DONE]" marker carry no text.
    if (payload.empty() || payload == "[DONE]") return std::nullopt;
    const nlohmann::json value = nlohmann::json::parse(payload, nullptr, false);
    if (value.is_discarded() || !value.is_object()) return std::nullopt;

    // Checked in this order: a string "delta", then "delta.text", then "choices[0].delta.content".
    // Text that is blank after trimming is skipped. For example, {"delta":{"text":"Hi"}} gives
    // "Hi".
    if (auto text = non_blank_text(member(&value, "delta"))) return text;
    if (auto text = non_blank_text(member(member(&value, "delta"), "text"))) return text;
    const nlohmann::json* choices = member(&value, "choices");
    if (choices != nullptr && choices->is_array() && !choices->empty()) {
        if (auto text = non_blank_text(member(member(&(*choices)[0], "delta"), "content"))) return text;
    }
    return std::nullopt;
}

std::optional<std::string> StreamTextReader::feed(std::string_view chunk) {
    buffer_ += utf8_lossy(chunk);
    std::size_t consumed = 0;
    std::optional<std::string> found;
    // Only the new bytes can hold a line feed: the rest was searched before (a long line fed in small
    // chunks would otherwise be searched again with every chunk).
    for (std::size_t feed = buffer_.find('\n', searched_); feed != std::string::npos;
         feed = buffer_.find('\n', consumed)) {
        const std::string_view line =
            without_trailing_carriage_returns(std::string_view(buffer_).substr(consumed, feed - consumed));
        // consumed moves past the line feed, so the next search and the final erase both start
        // after it.
        consumed = feed + 1;
        found = sse_line_text(line);
        if (found) break;
    }
    buffer_.erase(0, consumed);
    // After a hit the rest of the buffer has not been searched, so the next search restarts at 0.
    // Otherwise the whole remainder is known to hold no line feed: "data: x\nda" leaves "da" with
    // searched_ at 2.
    searched_ = found ? 0 : buffer_.size();
    return found;
}

std::optional<std::string> StreamTextReader::finish() {
    // The leftover text is read as one last line, with trailing carriage returns removed, and the
    // reader is reset.
    std::optional<std::string> found = sse_line_text(without_trailing_carriage_returns(buffer_));
    buffer_.clear();
    searched_ = 0;
    return found;
}

}  // namespace velto::account
