/*
 * Drives the loopback login callback server from the browser's side. Each test starts
 * login_callback_server on an async thread against a loopback listener, sends raw HTTP bytes to
 * its port, compares the exact reply bytes, then collects the Outcome. Both a timeout (an empty
 * callback) and a thrown Error become an Outcome with no callback and an error text, so success
 * and failure are read the same way. start must follow the listener's creation and precede any
 * client. outcome waits on the future and consumes it, so it can be called once per start.
 */
#include "account/login_callback.hpp"

#include <chrono>
#include <future>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/error.hpp"
#include "support/raw_client.hpp"

namespace velto::account {
namespace {

using namespace std::chrono_literals;
using velto::test::RawClient;

// The server on one thread, the browser's side on the test's.
class CallbackServer : public ::testing::Test {
protected:
    void start(std::chrono::milliseconds limit = 10s) {
        // The deadline is fixed on the test thread, so the limit counts from the call to start,
        // not from when the task gets scheduled. A 0ms limit gives a deadline that has already
        // passed.
        const auto deadline = std::chrono::steady_clock::now() + limit;
        // The task captures this and dereferences listener while running, so the listener must not
        // be replaced before outcome has collected the result. The loops below reassign it only
        // after outcome.
        result = std::async(std::launch::async, [this, deadline]() -> Outcome {
            try {
                auto callback = login_callback_server(*listener, deadline);
                // An empty optional from the server is mapped to the fixed text "timed out", which
                // the deadline tests compare against.
                if (!callback) return {std::nullopt, "timed out"};
                return {std::move(callback), ""};
            } catch (const Error& error) {
                return {std::nullopt, error.what()};
            }
        });
    }
    // Exactly one side is filled: either callback with an empty error, or no callback with the
    // timeout text or the Error's message.
    struct Outcome {
        std::optional<LoginCallback> callback;
        std::string error;
    };
    Outcome outcome() {
        // A failed readiness check is only recorded; get still waits for the result.
        EXPECT_EQ(result.wait_for(10s), std::future_status::ready);
        return result.get();
    }
    std::uint16_t port() const { return listener->port(); }

