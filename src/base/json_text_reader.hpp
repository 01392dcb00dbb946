#pragma once
// A strict JSON text reader for the records that are read from files rather than from a parsed value.
// A parsed value cannot tell a duplicate key or where a fault stands, so this one reads the text
// itself and reports every failure as "{reason} at line {line} column {column}" (lines from 1;
// columns in bytes, the column of the last byte read, or of the offending byte when one was looked
// at but not taken).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace velto {

class JsonTextReader {
public:
    explicit JsonTextReader(std::string_view text) : text_(text) {}

    struct Number {
        enum class Kind { Unsigned, Signed, Float } kind;
        std::uint64_t u = 0;
        std::int64_t i = 0;
        double f = 0;
    };

    // Skips blanks and returns the next byte without taking it, or -1 at the end.
    int peek_token();
    int peek() const { return pos_ < text_.size() ? static_cast<unsigned char>(text_[pos_]) : -1; }
    void bump() { ++pos_; }

    std::string read_string();  // at '"'
    Number read_number();       // at '-' or a digit
    void read_literal(std::string_view word);  // "true", "false" or "null", at its first letter
    void skip_value();          // any JSON value, checked

    // For a value of the wrong kind at the cursor: takes a scalar and describes it ("integer `5`",
    // "string \"x\"", "null"); leaves an array or an object in place ("sequence", "map").
    std::string take_unexpected();

    // Nesting guard shared by every opened array and object.
    void enter();
    void leave() { --depth_; }

    [[noreturn]] void fail(const std::string& reason) const;       // at the last byte read
    [[noreturn]] void fail_peek(const std::string& reason) const;  // at the byte looked at

    // After the top-level value: only blanks may follow.
    void finish();

private:
    std::string position_text(std::size_t index) const;
    void append_code_point(std::string& out, std::uint32_t cp);
    std::uint32_t read_hex4();
    void check_utf8(std::size_t begin, std::size_t end) const;

    std::string_view text_;
    std::size_t pos_ = 0;
    int depth_ = 0;
};

}  // namespace velto
