#pragma once
// The platform's rules for a search-path text (the value of PATH): how it splits into folders and how
// folders join into one. Windows separates with ";" and lets a double-quoted stretch hold one; this
// platform separates with ":".
#include <string>
#include <string_view>
#include <vector>

namespace velto::platform {

// The entries in order, empty ones included (callers drop what is no folder).
std::vector<std::string> split_search_path(std::string_view text);

// The folders joined with the separator; no separator at either end, an empty list gives "".
std::string join_search_path(const std::vector<std::string>& folders);

}  // namespace velto::platform