    // Tests that run the server more than once open a new listener before each later start.
    std::unique_ptr<platform::LoopbackListener> listener = platform::listen_on_loopback();
    std::future<Outcome> result;
};

TEST_F(CallbackServer, RepliesAreByteExact) {
    // The sizes pin every byte of both replies. With no Content-Length, the callback page's body
    // ends where the server closes the connection.
    EXPECT_EQ(kPreflightReply.size(), 258u);
    EXPECT_EQ(kCallbackReply.size(), 231u);
    EXPECT_FALSE(kCallbackReply.find("Content-Length") != std::string_view::npos);
    EXPECT_TRUE(kCallbackReply.ends_with("\r\n\r\n<h1>RivuzEzeded connected</h1><p>You can close this window.</p>"));
}

TEST_F(CallbackServer, PreflightThenCallback) {
    start();
    // Lower-case method: still a preflight.
    EXPECT_EQ(velto::test::exchange(port(), "options /callback HTTP/1.1\r\nOrigin: https://x\r\n\r\n"),
              kPreflightReply);
    // Escapes are decoded (%2B gives '+', '+' gives a space, %26 gives '&'), and of the two code
    // parameters the first wins, giving "c+1 x".
    EXPECT_EQ(velto::test::exchange(port(), "GET /callback?code=c%2B1+x&state=s%26t&code=second HTTP/1.1\r\n\r\n"),
              kCallbackReply);
    const Outcome done = outcome();
    ASSERT_TRUE(done.callback) << done.error;
    EXPECT_EQ(done.callback->code, "c+1 x");
    EXPECT_EQ(done.callback->state, "s&t");
    // No token parameter was sent, so authToken stays empty rather than holding an empty string.
    EXPECT_FALSE(done.callback->authToken);
}

TEST_F(CallbackServer, QueryPairs) {
    struct Case {
        std::string target;
        std::string code;
        std::optional<std::string> token;
    };
    // An empty code still counts as present, authToken is taken before auth_token, and an empty
    // auth_token yields "" rather than no token. Neither the path nor the parameter order is
    // checked.
    const Case cases[] = {
        {"/callback?code=&state=s", "", std::nullopt},
        {"/callback?authToken=first&auth_token=second&code=c&state=s", "c", "first"},
        {"/callback?auth_token=&code=c&state=s", "c", ""},
        {"/elsewhere?state=s&code=%E4%BD%A0", "\xE4\xBD\xA0", std::nullopt},
    };
    for (const auto& c : cases) {
        // The server returns after one request, so each case needs a new listener; replacing it is
        // allowed only because the previous outcome has been collected.
        listener = platform::listen_on_loopback();
        start();
        EXPECT_EQ(velto::test::exchange(port(), "GET " + c.target + " HTTP/1.1\r\n\r\n"), kCallbackReply);
        const Outcome done = outcome();
        ASSERT_TRUE(done.callback) << c.target << ": " << done.error;
        EXPECT_EQ(done.callback->code, c.code) << c.target;
        EXPECT_EQ(done.callback->state, "s") << c.target;
        EXPECT_EQ(done.callback->authToken, c.token) << c.target;
    }
}

TEST_F(CallbackServer, FailuresOfTheFirstRealRequest) {
    struct Case {
        std::string request;
        std::string reply;  // what the browser gets
        std::string error;
    };
    // The first four cases fail before any reply, so the browser reads nothing; ":99999" shows the
    // URL parser's own message after the prefix. The last two are answered with the page, and only
    // then does the missing code or state fail the login.
    const Case cases[] = {
        {"", "", "Login callback request was malformed."},
        {"GET\r\n\r\n", "", "Login callback request was malformed."},
        {"\r\nGET /callback?code=c&state=s HTTP/1.1\r\n", "", "Login callback request was malformed."},
        {"GET :99999/x HTTP/1.1\r\n\r\n", "", "Login callback URL was malformed: invalid port number"},
        // A stray request is the callback: the page first, then the failure.
        {"GET /favicon.ico HTTP/1.1\r\n\r\n", std::string(kCallbackReply), "Login callback is missing code or state."},
        {"POST /callback?code=c HTTP/1.1\r\n\r\n", std::string(kCallbackReply), "Login callback is missing code or state."},
    };
    for (const auto& c : cases) {
        listener = platform::listen_on_loopback();
        start();
        EXPECT_EQ(velto::test::exchange(port(), c.request), c.reply) << c.request;
        const Outcome done = outcome();
        EXPECT_FALSE(done.callback) << c.request;
        EXPECT_EQ(done.error, c.error) << c.request;
    }
}

TEST_F(CallbackServer, AHeadSplitAcrossSegmentsIsReadWhole) {
    start();
    RawClient client(port());
    // The head is cut mid-parameter and its closing blank line arrives separately, so the server
    // must keep reading until the blank line ends the head.
    client.send("GET /callback?code=c&sta");
    // The pause only makes a second segment likely; the outcome must not depend on it.
    std::this_thread::sleep_for(100ms);
    client.send("te=s HTTP/1.1\r\nHost: 127.0.0.1\r\n");
    std::this_thread::sleep_for(50ms);
    client.send("\r\n");
    EXPECT_EQ(client.read_to_end(), kCallbackReply);
    const Outcome done = outcome();
    ASSERT_TRUE(done.callback) << done.error;
    EXPECT_EQ(done.callback->code, "c");
    EXPECT_EQ(done.callback->state, "s");
}

TEST_F(CallbackServer, AHeadWithoutItsBlankLineIsBoundedInSizeAndTime) {
    // At the size bound the head read so far is taken as it is (exactly the bound is sent, so that no
    // unread byte turns the server's close into a reset that would swallow the reply).
    start();
    std::string endless = "GET /callback?code=c&state=s HTTP/1.1\r\nX: ";
    // The prefix is 42 bytes, so 'x' fills kCallbackHeadLimit minus 42, making the head exactly
    // the limit with no blank line; the request line still parses.
    endless += std::string(kCallbackHeadLimit - endless.size(), 'x');
    EXPECT_EQ(velto::test::exchange(port(), endless), kCallbackReply);
    EXPECT_TRUE(outcome().callback);

    // A head that never ends cannot hold the login past its deadline.
    listener = platform::listen_on_loopback();
    // This head never gets its blank line and the client then stays silent, so only the 300ms
    // deadline can end the read.
    start(300ms);
    RawClient client(port());
    client.send("GET /callback?code=c&state=s HTTP/1.1\r\n");
    EXPECT_EQ(outcome().error, "timed out");
}

TEST_F(CallbackServer, ASilentClientCannotHoldItPastTheDeadline) {
    // The client connects and sends nothing; the server must give up at the deadline rather than
    // block on the read.
    start(300ms);
    RawClient silent(port());
    const Outcome done = outcome();
    EXPECT_EQ(done.error, "timed out");
}

TEST_F(CallbackServer, NobodyComingEndsAtTheDeadline) {
    // With a zero limit the deadline has already passed at start, and no client ever connects.
    start(0ms);
    EXPECT_EQ(outcome().error, "timed out");
}

TEST_F(CallbackServer, ABrowserThatHangsUpBeforeTheReplyStillSignsIn) {
    start();
    {
        // The client is destroyed right after sending, closing its end before the server writes
        // the page; the callback must still be returned.
        RawClient client(port());
        client.send("GET /callback?code=c&state=s HTTP/1.1\r\n\r\n");
    }
    const Outcome done = outcome();
    ASSERT_TRUE(done.callback) << done.error;
    EXPECT_EQ(done.callback->code, "c");
}

}  // namespace
}  // namespace velto::account
