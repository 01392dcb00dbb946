#include "agents/codex_config_text.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <utility>
#include <vector>

#include "base/unicode_text.hpp"
#include "base/utf8.hpp"

namespace velto::codex {
namespace {

using unicode::trim;
using unicode::trim_end;
using unicode::trim_start;

using Lines = std::vector<std::string_view>;

constexpr std::string_view kProviderName = "rivuzezeded";

constexpr std::array<std::string_view, 5> kInstallKeys = {
    "model", "model_provider", "openai_base_url", "forced_login_method", "experimental_bearer_token"};
constexpr std::array<std::string_view, 6> kRestoreKeys = {
    "model", "model_provider", "base_url", "openai_base_url", "forced_login_method", "experimental_bearer_token"};

// Split at "\n", one "\r" removed from each line's end; the empty piece after a final "\n" is no line.
Lines split_lines(std::string_view text) {
    Lines lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        const std::size_t next = end == std::string_view::npos ? text.size() : end + 1;
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(start, end - start);
        if (line.ends_with('\r')) line.remove_suffix(1);
        lines.push_back(line);
        start = next;
    }
    return lines;
}

std::string join_lines(const Lines& lines, std::size_t from = 0, std::size_t to = std::string_view::npos) {
    if (to > lines.size()) to = lines.size();
    std::size_t size = 0;
    for (std::size_t i = from; i < to; ++i) size += lines[i].size() + 1;
    std::string out;
    out.reserve(size);
    for (std::size_t i = from; i < to; ++i) {
        if (i != from) out += '\n';
        out += lines[i];
    }
    return out;
}

// The lines as the joined text would stand with its trailing white space removed.
void trim_trailing_space(Lines& lines) {
    while (!lines.empty() && trim(lines.back()).empty()) lines.pop_back();
    if (!lines.empty()) lines.back() = trim_end(lines.back());
}

// Trailing white space removed; a non-empty result ends with exactly one line feed.
std::string finish(Lines lines) {
    trim_trailing_space(lines);
    std::string text = join_lines(lines);
    if (!text.empty()) text += '\n';
    return text;
}

// ---- Lines as TOML reads them ----------------------------------------------------------------------

enum class Kind {
    kBlank,
    kComment,
    kHeader,   // a line that opens a table (one that TOML would refuse included)
    kSetting,  // key = value
    kContent,  // begins inside a multi-line string or array: part of the setting above
    kOther,
};

constexpr std::string_view kProviderTableName = "model_providers";

// A dotted key (or a table's name), as much of it as the edits look at: its parts are unquoted.
struct Key {
    std::string first;
    std::size_t parts = 0;
    bool second_is_provider = false;  // the second part is the provider's name

