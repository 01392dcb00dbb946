// Without a Windows registry the keys come from a file in regedit's export format, so that a machine's
// environment keys can be exported there and replayed here (and tests can give their own). Only what
// an export holds is understood: the header, [key] and [-key] sections, and value lines
// "name"=..., @=..., with string, dword:, hex: and hex(N): data and backslash line continuations.
#include <algorithm>
#include <cstdint>
#include <deque>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "base/utf8.hpp"
#include "platform/files.hpp"
#include "platform/linux/registry_file_linux.hpp"
#include "platform/registry.hpp"

namespace velto::platform {
namespace {

using Values = std::vector<RegistryValue>;

char16_t ascii_upper(char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - u'a' + u'A') : c; }

// The form under which names are looked up: registry names compare without regard to ASCII case.
std::u16string folded(std::u16string_view name) {
    std::u16string out(name);
    for (char16_t& c : out) c = ascii_upper(c);
    return out;
}

struct Key {
    std::u16string name;  // full path as written, e.g. HKEY_CURRENT_USER\Environment
    // In the order the file first names them; a deleted value leaves its slot empty, so that a
    // deletion costs no more than an addition however many values follow it.
    std::vector<std::optional<RegistryValue>> slots;
    std::unordered_map<std::u16string, std::size_t> index;  // folded value name -> its slot

    Values values() const {
        Values out;
        for (const auto& slot : slots)
            if (slot) out.push_back(*slot);
        return out;
    }
};

// Registry names compare without regard to letter case; ASCII folding is enough for key paths.
bool same_name(std::u16string_view a, std::u16string_view b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char16_t x, char16_t y) { return ascii_upper(x) == ascii_upper(y); });
}


// UTF-8 text to UTF-16 code units (an ill-formed subpart becomes U+FFFD).
std::u16string utf8_to_utf16(std::string_view text) {
    std::u16string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const Utf8Decoded d = decode_utf8(text, i);
        char32_t cp = d.cp == kInvalidCodePoint ? 0xFFFD : d.cp;
        i += d.size;
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (cp >> 10));
            out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
        } else {
            out += static_cast<char16_t>(cp);
        }
    }
    return out;
}

// The file's text as UTF-16 code units: UTF-16LE after its byte-order mark, else UTF-8 (with or
// without its mark; invalid bytes replaced).
std::u16string decode_file(std::string_view bytes) {
    if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF && static_cast<unsigned char>(bytes[1]) == 0xFE) {
        std::u16string out;
        out.reserve(bytes.size() / 2);
        for (std::size_t i = 2; i + 1 < bytes.size(); i += 2)
            out += static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) | (static_cast<unsigned char>(bytes[i + 1]) << 8));
        return out;
    }
    std::string_view text(bytes);
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    return utf8_to_utf16(utf8_lossy(text));
}

bool is_blank(char16_t c) { return c == u' ' || c == u'\t'; }

std::u16string_view trim(std::u16string_view s) {
    while (!s.empty() && (is_blank(s.front()) || s.front() == u'\r')) s.remove_prefix(1);
    while (!s.empty() && (is_blank(s.back()) || s.back() == u'\r')) s.remove_suffix(1);
    return s;
}

// Physical lines joined where one ends in a backslash (how regedit wraps long hex lists). A line
// that is not joined is a view into `text`; only joined ones are copied, into `joined`.
std::vector<std::u16string_view> logical_lines(const std::u16string& text, std::deque<std::u16string>& joined) {
    std::vector<std::u16string_view> lines;
    std::u16string current;
    bool continuing = false;
    bool pieces = false;  // `current` holds the start of a joined line
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find(u'\n', start);
        if (end == std::u16string::npos) end = text.size();
        std::u16string_view line(text.data() + start, end - start);
        while (!line.empty() && line.back() == u'\r') line.remove_suffix(1);
        if (continuing) {
            while (!line.empty() && is_blank(line.front())) line.remove_prefix(1);
        }
        std::u16string_view body = line;
        while (!body.empty() && is_blank(body.back())) body.remove_suffix(1);
        const bool was_continuing = continuing;
        continuing = !body.empty() && body.back() == u'\\' && body.front() != u'[';
        if (continuing) body.remove_suffix(1);
        if (continuing || was_continuing) {
            current.append(body);
            pieces = true;
        }
        if (!continuing) {
            if (pieces) {
                lines.push_back(joined.emplace_back(std::move(current)));
                current.clear();
                pieces = false;
            } else {
                lines.push_back(body);
            }
        }
        start = end + 1;
    }
    if (pieces) lines.push_back(joined.emplace_back(std::move(current)));
    return lines;
}

