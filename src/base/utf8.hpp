#pragma once
// UTF-8 checks shared by the file helpers and the program runner.
#include <string>
#include <string_view>

namespace velto {

bool is_valid_utf8(std::string_view bytes);

// Replaces each maximal ill-formed subpart with U+FFFD (the Unicode recommended practice, as browsers
// decode), so that a truncated sequence costs one replacement and the byte after it is kept.
std::string utf8_lossy(std::string_view bytes);

// The first `count` code points of valid UTF-8 text (all of it when shorter).
std::string utf8_prefix(std::string_view text, std::size_t count);

}  // namespace velto
