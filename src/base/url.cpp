/*
 * Parses URL text into a Url and writes it back. Url::parse trims outer C0 controls and spaces,
 * drops tabs and line breaks, and replaces ill-formed UTF-8. It then runs Parser, a byte-by-byte
 * state machine that writes each component straight into the Url's fields and takes missing ones
 * from an optional base. Hosts go through parse_host, which handles bracketed IPv6, opaque hosts
 * for non-special schemes, and IDNA-mapped domains or IPv4 forms for special schemes. The setters
 * rerun the machine from their own component's state with override on. form_encode and form_decode
 * turn query text into name–value pairs and back.
 */
#include "base/url.hpp"

#include <unicode/uidna.h>

#include <array>
#include <cstring>
#include <limits>
#include <memory>

#include "base/error.hpp"
#include "base/unicode_text.hpp"
#include "base/utf8.hpp"

namespace velto::url {
namespace {

// ---- character classes and percent-encode sets ------------------------------------------------

constexpr bool is_alpha(unsigned char c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; }
constexpr bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }
constexpr bool is_hex(unsigned char c) { return is_digit(c) || ((c | 0x20) >= 'a' && (c | 0x20) <= 'f'); }
constexpr char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c | 0x20) : c; }
constexpr int hex_value(unsigned char c) { return is_digit(c) ? c - '0' : (c | 0x20) - 'a' + 10; }

// The order matches the rows of EncodeTable, which is indexed by the enum's value.
enum class EncodeSet { C0Control, Fragment, Query, SpecialQuery, Path, Userinfo, Form };

// Bytes at or above 0x7F are in every set; a multi-byte UTF-8 sequence is thus encoded byte by byte,
// which is what encoding its code point gives.
struct EncodeTable {
    std::array<std::array<bool, 256>, 7> in{};
    constexpr EncodeTable() {
        // Each set holds C0 controls, 0x7F and above, and its extra bytes. Userinfo holds all of
        // Path's bytes plus more, and SpecialQuery adds the apostrophe to Query. Form is rebuilt
        // afterwards so that every printable ASCII byte except letters, digits and *-._ is
        // encoded.
        const char* const extra[] = {"", " \"<>`", " \"#<>", " \"#<>'", " \"#<>?`{}", " \"#<>?`{}/:;=@[\\]^|", ""};
        for (int set = 0; set < 7; ++set) {
            for (int c = 0; c < 256; ++c) in[set][c] = c < 0x20 || c >= 0x7F;
            for (const char* e = extra[set]; *e; ++e) in[set][static_cast<unsigned char>(*e)] = true;
        }
        for (int c = 0x20; c < 0x7F; ++c)
            in[6][c] = !(is_alpha(c) || is_digit(c) || c == '*' || c == '-' || c == '.' || c == '_');
    }
};
constexpr EncodeTable kEncodeTable;

bool in_set(unsigned char c, EncodeSet set) { return kEncodeTable.in[static_cast<int>(set)][c]; }

// Encoded bytes become '%' and two upper-case hex digits: '?' in the Path set gives "%3F", and the
// UTF-8 bytes C3 A9 give "%C3%A9".
void append_encoded(std::string& out, unsigned char c, EncodeSet set) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    if (in_set(c, set)) {
        out += '%';
        out += kHex[c >> 4];
        out += kHex[c & 0xF];
    } else {
        out += static_cast<char>(c);
    }
}

void append_encoded(std::string& out, std::string_view text, EncodeSet set) {
    for (unsigned char c : text) append_encoded(out, c, set);
}

