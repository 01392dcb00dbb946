#include "agents/codex_config_text.hpp"

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

#include "base/unicode_text.hpp"
#include "base/utf8.hpp"

namespace velto::codex {
namespace {

using unicode::trim;
using unicode::trim_end;
using unicode::trim_start;

// Split at "\n", one "\r" removed from each line's end; the empty piece after a final "\n" is no line.
std::vector<std::string_view> split_lines(std::string_view text) {
    std::vector<std::string_view> lines;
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

std::string join_lines(const std::vector<std::string_view>& lines, std::size_t from = 0,
                       std::size_t to = std::string_view::npos) {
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

std::string_view strip_line_feeds(std::string_view s) {
    while (s.starts_with('\n')) s.remove_prefix(1);
    while (s.ends_with('\n')) s.remove_suffix(1);
    return s;
}

// Trailing white space removed; a non-empty result ends with exactly one line feed.
std::string finish(std::string text) {
    text.resize(trim_end(text).size());
    if (!text.empty()) text += '\n';
    return text;
}

// Tells which lines begin inside a multi-line TOML string. Such a line is string content: it is never
// a table header nor a setting, so the block cannot land inside a string (where the file would still
// parse, the install would report success and Codex would get the key as text instead of a route).
class MultiLineStrings {
public:
    // Feeds one line; answers whether it began inside a multi-line string.
    bool inside(std::string_view line) {
        const bool was_inside = state_ != State::kNone;
        std::size_t i = 0;
        const auto starts = [&](std::string_view what) { return line.substr(i).starts_with(what); };
        const auto close = [&](std::string_view delimiter) {
            i += delimiter.size();
            // Up to two more quotes right before the end still belong to the string.
            for (int extra = 0; extra < 2 && i < line.size() && line[i] == delimiter[0]; ++extra) ++i;
            state_ = State::kNone;
        };
        constexpr std::size_t npos = std::string_view::npos;
        while (i < line.size()) {
            if (state_ == State::kBasic) {
                while (i < line.size() && line[i] != '\\' && line[i] != '"') ++i;
                if (i == line.size()) break;
                if (line[i] == '\\') i += 2;
                else if (starts("\"\"\"")) close("\"\"\"");
                else ++i;
                continue;
            }
            if (state_ == State::kLiteral) {
                i = line.find("'''", i);
                if (i == npos) break;
                close("'''");
                continue;
            }
            while (i < line.size() && line[i] != '#' && line[i] != '"' && line[i] != '\'') ++i;
            if (i == line.size() || line[i] == '#') break;
            if (starts("\"\"\"")) {
                state_ = State::kBasic;
                i += 3;
            } else if (starts("'''")) {
                state_ = State::kLiteral;
                i += 3;
            } else if (line[i] == '"') {
                for (++i; i < line.size() && line[i] != '"'; ++i)
                    if (line[i] == '\\') ++i;
                ++i;
            } else {
                const std::size_t end = line.find('\'', i + 1);
                i = end == npos ? line.size() : end + 1;
            }
        }
        return was_inside;
    }

private:
    enum class State { kNone, kBasic, kLiteral };
    State state_ = State::kNone;
};

bool is_provider_header(std::string_view trimmed) {
    static constexpr std::string_view kTable = "model_providers.rivuzezeded";
    const std::string_view inner = trimmed.substr(1);
    const std::size_t close = inner.find(']');
    if (close == std::string_view::npos) return false;
    const std::string_view rest = trim_start(inner.substr(close + 1));
    if (!rest.empty() && !rest.starts_with('#')) return false;
    const std::string_view name = trim(inner.substr(0, close));
    return name == kTable || (name.starts_with(kTable) && name.substr(kTable.size()).starts_with('.'));
}

constexpr std::array<std::string_view, 5> kInstallPrefixes = {
    "model =", "model_provider =", "openai_base_url =", "forced_login_method =", "experimental_bearer_token ="};
constexpr std::array<std::string_view, 6> kRestorePrefixes = {
    "model =", "model_provider =", "base_url =", "openai_base_url =", "forced_login_method =",
    "experimental_bearer_token ="};

// Drops the top-level lines that would compete with the block; nothing after the first header is dropped.
template <std::size_t N>
std::vector<std::string_view> drop_top_level_keys(std::string_view text,
                                                  const std::array<std::string_view, N>& prefixes) {
    std::vector<std::string_view> kept;
    bool seen_header = false;
    MultiLineStrings strings;
    for (const std::string_view line : split_lines(text)) {
        const std::string_view t = trim(line);
        if (strings.inside(line) || t.empty()) {
            kept.push_back(line);
        } else if (seen_header || t.starts_with('[')) {
            seen_header = true;
            kept.push_back(line);
        } else {
            bool drop = false;
            for (const std::string_view p : prefixes) drop = drop || t.starts_with(p);
            if (!drop) kept.push_back(line);
        }
    }
    return kept;
}

struct Marker {
    std::size_t pos;
    bool start;
};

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

std::string routing_block(std::string_view api_base_url, std::string_view model, std::string_view api_key) {
    std::string b;
    b += kStartMarker;
    b += "\nmodel = " + json_quote(model);
    b += "\nmodel_provider = \"rivuzezeded\"\n\n[model_providers.rivuzezeded]\nname = \"RivuzEzeded\"";
    b += "\nbase_url = " + json_quote(api_base_url);
    b += "\nwire_api = \"responses\"\nrequires_openai_auth = true\nsupports_websockets = false";
    b += "\nexperimental_bearer_token = " + json_quote(api_key);
    b += '\n';
    b += kEndMarker;
    return b;
}

std::string strip_marked_blocks(std::string_view input) {
    const std::string_view text = unicode::without_bom(input);

    // Every marker occurrence, in text order. The two markers cannot overlap each other.
    std::vector<Marker> markers;
    for (std::size_t p = text.find("# "); p != std::string_view::npos; p = text.find("# ", p + 1)) {
        const std::string_view at = text.substr(p);
        if (at.starts_with(kStartMarker)) markers.push_back({p, true});
        else if (at.starts_with(kEndMarker)) markers.push_back({p, false});
    }
    if (markers.empty()) return finish(std::string(text));

    // A start pairs with the first end after it unless another start comes first; then the earlier
    // start is the stray one. Pairing the first start with the first end instead would swallow the
    // user's lines between a stray start and the next block.
    std::vector<std::pair<std::size_t, std::size_t>> pairs;  // [start, end of end marker)
    std::vector<std::size_t> unpaired;
    constexpr std::size_t kNone = std::string_view::npos;
    std::size_t open = kNone;
    for (const Marker& m : markers) {
        if (m.start) {
            if (open != kNone) unpaired.push_back(open);
            open = m.pos;
        } else if (open != kNone) {
            pairs.emplace_back(open, m.pos + kEndMarker.size());
            open = kNone;
        } else {
            unpaired.push_back(m.pos);
        }
    }
    if (open != kNone) unpaired.push_back(open);

    // Drop the lines that hold nothing but an unpaired marker; they never lie inside a pair.
    std::vector<std::pair<std::size_t, std::size_t>> drops;  // [line start, after its "\n")
    for (const std::size_t p : unpaired) {
        const std::size_t nl_before = p == 0 ? std::string_view::npos : text.rfind('\n', p - 1);
        const std::size_t line_start = nl_before == std::string_view::npos ? 0 : nl_before + 1;
        const std::size_t nl_after = text.find('\n', p);
        const std::size_t line_end = nl_after == std::string_view::npos ? text.size() : nl_after;
        const std::string_view line = text.substr(line_start, line_end - line_start);
        const std::string_view t = trim(line);
        if (t == kStartMarker || t == kEndMarker) {
            drops.emplace_back(line_start, nl_after == std::string_view::npos ? text.size() : nl_after + 1);
        }
    }
    std::sort(drops.begin(), drops.end());

    std::string cleaned;
    std::vector<std::pair<std::size_t, std::size_t>> moved;  // pairs, in positions of `cleaned`
    {
        cleaned.reserve(text.size());
        std::size_t d = 0;
        std::size_t shift = 0;
        std::size_t pos = 0;
        std::size_t q = 0;
        for (;;) {
            // Copy up to the next drop, shifting the pairs that lie before it.
            const std::size_t stop = d < drops.size() ? drops[d].first : text.size();
            while (q < pairs.size() && pairs[q].first < stop) {
                moved.emplace_back(pairs[q].first - shift, pairs[q].second - shift);
                ++q;
            }
            cleaned.append(text.substr(pos, stop - pos));
            if (d >= drops.size()) break;
            shift += drops[d].second - drops[d].first;
            pos = drops[d].second;
            ++d;
        }
    }

    // For each block: the text before it loses its trailing white space, the text after it its leading
    // line feeds, and the two meet at one line feed.
    const std::string_view c = cleaned;
    std::string acc;
    std::size_t cursor = 0;
    for (std::size_t i = 0; i < moved.size(); ++i) {
        std::string_view segment = c.substr(cursor, moved[i].first - cursor);
        if (i > 0) {
            while (segment.starts_with('\n')) segment.remove_prefix(1);
        }
        const std::string_view kept = trim_end(segment);
        if (!kept.empty()) {
            if (!acc.empty()) acc += '\n';
            acc += kept;
        }
        cursor = moved[i].second;
    }
    std::string_view tail = c.substr(cursor);
    if (!moved.empty()) {
        while (tail.starts_with('\n')) tail.remove_prefix(1);
        if (!acc.empty()) acc += '\n';
        acc += tail;
        return finish(std::move(acc));
    }
    return finish(std::string(tail));
}

std::string strip_provider_table(std::string_view input) {
    std::vector<std::string_view> kept;
    bool inside = false;
    MultiLineStrings strings;
    for (const std::string_view line : split_lines(unicode::without_bom(input))) {
        const std::string_view t = trim(line);
        if (!strings.inside(line) && t.starts_with('[')) {
            inside = is_provider_header(t);
            if (!inside) kept.push_back(line);
        } else if (!inside) {
            kept.push_back(line);
        }
    }
    return finish(join_lines(kept));
}

std::string build_codex_config_text(std::string_view current, std::string_view api_base_url,
                                    std::string_view model, std::string_view api_key) {
    // A leading byte-order mark would hide the first table header: the block would then land inside
    // that table and Codex would not be routed although the TOML check passes.
    const std::string text = strip_provider_table(strip_marked_blocks(unicode::without_bom(current)));
    const std::string joined = join_lines(drop_top_level_keys(text, kInstallPrefixes));
    const std::string_view body = strip_line_feeds(joined);
    const std::string block = routing_block(api_base_url, model, api_key);
    if (body.empty()) return block + "\n";

    const std::vector<std::string_view> lines = split_lines(body);
    std::size_t first_header = lines.size();
    MultiLineStrings strings;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (!strings.inside(lines[i]) && trim(lines[i]).starts_with('[')) {
            first_header = i;
            break;
        }
    }
    if (first_header == lines.size()) return std::string(body) + "\n\n" + block + "\n";

    const std::string before_all = join_lines(lines, 0, first_header);
    const std::string_view before = trim_end(before_all);
    const std::string after_all = join_lines(lines, first_header);
    const std::string_view after = strip_line_feeds(after_all);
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
    const std::string text = strip_provider_table(strip_marked_blocks(unicode::without_bom(current)));
    return finish(join_lines(drop_top_level_keys(text, kRestorePrefixes)));
}

}  // namespace velto::codex