    bool is(std::string_view name) const { return parts == 1 && first == name; }
    // model_providers.rivuzezeded or a key inside it
    bool is_provider() const { return parts >= 2 && first == kProviderTableName && second_is_provider; }
};

struct LineInfo {
    Kind kind = Kind::kOther;
    Key path;             // header: the table; setting: the key
    bool valid = false;   // header: well-formed [name] or [[name]] with nothing but a comment after it
    bool array = false;   // header: [[name]]
    bool open = false;    // the line ends inside a value that goes on on the next line
    std::string_view value;  // setting: the text after "="
};

bool is_toml_blank(char c) { return c == ' ' || c == '\t'; }

std::size_t skip_blanks(std::string_view s, std::size_t i) {
    while (i < s.size() && is_toml_blank(s[i])) ++i;
    return i;
}

bool is_bare_key_char(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// One key part at `i`: bare, "basic" (escapes decoded) or 'literal'. None when it is not a key part.
std::optional<std::string> parse_key_part(std::string_view s, std::size_t& i) {
    if (i >= s.size()) return std::nullopt;
    if (s[i] == '\'') {
        const std::size_t end = s.find('\'', i + 1);
        if (end == std::string_view::npos) return std::nullopt;
        std::string part(s.substr(i + 1, end - i - 1));
        i = end + 1;
        return part;
    }
    if (s[i] == '"') {
        std::string part;
        for (std::size_t j = i + 1; j < s.size(); ++j) {
            const char c = s[j];
            if (c == '"') {
                i = j + 1;
                return part;
            }
            if (c != '\\') {
                part += c;
                continue;
            }
            if (++j >= s.size()) return std::nullopt;
            switch (s[j]) {
                case 'b': part += '\b'; break;
                case 't': part += '\t'; break;
                case 'n': part += '\n'; break;
                case 'f': part += '\f'; break;
                case 'r': part += '\r'; break;
                case '"': part += '"'; break;
                case '\\': part += '\\'; break;
                case 'u':
                case 'U': {
                    const std::size_t digits = s[j] == 'u' ? 4 : 8;
                    if (j + digits >= s.size()) return std::nullopt;
                    char32_t cp = 0;
                    for (std::size_t k = 1; k <= digits; ++k) {
                        const int v = hex_value(s[j + k]);
                        if (v < 0) return std::nullopt;
                        cp = cp * 16 + static_cast<char32_t>(v);
                    }
                    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
                    append_utf8(part, cp);
                    j += digits;
                    break;
                }
                default: return std::nullopt;
            }
        }
        return std::nullopt;
    }
    const std::size_t start = i;
    while (i < s.size() && is_bare_key_char(s[i])) ++i;
    if (i == start) return std::nullopt;
    return std::string(s.substr(start, i - start));
}

// A dotted key at `i`, blanks allowed around the dots; `i` ends after the blanks that follow it.
std::optional<Key> parse_key(std::string_view s, std::size_t& i) {
    Key key;
    for (;;) {
        i = skip_blanks(s, i);
        std::optional<std::string> part = parse_key_part(s, i);
        if (!part) return std::nullopt;
        if (key.parts == 0) key.first = std::move(*part);
        else if (key.parts == 1) key.second_is_provider = *part == kProviderName;
        ++key.parts;
        i = skip_blanks(s, i);
        if (i >= s.size() || s[i] != '.') return key;
        ++i;
    }
}

// Follows the values of settings from line to line: strings, multi-line strings, arrays and inline
// tables, so that a line inside a value is never taken for a table header, a setting or a marker.
class TomlLines {
public:
    LineInfo next(std::string_view line) {
        LineInfo info;
        if (mode_ != Mode::kStatement || depth_ > 0) {
            info.kind = Kind::kContent;
            scan_value(line, 0);
            info.open = in_value();
            return info;
        }
        const std::string_view t = trim_start(line);
        if (t.empty()) {
            info.kind = Kind::kBlank;
        } else if (t.front() == '#') {
            info.kind = Kind::kComment;
        } else if (t.front() == '[') {
            info.kind = Kind::kHeader;
            parse_header(t, info);
        } else {
            std::size_t i = 0;
            std::optional<Key> key = parse_key(t, i);
            if (key && i < t.size() && t[i] == '=') {
                info.kind = Kind::kSetting;
                info.path = std::move(*key);
                info.value = t.substr(i + 1);
                scan_value(t, i + 1);
                info.open = in_value();
            }
        }
        return info;
    }

private:
    enum class Mode { kStatement, kBasic, kLiteral };

    bool in_value() const { return mode_ != Mode::kStatement || depth_ > 0; }

    static void parse_header(std::string_view t, LineInfo& info) {
        std::size_t i = 1;
        info.array = t.size() > 1 && t[1] == '[';
        if (info.array) ++i;
        std::optional<Key> path = parse_key(t, i);
        if (!path) return;
        if (i >= t.size() || t[i] != ']') return;
        ++i;
        if (info.array) {
            if (i >= t.size() || t[i] != ']') return;
            ++i;
        }
        const std::string_view rest = trim_start(t.substr(i));
        if (!rest.empty() && rest.front() != '#') return;
        info.path = std::move(*path);
        info.valid = true;
    }

    // Reads a value from `i` to the end of the line (or to where the setting ends).
    void scan_value(std::string_view s, std::size_t i) {
        while (i < s.size()) {
            if (mode_ == Mode::kBasic) {
                while (i < s.size() && s[i] != '\\' && s[i] != '"') ++i;
                if (i >= s.size()) return;
                if (s[i] == '\\') {
                    i += 2;
                } else if (s.substr(i).starts_with("\"\"\"")) {
                    i = close_multi_line(s, i, '"');
                } else {
                    ++i;
                }
                continue;
            }
            if (mode_ == Mode::kLiteral) {
                const std::size_t end = s.find("'''", i);
                if (end == std::string_view::npos) return;
                i = close_multi_line(s, end, '\'');
                continue;
            }
            const char c = s[i];
            if (c == '#') return;
            if (c == '"' || c == '\'') {
                const std::string_view triple = c == '"' ? "\"\"\"" : "'''";
                if (s.substr(i).starts_with(triple)) {
                    mode_ = c == '"' ? Mode::kBasic : Mode::kLiteral;
                    i += 3;
                } else {
                    i = skip_one_line_string(s, i);
                }
            } else if (c == '[' || c == '{') {
                ++depth_;
                ++i;
            } else if (c == ']' || c == '}') {
                if (depth_ > 0) --depth_;
                ++i;
                if (depth_ == 0) return;  // the setting's value ends here
            } else {
                ++i;
            }
        }
    }

    // After the closing triple quote; up to two more quotes right before it still belong to the string.
    std::size_t close_multi_line(std::string_view s, std::size_t at, char quote) {
        std::size_t i = at + 3;
        for (int extra = 0; extra < 2 && i < s.size() && s[i] == quote; ++extra) ++i;
        mode_ = Mode::kStatement;
        return i;
    }

    static std::size_t skip_one_line_string(std::string_view s, std::size_t i) {
        const char quote = s[i];
        for (++i; i < s.size() && s[i] != quote; ++i) {
            if (quote == '"' && s[i] == '\\') ++i;
        }
        return i + 1;
    }

    Mode mode_ = Mode::kStatement;
    int depth_ = 0;
};

// Every line's kind, or the kinds up to the first table header only.
std::vector<LineInfo> classify(const Lines& lines, bool until_first_header = false) {
    std::vector<LineInfo> infos;
    infos.reserve(lines.size());
    TomlLines reader;
    for (const std::string_view line : lines) {
        infos.push_back(reader.next(line));
        if (until_first_header && infos.back().kind == Kind::kHeader) break;
    }
    return infos;
}

// The index after the last line of the setting that starts at `i`, or none when its value never ends
// (such a setting is left alone: whatever follows it is part of the value).
std::optional<std::size_t> setting_end(const std::vector<LineInfo>& infos, std::size_t i) {
    while (infos[i].open) {
        if (++i == infos.size()) return std::nullopt;
    }
    return i + 1;
}


// ---- The edits -------------------------------------------------------------------------------------

struct WithoutBlocks {
    Lines lines;
    Lines kept;           // the kept lines of the removed blocks, in order
    bool found = false;   // a marker line was there
};

bool is_marker_line(std::string_view line, std::string_view marker) { return trim(line) == marker; }

// The kept line that this block line carries, if it is one.
std::optional<std::string_view> kept_line_of(std::string_view line) {
    std::string_view t = trim_start(line);
    if (!t.starts_with(kKeptPrefix)) return std::nullopt;
    t.remove_prefix(kKeptPrefix.size());
    if (t.starts_with(' ')) t.remove_prefix(1);
    return t;
}

WithoutBlocks remove_blocks(const Lines& lines) {
    const std::vector<LineInfo> infos = classify(lines);
    constexpr std::size_t kNone = std::string_view::npos;
    WithoutBlocks out;

    // A marker counts only as a whole line outside any value. A start pairs with the first end after it
    // unless another start comes first; then the earlier start is the stray one. Stray marker lines go.
    std::vector<std::size_t> block_end(lines.size(), kNone);  // at a paired start: its end's index
    std::vector<bool> stray(lines.size(), false);
    std::size_t open = kNone;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (infos[i].kind != Kind::kComment) continue;
        if (is_marker_line(lines[i], kStartMarker)) {
            out.found = true;
            if (open != kNone) stray[open] = true;
            open = i;
        } else if (is_marker_line(lines[i], kEndMarker)) {
            out.found = true;
            if (open != kNone) {
                block_end[open] = i;
                open = kNone;
            } else {
                stray[i] = true;
            }
        }
    }
    if (open != kNone) stray[open] = true;

    // The text before a block loses its trailing white space, the text after it its leading empty
    // lines, and the two meet at one line feed.
    out.lines.reserve(lines.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (stray[i]) continue;
        if (block_end[i] == kNone) {
            out.lines.push_back(lines[i]);
            continue;
        }
        for (std::size_t k = i + 1; k < block_end[i]; ++k) {
            if (const auto kept = kept_line_of(lines[k])) out.kept.push_back(*kept);
        }
        trim_trailing_space(out.lines);
        i = block_end[i];
        while (i + 1 < lines.size() && lines[i + 1].empty()) ++i;
    }
    return out;
}

Lines remove_provider_table(const Lines& lines) {
    const std::vector<LineInfo> infos = classify(lines);
    Lines kept;
    kept.reserve(lines.size());
    bool inside = false;     // within the provider table or one of its sub-tables
    bool top = true;         // the lines stand at top level
    bool providers = false;  // the lines stand in [model_providers]
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const LineInfo& info = infos[i];
        if (info.kind == Kind::kHeader) {
            const bool table = info.valid && !info.array;  // "[[...]]" and broken headers are others
            inside = table && info.path.is_provider();
            top = false;
            providers = table && info.path.is(kProviderTableName);
            if (!inside) kept.push_back(lines[i]);
            continue;
        }
        if (inside) continue;
        if (info.kind == Kind::kSetting) {
            // A dotted key such as model_providers.rivuzezeded.base_url defines the provider table too.
            const bool ours = (top && info.path.is_provider()) || (providers && info.path.first == kProviderName);
            if (ours) {
                if (const auto end = setting_end(infos, i)) {
                    i = *end - 1;
                    continue;
                }
            }
        }
        kept.push_back(lines[i]);
    }
    return kept;
}