// Only a '%' followed by two hex digits is decoded, so "a%2Fb" gives "a/b" while "%zz" or a final
// "%4" stay as written. The result is raw bytes, not checked as UTF-8.
std::string percent_decode(std::string_view text) {
    if (text.find('%') == std::string_view::npos) return std::string(text);
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        unsigned char c = text[i];
        if (c == '%' && i + 2 < text.size() && is_hex(text[i + 1]) && is_hex(text[i + 2])) {
            out += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
            i += 2;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

bool is_ascii(std::string_view text) {
    for (unsigned char c : text)
        if (c >= 0x80) return false;
    return true;
}

// ---- hosts ------------------------------------------------------------------------------------

constexpr std::string_view kEmptyHost = "empty host";
constexpr std::string_view kInvalidPort = "invalid port number";
constexpr std::string_view kInvalidIpv4 = "invalid IPv4 address";
constexpr std::string_view kInvalidIpv6 = "invalid IPv6 address";
constexpr std::string_view kInvalidDomainCharacter = "invalid domain character";
constexpr std::string_view kInvalidIdn = "invalid international domain name";
constexpr std::string_view kNoBase = "relative URL without a base";
constexpr std::string_view kOpaqueBase = "relative URL with an opaque base";

// The zero byte is tested on its own because strchr would also match the terminator of its list.
bool is_forbidden_host_char(unsigned char c) {
    return c == 0 || (c != 0 && std::strchr("\t\n\r #/:<>?@[\\]^|", c) != nullptr);
}

// Domains also refuse C0 controls, '%' and 0x7F, on top of the host bytes.
bool is_forbidden_domain_char(unsigned char c) {
    return is_forbidden_host_char(c) || c < 0x20 || c == '%' || c == 0x7F;
}

// One IPv4 part: decimal, "0x" hexadecimal or "0" octal. Values saturate just above 2^32, which is
// all the range checks need.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view part) {
    // An empty part is refused, but "0x" alone reads as 0 because nothing need follow the prefix.
    // A lone "0" stays decimal, and "08" fails because 8 is not an octal digit.
    if (part.empty()) return std::nullopt;
    int radix = 10;
    if (part.size() >= 2 && part[0] == '0' && (part[1] == 'x' || part[1] == 'X')) {
        radix = 16;
        part.remove_prefix(2);
    } else if (part.size() >= 2 && part[0] == '0') {
        radix = 8;
        part.remove_prefix(1);
    }
    std::uint64_t value = 0;
    for (unsigned char c : part) {
        int digit;
        if (radix == 16 && is_hex(c)) digit = hex_value(c);
        else if (radix == 10 && is_digit(c)) digit = c - '0';
        else if (radix == 8 && c >= '0' && c <= '7') digit = c - '0';
        else return std::nullopt;
        value = value * radix + digit;
        // Clamping at 2^33 keeps the multiplication from overflowing while staying above every
        // limit parse_ipv4 checks.
        if (value > (std::uint64_t{1} << 33)) value = (std::uint64_t{1} << 33);
    }
    return value;
}

// Splits on every dot and keeps empty parts: "a..b" gives "a", "", "b", and "" gives one empty
// part.
std::vector<std::string_view> split_dots(std::string_view text) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (;;) {
        std::size_t dot = text.find('.', start);
        parts.push_back(text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    return parts;
}

// Decides whether a host must be read as IPv4. After one trailing dot is ignored, the last label
// must be all decimal digits or parse as an IPv4 number, so "example.0x1f" counts and
// "example.com" does not.
bool ends_in_number(std::string_view domain) {
    if (domain.ends_with('.')) {
        if (domain.size() == 1) return false;
        domain.remove_suffix(1);
    }
    std::size_t dot = domain.rfind('.');
    std::string_view last = dot == std::string_view::npos ? domain : domain.substr(dot + 1);
    if (!last.empty() && last.find_first_not_of("0123456789") == std::string_view::npos) return true;
    return parse_ipv4_number(last).has_value();
}

std::optional<std::string> parse_ipv4(std::string_view domain) {
    auto parts = split_dots(domain);
    // One trailing dot is allowed, so "1.2.3.4." reads as four parts.
    if (parts.back().empty() && parts.size() > 1) parts.pop_back();
    if (parts.size() > 4) return std::nullopt;
    std::array<std::uint64_t, 4> numbers{};
    for (std::size_t i = 0; i < parts.size(); ++i) {
        auto n = parse_ipv4_number(parts[i]);
        if (!n) return std::nullopt;
        numbers[i] = *n;
    }
    for (std::size_t i = 0; i + 1 < parts.size(); ++i)
        if (numbers[i] > 255) return std::nullopt;
    std::uint64_t address = numbers[parts.size() - 1];
    if (address >= (std::uint64_t{1} << (8 * (5 - parts.size())))) return std::nullopt;
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) address += numbers[i] << (8 * (3 - i));
    std::string out;
    for (int shift = 24; shift >= 0; shift -= 8) {
        out += std::to_string((address >> shift) & 0xFF);
        if (shift) out += '.';
    }
    return out;
}

// Reads up to eight 16-bit pieces of at most four hex digits each. compress records the piece
// index just after a "::", and an embedded dotted IPv4 fills two pieces. The answer is the
// bracketed, compressed, lower-case form.
std::optional<std::string> parse_ipv6(std::string_view in) {
    std::array<std::uint16_t, 8> address{};
    int piece = 0;
    int compress = -1;
    std::size_t p = 0;
    auto at = [&](std::size_t i) -> int { return i < in.size() ? static_cast<unsigned char>(in[i]) : -1; };
    if (at(p) == ':') {
        if (at(p + 1) != ':') return std::nullopt;
        p += 2;
        compress = ++piece;
    }
    while (at(p) != -1) {
        if (piece == 8) return std::nullopt;
        if (at(p) == ':') {
            if (compress != -1) return std::nullopt;
            ++p;
            compress = ++piece;
            continue;
        }
        unsigned value = 0;
        int length = 0;
        while (length < 4 && at(p) != -1 && is_hex(at(p))) {
            value = value * 16 + hex_value(at(p));
            ++p, ++length;
        }
        if (at(p) == '.') {
            if (length == 0) return std::nullopt;
            // Rewinds over the digits just read, which were the first IPv4 number, and rereads
            // them as decimal. Leading zeros such as "01" and numbers above 255 are refused.
            p -= length;
            if (piece > 6) return std::nullopt;
            int numbers_seen = 0;
            while (at(p) != -1) {
                int ipv4_piece = -1;
                if (numbers_seen > 0) {
                    if (at(p) == '.' && numbers_seen < 4) ++p;
                    else return std::nullopt;
                }
                if (at(p) == -1 || !is_digit(at(p))) return std::nullopt;
                while (at(p) != -1 && is_digit(at(p))) {
                    int number = at(p) - '0';
                    if (ipv4_piece == -1) ipv4_piece = number;
                    else if (ipv4_piece == 0) return std::nullopt;
                    else ipv4_piece = ipv4_piece * 10 + number;
                    if (ipv4_piece > 255) return std::nullopt;
                    ++p;
                }
                address[piece] = static_cast<std::uint16_t>(address[piece] * 0x100 + ipv4_piece);
                ++numbers_seen;
                if (numbers_seen == 2 || numbers_seen == 4) ++piece;
            }
            if (numbers_seen != 4) return std::nullopt;
            break;
        } else if (at(p) == ':') {
            ++p;
            // A ':' that ends the input, as in "1:", is refused.
            if (at(p) == -1) return std::nullopt;
        } else if (at(p) != -1) {
            return std::nullopt;
        }
        address[piece++] = static_cast<std::uint16_t>(value);
    }
    // Moves the pieces after the "::" to the end. "1::2" fills pieces 0 and 2 with compress 2, and
    // one swap carries the 2 to piece 7, giving 1:0:0:0:0:0:0:2.
    if (compress != -1) {
        int swaps = piece - compress;
        piece = 7;
        while (piece != 0 && swaps > 0) {
            std::swap(address[piece], address[compress + swaps - 1]);
            --piece, --swaps;
        }
    } else if (piece != 8) {
        return std::nullopt;
    }

    // The first longest run of two or more zero pieces is written as "::".
    int best = -1, best_len = 1;
    for (int i = 0; i < 8;) {
        if (address[i] != 0) {
            ++i;
            continue;
        }
        int j = i;
        while (j < 8 && address[j] == 0) ++j;
        if (j - i > best_len) best = i, best_len = j - i;
        i = j;
    }
    std::string out = "[";
    static constexpr char kHex[] = "0123456789abcdef";
    for (int i = 0; i < 8; ++i) {
        // At the compressed run, a single ':' follows the previous piece's separator, or "::" is
        // written at the start. The loop then jumps past the run, so 1,0,…,0 prints "[1::]" and
        // 1,0,…,0,2 prints "[1::2]".
        if (i == best) {
            out += i == 0 ? "::" : ":";
            i += best_len - 1;
            continue;
        }
        bool started = false;
        for (int shift = 12; shift >= 0; shift -= 4) {
            int d = (address[i] >> shift) & 0xF;
            // Leading zero digits are dropped but the last digit always prints, so 0x0db8 gives
            // "db8" and 0 gives "0".
            if (d || started || shift == 0) out += kHex[d], started = true;
        }
        if (i != 7) out += ':';
    }
    out += ']';
    return out;
}

struct IdnaDeleter {
    void operator()(UIDNA* idna) const { uidna_close(idna); }
};

// UTS #46 nontransitional processing with the checks the standard's "domain to ASCII" asks for
// (bidi and joiners, but neither hyphen placement, STD3 rules nor DNS lengths). The converter is
// immutable once built and safe to share between threads.
const UIDNA* uts46() {
    // Built once on first use. A failed open leaves a null converter, which domain_to_ascii treats
    // as a refusal.
    static const std::unique_ptr<UIDNA, IdnaDeleter> idna = [] {
        UErrorCode status = U_ZERO_ERROR;
        UIDNA* made = uidna_openUTS46(UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII, &status);
        return std::unique_ptr<UIDNA, IdnaDeleter>(U_SUCCESS(status) ? made : nullptr);
    }();
    return idna.get();
}

// ICU is skipped only for an all-ASCII domain with no label starting with "xn--" in any case; such
// a domain is only lower-cased.
bool domain_needs_idna(std::string_view domain) {
    if (!is_ascii(domain)) return true;
    for (std::size_t start = 0; start < domain.size();) {
        std::string_view label = domain.substr(start, domain.find('.', start) - start);
        if (label.size() >= 4 && (label[0] | 0x20) == 'x' && (label[1] | 0x20) == 'n' && label[2] == '-' && label[3] == '-')
            return true;
        start += label.size() + 1;
    }
    return false;
}

std::optional<std::string> domain_to_ascii(const std::string& domain) {
    if (!domain_needs_idna(domain)) {
        std::string out = domain;
        for (char& c : out) c = lower(c);
        return out;
    }
    const UIDNA* idna = uts46();
    // ICU takes int32 lengths, so domains longer than a quarter of that range are refused before
    // the call.
    if (!idna || domain.size() > static_cast<std::size_t>(std::numeric_limits<int32_t>::max() / 4)) return std::nullopt;
    // Errors about empty labels, lengths and hyphen placement are tolerated. Any other error bit,
    // or an empty result, refuses the domain.
    constexpr std::uint32_t kIgnored = UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG |
                                       UIDNA_ERROR_DOMAIN_NAME_TOO_LONG | UIDNA_ERROR_LEADING_HYPHEN |
                                       UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;
    std::string out(domain.size() * 4 + 64, '\0');
    // The first call writes into a buffer four times the input plus 64 bytes. On overflow, ICU
    // reports the length it needs, and the second try uses that length plus one.
    for (int attempt = 0; attempt < 2; ++attempt) {
        UErrorCode status = U_ZERO_ERROR;
        UIDNAInfo info = UIDNA_INFO_INITIALIZER;
        int32_t length = uidna_nameToASCII_UTF8(idna, domain.data(), static_cast<int32_t>(domain.size()), out.data(),
                                                static_cast<int32_t>(out.size()), &info, &status);
        if (status == U_BUFFER_OVERFLOW_ERROR) {
            out.assign(static_cast<std::size_t>(length) + 1, '\0');
            continue;
        }
        if (U_FAILURE(status) || (info.errors & ~kIgnored) != 0) return std::nullopt;
        out.resize(static_cast<std::size_t>(length));
        if (out.empty()) return std::nullopt;
        return out;
    }
    return std::nullopt;
}

struct HostResult {
    std::optional<std::string> host;
    std::string_view error;
};

HostResult parse_host(std::string_view input, bool opaque) {
    if (!input.empty() && input.front() == '[') {
        if (input.back() != ']' || input.size() < 2) return {std::nullopt, kInvalidIpv6};
        auto v6 = parse_ipv6(input.substr(1, input.size() - 2));
        if (!v6) return {std::nullopt, kInvalidIpv6};
        return {std::move(v6), {}};
    }
    if (opaque) {
        for (unsigned char c : input)
            if (is_forbidden_host_char(c)) return {std::nullopt, kInvalidDomainCharacter};
        std::string out;
        append_encoded(out, input, EncodeSet::C0Control);
        return {std::move(out), {}};
    }
    std::string domain = percent_decode(input);
    // Decoded bytes that are not valid UTF-8 are replaced, not refused, before IDNA mapping.
    if (!is_valid_utf8(domain)) domain = utf8_lossy(domain);
    auto ascii = domain_to_ascii(domain);
    if (!ascii) return {std::nullopt, kInvalidIdn};
    for (unsigned char c : *ascii)
        if (is_forbidden_domain_char(c)) return {std::nullopt, kInvalidDomainCharacter};
    if (ends_in_number(*ascii)) {
        auto v4 = parse_ipv4(*ascii);
        if (!v4) return {std::nullopt, kInvalidIpv4};
        return {std::move(v4), {}};
    }
    return {std::move(ascii), {}};
}

// ---- schemes and paths --------------------------------------------------------------------------

// The special schemes and their default ports (-1: none).
int special_port(std::string_view scheme) {
    if (scheme == "http" || scheme == "ws") return 80;
    if (scheme == "https" || scheme == "wss") return 443;
    if (scheme == "ftp") return 21;
    if (scheme == "file") return -1;
    // -2 marks a non-special scheme. special_scheme tests for it, and in port_state neither -1 nor
    // -2 can equal a parsed port.
    return -2;
}

bool special_scheme(std::string_view scheme) { return special_port(scheme) != -2; }

bool is_windows_drive_letter(std::string_view s) {
    return s.size() == 2 && is_alpha(s[0]) && (s[1] == ':' || s[1] == '|');
}

bool is_normalized_windows_drive_letter(std::string_view s) {
    return s.size() == 2 && is_alpha(s[0]) && s[1] == ':';
}

// A drive letter counts only when the text ends there or the next byte is '/', '\', '?' or '#':
// "c:/x" counts and "c:x" does not.
bool starts_with_windows_drive_letter(std::string_view s) {
    if (s.size() < 2 || !is_windows_drive_letter(s.substr(0, 2))) return false;
    return s.size() == 2 || std::strchr("/\\?#", s[2]) != nullptr;
}

bool ieq(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i])) return false;
    return true;
}

