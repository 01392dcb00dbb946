/*
 * Reads JSON text byte by byte from a cursor over a string_view it does not own, checking the
 * grammar as it goes instead of building a tree, so the text must outlive the reader. Callers
 * drive it: they look ahead with peek_token, call the matching read function or skip_value, and
 * call finish after the top-level value. Every failure throws Error with a position suffix; fail
 * names the last byte taken and fail_peek the byte under the cursor. Strings come back unescaped
 * as UTF-8, and numbers as unsigned, signed or double. Arrays and objects are only skipped here,
 * under one nesting limit shared through depth_.
 */
#include "base/json_text_reader.hpp"

#include <charconv>

#include "base/error.hpp"
#include "base/json_render.hpp"
#include "base/utf8.hpp"

namespace velto {

namespace {
// Deepest nesting of arrays and objects that enter accepts; opening a 129th level fails.
constexpr int kMaxDepth = 128;
bool is_blank(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool is_digit(int c) { return c >= '0' && c <= '9'; }
}  // namespace

std::string JsonTextReader::position_text(std::size_t index) const {
    std::size_t line = 1, line_start = 0;
    for (std::size_t i = 0; i < index && i < text_.size(); ++i) {
        if (text_[i] == '\n') {
            ++line;
            line_start = i + 1;
        }
    }
    return " at line " + std::to_string(line) + " column " + std::to_string(index - line_start);
}

// pos_ already stands past the byte just taken, so the column names that byte.
void JsonTextReader::fail(const std::string& reason) const { throw Error(reason + position_text(pos_)); }

// Adding one names the byte under the cursor, counted from 1; at the end the index stays at
// text_.size(), one column past the last byte.
void JsonTextReader::fail_peek(const std::string& reason) const {
    throw Error(reason + position_text(pos_ < text_.size() ? pos_ + 1 : text_.size()));
}

// Only the four JSON blanks are skipped: space, tab, LF and CR. Any other white space stays and is
// reported as an unexpected byte.
int JsonTextReader::peek_token() {
    while (is_blank(peek())) ++pos_;
    return peek();
}

// The counter rises before the check, so the error stands at the bracket that would open the level
// past the limit. Each successful path through skip_value pairs this with leave.
void JsonTextReader::enter() {
    if (++depth_ > kMaxDepth) fail_peek("recursion limit exceeded");
}

void JsonTextReader::finish() {
    if (peek_token() != -1) fail_peek("trailing characters");
}

// Each byte is taken before it is compared, so a mismatch such as "nul1" is reported at the wrong
// byte itself.
void JsonTextReader::read_literal(std::string_view word) {
    for (char expected : word) {
        const int c = peek();
        if (c == -1) fail("EOF while parsing a value");
        ++pos_;
        if (c != static_cast<unsigned char>(expected)) fail("expected ident");
    }
}

std::uint32_t JsonTextReader::read_hex4() {
    std::uint32_t value = 0;
    for (int k = 0; k < 4; ++k) {
        const int c = peek();
        if (c == -1) fail("EOF while parsing a string");
        ++pos_;
        int digit;
        if (c >= '0' && c <= '9') digit = c - '0';
        else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
        else fail("invalid escape");
        value = value * 16 + static_cast<std::uint32_t>(digit);
    }
    return value;
}

void JsonTextReader::append_code_point(std::string& out, std::uint32_t cp) { append_utf8(out, cp); }

// The records keep texts as UTF-8; a file with other bytes inside a string is refused here rather
// than handed on.
void JsonTextReader::check_utf8(std::size_t begin, std::size_t end) const {
    // Decoding from a view cut at `end` keeps a multi-byte sequence from borrowing bytes past the
    // run; the error column is the first byte of the bad sequence.
    for (std::size_t i = begin; i < end;) {
        const Utf8Decoded d = decode_utf8(text_.substr(0, end), i);
        if (d.cp == kInvalidCodePoint) throw Error("invalid unicode code point" + position_text(i + 1));
        i += d.size;
    }
}

std::string JsonTextReader::read_string() {
    ++pos_;  // the opening quote
    std::string out;
    // Plain bytes are not copied one at a time: run_start marks the start of the current unescaped
    // run, and flush checks that run as UTF-8 and appends it whole before each escape and at the
    // closing quote.
    std::size_t run_start = pos_;
    auto flush = [&] {
        check_utf8(run_start, pos_);
        out.append(text_.substr(run_start, pos_ - run_start));
    };
    for (;;) {
        const int c = peek();
        // Moving pos_ to the end makes the error name the column just past the last byte.
        if (c == -1) {
            pos_ = text_.size();
            fail("EOF while parsing a string");
        }
        if (c == '"') {
            flush();
            ++pos_;
            return out;
        }
        // Raw bytes below 0x20 are refused because they must be written as escapes. Taking the
        // byte first points the column at it.
        if (c < 0x20) {
            ++pos_;
            fail("control character (\\u0000-\\u001F) found while parsing a string");
        }
        if (c != '\\') {
            ++pos_;
            continue;
        }
        flush();
        ++pos_;
        const int e = peek();
        if (e == -1) fail("EOF while parsing a string");
        ++pos_;
        switch (e) {
            case '"': out.push_back('"'); break;
            case '\\': out.push_back('\\'); break;
            case '/': out.push_back('/'); break;
            case 'b': out.push_back('\b'); break;
            case 'f': out.push_back('\f'); break;
            case 'n': out.push_back('\n'); break;
            case 'r': out.push_back('\r'); break;
            case 't': out.push_back('\t'); break;
            case 'u': {
                std::uint32_t cp = read_hex4();
                // A trailing surrogate with no leading one before it is refused.
                if (cp >= 0xDC00 && cp <= 0xDFFF) fail("invalid unicode code point");
                if (cp >= 0xD800 && cp <= 0xDBFF) {
                    if (peek() != '\\') fail("lone leading surrogate in hex escape");
                    ++pos_;
                    if (peek() != 'u') {
                        if (peek() == -1) fail("EOF while parsing a string");
                        ++pos_;
                        fail("lone leading surrogate in hex escape");
                    }
                    ++pos_;
                    const std::uint32_t low = read_hex4();
                    if (low < 0xDC00 || low > 0xDFFF) fail("invalid unicode code point");
                    cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                }
                append_code_point(out, cp);
                break;
            }
            default: fail("invalid escape");
        }
        // The next plain run begins after the escape.
        run_start = pos_;
    }
}

// Scans the number grammar first and then converts the whole lexeme. An integer with no fraction
// and no exponent becomes Unsigned, or Signed when it has a minus. An integer that overflows 64
// bits, and any number with '.' or an exponent, becomes Float.
JsonTextReader::Number JsonTextReader::read_number() {
    const std::size_t start = pos_;
    bool negative = false, integral = true;
    if (peek() == '-') {
        negative = true;
        ++pos_;
    }
    const int first = peek();
    if (first == -1) fail("EOF while parsing a value");
    ++pos_;
    if (!is_digit(first)) fail("invalid number");
    // A leading zero may not be followed by another digit, so "01" fails at the '1'.
    if (first == '0') {
        if (is_digit(peek())) fail_peek("invalid number");
    } else {
        while (is_digit(peek())) ++pos_;
    }
    if (peek() == '.') {
        integral = false;
        ++pos_;
        // A '.' or an exponent needs at least one digit after it, so "1." and "1e+" fail here.
        if (!is_digit(peek())) {
            if (peek() == -1) fail_peek("EOF while parsing a value");
            fail_peek("invalid number");
        }
        while (is_digit(peek())) ++pos_;
    }
    if (peek() == 'e' || peek() == 'E') {
        integral = false;
        ++pos_;
        if (peek() == '+' || peek() == '-') ++pos_;
        if (!is_digit(peek())) {
            if (peek() == -1) fail_peek("EOF while parsing a value");
            fail_peek("invalid number");
        }
        while (is_digit(peek())) ++pos_;
    }
    const char* b = text_.data() + start;
    const char* e = text_.data() + pos_;
    Number n{Number::Kind::Float};
    if (integral) {
        if (negative) {
            if (std::from_chars(b, e, n.i).ec == std::errc{}) {
                n.kind = Number::Kind::Signed;
                return n;
            }
        } else if (std::from_chars(b, e, n.u).ec == std::errc{}) {
            n.kind = Number::Kind::Unsigned;
            return n;
        }
    }
    // Integers beyond 64 bits read as floats.
    if (std::from_chars(b, e, n.f).ec == std::errc::result_out_of_range) {
        // Too small reads as zero; too large is refused.
        const std::string_view lexeme(b, static_cast<std::size_t>(e - b));
        const auto exp_at = lexeme.find_first_of("eE");
        // Tiny means the exponent carries a minus. "1e-400" reads as zero with its sign kept,
        // while "1e400" has no minus and fails.
        const bool tiny = exp_at != std::string_view::npos && exp_at + 1 < lexeme.size() && lexeme[exp_at + 1] == '-';
        if (!tiny) fail("number out of range");
        n.f = negative ? -0.0 : 0.0;
    }
    return n;
}

void JsonTextReader::skip_value() {
    const int c = peek_token();
    switch (c) {
        // fail_peek never returns, so these case labels do not run on into the next one.
        case -1: fail_peek("EOF while parsing a value");
        case '"': read_string(); return;
        case 't': read_literal("true"); return;
        case 'f': read_literal("false"); return;
        case 'n': read_literal("null"); return;
        case '[': {
            enter();
            ++pos_;
            int next = peek_token();
            if (next == ']') {
                ++pos_;
                leave();
                return;
            }
            for (;;) {
                if (next == -1) fail_peek("EOF while parsing a list");
                // Recursion for nested values; enter bounds its depth.
                skip_value();
                next = peek_token();
                if (next == ']') break;
                if (next == -1) fail_peek("EOF while parsing a list");
                if (next != ',') fail_peek("expected `,` or `]`");
                ++pos_;
                next = peek_token();
                // A comma must be followed by another value, so "[1,]" fails at the ']'.
                if (next == ']') fail_peek("trailing comma");
            }
            ++pos_;
            leave();
            return;
        }
        case '{': {
            enter();
            ++pos_;
            int next = peek_token();
            if (next == '}') {
                ++pos_;
                leave();
                return;
            }
            for (;;) {
                if (next == -1) fail_peek("EOF while parsing an object");
                if (next != '"') fail_peek("key must be a string");
                // Keys are read in full like string values, so a bad escape or bad UTF-8 in a key
                // fails the same way.
                read_string();
                next = peek_token();
                if (next == -1) fail_peek("EOF while parsing an object");
                if (next != ':') fail_peek("expected `:`");
                ++pos_;
                skip_value();
                next = peek_token();
                if (next == '}') break;
                if (next == -1) fail_peek("EOF while parsing an object");
                if (next != ',') fail_peek("expected `,` or `}`");
                ++pos_;
                next = peek_token();
                if (next == '}') fail_peek("trailing comma");
                if (next == -1) fail_peek("EOF while parsing a value");
            }
            ++pos_;
            leave();
            return;
        }
        default:
            if (c == '-' || is_digit(c)) {
                read_number();
                return;
            }
            fail_peek("expected value");
    }
}

// Scalars are consumed so the caller can go on past them. An array or an object is only named, and
// the cursor stays on its bracket.
std::string JsonTextReader::take_unexpected() {
    const int c = peek_token();
    switch (c) {
        case -1: fail_peek("EOF while parsing a value");
        case '"': return unexpected_string(read_string());
        case 't': read_literal("true"); return "boolean `true`";
        case 'f': read_literal("false"); return "boolean `false`";
        case 'n': read_literal("null"); return "null";
        case '[': return "sequence";
        case '{': return "map";
        default:
            if (c == '-' || is_digit(c)) {
                const Number n = read_number();
                switch (n.kind) {
                    case Number::Kind::Unsigned: return unexpected_unsigned(n.u);
                    case Number::Kind::Signed: return unexpected_signed(n.i);
                    case Number::Kind::Float: return unexpected_float(n.f);
                }
            }
            fail_peek("expected value");
    }
}

}  // namespace velto
