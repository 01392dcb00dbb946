// The tolerant readers of the service's replies: any body with any status gives a record or one of
// the commands' failure texts, never a crash or a library's own exception text. The texts may quote
// the body, so a body is read with the library's words broken up: a failure that still names the
// library then took the words from the library, not from the body.
#include "account/account_reads.hpp"
#include "account/reply_readers.hpp"
#include "base/error.hpp"
#include "fuzz/fuzz_support.hpp"

namespace {

constexpr std::string_view kLibraryWords = "json.exception";

template <class Read>
void read(Read reader) {
    try {
        (void)reader();
    } catch (const velto::Error& error) {
        velto::fuzz::require(error.text().find(kLibraryWords) == std::string::npos, "no library text leaks");
    }
}

// The body with every "json.exception" turned into "json_exception": the same JSON (the words can only
// stand inside a string, or the body is no JSON either way) without the words to quote.
std::string without_library_words(std::string body) {
    for (std::size_t at = 0; (at = body.find(kLibraryWords, at)) != std::string::npos; at += kLibraryWords.size())
        body[at + 4] = '_';
    return body;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
    if (size == 0) return 0;
    using namespace velto::account;
    // The first byte picks the status: mostly successes, some failures.
    const int status = data[0] < 200 ? 200 : 100 + data[0];
    const ReadReply reply{status, without_library_words(velto::utf8_lossy(velto::fuzz::text_of(data + 1, size - 1))),
                          std::nullopt};
    read([&] { return user_profile_from_reply(reply); });
    read([&] { return wallet_balance_from_reply(reply); });
    read([&] { return provider_discount_from_reply(reply, "openai"); });
    read([&] { return http_json_response("Send SMS code", reply); });
    (void)error_message_from_body(reply.body);
    const nlohmann::json value = nlohmann::json::parse(reply.body, nullptr, false);
    (void)pick_json_string(value, {"apiKey", "api_key"});
    (void)pick_json_number(unwrap_data_member(value), {"availableBalance", "balance"});
    (void)pick_json_integer(value, {"lastLoginTime"});
    (void)pick_json_unsigned(value, {"expiresInSeconds", "expires_in"});
    return 0;
}