// model_provider set to the service's provider: a line of an install, never one of the user's.
bool is_our_provider_setting(const LineInfo& info) {
    if (info.kind != Kind::kSetting || !info.path.is("model_provider")) return false;
    const std::string_view v = info.value.substr(skip_blanks(info.value, 0));
    for (const std::string_view quoted : {"\"rivuzezeded\"", "'rivuzezeded'"}) {
        if (!v.starts_with(quoted)) continue;
        const std::string_view rest = trim_start(v.substr(quoted.size()));
        if (rest.empty() || rest.front() == '#') return true;
    }
    return false;
}

bool selects_our_provider(const Lines& lines) {
    for (const LineInfo& info : classify(lines, true)) {
        if (info.kind == Kind::kHeader) return false;
        if (is_our_provider_setting(info)) return true;
    }
    return false;
}

struct TopLevel {
    Lines kept;
    Lines displaced;  // the lines of the dropped settings, in order
};

// Drops the top-level settings whose key is one of `keys` (in every TOML spelling), each with all of
// its lines; nothing after the first table header is dropped.
template <std::size_t N>
TopLevel drop_top_level_keys(const Lines& lines, const std::array<std::string_view, N>& keys) {
    const std::vector<LineInfo> infos = classify(lines, true);
    TopLevel out;
    out.kept.reserve(lines.size());
    for (std::size_t i = 0; i < infos.size(); ++i) {
        const LineInfo& info = infos[i];
        if (info.kind == Kind::kSetting &&
            std::find(keys.begin(), keys.end(), info.path.first) != keys.end()) {
            if (const auto end = setting_end(infos, i)) {
                if (!is_our_provider_setting(info)) {
                    out.displaced.insert(out.displaced.end(), lines.begin() + static_cast<std::ptrdiff_t>(i),
                                         lines.begin() + static_cast<std::ptrdiff_t>(*end));
                }
                i = *end - 1;
                continue;
            }
        }
        out.kept.push_back(lines[i]);
    }
    out.kept.insert(out.kept.end(), lines.begin() + static_cast<std::ptrdiff_t>(infos.size()), lines.end());
    return out;
}

