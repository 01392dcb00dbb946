/*
 * Reads JSON5 text into nlohmann::json with a recursive descent Parser that walks a byte cursor
 * over a string_view. document() reads one value between optional white space and comments and
 * refuses anything after it. Errors carry a byte offset that position_of turns into line and
 * column only when thrown. Every number is compared with what writing its double back would say,
 * and the offset of the first one that differs is kept and turned into a Position at the end.
 * Objects and arrays pass a depth down so that nesting beyond kMaxDepth is refused.
 */
#include "base/json5.hpp"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include <unicode/uchar.h>

#include "base/unicode_text.hpp"

namespace velto::json5 {

ParseError::ParseError(const std::string& reason, std::size_t line, std::size_t column)
    : Error(reason + " at line " + std::to_string(line) + ", column " + std::to_string(column)),
      line_(line),
      column_(column) {}

namespace {

constexpr char32_t kLineSeparator = 0x2028;
constexpr char32_t kParagraphSeparator = 0x2029;

bool is_space(char32_t c) {
    switch (c) {
        case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20:
        case 0xA0: case kLineSeparator: case kParagraphSeparator: case 0xFEFF:
            return true;
        default:
            // The invalid-code-point marker is kept away from ICU; any other non-ASCII space
            // separator (category Zs) counts as white space.
            return c > 0x7F && c != kInvalidCodePoint && u_charType(static_cast<UChar32>(c)) == U_SPACE_SEPARATOR;
    }
}

// A CR LF pair is two terminators here; position_of counts it as one line break itself.
bool is_line_terminator(char32_t c) {
    return c == '\n' || c == '\r' || c == kLineSeparator || c == kParagraphSeparator;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// ECMAScript 5.1 identifiers: letters (Lu Ll Lt Lm Lo Nl), "$" and "_" start one; combining marks,
// decimal digits, connector punctuation, ZWNJ and ZWJ may follow.
bool is_id_start(char32_t c) {
    // ASCII is settled without ICU; only non-ASCII code points are looked up by category.
    if (c < 0x80) return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '$' || c == '_';
    if (c == kInvalidCodePoint) return false;
    switch (u_charType(static_cast<UChar32>(c))) {
        case U_UPPERCASE_LETTER: case U_LOWERCASE_LETTER: case U_TITLECASE_LETTER:
        case U_MODIFIER_LETTER: case U_OTHER_LETTER: case U_LETTER_NUMBER:
            return true;
        default:
            return false;
    }
}

bool is_id_part(char32_t c) {
    if (is_id_start(c)) return true;
    if (c < 0x80) return c >= '0' && c <= '9';
    // U+200C and U+200D (zero width non-joiner and joiner) may continue an identifier but never
    // start one.
    if (c == 0x200C || c == 0x200D) return true;
    if (c == kInvalidCodePoint) return false;
    switch (u_charType(static_cast<UChar32>(c))) {
        case U_NON_SPACING_MARK: case U_COMBINING_SPACING_MARK: case U_DECIMAL_DIGIT_NUMBER:
        case U_CONNECTOR_PUNCTUATION:
            return true;
        default:
            return false;
    }
}

// A decimal number as its significant digits (no leading or trailing zeros) and the power of ten of
// the place after the first of them; zero has no digits. None when the exponent is out of all reach.
struct Decimal {
    std::string digits;
    // The count of places before the decimal point: 1.234 has digits "1234" and point 1; 0.05 has
    // digits "5" and point -1.
    long long point = 0;
    bool operator==(const Decimal&) const = default;
};

// Worked example: "12", "340", "-1" gives digits "12340" and point 2 + (-1) = 1, and trimming the
// trailing zero leaves "1234", point 1, which is 1.234.
std::optional<Decimal> decimal_of(std::string_view int_part, std::string_view frac_part, std::string_view exponent) {
    long long exp10 = 0;
    if (!exponent.empty()) {
        const bool minus = exponent.front() == '-';
        if (exponent.front() == '+' || minus) exponent.remove_prefix(1);
        // An exponent beyond long long fails from_chars and yields none, which later counts as not
        // writing back.
        if (std::from_chars(exponent.data(), exponent.data() + exponent.size(), exp10).ec != std::errc()) return std::nullopt;
        if (minus) exp10 = -exp10;
    }
    Decimal d;
    d.digits = std::string(int_part) + std::string(frac_part);
    d.point = static_cast<long long>(int_part.size()) + exp10;
    const std::size_t lead = d.digits.find_first_not_of('0');
    // Any run of zeros (0, 0.000, 0e5) becomes the empty Decimal, so all zeros compare equal.
    if (lead == std::string::npos) return Decimal{};
    d.digits.erase(0, lead);
    d.point -= static_cast<long long>(lead);
    // Cannot be npos here, because a nonzero digit was found just above.
    d.digits.erase(d.digits.find_last_not_of('0') + 1);
    return d;
}

// Whether the number as written (its decimal parts) is exactly what the shortest text of `v` says:
// writing `v` back then changes nothing of its value (-0 and 0 are one number here).
bool writes_back_as(std::string_view int_part, std::string_view frac_part, std::string_view exponent, double v) {
    // Infinity and NaN have no JSON text, so they never write back.
    if (!std::isfinite(v)) return false;
    char text[32];
    // to_chars without a format gives the shortest text that reads back as the same double; fabs
    // drops the sign because the caller's parts are unsigned.
    const char* end = std::to_chars(text, text + sizeof text, std::fabs(v)).ptr;
    const std::string_view shortest(text, static_cast<std::size_t>(end - text));
    // Splits a text such as "1.5e+300" into its mantissa and exponent; decimal_of accepts the '+'.
    const std::size_t e = shortest.find('e');
    const std::string_view mantissa = shortest.substr(0, e);
    const std::size_t dot = mantissa.find('.');
    const std::optional<Decimal> written =
        decimal_of(mantissa.substr(0, dot), dot == std::string_view::npos ? "" : mantissa.substr(dot + 1),
                   e == std::string_view::npos ? "" : shortest.substr(e + 1));
    const std::optional<Decimal> read = decimal_of(int_part, frac_part, exponent);
    // If either side has an exponent out of reach, the number counts as not writing back.
    return written && read && *written == *read;
}

class Parser {
public:
    // Only a view is held, so the text must outlive the parser.
    explicit Parser(std::string_view text) : s_(text) {}

    Document document() {
        skip_space();
        nlohmann::json v = value(0);
        skip_space();
        // For "1 2" this fails at the '2'.
        if (i_ < s_.size()) fail("unexpected text after the value", i_);
        Document doc{std::move(v), std::nullopt};
        // Held as a byte offset while reading, so the line and column are worked out once, for the
        // first such number only.
        if (inexact_) doc.inexact_number = position_of(*inexact_);
        return doc;
    }

private:
    std::string_view s_;
    std::size_t i_ = 0;
    std::optional<std::size_t> inexact_;  // where the first number stands that cannot be written back

    void note_inexact(std::size_t at) {
        if (!inexact_) inexact_ = at;
    }

    // Every error goes through here, so all messages carry a position and never the text itself.
    [[noreturn]] void fail(const std::string& reason, std::size_t at) const {
        const Position p = position_of(at);
        throw ParseError(reason, p.line, p.column);
    }

    // Worked out only when asked for; the text before `at` has been read already.
    Position position_of(std::size_t at) const {
        std::size_t line = 1;
        std::size_t column = 1;
        for (std::size_t k = 0; k < at && k < s_.size();) {
            const Utf8Decoded d = decode_utf8(s_, k);
            if (d.cp == '\r' && k + 1 < s_.size() && s_[k + 1] == '\n') {
                k += 2;
                ++line;
                column = 1;
                continue;
            }
            k += d.size;
            if (is_line_terminator(d.cp)) {
                ++line;
                column = 1;
            } else {
                ++column;
            }
        }
        return {line, column};
    }

    [[noreturn]] void fail_here() const {
        // Picks the most specific message: end of input, then bad UTF-8, else a plain unexpected
        // character.
        if (i_ >= s_.size()) fail("unexpected end of input", i_);
        if (decode_utf8(s_, i_).cp == kInvalidCodePoint) fail("invalid UTF-8", i_);
        fail("unexpected character", i_);
    }

    bool at(char c) const { return i_ < s_.size() && s_[i_] == c; }

    // At the end it returns the invalid marker with size 0 rather than throwing; in the middle,
    // bad UTF-8 throws.
    Utf8Decoded current() const {
        if (i_ >= s_.size()) return {kInvalidCodePoint, 0};
        const Utf8Decoded d = decode_utf8(s_, i_);
        if (d.cp == kInvalidCodePoint) fail("invalid UTF-8", i_);
        return d;
    }

    // The body of a block comment is skipped with find, so its bytes are checked for UTF-8 here
    // separately.
    void check_utf8(std::size_t from, std::size_t to) const {
        for (std::size_t k = from; k < to;) {
            const Utf8Decoded d = decode_utf8(s_, k);
            if (d.cp == kInvalidCodePoint) fail("invalid UTF-8", k);
            k += d.size;
        }
    }

    void skip_space() {
        while (i_ < s_.size()) {
            // A line comment stops before its line terminator, which the space branch then
            // consumes on the next turn.
            if (s_[i_] == '/' && i_ + 1 < s_.size() && s_[i_ + 1] == '/') {
                i_ += 2;
                while (i_ < s_.size()) {
                    const Utf8Decoded d = current();
                    if (is_line_terminator(d.cp)) break;
                    i_ += d.size;
                }
            } else if (s_[i_] == '/' && i_ + 1 < s_.size() && s_[i_ + 1] == '*') {
                const std::size_t end = s_.find("*/", i_ + 2);
                if (end == std::string_view::npos) fail("unterminated comment", i_);
                check_utf8(i_ + 2, end);
                i_ = end + 2;
            } else {
                const Utf8Decoded d = current();
                if (!is_space(d.cp)) return;
                i_ += d.size;
            }
        }
    }

    // A number or a literal word must not run straight into an identifier or a digit ("1a", "truex").
    void check_boundary(std::size_t start, const char* what) const {
        if (i_ >= s_.size()) return;
        // A backslash would start an escaped identifier character, so it counts as running into an
        // identifier.
        if (s_[i_] == '\\') fail(what, start);
        const Utf8Decoded d = decode_utf8(s_, i_);
        if (d.cp != kInvalidCodePoint && is_id_part(d.cp)) fail(what, start);
    }

    // Matches only at the cursor; "true," is accepted, while "truex" fails at the start of the
    // word.
    bool word(std::string_view w) {
        if (!s_.substr(i_).starts_with(w)) return false;
        const std::size_t start = i_;
        i_ += w.size();
        check_boundary(start, "unexpected character");
        return true;
    }

    nlohmann::json value(int depth) {
        if (i_ >= s_.size()) fail("unexpected end of input", i_);
        const char c = s_[i_];
        if (c == '{') return object(depth);
        if (c == '[') return array(depth);
        if (c == '"' || c == '\'') return nlohmann::json(string());
        const std::string_view rest = s_.substr(i_);
        // A leading '+' or '.', "Infinity" and "NaN" are JSON5 number forms, so they go to
        // number() like digits do.
        if (is_digit(c) || c == '-' || c == '+' || c == '.' || rest.starts_with("Infinity") ||
            rest.starts_with("NaN"))
            return number();
        if (word("true")) return true;
        if (word("false")) return false;
        if (word("null")) return nullptr;
        fail_here();
    }

    nlohmann::json object(int depth) {
        // The check comes before the bracket is consumed, so the error points at it. The outermost
        // value has depth 0, so 512 nested levels read and the 513th fails.
        if (depth >= kMaxDepth) fail("nesting deeper than " + std::to_string(kMaxDepth) + " levels", i_);
        ++i_;
        nlohmann::json obj = nlohmann::json::object();
        for (;;) {
            skip_space();
            // Checked before any key, which accepts both "{}" and a trailing comma as in "{a:1,}".
            if (at('}')) {
                ++i_;
                return obj;
            }
            // An unquoted key must be an identifier; a number as a key fails in identifier() with
            // "expected a key".
            std::string key = (at('"') || at('\'')) ? string() : identifier();
            skip_space();
            if (!at(':')) {
                if (i_ >= s_.size()) fail("unexpected end of input", i_);
                fail("expected ':' after a key", i_);
            }
            ++i_;
            skip_space();
            // Assignment replaces an earlier entry, so the last duplicate key wins.
            obj[std::move(key)] = value(depth + 1);
            skip_space();
            if (at(',')) {
                ++i_;
            } else if (at('}')) {
                ++i_;
                return obj;
            } else {
                if (i_ >= s_.size()) fail("unexpected end of input", i_);
                fail("expected ',' or '}'", i_);
            }
        }
    }

    nlohmann::json array(int depth) {
        if (depth >= kMaxDepth) fail("nesting deeper than " + std::to_string(kMaxDepth) + " levels", i_);
        // Same scheme as object(): empty arrays and a trailing comma are accepted by the check at
        // the top of the loop.
        ++i_;
        nlohmann::json arr = nlohmann::json::array();
        for (;;) {
            skip_space();
            if (at(']')) {
                ++i_;
                return arr;
            }
            arr.push_back(value(depth + 1));
            skip_space();
            if (at(',')) {
                ++i_;
            } else if (at(']')) {
                ++i_;
                return arr;
            } else {
                if (i_ >= s_.size()) fail("unexpected end of input", i_);
                fail("expected ',' or ']'", i_);
            }
        }
    }

    // `count` hexadecimal digits at the cursor, or -1.
    long hex_digits(int count) {
        // The cursor moves only when all digits are good; on failure it stays where it was.
        if (i_ + count > s_.size()) return -1;
        long v = 0;
        for (int k = 0; k < count; ++k) {
            const int h = hex_value(s_[i_ + k]);
            if (h < 0) return -1;
            v = v * 16 + h;
        }
        i_ += count;
        return v;
    }

    // After "\u": one code point, a surrogate pair written as two escapes included.
    char32_t unicode_escape(std::size_t escape_at) {
        const long hi = hex_digits(4);
        if (hi < 0) fail("invalid escape sequence", escape_at);
        if (hi >= 0xDC00 && hi <= 0xDFFF) fail("unpaired surrogate in an escape", escape_at);
        if (hi < 0xD800 || hi > 0xDBFF) return static_cast<char32_t>(hi);
        if (!s_.substr(i_).starts_with("\\u")) fail("unpaired surrogate in an escape", escape_at);
        i_ += 2;
        const long lo = hex_digits(4);
        // A bad second escape returns -1, which also falls below 0xDC00 and is refused here.
        if (lo < 0xDC00 || lo > 0xDFFF) fail("unpaired surrogate in an escape", escape_at);
        return static_cast<char32_t>(0x10000 + ((hi - 0xD800) << 10) + (lo - 0xDC00));
    }

    std::string string() {
        const std::size_t start = i_;
        // Either quote may open a string; the other kind then stands inside it as a plain
        // character.
        const char quote = s_[i_++];
        std::string out;
        for (;;) {
            if (i_ >= s_.size()) fail("unterminated string", start);
            const char c = s_[i_];
            if (c == quote) {
                ++i_;
                return out;
            }
            // A raw CR or LF ends no string and is refused, whereas a raw U+2028 or U+2029 is
            // copied below.
            if (c == '\n' || c == '\r') fail("line break inside a string", i_);
            if (c != '\\') {
                // current() refuses invalid UTF-8; valid bytes are copied as they stand.
                const Utf8Decoded d = current();
                out.append(s_.substr(i_, d.size));
                i_ += d.size;
                continue;
            }
            const std::size_t escape_at = i_++;
            if (i_ >= s_.size()) fail("unterminated string", start);
            const char e = s_[i_];
            switch (e) {
                // A backslash before a line break joins the lines and adds nothing; CR LF is
                // consumed as one break.
                case '\n': ++i_; break;  // line continuations
                case '\r': ++i_; if (at('\n')) ++i_; break;
                case 'b': ++i_; out += '\b'; break;
                case 'f': ++i_; out += '\f'; break;
                case 'n': ++i_; out += '\n'; break;
                case 'r': ++i_; out += '\r'; break;
                case 't': ++i_; out += '\t'; break;
                case 'v': ++i_; out += '\v'; break;
                case '0':
                    ++i_;
                    // "\0" followed by a digit would read like an octal escape, so it is refused.
                    if (i_ < s_.size() && is_digit(s_[i_])) fail("invalid escape sequence", escape_at);
                    out += '\0';
                    break;
                case 'x': {
                    ++i_;
                    const long v = hex_digits(2);
                    if (v < 0) fail("invalid escape sequence", escape_at);
                    // The two digits give a code point from 0 to 255 that goes through
                    // append_utf8, not a raw byte.
                    append_utf8(out, static_cast<char32_t>(v));
                    break;
                }
                case 'u':
                    ++i_;
                    append_utf8(out, unicode_escape(escape_at));
                    break;
                default: {
                    // "\1" to "\9" are refused; any other escaped character, such as "\q", stands
                    // for itself.
                    if (is_digit(e)) fail("invalid escape sequence", escape_at);
                    const Utf8Decoded d = current();
                    // U+2028 and U+2029 continue the line like a line feed; anything else stands for itself.
                    if (d.cp != kLineSeparator && d.cp != kParagraphSeparator) out.append(s_.substr(i_, d.size));
                    i_ += d.size;
                }
            }
        }
    }

    std::string identifier() {
        const std::size_t start = i_;
        std::string out;
        // The first character is checked as an identifier start, every later one as an identifier
        // part.
        for (bool first = true;; first = false) {
            if (i_ >= s_.size()) {
                if (first) fail("unexpected end of input", i_);
                return out;
            }
            char32_t cp;
            std::size_t size = 0;
            const std::size_t here = i_;
            const bool escaped = s_[i_] == '\\';
            if (escaped) {
                if (!s_.substr(i_).starts_with("\\u")) fail("invalid identifier", here);
                i_ += 2;
                const long v = hex_digits(4);
                if (v < 0) fail("invalid identifier", here);
                // An escaped character must itself be a valid identifier character, or the whole
                // key fails.
                cp = static_cast<char32_t>(v);
            } else {
                const Utf8Decoded d = current();
                cp = d.cp;
                size = d.size;
            }
            const bool ok = first ? is_id_start(cp) : is_id_part(cp);
            if (!ok) {
                if (escaped) fail("invalid identifier", here);
                if (first) fail(start < s_.size() ? "expected a key" : "unexpected end of input", start);
                // The character that ends the key is left at the cursor; for "a:" the key is "a"
                // and ':' remains.
                return out;
            }
            if (escaped) append_utf8(out, cp);
            else {
                out.append(s_.substr(i_, size));
                i_ += size;
            }
        }
    }

    std::size_t digits() {
        const std::size_t from = i_;
        while (i_ < s_.size() && is_digit(s_[i_])) ++i_;
        return i_ - from;
    }

    nlohmann::json number() {
        const std::size_t start = i_;
        bool negative = false;
        // The sign is consumed here; '+' only sets negative to false, so "+5" reads as 5.
        if (at('+') || at('-')) negative = s_[i_++] == '-';
        if (word("Infinity")) {
            note_inexact(start);  // JSON has no text for it
            const double inf = std::numeric_limits<double>::infinity();
            return negative ? -inf : inf;
        }
        if (word("NaN")) {
            note_inexact(start);
            // The sign is not applied to NaN, so "-NaN" gives the same quiet NaN.
            return std::numeric_limits<double>::quiet_NaN();
        }

        // The value is built both exactly in 64 bits and as a double, for the case where it does
        // not fit.
        if (at('0') && i_ + 1 < s_.size() && (s_[i_ + 1] == 'x' || s_[i_ + 1] == 'X')) {
            i_ += 2;
            std::uint64_t magnitude = 0;
            double approx = 0;
            bool overflow = false;
            const std::size_t from = i_;
            for (int h; i_ < s_.size() && (h = hex_value(s_[i_])) >= 0; ++i_) {
                // Tested before multiplying: above max >> 4, the next "* 16" would not fit; once
                // set the flag stays and magnitude is no longer used.
                if (magnitude > (std::numeric_limits<std::uint64_t>::max() >> 4)) overflow = true;
                magnitude = magnitude * 16 + static_cast<unsigned>(h);
                approx = approx * 16 + h;
            }
            if (i_ == from) fail("invalid number", start);
            check_boundary(start, "invalid number");
            if (overflow) {
                note_inexact(start);
                // Too wide a hex number always counts as inexact, even when the double happens to
                // equal it.
                return negative ? -approx : approx;
            }
            // Positive hex numbers stay unsigned, like positive decimal ones.
            if (!negative) return magnitude;
            if (magnitude <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
                return -static_cast<std::int64_t>(magnitude);
            // -0x8000000000000000 is the single value beyond int64's positive range that still
            // fits as a signed integer.
            if (magnitude == static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + 1)
                return std::numeric_limits<std::int64_t>::min();
            const double v = -static_cast<double>(magnitude);
            // Example: -0xFFFFFFFFFFFFFFFF becomes -18446744073709551616.0, whose shortest digits
            // "18446744073709552" differ from "18446744073709551615", so it is noted.
            if (!writes_back_as(std::to_string(magnitude), "", "", v)) note_inexact(start);
            return v;
        }

        const std::size_t int_from = i_;
        // A leading zero is taken alone, so in "012" check_boundary meets the '1' and fails with
        // "invalid number".
        if (at('0')) ++i_;
        else digits();
        const std::string_view int_part = s_.substr(int_from, i_ - int_from);
        std::string_view frac_part;
        bool has_point = false;
        // "5." and ".5" both read; a lone "." or a sign with no digits fails just below.
        if (at('.')) {
            has_point = true;
            ++i_;
            const std::size_t f = i_;
            frac_part = s_.substr(f, digits());
        }
        if (int_part.empty() && frac_part.empty()) fail("invalid number", start);
        std::string_view exponent;
        if (at('e') || at('E')) {
            ++i_;
            const std::size_t e = i_;
            if (at('+') || at('-')) ++i_;
            // An exponent marker needs digits: "1e" and "1e+" fail.
            if (digits() == 0) fail("invalid number", start);
            exponent = s_.substr(e, i_ - e);
        }
        check_boundary(start, "invalid number");

        // Integers as the strict reader keeps them: negative ones signed, others unsigned, and a float
        // once they no longer fit.
        if (!has_point && exponent.empty()) {
            if (negative) {
                const std::string text = "-" + std::string(int_part);
                std::int64_t v = 0;
                const auto r = std::from_chars(text.data(), text.data() + text.size(), v);
                // A decimal integer too large for its type falls through and is read as a double
                // instead.
                if (r.ec == std::errc()) return v;
            } else {
                std::uint64_t v = 0;
                const auto r = std::from_chars(int_part.data(), int_part.data() + int_part.size(), v);
                if (r.ec == std::errc()) return v;
            }
        }
        // The parts are rebuilt into one shape for from_chars, so ".5" becomes "0.5" and "5."
        // becomes "5.0"; a '+' sign was already consumed.
        std::string text = negative ? "-" : "";
        text += int_part.empty() ? "0" : std::string(int_part);
        text += '.';
        text += frac_part.empty() ? "0" : std::string(frac_part);
        if (!exponent.empty()) {
            text += 'e';
            text += exponent;
        }
        double v = 0;
        const auto r = std::from_chars(text.data(), text.data() + text.size(), v);
        if (r.ec == std::errc::result_out_of_range) {
            // Too large reads as Infinity, too small as zero, as in the language JSON5 comes from.
            long exp10 = 0;
            if (!exponent.empty()) {
                const std::string_view digits_only =
                    exponent.starts_with('+') || exponent.starts_with('-') ? exponent.substr(1) : exponent;
                // More than nine exponent digits are capped at 1e9, which keeps stol in range and
                // is past any double anyway.
                exp10 = digits_only.size() > 9 ? 1000000000L : std::stol(std::string(digits_only));
                if (exponent.starts_with('-')) exp10 = -exp10;
            }
            const std::size_t lead = int_part.find_first_not_of('0');
            // The value is big when the first significant digit stands above the units place.
            // Example: "1e400" gives 400 + 1 > 0, so Infinity; "0.001e-400" gives -400 - 2, so
            // zero.
            const bool big = lead != std::string_view::npos
                                 ? exp10 + static_cast<long>(int_part.size() - lead) > 0
                                 : exp10 - static_cast<long>(frac_part.find_first_not_of('0')) > 0;
            v = big ? std::numeric_limits<double>::infinity() : 0.0;
            // Negative underflow gives -0.0, keeping the sign as written.
            if (negative) v = -v;
        } else if (r.ec != std::errc()) {
            fail("invalid number", start);
        }
        // Every float is checked; 0.1 writes back as "0.1" and passes, while
        // 0.10000000000000000001 is noted.
        if (!writes_back_as(int_part, frac_part, exponent, v)) note_inexact(start);
        return v;
    }
};

}  // namespace

Document parse_document(std::string_view text) { return Parser(text).document(); }

// The position of an inexact number is dropped here; callers that need it use parse_document.
nlohmann::json parse(std::string_view text) { return Parser(text).document().value; }

}  // namespace velto::json5