// Path segments arrive already percent-encoded, so the dot forms are also matched as "%2e" in
// either case.
bool is_single_dot(std::string_view s) { return s == "." || ieq(s, "%2e"); }
bool is_double_dot(std::string_view s) {
    return s == ".." || ieq(s, ".%2e") || ieq(s, "%2e.") || ieq(s, "%2e%2e");
}

// Paths are kept serialised: each segment preceded by "/".
std::string_view first_segment(std::string_view path) {
    if (path.empty()) return {};
    path.remove_prefix(1);
    return path.substr(0, path.find('/'));
}

// In the serialised form, the number of segments is the number of slashes, so "/a/b" has two.
std::size_t segment_count(std::string_view path) {
    std::size_t n = 0;
    for (char c : path) n += c == '/';
    return n;
}

}  // namespace

// ---- the parser ---------------------------------------------------------------------------------

class Parser {
public:
    enum class State {
        SchemeStart, Scheme, NoScheme, SpecialRelativeOrAuthority, PathOrAuthority, Relative, RelativeSlash,
        SpecialAuthoritySlashes, SpecialAuthorityIgnoreSlashes, Authority, Host, Port, File, FileSlash, FileHost,
        PathStart, Path, OpaquePath, Query, Fragment,
    };

    // Runs the state machine over `input` from `state`; `override` is set for the setters, which
    // start inside an existing URL and stop at the end of their own component.
    static std::string_view run(std::string_view input, Url& url, const Url* base, State state, bool override) {
        Parser parser{input, url, base, override};
        return parser.go(state);
    }

private:
    // special_ is computed from the Url's scheme at entry, so a setter sees the scheme the Url
    // already has.
    Parser(std::string_view input, Url& url, const Url* base, bool override)
        : in_(input), url_(url), base_(base), override_(override), special_(special_scheme(url.scheme_)) {}

