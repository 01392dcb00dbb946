#pragma once
// A JSON5 reader producing the core's JSON values. Agent files are edited by people and other tools,
// so they are read leniently: comments, trailing commas, identifier keys, single-quoted strings, hex,
// Infinity and NaN and the rest of JSON5. Plain JSON reads exactly as nlohmann::json::parse reads it.
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/error.hpp"

namespace velto::json5 {

// Objects and arrays nested deeper than this are refused rather than risking the stack.
inline constexpr int kMaxDepth = 512;

// Thrown for text that is not one JSON5 value. what() is "{reason} at line {L}, column {C}" (both
// from 1, columns in code points); it never quotes the text, which may hold tokens.
class ParseError : public Error {
public:
    ParseError(const std::string& reason, std::size_t line, std::size_t column);
    std::size_t line() const { return line_; }
    std::size_t column() const { return column_; }

private:
    std::size_t line_;
    std::size_t column_;
};

struct Position {
    std::size_t line;
    std::size_t column;
};

struct Document {
    nlohmann::json value;
    // The first number whose value no JSON text written from `value` gives back: one beyond a
    // double's range (1e400) or precision (18446744073709551617, 0.10000000000000000001), Infinity
    // and NaN. A file holding one cannot be rewritten without changing what the user wrote.
    std::optional<Position> inexact_number;
};

// Duplicate keys: the last one wins, as in JSON5 and in the strict JSON reader.
Document parse_document(std::string_view text);
nlohmann::json parse(std::string_view text);

}  // namespace velto::json5
