/*
 * Runs one streamed model request and reports its outcome as a SmokeResult. smoke_test picks the
 * Messages or Responses style from the model name and builds the matching JSON body and headers.
 * It sends the request through SmokeReplyReader, which feeds 2xx bodies to StreamTextReader and
 * collects other bodies whole. The outcome is then graded in order: send failure, error status,
 * broken stream, no text, success. Error statuses are searched for a code, a type and a message.
 */
#include "account/smoke_test.hpp"

#include "account/reply_readers.hpp"
#include "account/service_http.hpp"
#include "account/sse_reader.hpp"

namespace velto::account {
namespace {

// Streams the reply into the event-stream reader and stops at the first model text.
class SmokeReplyReader final : public platform::HttpReplyReader {
public:
    // Records the status so on_body can tell a failure body from a stream.
    void on_status(int status) override { status_ = status; }
    // For a failure status each chunk is only collected. For a success each chunk goes to the
    // stream reader, and returning false once text appears ends the exchange at the first model
    // text.
    bool on_body(std::string_view chunk) override {
        if (!success()) {
            error_body_.append(chunk);
            return true;
        }
        text_ = stream_.feed(chunk);
        return !text_;
    }
    bool success() const { return status_ >= 200 && status_ <= 299; }

    int status_ = 0;
    std::string error_body_;
    StreamTextReader stream_;
    std::optional<std::string> text_;
};

// Prefers error.<name> when "error" is an object holding it, and falls back to the root's <name>.
// A non-object root, including the discarded value of a failed parse, gives nullptr. For example,
// {"error":{"code":429},"code":1} yields the 429.
const nlohmann::json* error_member_candidate(const nlohmann::json& root, const char* name) {
    if (!root.is_object()) return nullptr;
    const auto error = root.find("error");
    if (error != root.end() && error->is_object()) {
        const auto inner = error->find(name);
        if (inner != error->end()) return &*inner;
    }
    const auto outer = root.find(name);
    return outer == root.end() ? nullptr : &*outer;
}

std::string without_trailing_slashes(std::string_view text) {
    while (!text.empty() && text.back() == '/') text.remove_suffix(1);
    return std::string(text);
}

}  // namespace

// Leading white space is skipped and the match is case-sensitive: "  claude-x" is Messages,
// "Claude-x" is Responses.
SmokeStyle smoke_style(std::string_view model) {
    // Only the leading side matters; trimming both ends keeps the first seven characters the same.
    const std::string_view rest = trim_unicode(model);
    // substr(0, 7) on a shorter name compares the whole name, so "claude" alone is Responses.
    return rest.substr(0, 7) == "claude-" ? SmokeStyle::Messages : SmokeStyle::Responses;
}

nlohmann::json responses_smoke_body(const std::string& model) {
    // The keys are listed in ascending order, the order nlohmann keeps them in; 16 output tokens
    // keeps the reply short.
    return {{"input", "hi"}, {"max_output_tokens", 16}, {"model", model}, {"stream", true}};
}

nlohmann::json messages_smoke_body(const std::string& model) {
    return {{"max_tokens", 16},
            {"messages", nlohmann::json::array({{{"content", "hi"}, {"role", "user"}}})},
            {"model", model},
            {"stream", true}};
}

std::optional<std::uint16_t> error_code_from_body(std::string_view body) {
    // Parsing with exceptions off turns a non-JSON body into a discarded value, which
    // error_member_candidate refuses.
    const nlohmann::json root = nlohmann::json::parse(body, nullptr, false);
    const nlohmann::json* code = error_member_candidate(root, "code");
    if (code == nullptr) return std::nullopt;
    // Numeric codes are accepted only from 0 to 65535: 429 passes, while 70000 and -1 give
    // nothing. A string code is trimmed and handed to parse_plus_digits with 65536 as its bound.
    if (code->is_number_unsigned() && code->get<std::uint64_t>() < 65536) {
        return static_cast<std::uint16_t>(code->get<std::uint64_t>());
    }
    if (code->is_number_integer() && code->get<std::int64_t>() >= 0 && code->get<std::int64_t>() < 65536) {
        return static_cast<std::uint16_t>(code->get<std::int64_t>());
    }
    if (code->is_string()) {
        if (auto value = parse_plus_digits(trim_unicode(code->get_ref<const std::string&>()), 65536)) {
            return static_cast<std::uint16_t>(*value);
        }
    }
    return std::nullopt;
}

std::optional<std::string> error_type_from_body(std::string_view body) {
    const nlohmann::json root = nlohmann::json::parse(body, nullptr, false);
    const nlohmann::json* type = error_member_candidate(root, "type");
    // A type that is missing, not a string, or blank after trimming gives nothing.
    if (type == nullptr || !type->is_string()) return std::nullopt;
    const std::string_view trimmed = trim_unicode(type->get_ref<const std::string&>());
    if (trimmed.empty()) return std::nullopt;
    return std::string(trimmed);
}

SmokeResult smoke_test(const SmokeOptions& input, platform::HttpClientFactory& factory,
                       const platform::HttpLimits& limits) {
    const SmokeStyle style = smoke_style(input.model);
    const bool messages = style == SmokeStyle::Messages;
    const std::string base = without_trailing_slashes(input.apiBaseUrl);
    platform::HttpRequest request =
        messages ? json_request("POST", base + "/messages", messages_smoke_body(input.model))
                 : json_request("POST", base + "/responses", responses_smoke_body(input.model));
    // The key goes out as a bearer token in both styles. The Messages style also sends it as
    // x-api-key, along with a fixed version header.
    add_bearer(request, input.apiKey);
    if (messages) {
        request.headers.push_back({"x-api-key", input.apiKey});
        request.headers.push_back({"anthropic-version", "2023-06-01"});
    }

    // Building the client is outside the try, so its Error is the only thing smoke_test throws.
    std::unique_ptr<platform::HttpClient> client = build_auth_http_client(factory, limits);

    SmokeResult outcome;
    SmokeReplyReader reader;
    platform::HttpExchange exchange;
    try {
        // Address checking is inside the try, so a refused base address is reported like a network
        // failure instead of being thrown.
        request.url = checked_request_address(request.url);
        exchange = client->send(request, reader);
    } catch (const platform::HttpError& error) {
        // Only the Messages style sets an error type for a send failure; the message is the error
        // followed by its causes.
        if (messages) outcome.errorType = "network_error";
        outcome.message = error_chain_text(error);
        return outcome;
    }
    outcome.status = static_cast<std::uint16_t>(exchange.status);

    // A failure status is reported from its collected body. Code and type are taken as parsed, and
    // in the Responses style the message is prefixed with "HTTP {status}: ".
    if (!reader.success()) {
        // A body that failed to read counts as empty.
        const std::string body = exchange.body_error ? std::string() : utf8_lossy(reader.error_body_);
        outcome.errorCode = error_code_from_body(body);
        outcome.errorType = error_type_from_body(body);
        const std::string message = error_message_from_body(body);
        outcome.message = messages ? message : "HTTP " + std::to_string(exchange.status) + ": " + message;
        return outcome;
    }
    // A stream that broke before any text appeared is a stream_error. Text already found takes
    // precedence over a later read error.
    if (!reader.text_ && exchange.body_error) {
        outcome.errorType = "stream_error";
        outcome.message = "读取流式响应失败: " + error_chain_text(*exchange.body_error);
        return outcome;
    }
    // A last event with no closing line feed is still read by finish().
    if (!reader.text_) reader.text_ = reader.stream_.finish();
    if (!reader.text_) {
        // A 2xx reply that carried no non-blank text anywhere is reported as empty_stream.
        outcome.errorType = "empty_stream";
        outcome.message = "接口返回成功，但未收到模型文本片段。";
        return outcome;
    }
    outcome.ok = true;
    outcome.message = messages ? "Claude smoke test succeeded" : "路由验证通过。";
    return outcome;
}

}  // namespace velto::account
