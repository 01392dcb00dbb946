#pragma once
// A JSON5 reader producing the core's JSON values. Agent files are edited by people and other tools,
// so they are read leniently: comments, trailing commas, identifier keys, single-quoted strings, hex,
// Infinity and NaN and the rest of JSON5. Plain JSON reads exactly as nlohmann::json::parse reads it.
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

// Duplicate keys: the last one wins, as in JSON5 and in the strict JSON reader.
nlohmann::json parse(std::string_view text);

}  // namespace velto::json5
