#include "account/smoke_test.hpp"

#include <chrono>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/error.hpp"
#include "support/fake_service.hpp"

namespace velto::account {
namespace {

using test::FakeService;
using test::ScriptedReply;
using testing::HasSubstr;
using testing::Not;
using testing::StartsWith;

constexpr const char* kKey = "sk-velto-0123456789abcdef";

class SmokeTest : public testing::Test {
protected:
    SmokeResult run(const std::string& model, platform::HttpLimits limits = {}) {
        return smoke_test(SmokeOptions{service.origin() + "/v1", kKey, model}, *factory, limits);
    }
    test::RecordedRequest only_request() {
        const auto requests = service.requests();
        EXPECT_EQ(requests.size(), 1u);
        return requests.empty() ? test::RecordedRequest{} : requests.front();
    }

    FakeService service;
    std::unique_ptr<platform::HttpClientFactory> factory = platform::make_http_client_factory();
};

TEST_F(SmokeTest, ResponsesStyleSendsItsRequestAndSucceedsOnTextSplitAcrossChunks) {
    service.on("POST", "/v1/responses",
               ScriptedReply::sse({"event: response.created\ndata: {\"type\":\"response.created\"}\n\n",
                                   "data: {\"type\":\"response.output_text.delta\",\"del", "ta\":\"Hel",
                                   "lo\"}\n\n"},
                                  std::chrono::milliseconds(5)));
    const SmokeResult outcome = run("gpt-5.5");
    EXPECT_TRUE(outcome.ok);
    EXPECT_EQ(outcome.status, 200);
    EXPECT_EQ(outcome.errorType, std::nullopt);
    EXPECT_EQ(outcome.errorCode, std::nullopt);
    EXPECT_EQ(outcome.message, "路由验证通过。");

    const test::RecordedRequest request = only_request();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.path, "/v1/responses");
    EXPECT_EQ(request.header("authorization"), std::string("Bearer ") + kKey);
    EXPECT_EQ(request.header("content-type"), "application/json");
    EXPECT_EQ(request.header("user-agent"), "Mozilla/5.0 RivuzEzededDesktop/0.1.3");
    EXPECT_FALSE(request.has_header("x-api-key"));
    EXPECT_FALSE(request.has_header("origin"));
    EXPECT_FALSE(request.has_header("referer"));
    EXPECT_EQ(request.body, R"({"input":"hi","max_output_tokens":16,"model":"gpt-5.5","stream":true})");
}

TEST_F(SmokeTest, MessagesStyleKeepsTheModelAsGivenAndReadsASplitCharacter) {
    // "你" is E4 BD A0, split between two chunks: each half becomes replacement characters and the
    // line still counts because its JSON stays valid.
    service.on("POST", "/v1/messages",
               ScriptedReply::sse({"event: message_start\r\ndata: {\"type\":\"message_start\"}\r\n\r\n",
                                   "data: {\"type\":\"content_block_delta\",\"delta\":{\"type\":\"text_delta\","
                                   "\"text\":\"\xE4\xBD",
                                   "\xA0\"}}\r\n\r\n"}));
    const SmokeResult outcome = run("  claude-sonnet-4-6");
    EXPECT_TRUE(outcome.ok);
    EXPECT_EQ(outcome.status, 200);
    EXPECT_EQ(outcome.message, "Claude smoke test succeeded");

    const test::RecordedRequest request = only_request();
    EXPECT_EQ(request.path, "/v1/messages");
    EXPECT_EQ(request.header("authorization"), std::string("Bearer ") + kKey);
    EXPECT_EQ(request.header("x-api-key"), kKey);
    EXPECT_EQ(request.header("anthropic-version"), "2023-06-01");
    EXPECT_EQ(request.body,
              R"({"max_tokens":16,"messages":[{"content":"hi","role":"user"}],"model":"  claude-sonnet-4-6","stream":true})");
}

TEST(SmokeStyle, OnlyALowerCaseClaudeHyphenPrefixSelectsMessages) {
    EXPECT_EQ(smoke_style("claude-opus"), SmokeStyle::Messages);
    EXPECT_EQ(smoke_style("\t\xE3\x80\x80" "claude-x"), SmokeStyle::Messages);
    EXPECT_EQ(smoke_style("Claude-opus"), SmokeStyle::Responses);
    EXPECT_EQ(smoke_style("claude"), SmokeStyle::Responses);
    EXPECT_EQ(smoke_style("claudex-1"), SmokeStyle::Responses);
    EXPECT_EQ(smoke_style("gpt-5.5"), SmokeStyle::Responses);
}

TEST_F(SmokeTest, TrailingSlashesOfTheBaseAreDropped) {
    service.on("POST", "/v1/responses", ScriptedReply::sse({"data: {\"delta\":\"x\"}\n"}));
    EXPECT_TRUE(smoke_test(SmokeOptions{service.origin() + "/v1//", kKey, "m"}, *factory).ok);
    EXPECT_EQ(only_request().path, "/v1/responses");
}

TEST_F(SmokeTest, AnswersAtTheFirstTextWithoutWaitingForTheRestOfTheStream) {
    ScriptedReply reply = ScriptedReply::sse({"data: {\"choices\":[{\"delta\":{\"content\":\"Hi\"}}]}\n", "rest"});
    reply.chunks[1].hold = "never";  // the stream stays open until the service stops
    service.on("POST", "/v1/responses", reply);
    const auto started = std::chrono::steady_clock::now();
    const SmokeResult outcome = run("gpt-5.5", platform::HttpLimits{std::chrono::seconds(8), std::chrono::seconds(15)});
    EXPECT_TRUE(outcome.ok);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
}

TEST_F(SmokeTest, StreamsWithoutModelTextAreEmpty) {
    struct Case {
        std::vector<std::string> chunks;
    };
    const Case cases[] = {
        {{": keep-alive\n\n", "data: [DONE]\n\n", "data: [DONE]"}},
        {{"data: {\"delta\":{\"text\":\"  \"}}\n", "event: ping\n"}},
        {{}},  // an empty body
    };
    for (const Case& c : cases) {
        ScriptedReply reply = c.chunks.empty() ? ScriptedReply::text(200, "", "text/event-stream") : ScriptedReply::sse(c.chunks);
        service.on("POST", "/v1/responses", reply);
        service.on("POST", "/v1/messages", reply);
        for (const char* model : {"gpt-5.5", "claude-sonnet-4-6"}) {
            const SmokeResult outcome = run(model);
            EXPECT_FALSE(outcome.ok) << model;
            EXPECT_EQ(outcome.status, 200);
            EXPECT_EQ(outcome.errorType, "empty_stream");
            EXPECT_EQ(outcome.message, "接口返回成功，但未收到模型文本片段。");
        }
    }
}

TEST_F(SmokeTest, AFinalLineWithoutLineFeedCounts) {
    service.on("POST", "/v1/responses", ScriptedReply::sse({"data: [DONE]\n", "data: {\"delta\":\"last\"}"}));
    EXPECT_TRUE(run("gpt-5.5").ok);
}

TEST_F(SmokeTest, ErrorRepliesInBothStyles) {
    const std::string body = R"({"error":{"type":"authentication_error","message":"  invalid key  ","code":" 40101 "},"code":7})";
    service.on("POST", "/v1/responses", ScriptedReply::json(401, nlohmann::json::parse(body)));
    service.on("POST", "/v1/messages", ScriptedReply::json(401, nlohmann::json::parse(body)));

    const SmokeResult responses = run("gpt-5.5");
    EXPECT_FALSE(responses.ok);
    EXPECT_EQ(responses.status, 401);
    EXPECT_EQ(responses.errorType, "authentication_error");
    EXPECT_EQ(responses.errorCode, 40101);
    EXPECT_EQ(responses.message, "HTTP 401: invalid key");

    const SmokeResult messages = run("claude-sonnet-4-6");
    EXPECT_FALSE(messages.ok);
    EXPECT_EQ(messages.status, 401);
    EXPECT_EQ(messages.errorType, "authentication_error");
    EXPECT_EQ(messages.message, "invalid key");

    // A non-JSON body is cut to 240 characters.
    service.on("POST", "/v1/responses", ScriptedReply::text(502, std::string(300, 'e')));
    const SmokeResult gateway = run("gpt-5.5");
    EXPECT_EQ(gateway.status, 502);
    EXPECT_EQ(gateway.errorType, std::nullopt);
    EXPECT_EQ(gateway.message, "HTTP 502: " + std::string(240, 'e'));
}

TEST(ErrorBodyReaders, CodeAndTypeCandidates) {
    struct Case {
        const char* body;
        std::optional<std::uint16_t> code;
        std::optional<std::string> type;
    };
    const Case cases[] = {
        {R"({"error":{"code":null,"type":5},"code":402,"type":"root"})", std::nullopt, std::nullopt},
        {R"({"error":{"message":"m"},"code":402,"type":" insufficient_balance "})", 402, "insufficient_balance"},
        {R"({"error":"flat","code":"+429"})", 429, std::nullopt},
        {R"({"code":65536})", std::nullopt, std::nullopt},
        {R"({"code":"65536"})", std::nullopt, std::nullopt},
        {R"({"code":65535})", 65535, std::nullopt},
        {R"({"code":-1})", std::nullopt, std::nullopt},
        {R"({"code":4.0})", std::nullopt, std::nullopt},
        {R"({"code":"-4"})", std::nullopt, std::nullopt},
        {R"({"error":{"type":"  "}})", std::nullopt, std::nullopt},
        {"[402]", std::nullopt, std::nullopt},
        {"not json", std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(error_code_from_body(c.body), c.code) << c.body;
        EXPECT_EQ(error_type_from_body(c.body), c.type) << c.body;
    }
}

TEST_F(SmokeTest, SendFailuresInBothStyles) {
    int closed_port = 0;
    {
        FakeService gone;
        closed_port = gone.port();
    }
    const std::string base = "http://user:pw-secret@127.0.0.1:" + std::to_string(closed_port) + "/v1";
    const SmokeResult responses = smoke_test(SmokeOptions{base, kKey, "gpt-5.5"}, *factory);
    EXPECT_FALSE(responses.ok);
    EXPECT_EQ(responses.status, std::nullopt);
    EXPECT_EQ(responses.errorType, std::nullopt);
    EXPECT_THAT(responses.message, StartsWith("connection failed for url (http://127.0.0.1:" +
                                              std::to_string(closed_port) + "/v1/responses): "));
    EXPECT_THAT(responses.message, Not(HasSubstr("pw-secret")));
    EXPECT_THAT(responses.message, Not(HasSubstr(kKey)));

    const SmokeResult messages = smoke_test(SmokeOptions{base, kKey, "claude-sonnet-4-6"}, *factory);
    EXPECT_FALSE(messages.ok);
    EXPECT_EQ(messages.errorType, "network_error");
    EXPECT_THAT(messages.message, HasSubstr("/v1/messages"));

    // Addresses that are not absolute http(s) addresses fail to send and reach nothing.
    for (const std::string& bad : {std::string(), std::string("file:///etc"), "127.0.0.1:" + std::to_string(service.port())}) {
        const SmokeResult outcome = smoke_test(SmokeOptions{bad, kKey, "claude-x"}, *factory);
        EXPECT_FALSE(outcome.ok) << bad;
        EXPECT_EQ(outcome.status, std::nullopt);
        EXPECT_EQ(outcome.errorType, "network_error");
        EXPECT_FALSE(outcome.message.empty());
    }
    EXPECT_TRUE(service.requests().empty());
}

TEST_F(SmokeTest, AStreamDroppedOrStalledIsAStreamError) {
    ScriptedReply dropped = ScriptedReply::sse({"data: {\"type\":\"response.created\"}\n\n"});
    dropped.drop_after_chunks = true;
    service.on("POST", "/v1/responses", dropped);
    const SmokeResult outcome = run("gpt-5.5");
    EXPECT_FALSE(outcome.ok);
    EXPECT_EQ(outcome.status, 200);
    EXPECT_EQ(outcome.errorType, "stream_error");
    EXPECT_THAT(outcome.message, StartsWith("读取流式响应失败: error reading response body for url ("));

    ScriptedReply stalled = ScriptedReply::sse({": ping\n", "data: {\"delta\":\"late\"}\n"});
    stalled.chunks[1].hold = "never";
    service.on("POST", "/v1/messages", stalled);
    const SmokeResult timed_out =
        run("claude-x", platform::HttpLimits{std::chrono::milliseconds(1000), std::chrono::milliseconds(300)});
    EXPECT_EQ(timed_out.status, 200);
    EXPECT_EQ(timed_out.errorType, "stream_error");
    EXPECT_THAT(timed_out.message, StartsWith("读取流式响应失败: response body timed out for url ("));
}

TEST_F(SmokeTest, AReplyThatNeverStartsTimesOutAsASendFailure) {
    ScriptedReply held = ScriptedReply::sse({"data: {\"delta\":\"x\"}\n"});
    held.hold = "never";
    service.on("POST", "/v1/messages", held);
    const SmokeResult outcome =
        run("claude-x", platform::HttpLimits{std::chrono::milliseconds(1000), std::chrono::milliseconds(300)});
    EXPECT_FALSE(outcome.ok);
    EXPECT_EQ(outcome.status, std::nullopt);
    EXPECT_EQ(outcome.errorType, "network_error");
    EXPECT_THAT(outcome.message, StartsWith("request timed out for url ("));
}

TEST(SmokeTestClient, AClientThatCannotBeBuiltFailsTheCommand) {
    struct Broken : platform::HttpClientFactory {
        std::unique_ptr<platform::HttpClient> create(const platform::HttpClientSettings&) override {
            throw Error("no TLS backend");
        }
    } broken;
    try {
        smoke_test(SmokeOptions{"http://127.0.0.1:1/v1", kKey, "gpt-5.5"}, broken);
        FAIL();
    } catch (const Error& error) {
        EXPECT_STREQ(error.what(), "Could not build auth HTTP client: no TLS backend");
    }
}

}  // namespace
}  // namespace velto::account