std::size_t first_header(const Lines& lines) {
    const std::vector<LineInfo> infos = classify(lines, true);
    return !infos.empty() && infos.back().kind == Kind::kHeader ? infos.size() - 1 : lines.size();
}

// The steps that install and restore share: the old blocks, then the provider table.
struct Stripped {
    Lines lines;
    Lines kept;
    bool routed = false;  // something of an install was there: a marker or the provider table
};

Stripped strip_blocks_and_provider(std::string_view current) {
    WithoutBlocks blocks = remove_blocks(split_lines(unicode::without_bom(current)));
    trim_trailing_space(blocks.lines);
    Lines lines = remove_provider_table(blocks.lines);
    const bool provider = lines.size() != blocks.lines.size();
    trim_trailing_space(lines);
    return {std::move(lines), std::move(blocks.kept), blocks.found || provider};
}

void strip_empty_lines_at_ends(Lines& lines) {
    std::size_t from = 0;
    while (from < lines.size() && lines[from].empty()) ++from;
    lines.erase(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(from));
    while (!lines.empty() && lines.back().empty()) lines.pop_back();
}

}  // namespace

std::string json_quote(std::string_view text) {
    if (!is_valid_utf8(text)) return "\"\"";
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(text.size() + 2);
    out += '"';
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case 0x08: out += "\\b"; break;
            case 0x09: out += "\\t"; break;
            case 0x0A: out += "\\n"; break;
            case 0x0C: out += "\\f"; break;
            case 0x0D: out += "\\r"; break;
            default:
                if (c < 0x20 || c == 0x7F) {
                    out += "\\u00";
                    out += kHex[c >> 4];
                    out += kHex[c & 0xF];
                } else {
                    out += ch;
                }
        }
    }
    out += '"';
    return out;
}