    int at(std::size_t i) const { return i < in_.size() ? static_cast<unsigned char>(in_[i]) : kEof; }
    // The input after position p, or empty at the last byte and beyond.
    std::string_view remaining(std::size_t p) const { return p + 1 < in_.size() ? in_.substr(p + 1) : std::string_view{}; }
    bool special() const { return special_; }
    void set_scheme(std::string scheme) {
        url_.scheme_ = std::move(scheme);
        special_ = special_scheme(url_.scheme_);
    }

    // Drops the last segment by cutting at the last '/', so "/a/b" becomes "/a". A file URL whose
    // only segment is a drive letter such as "/C:" keeps it.
    void shorten_path() {
        if (url_.scheme_ == "file" && segment_count(url_.path_) == 1 &&
            is_normalized_windows_drive_letter(first_segment(url_.path_)))
            return;
        auto slash = url_.path_.rfind('/');
        if (slash != std::string::npos) url_.path_.resize(slash);
    }

    // One function per state: each reads the character at p_ (kEof past the end) and answers a failure
    // text, or nothing to go on. A state may step p_ back to read a character again in its next state.
    std::string_view go(State state) {
        state_ = state;
        // p_ is unsigned. A state that steps back at 0 wraps it to the maximum, and the loop's ++
        // brings it back to 0.
        for (p_ = 0;; ++p_) {
            if (const std::string_view failure = step(at(p_)); !failure.empty()) return failure;
            // A state that stepped back at the end reads the end again in its new state.
            if (p_ == in_.size()) return {};
        }
    }

