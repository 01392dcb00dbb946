#pragma once
// URLs parsed and written the way browsers do (the WHATWG URL standard), so that an address the page
// shows, the one the browser opens and the one we compare hosts on are the same text. Also the
// application/x-www-form-urlencoded pairs that the service's pages and the login callback use.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velto::url {

using QueryPairs = std::vector<std::pair<std::string, std::string>>;

struct ParseResult;

class Url {
public:
    // Parses `input` as an absolute URL, or as a reference relative to `base` when one is given.
    static ParseResult parse(std::string_view input, const Url* base = nullptr);
    // As parse, but a failure throws velto::Error("{context}: {error}").
    static Url parse_or_throw(std::string_view input, std::string_view context, const Url* base = nullptr);

    // The whole address as the standard writes it.
    std::string serialize() const;

    const std::string& scheme() const { return scheme_; }
    bool is_special() const;
    const std::string& username() const { return username_; }
    const std::string& password() const { return password_; }
    // The serialised host (lower-case, punycode, "[...]" for IPv6); nullopt when the URL has none.
    const std::optional<std::string>& host() const { return host_; }
    // The port when it is not the scheme's default one.
    std::optional<std::uint16_t> port() const { return port_; }
    bool has_opaque_path() const { return opaque_path_; }
    // The serialised path ("/a/b"; the opaque text for URLs such as mailto:).
    const std::string& path() const { return path_; }
    // Query and fragment without their "?" and "#"; nullopt when absent (empty when only the sign is).
    const std::optional<std::string>& query() const { return query_; }
    const std::optional<std::string>& fragment() const { return fragment_; }
    // The query read as form-encoded pairs (none without a query).
    QueryPairs query_pairs() const;

    // Replaces the path as the standard's pathname setter does ("?" and "#" become part of it,
    // percent-encoded); a URL with an opaque path keeps its path.
    void set_path(std::string_view path);
    // Sets the query (text without "?", percent-encoded as the parser would) or removes it.
    void set_query(std::optional<std::string_view> query);
    // Appends form-encoded pairs to the query, after a "&" when it already holds something.
    void append_query_pairs(const QueryPairs& pairs);
    // Sets the fragment (text without "#") or removes it.
    void set_fragment(std::optional<std::string_view> fragment);

private:
    friend class Parser;
    std::string scheme_;
    std::string username_;
    std::string password_;
    std::optional<std::string> host_;
    std::optional<std::uint16_t> port_;
    bool opaque_path_ = false;
    std::string path_;
    std::optional<std::string> query_;
    std::optional<std::string> fragment_;
};

// Outcome of a parse: the URL, or the parser's one-line description of the failure
// ("relative URL without a base", "invalid port number", "empty host", ...).
struct ParseResult {
    std::optional<Url> url;
    std::string error;
    explicit operator bool() const { return url.has_value(); }
};

// application/x-www-form-urlencoded: "name=value" pairs joined by "&", a blank written as "+" and
// every byte but ASCII letters, digits and "*-._" percent-encoded.
std::string form_encode(const QueryPairs& pairs);
// The reverse: "+" reads as a blank, escapes are decoded, invalid UTF-8 becomes U+FFFD; empty
// pieces between "&" are skipped and a piece without "=" is a name with an empty value.
QueryPairs form_decode(std::string_view query);

// Removes characters with the Unicode White_Space property from both ends of a UTF-8 text.
std::string_view trim_unicode_whitespace(std::string_view text);

}  // namespace velto::url