std::string routing_block(std::string_view api_base_url, std::string_view model, std::string_view api_key,
                          const std::vector<std::string_view>& kept) {
    std::string b;
    b += kStartMarker;
    b += "\nmodel = " + json_quote(model);
    b += "\nmodel_provider = \"rivuzezeded\"\n\n[model_providers.rivuzezeded]\nname = \"RivuzEzeded\"";
    b += "\nbase_url = " + json_quote(api_base_url);
    b += "\nwire_api = \"responses\"\nrequires_openai_auth = true\nsupports_websockets = false";
    b += "\nexperimental_bearer_token = " + json_quote(api_key);
    for (const std::string_view line : kept) {
        b += '\n';
        b += kKeptPrefix;
        b += ' ';
        b += line;
    }
    b += '\n';
    b += kEndMarker;
    return b;
}

std::string strip_marked_blocks(std::string_view text) {
    return finish(remove_blocks(split_lines(unicode::without_bom(text))).lines);
}

std::string strip_provider_table(std::string_view text) {
    return finish(remove_provider_table(split_lines(unicode::without_bom(text))));
}

std::string build_codex_config_text(std::string_view current, std::string_view api_base_url,
                                    std::string_view model, std::string_view api_key) {
    // A leading byte-order mark would hide the first table header: the block would then land inside
    // that table and Codex would not be routed although the TOML check passes.
    Stripped stripped = strip_blocks_and_provider(current);
    TopLevel top = drop_top_level_keys(stripped.lines, kInstallKeys);
    // The user's own settings that the block displaces stay inside it, for the restore to put back.
    Lines kept = std::move(stripped.kept);
    kept.insert(kept.end(), top.displaced.begin(), top.displaced.end());
    const std::string block = routing_block(api_base_url, model, api_key, kept);

    Lines& body = top.kept;
    strip_empty_lines_at_ends(body);
    if (body.empty()) return block + "\n";
    const std::size_t header = first_header(body);
    if (header == body.size()) return join_lines(body) + "\n\n" + block + "\n";

    const std::string before_all = join_lines(body, 0, header);
    const std::string_view before = trim_end(before_all);
    const std::string after = join_lines(body, header);
    std::string out;
    out.reserve(before.size() + block.size() + after.size() + 6);
    if (!before.empty()) {
        out += before;
        out += "\n\n";
    }
    out += block;
    out += "\n\n";
    out += after;
    out += '\n';
    return out;
}

std::string strip_codex_router_config(std::string_view current) {
    Stripped stripped = strip_blocks_and_provider(current);
    // The top-level keys go only from a file that an install touched: in any other file they are the
    // user's own (a second restore must not take what the first one gave back).
    Lines lines = stripped.routed || selects_our_provider(stripped.lines)
                      ? drop_top_level_keys(stripped.lines, kRestoreKeys).kept
                      : std::move(stripped.lines);
    if (!stripped.kept.empty()) {
        // Back where the top-level settings end: after the last top-level line that is not blank.
        std::size_t at = first_header(lines);
        while (at > 0 && trim(lines[at - 1]).empty()) --at;
        lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(at), stripped.kept.begin(), stripped.kept.end());
    }
    return finish(std::move(lines));
}

}  // namespace velto::codex
