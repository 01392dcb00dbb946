/*
 * Converts between a colon-separated search path and its list of folders: splitting cuts at each
 * colon, and joining puts one colon between neighbours.
 */
#include "platform/search_path.hpp"

namespace velto::platform {

std::vector<std::string> split_search_path(std::string_view text) {
    std::vector<std::string> entries;
    if (text.empty()) return entries;
    std::size_t start = 0;
    while (true) {
        const std::size_t colon = text.find(':', start);
        // A colon at the end, or two in a row, yields an empty entry, so "a::b" gives a, an empty
        // entry and b.
        entries.emplace_back(text.substr(start, colon == std::string_view::npos ? std::string_view::npos : colon - start));
        if (colon == std::string_view::npos) return entries;
        start = colon + 1;
    }
}

std::string join_search_path(const std::vector<std::string>& folders) {
    std::string text;
    for (std::size_t i = 0; i < folders.size(); ++i) {
        if (i > 0) text += ':';
        text += folders[i];
    }
    return text;
}

}  // namespace velto::platform