// A quoted string starting at s[pos] == '"', with regedit's two escapes \\ and \". Answers the
// content and moves pos past the closing quote; none when it does not close.
std::optional<std::u16string> read_quoted(std::u16string_view s, std::size_t& pos) {
    std::u16string out;
    for (std::size_t i = pos + 1; i < s.size(); ++i) {
        const char16_t c = s[i];
        if (c == u'\\' && i + 1 < s.size() && (s[i + 1] == u'\\' || s[i + 1] == u'"')) {
            out += s[++i];
        } else if (c == u'"') {
            pos = i + 1;
            return out;
        } else {
            out += c;
        }
    }
    return std::nullopt;
}

int hex_digit(char16_t c) {
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    return -1;
}

// A number of at most `max_digits` hex digits, the whole text.
std::optional<std::uint64_t> parse_hex_number(std::u16string_view s, std::size_t max_digits) {
    s = trim(s);
    if (s.empty() || s.size() > max_digits) return std::nullopt;
    std::uint64_t value = 0;
    for (char16_t c : s) {
        const int d = hex_digit(c);
        if (d < 0) return std::nullopt;
        value = value * 16 + static_cast<std::uint64_t>(d);
    }
    return value;
}

// "aa,bb,cc" (blanks allowed around the bytes; an empty list is no bytes).
std::optional<std::vector<std::uint8_t>> parse_hex_bytes(std::u16string_view s) {
    std::vector<std::uint8_t> bytes;
    s = trim(s);
    if (s.empty()) return bytes;
    std::size_t start = 0;
    while (true) {
        const std::size_t comma = s.find(u',', start);
        const auto byte = parse_hex_number(s.substr(start, comma == std::u16string_view::npos ? std::u16string_view::npos : comma - start), 2);
        if (!byte) return std::nullopt;
        bytes.push_back(static_cast<std::uint8_t>(*byte));
        if (comma == std::u16string_view::npos) return bytes;
        start = comma + 1;
    }
}

