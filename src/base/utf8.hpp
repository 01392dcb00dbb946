#pragma once
// The one UTF-8 decoder and encoder of the core. Ill-formed input is handled in two forms: the strict
// one refuses it (is_valid_utf8, or decode_utf8's invalid answer), the lossy one replaces each maximal
// ill-formed subsequence with one U+FFFD, as the WHATWG encoding standard (and so every browser)
// decodes: a truncated sequence costs one replacement and the byte after it is kept.
#include <cstddef>
#include <string>
#include <string_view>

namespace velto {

// What decode_utf8 answers for an ill-formed sequence.
inline constexpr char32_t kInvalidCodePoint = 0xFFFFFFFF;

struct Utf8Decoded {
    char32_t cp;       // the scalar value, or kInvalidCodePoint
    std::size_t size;  // bytes taken: the sequence, or its maximal ill-formed subpart (at least 1)
};

// Strict UTF-8 at `at` (which must be inside `bytes`): no overlong forms, no surrogates, nothing
// above U+10FFFF.
Utf8Decoded decode_utf8(std::string_view bytes, std::size_t at);

// Appends the UTF-8 form of a scalar value.
void append_utf8(std::string& out, char32_t cp);

bool is_valid_utf8(std::string_view bytes);

// The lossy form: each maximal ill-formed subpart becomes one U+FFFD.
std::string utf8_lossy(std::string_view bytes);

// The first `count` code points of a UTF-8 text (all of it when shorter); an ill-formed subpart counts
// as one, as it would once replaced.
std::string utf8_prefix(std::string_view text, std::size_t count);

}  // namespace velto
