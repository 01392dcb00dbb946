/*
 * Finds environment variables in the user and machine registry keys whose names contain the
 * agent's provider word and whose values are not blank, and reports each one with its value
 * masked. Each value's name is decoded strictly from UTF-16 and upper-cased in ASCII for the
 * match. Its data is turned into code points according to its registry type, then trimmed and
 * masked. The masking helper also serves text that is already UTF-8.
 */
#include "agents/env_conflicts.hpp"

#include <cstdint>

#include "agents/agent_table.hpp"
#include "base/unicode_text.hpp"

namespace velto::agents {

namespace {

constexpr char32_t kReplacement = 0xFFFD;
// Values whose type number is above this are skipped before their name is decoded.
constexpr std::uint32_t kHighestKnownType = 11;

// UTF-16 to code points; with `strict`, none for a lone surrogate, else U+FFFD in its place.
std::optional<std::u32string> decode_utf16(std::u16string_view units, bool strict) {
    std::u32string out;
    out.reserve(units.size());
    for (std::size_t i = 0; i < units.size(); ++i) {
        const char16_t u = units[i];
        // A high surrogate followed by a low one makes one code point; for example D83D DE00 gives
        // 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
            out += static_cast<char32_t>(0x10000 + ((u - 0xD800) << 10) + (units[i + 1] - 0xDC00));
            ++i;
        } else if (u >= 0xD800 && u <= 0xDFFF) {
            if (strict) return std::nullopt;
            out += kReplacement;
        } else {
            out += u;
        }
    }
    return out;
}

std::string to_utf8(std::u32string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char32_t cp : text) append_utf8(out, cp);
    return out;
}

// Valid UTF-8 (our own decimal and list texts) to code points.
std::u32string to_code_points(std::string_view utf8) {
    std::u32string out;
    for (std::size_t i = 0; i < utf8.size();) {
        const Utf8Decoded d = decode_utf8(utf8, i);
        out += d.cp == kInvalidCodePoint ? kReplacement : d.cp;
        i += d.size;
    }
    return out;
}

std::u32string_view trim(std::u32string_view s) {
    while (!s.empty() && unicode::is_white_space(s.front())) s.remove_prefix(1);
    while (!s.empty() && unicode::is_white_space(s.back())) s.remove_suffix(1);
    return s;
}

std::u32string string_data(const platform::RegistryValue& value) {
    std::u16string units;
    units.reserve(value.data.size() / 2);
    // Bytes are paired little-endian, so 41 00 becomes 'A'; an odd last byte is not paired here.
    for (std::size_t i = 0; i + 1 < value.data.size(); i += 2)
        units += static_cast<char16_t>(value.data[i] | (value.data[i + 1] << 8));
    // In non-strict mode the decode always returns a value, so the dereference cannot meet an
    // empty optional.
    std::u32string text = *decode_utf16(units, false);
    if (value.data.size() % 2 != 0) text += kReplacement;  // half a unit at the end cannot decode
    while (!text.empty() && text.back() == 0) text.pop_back();
    if (value.type == platform::kRegMultiSz)
        for (auto& c : text)
            if (c == 0) c = U'\n';
    return text;
}

std::uint64_t little_endian(const std::vector<std::uint8_t>& bytes) {
    std::uint64_t number = 0;
    // Reads from the last byte down: 01 02 00 00 gives 0x0201 = 513.
    for (std::size_t i = bytes.size(); i-- > 0;) number = (number << 8) | bytes[i];
    return number;
}

std::u32string value_code_points(const platform::RegistryValue& value) {
    switch (value.type) {
        case platform::kRegSz:
        case platform::kRegExpandSz:
        case platform::kRegMultiSz:
            return string_data(value);
        case platform::kRegDword:
            if (value.data.size() == 4) return to_code_points(std::to_string(little_endian(value.data)));
            break;
        case platform::kRegQword:
            if (value.data.size() == 8) return to_code_points(std::to_string(little_endian(value.data)));
            break;
        default:
            break;
    }
    // Other types, and numbers of another size, show their bytes.
    std::string list = "[";
    // For example, the bytes 1 and 255 give "[1, 255]".
    for (std::size_t i = 0; i < value.data.size(); ++i) {
        if (i > 0) list += ", ";
        list += std::to_string(value.data[i]);
    }
    list += "]";
    return to_code_points(list);
}

std::string mask(std::u32string_view text) {
    // The length is counted in code points, not bytes: anything up to eight is fully hidden, and
    // "abcdefghijkl" becomes "abcd...ijkl".
    if (text.size() < 9) return "******";
    return to_utf8(text.substr(0, 4)) + "..." + to_utf8(text.substr(text.size() - 4));
}

}  // namespace

std::string provider_word(std::string_view agent_id) {
    // Every id other than the two Claude ones gets "OPENAI".
    return agent_id == kClaudeCli || agent_id == kClaudeDesktop ? "ANTHROPIC" : "OPENAI";
}

std::string registry_value_text(const platform::RegistryValue& value) { return to_utf8(value_code_points(value)); }

std::string mask_value_text(std::string_view text) { return mask(to_code_points(text)); }

std::vector<EnvConflict> env_conflicts_in(std::string_view word, std::span<const EnvironmentKey> keys) {
    std::vector<EnvConflict> findings;
    for (const auto& key : keys) {
        // A key without a value list contributes nothing.
        if (!key.values) continue;
        for (const auto& value : *key.values) {
            if (value.type > kHighestKnownType) continue;
            // A name holding a lone surrogate is skipped rather than shown with replacement
            // characters.
            const auto name = decode_utf16(value.name, true);
            if (!name) continue;
            std::string name_text = to_utf8(*name);
            std::string upper = name_text;
            // Only ASCII letters are upper-cased, so "openai_api_key" matches "OPENAI" while
            // non-ASCII letters stay as they are.
            for (auto& c : upper)
                if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
            if (upper.find(word) == std::string::npos) continue;
            const std::u32string text = value_code_points(value);
            const std::u32string_view trimmed = trim(text);
            // Values that are empty or only white space are not conflicts, and the mask is taken
            // from the trimmed text.
            if (trimmed.empty()) continue;
            // The finding keeps the name in its original case.
            findings.push_back({std::move(name_text), mask(trimmed), "system", key.source_path});
        }
    }
    return findings;
}

std::vector<EnvConflict> detect_agent_env_conflicts(std::string_view agent_id, const platform::Registry& registry) {
    const std::string id = validate_agent_id(agent_id);
    // read[0] is used as the user key and read[1] as the machine key, in the order they are
    // requested here.
    std::vector<platform::RegistryKeyValues> read = registry.values_of({
        {platform::RegistryRoot::CurrentUser, "Environment"},
        {platform::RegistryRoot::LocalMachine, "SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment"},
    });
    const EnvironmentKey keys[] = {
        {std::string(kUserEnvironmentPath), std::move(read[0])},
        {std::string(kMachineEnvironmentPath), std::move(read[1])},
    };
    return env_conflicts_in(provider_word(id), keys);
}

}  // namespace velto::agents