    std::string_view step(int c) {
        switch (state_) {
        case State::SchemeStart: return scheme_start_state(c);
        case State::Scheme: return scheme_state(c);
        case State::NoScheme: return no_scheme_state(c);
        case State::SpecialRelativeOrAuthority: return special_relative_or_authority_state(c);
        case State::PathOrAuthority: return path_or_authority_state(c);
        case State::Relative: return relative_state(c);
        case State::RelativeSlash: return relative_slash_state(c);
        case State::SpecialAuthoritySlashes: return special_authority_slashes_state(c);
        case State::SpecialAuthorityIgnoreSlashes: return special_authority_ignore_slashes_state(c);
        case State::Authority: return authority_state(c);
        case State::Host: return host_state(c);
        case State::Port: return port_state(c);
        case State::File: return file_state(c);
        case State::FileSlash: return file_slash_state(c);
        case State::FileHost: return file_host_state(c);
        case State::PathStart: return path_start_state(c);
        case State::Path: return path_state(c);
        case State::OpaquePath: return opaque_path_state(c);
        case State::Query: return query_state(c);
        case State::Fragment: return fragment_state(c);
        }
        return {};
    }

    // A first letter starts a scheme. Anything else, the end of empty input included, is reread as
    // schemeless from the same position.
    std::string_view scheme_start_state(int c) {
        if (c != kEof && is_alpha(c)) {
            buffer_ += lower(static_cast<char>(c));
            state_ = State::Scheme;
        } else {
            state_ = State::NoScheme;
            --p_;
        }
        return {};
    }

    std::string_view scheme_state(int c) {
        if (c != kEof && (is_alpha(c) || is_digit(c) || c == '+' || c == '-' || c == '.')) {
            buffer_ += lower(static_cast<char>(c));
        } else if (c == ':') {
            set_scheme(std::move(buffer_));
            buffer_.clear();
            if (url_.scheme_ == "file") {
                state_ = State::File;
            } else if (special() && base_ && base_->scheme_ == url_.scheme_) {
                state_ = State::SpecialRelativeOrAuthority;
            } else if (special()) {
                state_ = State::SpecialAuthoritySlashes;
            } else if (remaining(p_).starts_with('/')) {
                state_ = State::PathOrAuthority;
                ++p_;
            } else {
                url_.opaque_path_ = true;
                url_.path_.clear();
                state_ = State::OpaquePath;
            }
        } else {
            // A byte that cannot be part of a scheme, or the end before any ':', means there was
            // no scheme. The buffer is dropped, and the whole input is reread from 0 once go's ++
            // wraps p_ back.
            buffer_.clear();
            state_ = State::NoScheme;
            p_ = static_cast<std::size_t>(-1);
        }
        return {};
    }

    std::string_view no_scheme_state(int c) {
        // Relative input needs a base. With an opaque base, only a lone fragment such as "#x"
        // resolves, and it keeps the base's path and query.
        if (!base_) return kNoBase;
        if (base_->opaque_path_ && c != '#') return kOpaqueBase;
        if (base_->opaque_path_) {
            set_scheme(base_->scheme_);
            url_.opaque_path_ = true;
            url_.path_ = base_->path_;
            url_.query_ = base_->query_;
            url_.fragment_ = "";
            state_ = State::Fragment;
        } else {
            state_ = base_->scheme_ == "file" ? State::File : State::Relative;
            --p_;
        }
        return {};
    }

    std::string_view special_relative_or_authority_state(int c) {
        // Two slashes after a special scheme that matches the base's scheme start a new authority;
        // anything else resolves against the base.
        if (c == '/' && remaining(p_).starts_with('/')) {
            state_ = State::SpecialAuthorityIgnoreSlashes;
            ++p_;
        } else {
            state_ = State::Relative;
            --p_;
        }
        return {};
    }

    std::string_view path_or_authority_state(int c) {
        if (c == '/') {
            state_ = State::Authority;
            authority_start_ = p_ + 1;
        } else {
            state_ = State::Path;
            --p_;
        }
        return {};
    }

    std::string_view relative_state(int c) {
        set_scheme(base_->scheme_);
        if (c == '/' || (special() && c == '\\')) {
            state_ = State::RelativeSlash;
        } else {
            url_.username_ = base_->username_;
            url_.password_ = base_->password_;
            url_.host_ = base_->host_;
            url_.port_ = base_->port_;
            url_.path_ = base_->path_;
            url_.query_ = base_->query_;
            if (c == '?') {
                url_.query_ = "";
                state_ = State::Query;
            } else if (c == '#') {
                url_.fragment_ = "";
                state_ = State::Fragment;
            } else if (c != kEof) {
                url_.query_.reset();
                shorten_path();
                state_ = State::Path;
                --p_;
            }
        }
        return {};
    }

    std::string_view relative_slash_state(int c) {
        if (special() && (c == '/' || c == '\\')) {
            state_ = State::SpecialAuthorityIgnoreSlashes;
        } else if (c == '/') {
            state_ = State::Authority;
            authority_start_ = p_ + 1;
        } else {
            url_.username_ = base_->username_;
            url_.password_ = base_->password_;
            url_.host_ = base_->host_;
            url_.port_ = base_->port_;
            state_ = State::Path;
            --p_;
        }
        return {};
    }

    // Takes "//" if it is there; otherwise the byte is reread by the next state, which skips any
    // run of slashes and backslashes anyway.
    std::string_view special_authority_slashes_state(int c) {
        state_ = State::SpecialAuthorityIgnoreSlashes;
        if (c == '/' && remaining(p_).starts_with('/')) ++p_;
        else --p_;
        return {};
    }