void append_le(std::vector<std::uint8_t>& out, std::uint64_t value, int size) {
    for (int i = 0; i < size; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// The data after "=": the value's type and bytes, or none when it cannot be read.
std::optional<RegistryValue> parse_data(std::u16string_view data) {
    data = trim(data);
    RegistryValue value;
    if (!data.empty() && data.front() == u'"') {
        std::size_t pos = 0;
        const auto text = read_quoted(data, pos);
        if (!text || !trim(data.substr(pos)).empty()) return std::nullopt;
        value.type = kRegSz;
        for (char16_t unit : *text) append_le(value.data, unit, 2);
        append_le(value.data, 0, 2);  // stored with its terminating NUL, as the registry keeps strings
        return value;
    }
    const auto colon = data.find(u':');
    if (colon == std::u16string_view::npos) return std::nullopt;
    const std::u16string_view kind = data.substr(0, colon);
    const std::u16string_view rest = data.substr(colon + 1);
    if (same_name(kind, u"dword")) {
        const auto number = parse_hex_number(rest, 8);
        if (!number) return std::nullopt;
        value.type = kRegDword;
        append_le(value.data, *number, 4);
        return value;
    }
    if (same_name(kind, u"hex")) {
        value.type = kRegBinary;
    } else if (kind.size() > 5 && same_name(kind.substr(0, 4), u"hex(") && kind.back() == u')') {
        const auto type = parse_hex_number(kind.substr(4, kind.size() - 5), 8);
        if (!type) return std::nullopt;
        value.type = static_cast<std::uint32_t>(*type);
    } else {
        return std::nullopt;
    }
    auto bytes = parse_hex_bytes(rest);
    if (!bytes) return std::nullopt;
    value.data = std::move(*bytes);
    return value;
}

// The keys asked for, as the export leaves them. Only those are kept: every other section is passed
// over, so the time per line does not grow with what came before it, and a removal costs one look per
// key asked for.
class RegFile {
public:
    RegFile(const std::u16string& text, const std::vector<std::u16string>& wanted) {
        for (const auto& name : wanted) wanted_.insert(folded(name));
        bool header_seen = false;
        Key* current = nullptr;
        std::deque<std::u16string> joined;
        for (const std::u16string_view raw : logical_lines(text, joined)) {
            const std::u16string_view line = trim(raw);
            if (line.empty() || line.front() == u';') continue;
            if (!header_seen) {
                // Anything before the header, or another header, means this is no export we know.
                if (line != u"Windows Registry Editor Version 5.00") return;
                header_seen = true;
                continue;
            }
            if (line.front() == u'[') {
                current = nullptr;
                if (line.back() != u']') continue;
                std::u16string_view name = line.substr(1, line.size() - 2);
                if (!name.empty() && name.front() == u'-') {
                    remove_tree(name.substr(1));
                    continue;
                }
                current = key(name);
                continue;
            }
            if (current != nullptr) value_line(*current, line);
        }
        valid_ = header_seen;
    }

    const Key* find(std::u16string_view name) const {
        if (!valid_) return nullptr;
        const auto found = keys_.find(folded(name));
        return found == keys_.end() ? nullptr : &found->second;
    }

private:
    // The section's key when it is one asked for.
    Key* key(std::u16string_view name) {
        std::u16string f = folded(name);
        if (!wanted_.contains(f)) return nullptr;
        return &keys_.try_emplace(std::move(f), Key{std::u16string(name), {}, {}}).first->second;
    }

    // The key and its subkeys.
    void remove_tree(std::u16string_view name) {
        const std::u16string base = folded(name);
        std::erase_if(keys_, [&](const auto& entry) {
            const std::u16string& k = entry.first;
            return k == base || (k.size() > base.size() && k[base.size()] == u'\\' && k.starts_with(base));
        });
    }

    static void value_line(Key& key, std::u16string_view line) {
        std::u16string name;
        std::size_t pos = 0;
        if (line.front() == u'@') {
            pos = 1;
        } else if (line.front() == u'"') {
            auto quoted = read_quoted(line, pos);
            if (!quoted) return;
            name = std::move(*quoted);
        } else {
            return;
        }
        const std::u16string_view rest = trim(line.substr(pos));
        if (rest.empty() || rest.front() != u'=') return;
        const std::u16string_view data = trim(rest.substr(1));
        std::u16string folded_name = folded(name);
        const auto existing = key.index.find(folded_name);
        if (data == u"-") {
            if (existing != key.index.end()) {
                key.slots[existing->second].reset();
                key.index.erase(existing);
            }
            return;
        }
        auto value = parse_data(data);
        if (!value) return;  // a value we cannot read is left out, as an unreadable one would be
        value->name = std::move(name);
        if (existing != key.index.end()) {
            key.slots[existing->second] = std::move(*value);
        } else {
            key.index.emplace(std::move(folded_name), key.slots.size());
            key.slots.push_back(std::move(*value));
        }
    }

    std::unordered_set<std::u16string> wanted_;  // folded names
    std::unordered_map<std::u16string, Key> keys_;  // by folded name, only wanted ones
    bool valid_ = false;
};

// The environment keys of a whole export fit in far less.
constexpr std::uint64_t kMaxExportBytes = 64u << 20;

std::u16string root_name(RegistryRoot root) {
    return root == RegistryRoot::CurrentUser ? u"HKEY_CURRENT_USER" : u"HKEY_LOCAL_MACHINE";
}

class RegistryFile final : public Registry {
public:
    explicit RegistryFile(std::shared_ptr<const Environment> environment) : environment_(std::move(environment)) {}

    RegistryKeyValues values(RegistryRoot root, const std::string& subkey) const override {
        return values_of({{root, subkey}}).front();
    }

    // The file is read and parsed once for all the keys asked for.
    std::vector<RegistryKeyValues> values_of(const std::vector<RegistryKeyName>& names) const override {
        const std::optional<std::string> bytes = load();
        if (!bytes) return std::vector<RegistryKeyValues>(names.size());
        return read_registry_export(*bytes, names);
    }

private:
    std::optional<std::string> load() const {
        const auto file = environment_->get(kRegistryFileVariable);
        if (!file || file->empty()) return std::nullopt;
        // A missing file is a registry without keys; a pipe, a device or a huge file is refused by name.
        return read_optional_file_bytes(*file, kMaxExportBytes);
    }

    std::shared_ptr<const Environment> environment_;
};

}  // namespace

std::vector<RegistryKeyValues> read_registry_export(std::string_view file_bytes,
                                                    const std::vector<RegistryKeyName>& names) {
    std::vector<std::u16string> wanted;
    for (const RegistryKeyName& name : names)
        wanted.push_back(root_name(name.root) + u"\\" + utf8_to_utf16(utf8_lossy(name.subkey)));
    std::vector<RegistryKeyValues> answers(names.size());
    const RegFile reg(decode_file(file_bytes), wanted);
    for (std::size_t i = 0; i < names.size(); ++i) {
        const Key* key = reg.find(wanted[i]);
        if (key != nullptr) answers[i] = key->values();
    }
    return answers;
}

std::unique_ptr<Registry> make_system_registry(std::shared_ptr<const Environment> environment) {
    return std::make_unique<RegistryFile>(std::move(environment));
}

}  // namespace velto::platform
