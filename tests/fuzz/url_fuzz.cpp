// The WHATWG URL parser and the site-address operations built on it: any text parses or fails with a
// one-line error; a parsed address reads back to the same text; normalising a site address twice
// gives what normalising once gave (a saved session is looked up under it).
#include "account/site_address.hpp"
#include "base/error.hpp"
#include "base/url.hpp"
#include "fuzz/fuzz_support.hpp"

using velto::fuzz::require;

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
    const std::string_view input = velto::fuzz::text_of(data, size);
    const velto::url::ParseResult parsed = velto::url::Url::parse(input);
    if (parsed) {
        const std::string text = parsed.url->serialize();
        const velto::url::ParseResult again = velto::url::Url::parse(text);
        require(static_cast<bool>(again), "a serialised address parses");
        require(again.url->serialize() == text, "a serialised address reads back to itself");
    } else {
        require(!parsed.error.empty() && parsed.error.find('\n') == std::string::npos, "a failure has a one-line text");
    }
    try {
        const std::string once = velto::account::normalize_site_url(input);
        require(velto::account::normalize_site_url(once) == once, "normalising is idempotent");
        (void)velto::account::site_to_api_origin(once);
        (void)velto::account::api_base_url(input);
    } catch (const velto::Error&) {
    }
    return 0;
}