    std::string_view special_authority_ignore_slashes_state(int c) {
        if (c != '/' && c != '\\') {
            state_ = State::Authority;
            authority_start_ = p_;
            --p_;
        }
        return {};
    }

    // Gathers userinfo up to the last '@'. At each '@', the buffer is split at its first ':' into
    // username and password, which are percent-encoded and appended. Any earlier '@' is kept as
    // "%40", so "a@b@h" gives username "a%40b" and host "h".
    std::string_view authority_state(int c) {
        if (c == '@') {
            if (at_sign_seen_) buffer_.insert(0, "%40");
            at_sign_seen_ = true;
            for (unsigned char b : buffer_) {
                if (b == ':' && !password_token_seen_) {
                    password_token_seen_ = true;
                    continue;
                }
                append_encoded(password_token_seen_ ? url_.password_ : url_.username_, b, EncodeSet::Userinfo);
            }
            buffer_.clear();
            authority_start_ = p_ + 1;
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special() && c == '\\')) {
            if (at_sign_seen_ && buffer_.empty()) return kEmptyHost;
            // Reread what followed the last "@" as the host.
            p_ = authority_start_ - 1;
            buffer_.clear();
            state_ = State::Host;
        } else {
            buffer_ += static_cast<char>(c);
        }
        return {};
    }

    // inside_brackets_ keeps the colons of "[::1]:80" from starting the port.
    std::string_view host_state(int c) {
        // The host is read in place: it runs from where the state_ began to here.
        const std::string_view host_text = in_.substr(authority_start_, p_ - authority_start_);
        if (c == ':' && !inside_brackets_) {
            if (host_text.empty()) return kEmptyHost;
            auto host = parse_host(host_text, !special());
            if (!host.host) return host.error;
            url_.host_ = std::move(host.host);
            state_ = State::Port;
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special() && c == '\\')) {
            --p_;
            if (special() && host_text.empty()) return kEmptyHost;
            if (host_text.empty()) {
                url_.host_ = "";
            } else {
                auto host = parse_host(host_text, !special());
                if (!host.host) return host.error;
                url_.host_ = std::move(host.host);
            }
            state_ = State::PathStart;
        } else {
            if (c == '[') inside_brackets_ = true;
            if (c == ']') inside_brackets_ = false;
        }
        return {};
    }

    // The buffered digits are summed one at a time and refused once the sum passes 65535, so a
    // long run of digits cannot overflow. An empty port leaves the port as it was.
    std::string_view port_state(int c) {
        if (c != kEof && is_digit(c)) {
            buffer_ += static_cast<char>(c);
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special() && c == '\\')) {
            if (!buffer_.empty()) {
                std::uint32_t port = 0;
                for (char d : buffer_) {
                    port = port * 10 + static_cast<std::uint32_t>(d - '0');
                    if (port > 65535) return kInvalidPort;
                }
                if (static_cast<int>(port) == special_port(url_.scheme_)) url_.port_.reset();
                else url_.port_ = static_cast<std::uint16_t>(port);
                buffer_.clear();
            }
            state_ = State::PathStart;
            --p_;
        } else {
            // Any other byte inside a port, as in "h:8a", fails.
            return kInvalidPort;
        }
        return {};
    }

    // The host starts empty. With a file base, input that does not start with a slash resolves
    // against the base, except that input starting with a drive letter discards the base's path.
    std::string_view file_state(int c) {
        set_scheme("file");
        url_.host_ = "";
        if (c == '/' || c == '\\') {
            state_ = State::FileSlash;
        } else if (base_ && base_->scheme_ == "file") {
            url_.host_ = base_->host_;
            url_.path_ = base_->path_;
            url_.query_ = base_->query_;
            if (c == '?') {
                url_.query_ = "";
                state_ = State::Query;
            } else if (c == '#') {
                url_.fragment_ = "";
                state_ = State::Fragment;
            } else if (c != kEof) {
                url_.query_.reset();
                if (!starts_with_windows_drive_letter(in_.substr(p_))) shorten_path();
                else url_.path_.clear();
                state_ = State::Path;
                --p_;
            }
        } else {
            state_ = State::Path;
            --p_;
        }
        return {};
    }

    std::string_view file_slash_state(int c) {
        if (c == '/' || c == '\\') {
            state_ = State::FileHost;
            authority_start_ = p_ + 1;
        } else {
            if (base_ && base_->scheme_ == "file") {
                url_.host_ = base_->host_;
                if (!starts_with_windows_drive_letter(c == kEof ? std::string_view{} : in_.substr(p_)) &&
                    is_normalized_windows_drive_letter(first_segment(base_->path_)))
                    url_.path_ += "/" + std::string(first_segment(base_->path_));
            }
            state_ = State::Path;
            --p_;
        }
        return {};
    }

    std::string_view file_host_state(int c) {
        if (c == kEof || c == '/' || c == '\\' || c == '?' || c == '#') {
            --p_;
            if (is_windows_drive_letter(buffer_)) {
                state_ = State::Path;  // the buffer_ is the path's first segment
            } else if (buffer_.empty()) {
                url_.host_ = "";
                state_ = State::PathStart;
            } else {
                auto host = parse_host(buffer_, false);
                if (!host.host) return host.error;
                if (*host.host == "localhost") host.host = "";
                url_.host_ = std::move(host.host);
                buffer_.clear();
                state_ = State::PathStart;
            }
        } else {
            buffer_ += static_cast<char>(c);
        }
        return {};
    }

    // Special schemes start the path whatever comes, and a leading '/' or '\' is consumed. For a
    // non-special scheme with override on and no host, empty input adds one empty segment, written
    // as "/".
    std::string_view path_start_state(int c) {
        if (special()) {
            state_ = State::Path;
            if (c != '/' && c != '\\') --p_;
        } else if (!override_ && c == '?') {
            url_.query_ = "";
            state_ = State::Query;
        } else if (!override_ && c == '#') {
            url_.fragment_ = "";
            state_ = State::Fragment;
        } else if (c != kEof) {
            state_ = State::Path;
            if (c != '/') --p_;
        } else if (override_ && !url_.host_) {
            url_.path_ += '/';
        }
        return {};
    }

    // At each segment end, ".." drops the last segment and leaves an empty one when the path ends
    // there. "." adds nothing in mid-path and an empty segment at the end. Any other segment is
    // appended. So "/a/./b/../c" gives "/a/c" and "/a/b/.." gives "/a/".
    std::string_view path_state(int c) {
        // With override on, as in set_path, '?' and '#' are path bytes and get percent-encoded.
        if (c == kEof || c == '/' || (special() && c == '\\') || (!override_ && (c == '?' || c == '#'))) {
            const bool slash = c == '/' || (special() && c == '\\');
            if (is_double_dot(buffer_)) {
                shorten_path();
                if (!slash) url_.path_ += '/';
            } else if (is_single_dot(buffer_) && !slash) {
                url_.path_ += '/';
            } else if (!is_single_dot(buffer_)) {
                // A leading drive letter in a file path is normalised, so "C|" becomes "C:".
                if (url_.scheme_ == "file" && url_.path_.empty() && is_windows_drive_letter(buffer_))
                    buffer_[1] = ':';
                url_.path_ += '/';
                url_.path_ += buffer_;
            }
            buffer_.clear();
            if (c == '?') {
                url_.query_ = "";
                state_ = State::Query;
            } else if (c == '#') {
                url_.fragment_ = "";
                state_ = State::Fragment;
            }
        } else {
            append_encoded(buffer_, static_cast<unsigned char>(c), EncodeSet::Path);
        }
        return {};
    }

    // Opaque paths encode only controls and bytes of 0x7F and above.
    std::string_view opaque_path_state(int c) {
        if (c == '?') {
            url_.query_ = "";
            state_ = State::Query;
        } else if (c == '#') {
            url_.fragment_ = "";
            state_ = State::Fragment;
        } else if (c != kEof) {
            append_encoded(url_.path_, static_cast<unsigned char>(c), EncodeSet::C0Control);
        }
        return {};
    }

    // Query bytes are held in buffer_ and encoded together at '#' or the end, with the apostrophe
    // also encoded for special schemes. url_.query_ must already hold a value, and each way into
    // this state sets it to empty first.
    std::string_view query_state(int c) {
        if ((!override_ && c == '#') || c == kEof) {
            append_encoded(*url_.query_, buffer_, special() ? EncodeSet::SpecialQuery : EncodeSet::Query);
            buffer_.clear();
            if (c == '#') {
                url_.fragment_ = "";
                state_ = State::Fragment;
            }
        } else {
            buffer_ += static_cast<char>(c);
        }
        return {};
    }

    // url_.fragment_ is set to empty before this state runs, by each transition into it and by
    // set_fragment.
    std::string_view fragment_state(int c) {
        if (c != kEof) append_encoded(*url_.fragment_, static_cast<unsigned char>(c), EncodeSet::Fragment);
        return {};
    }

    static constexpr int kEof = -1;
    std::string_view in_;
    Url& url_;
    const Url* base_;
    bool override_;
    bool special_;  // kept with the scheme: asked at nearly every character
    // The machine's own state while it runs.
    State state_ = State::SchemeStart;
    std::size_t p_ = 0;
    std::string buffer_;
    // These flags last for the whole authority: after the first ':' all userinfo goes to the
    // password, and after the first '@' each further one becomes "%40".
    bool at_sign_seen_ = false, inside_brackets_ = false, password_token_seen_ = false;
    // Index in in_ where the userinfo or host currently begins. Each '@' moves it past itself, and
    // host_state slices the host from it.
    std::size_t authority_start_ = 0;
};

