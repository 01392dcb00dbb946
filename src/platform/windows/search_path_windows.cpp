// Windows search-path texts: entries separated by ";", where a double-quoted stretch may hold a ";"
// and loses its quotation marks (the form the system's own lookup reads).
#include "platform/search_path.hpp"

namespace velto::platform {

std::vector<std::string> split_search_path(std::string_view text) {
    std::vector<std::string> entries;
    if (text.empty()) return entries;
    std::string entry;
    bool quoted = false;
    for (const char c : text) {
        if (c == '"') {
            quoted = !quoted;
        } else if (c == ';' && !quoted) {
            entries.push_back(std::move(entry));
            entry.clear();
        } else {
            entry += c;
        }
    }
    entries.push_back(std::move(entry));
    return entries;
}

std::string join_search_path(const std::vector<std::string>& folders) {
    std::string text;
    for (std::size_t i = 0; i < folders.size(); ++i) {
        if (i > 0) text += ';';
        // A folder that holds the separator is quoted, so that it splits back whole.
        const bool quote = folders[i].find(';') != std::string::npos;
        text += quote ? '"' + folders[i] + '"' : folders[i];
    }
    return text;
}

}  // namespace velto::platform