namespace {

// Leading and trailing C0 controls and spaces go; tabs and line breaks go everywhere; ill-formed
// UTF-8 becomes U+FFFD.
std::string clean_input(std::string_view input, bool trim) {
    // Only Url::parse trims; the setters pass false, so their outer spaces stay and are encoded by
    // their component's set.
    if (trim) {
        while (!input.empty() && static_cast<unsigned char>(input.front()) <= 0x20) input.remove_prefix(1);
        while (!input.empty() && static_cast<unsigned char>(input.back()) <= 0x20) input.remove_suffix(1);
    }
    std::string out;
    if (input.find_first_of("\t\n\r") == std::string_view::npos) {
        out.assign(input);
    } else {
        out.reserve(input.size());
        for (char c : input)
            if (c != '\t' && c != '\n' && c != '\r') out += c;
    }
    if (!is_valid_utf8(out)) out = utf8_lossy(out);
    return out;
}

// An opaque path loses its trailing blanks once nothing follows it, so that the URL reads back the same.
void strip_trailing_spaces_from_opaque_path(Url& url, std::string& path) {
    // Only an opaque path with neither a query nor a fragment left loses its trailing spaces.
    if (!url.has_opaque_path() || url.query() || url.fragment()) return;
    while (!path.empty() && path.back() == ' ') path.pop_back();
}

}  // namespace

// On failure, the partly filled Url is dropped and only the failure text comes back.
ParseResult Url::parse(std::string_view input, const Url* base) {
    std::string cleaned = clean_input(input, true);
    Url url;
    std::string_view error = Parser::run(cleaned, url, base, Parser::State::SchemeStart, false);
    if (!error.empty()) return {std::nullopt, std::string(error)};
    return {std::move(url), {}};
}

Url Url::parse_or_throw(std::string_view input, std::string_view context, const Url* base) {
    ParseResult result = parse(input, base);
    // The message reads "<context>: <failure text>".
    if (!result) throw Error(std::string(context) + ": " + result.error);
    return std::move(*result.url);
}

bool Url::is_special() const { return special_scheme(scheme_); }

// Userinfo is written only when there is a host, and the ':' only when there is a password.
std::string Url::serialize() const {
    std::string out;
    out.reserve(scheme_.size() + username_.size() + password_.size() + (host_ ? host_->size() : 0) + path_.size() +
                (query_ ? query_->size() + 1 : 0) + (fragment_ ? fragment_->size() + 1 : 0) + 16);
    out += scheme_;
    out += ':';
    if (host_) {
        out += "//";
        if (!username_.empty() || !password_.empty()) {
            out += username_;
            if (!password_.empty()) {
                out += ':';
                out += password_;
            }
            out += '@';
        }
        out += *host_;
        if (port_) {
            out += ':';
            out += std::to_string(*port_);
        }
    } else if (!opaque_path_ && path_.size() > 1 && path_[0] == '/' && path_[1] == '/') {
        // Without this a path starting with an empty segment would read back as a host.
        out += "/.";
    }
    out += path_;
    if (query_) {
        out += '?';
        out += *query_;
    }
    if (fragment_) {
        out += '#';
        out += *fragment_;
    }
    return out;
}

QueryPairs Url::query_pairs() const { return query_ ? form_decode(*query_) : QueryPairs{}; }

// An opaque path cannot be replaced. Otherwise the path is rebuilt from empty with no base,
// starting at PathStart, so a leading slash is optional for special schemes.
void Url::set_path(std::string_view path) {
    if (opaque_path_) return;
    path_.clear();
    Parser::run(clean_input(path, false), *this, nullptr, Parser::State::PathStart, true);
}

// Removing the query may strip an opaque path's trailing spaces. A given query starts empty and is
// parsed with override on, so a '#' in it is percent-encoded instead of starting a fragment.
void Url::set_query(std::optional<std::string_view> query) {
    if (!query) {
        query_.reset();
        strip_trailing_spaces_from_opaque_path(*this, path_);
        return;
    }
    query_ = "";
    Parser::run(clean_input(*query, false), *this, nullptr, Parser::State::Query, true);
}

// An absent or empty query is replaced by the pairs; otherwise they follow an '&', so "a=1" plus
// (b, 2) gives "a=1&b=2".
void Url::append_query_pairs(const QueryPairs& pairs) {
    if (pairs.empty()) return;
    std::string encoded = form_encode(pairs);
    if (!query_) query_ = std::move(encoded);
    else if (query_->empty()) *query_ = std::move(encoded);
    else *query_ += "&" + encoded;
}

void Url::set_fragment(std::optional<std::string_view> fragment) {
    if (!fragment) {
        fragment_.reset();
        strip_trailing_spaces_from_opaque_path(*this, path_);
        return;
    }
    fragment_ = "";
    Parser::run(clean_input(*fragment, false), *this, nullptr, Parser::State::Fragment, true);
}

// ---- form encoding -----------------------------------------------------------------------------

namespace {

// Space becomes '+', and every byte except letters, digits and *-._ is percent-encoded, so "a b&c"
// gives "a+b%26c".
void form_encode_text(std::string& out, std::string_view text) {
    for (unsigned char c : text) {
        if (c == ' ') out += '+';
        else append_encoded(out, c, EncodeSet::Form);
    }
}

// '+' turns into a space before percent-decoding, so "%2B" survives as '+': "a+b%2B" gives "a b+".
// Ill-formed UTF-8 is replaced.
std::string form_decode_text(std::string_view text) {
    std::string spaced(text);
    for (char& c : spaced)
        if (c == '+') c = ' ';
    std::string decoded = percent_decode(spaced);
    return is_valid_utf8(decoded) ? decoded : utf8_lossy(decoded);
}

}  // namespace

// Ill-formed UTF-8 in names and values is replaced before encoding. Each pair is written as
// "name=value", keeping the '=' even when the value is empty.
std::string form_encode(const QueryPairs& pairs) {
    std::string out;
    for (const auto& [name, value] : pairs) {
        if (!out.empty()) out += '&';
        form_encode_text(out, utf8_lossy(name));
        out += '=';
        form_encode_text(out, utf8_lossy(value));
    }
    return out;
}

// Splits on '&' and skips empty pieces, so "a=1&&b" gives two pairs. The first '=' separates name
// from value, and a piece with no '=' gets an empty value. The loop runs through start == size, so
// the last piece is read.
QueryPairs form_decode(std::string_view query) {
    QueryPairs pairs;
    std::size_t start = 0;
    while (start <= query.size()) {
        std::size_t amp = query.find('&', start);
        if (amp == std::string_view::npos) amp = query.size();
        std::string_view piece = query.substr(start, amp - start);
        if (!piece.empty()) {
            std::size_t eq = piece.find('=');
            std::string_view name = piece.substr(0, eq);
            std::string_view value = eq == std::string_view::npos ? std::string_view{} : piece.substr(eq + 1);
            pairs.emplace_back(form_decode_text(name), form_decode_text(value));
        }
        start = amp + 1;
    }
    return pairs;
}

// ---- white space ---------------------------------------------------------------------------------

std::string_view trim_unicode_whitespace(std::string_view text) { return unicode::trim(text); }

}  // namespace velto::url
