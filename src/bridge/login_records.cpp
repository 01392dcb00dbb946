/*
 * Writes a LoginResult in compact or pretty JSON. Writes the login-session file's text by hand,
 * and reads that text back with JsonTextReader, token by token, so every failure carries a
 * position. The pretty writers pass one `first` flag through pretty_member, pretty_text and
 * pretty_close to place commas and line feeds within a single object. The text readers apply the
 * same object and array rules as read_record, including settle_missing_field and the LoginResult
 * field table. Unlike read_record, they see duplicate keys and surplus elements in the text
 * itself.
 */
#include "bridge/login_records.hpp"

#include <array>

#include "base/json_render.hpp"
#include "base/json_text_reader.hpp"
#include "bridge/record_reader.hpp"
#include "bridge/result_writer.hpp"

namespace velto {

std::string serialize_login_result(const LoginResult& account) { return to_compact_json(account); }

namespace {

// The first member follows "{" with a bare line feed and later ones with ",\n"; each then gets
// `indent` spaces, its quoted key and ": ".
void pretty_member(std::string& out, bool& first, int indent, std::string_view key) {
    out += first ? "\n" : ",\n";
    first = false;
    out.append(static_cast<std::size_t>(indent), ' ');
    append_json_string(out, key);
    out += ": ";
}

void pretty_text(std::string& out, bool& first, int indent, std::string_view key, const std::string& value) {
    pretty_member(out, first, indent, key);
    append_json_string(out, value);
}

// An object that received no member closes as "{}". Otherwise "}" goes on its own line with depth
// * 2 spaces; depth 1 gives two spaces.
void pretty_close(std::string& out, bool first, int depth) {
    if (!first) {
        out.push_back('\n');
        out.append(static_cast<std::size_t>(depth * 2), ' ');
    }
    out.push_back('}');
}

// ---- Strict text reading ----

using record_reasons::duplicate_field;
using record_reasons::invalid_length;
using record_reasons::invalid_type;
using record_reasons::missing_field;

// A text field of a table read from the text; the value's own failures carry their positions.
template <class R>
void read_text_field(JsonTextReader& in, R& record, const TextField<R>& field) {
    // Defaulted fields take the non-optional path, so they must be strings here and null is
    // refused; their absence is settled later.
    const bool optional = field.presence == Presence::Optional || field.presence == Presence::OptionalPositioned;
    const int c = in.peek_token();
    if (c == '"') {
        std::string value = in.read_string();
        if (optional) record.*field.opt = std::move(value);
        else record.*field.text = std::move(value);
        return;
    }
    // Only the optional presences accept null, which leaves the field absent.
    if (optional && c == 'n') {
        in.read_literal("null");
        record.*field.opt = std::nullopt;
        return;
    }
    const std::string found = in.take_unexpected();
    in.fail(invalid_type(found, "a string"));
}

// The array form's end: "]" or the first surplus element.
void expect_sequence_end(JsonTextReader& in) {
    const int c = in.peek_token();
    if (c == ']') {
        in.bump();
        return;
    }
    if (c == ',') {
        in.bump();
        if (in.peek_token() == ']') in.fail_peek("trailing comma");
        in.fail_peek("trailing characters");
    }
    if (c == -1) in.fail_peek("EOF while parsing a list");
    in.fail_peek("trailing characters");
}

// Before element i of an array form: true when one follows, false at "]" (not taken).
bool next_element(JsonTextReader& in, std::size_t index) {
    // Element 0 needs no separator; later ones need a comma first. A "]" right after that comma is
    // a trailing comma. A "]" returns false without being taken, so the caller decides whether a
    // short array is allowed.
    int c = in.peek_token();
    if (index > 0) {
        if (c == ']') return false;
        if (c == -1) in.fail_peek("EOF while parsing a list");
        if (c != ',') in.fail_peek("expected `,` or `]`");
        in.bump();
        c = in.peek_token();
        if (c == ']') in.fail_peek("trailing comma");
    }
    if (c == ']') return false;
    if (c == -1) in.fail_peek("EOF while parsing a list");
    return true;
}

// Before a member of an object form: the key (with the ":" taken), or nothing at "}" (taken).
std::optional<std::string> next_key(JsonTextReader& in, bool first) {
    // Only the first call accepts "{" directly followed by "}"; later calls need a comma, then a
    // string key. The closing "}" is taken before nullopt is returned.
    int c = in.peek_token();
    if (!first) {
        if (c == '}') {
            in.bump();
            return std::nullopt;
        }
        if (c == -1) in.fail_peek("EOF while parsing an object");
        if (c != ',') in.fail_peek("expected `,` or `}`");
        in.bump();
        c = in.peek_token();
        if (c == '}') in.fail_peek("trailing comma");
        if (c == -1) in.fail_peek("EOF while parsing a value");
    } else if (c == '}') {
        in.bump();
        return std::nullopt;
    }
    if (c == -1) in.fail_peek("EOF while parsing an object");
    if (c != '"') in.fail_peek("key must be a string");
    std::string key = in.read_string();
    return key;
}

void take_colon(JsonTextReader& in) {
    const int c = in.peek_token();
    if (c == ':') {
        in.bump();
        return;
    }
    if (c == -1) in.fail_peek("EOF while parsing an object");
    in.fail_peek("expected `:`");
}

// A record of texts read from the text by its field table, in either form.
template <class R>
R read_text_record(JsonTextReader& in, const RecordTable<R>& table) {
    // Applies read_record's rule to text. Unknown keys are skipped whole, and a repeated key fails
    // at that key, before its colon.
    R record{};
    const auto& fields = table.fields;
    const int c = in.peek_token();
    if (c == '{') {
        in.enter();
        in.bump();
        // One flag per field, so a table used here must stay within 16 fields.
        std::array<bool, 16> met{};
        bool first = true;
        while (auto key = next_key(in, first)) {
            first = false;
            std::size_t i = 0;
            while (i < fields.size() && fields[i].name != *key) ++i;
            if (i < fields.size() && met[i]) in.fail(duplicate_field(*key));
            take_colon(in);
            if (i == fields.size()) {
                in.skip_value();
                continue;
            }
            read_text_field(in, record, fields[i]);
            met[i] = true;
        }
        in.leave();
        // Checked after the object closes, in declaration order, so the first missing required
        // field is the one named.
        for (std::size_t i = 0; i < fields.size(); ++i) {
            if (!met[i] && !detail::settle_missing_field(record, fields[i], false))
                in.fail(missing_field(fields[i].name));
        }
        return record;
    }
    if (c == '[') {
        in.enter();
        in.bump();
        // For example, ["k"] read with the LoginResult table: at i = 1 no element follows, and
        // authToken is OptionalPositioned, so the read fails with "invalid length 1, expected
        // struct LoginResult with 6 elements".
        for (std::size_t i = 0; i < fields.size(); ++i) {
            if (next_element(in, i)) {
                read_text_field(in, record, fields[i]);
            } else if (!detail::settle_missing_field(record, fields[i], true)) {
                // Takes the "]" so the reported position lies just past the short array.
                in.bump();
                in.fail(invalid_length(i, table.length_text()));
            }
        }
        expect_sequence_end(in);
        in.leave();
        return record;
    }
    const std::string found = in.take_unexpected();
    in.fail(invalid_type(found, table.type_text()));
}

// kSessionFields gives both the object keys and the array positions; read_session_field chooses
// its reader by the same index.
constexpr std::string_view kVersionType = "u8";
constexpr std::string_view kSessionType = "struct PersistedLoginSession";
constexpr std::string_view kSessionLength = "struct PersistedLoginSession with 4 elements";
constexpr std::array<std::string_view, 4> kSessionFields = {"version", "siteUrl", "account", "savedAt"};

// Accepts integers 0 to 255. 256 and -1 fail with "invalid value: …, expected u8", a float such as
// 1.0 fails with an invalid type, and any token that does not start a number fails the same way.
std::uint8_t read_version(JsonTextReader& in) {
    const int c = in.peek_token();
    if (c == '-' || (c >= '0' && c <= '9')) {
        const auto n = in.read_number();
        using K = JsonTextReader::Number::Kind;
        if (n.kind == K::Unsigned) {
            if (n.u > 255) in.fail("invalid value: " + unexpected_unsigned(n.u) + ", expected " + std::string(kVersionType));
            return static_cast<std::uint8_t>(n.u);
        }
        if (n.kind == K::Signed)
            in.fail("invalid value: " + unexpected_signed(n.i) + ", expected " + std::string(kVersionType));
        in.fail(invalid_type(unexpected_float(n.f), kVersionType));
    }
    const std::string found = in.take_unexpected();
    in.fail(invalid_type(found, kVersionType));
}

std::string read_plain_text(JsonTextReader& in) {
    if (in.peek_token() == '"') return in.read_string();
    const std::string found = in.take_unexpected();
    in.fail(invalid_type(found, "a string"));
}

// The index follows kSessionFields, so the default case is savedAt (index 3). The account is read
// with the LoginResult field table.
void read_session_field(JsonTextReader& in, PersistedLoginSession& session, std::size_t field) {
    switch (field) {
        case 0: session.version = read_version(in); break;
        case 1: session.siteUrl = read_plain_text(in); break;
        case 2: session.account = read_text_record(in, kLoginResultTable); break;
        default: session.savedAt = read_plain_text(in); break;
    }
}

}  // namespace

// apiKey is always written first, then only the optional members that are set, in table order. At
// depth 1 the members get four spaces and the "}" gets two.
std::string serialize_login_result_pretty(const LoginResult& account, int depth) {
    std::string out = "{";
    bool first = true;
    const int indent = (depth + 1) * 2;
    pretty_text(out, first, indent, "apiKey", account.apiKey);
    const std::pair<std::string_view, const OptText*> optional[] = {
        {"authToken", &account.authToken}, {"userId", &account.userId},       {"username", &account.username},
        {"keyId", &account.keyId},         {"billingMode", &account.billingMode},
    };
    for (const auto& [key, value] : optional)
        if (*value) pretty_text(out, first, indent, key, **value);
    pretty_close(out, first, depth);
    return out;
}

// The version is widened to unsigned so it prints as a number rather than as a character. The
// account is nested at depth 1 to line up under the session's two-space members.
std::string serialize_persisted_login_session(const PersistedLoginSession& session) {
    std::string out = "{";
    bool first = true;
    pretty_member(out, first, 2, "version");
    out += std::to_string(static_cast<unsigned>(session.version));
    pretty_text(out, first, 2, "siteUrl", session.siteUrl);
    pretty_member(out, first, 2, "account");
    out += serialize_login_result_pretty(session.account, 1);
    pretty_text(out, first, 2, "savedAt", session.savedAt);
    pretty_close(out, first, 0);
    return out;
}

// All four session fields are required in both forms; unknown object keys are skipped. Empty or
// blank text fails with "EOF while parsing a value".
PersistedLoginSession parse_login_session(std::string_view text) {
    JsonTextReader in(text);
    PersistedLoginSession session{};
    const int c = in.peek_token();
    if (c == -1) in.fail_peek("EOF while parsing a value");
    if (c == '{') {
        in.enter();
        in.bump();
        std::array<bool, 4> met{};
        bool first = true;
        while (auto key = next_key(in, first)) {
            first = false;
            std::size_t i = 0;
            while (i < kSessionFields.size() && kSessionFields[i] != *key) ++i;
            if (i < kSessionFields.size() && met[i]) in.fail(duplicate_field(*key));
            take_colon(in);
            if (i == kSessionFields.size()) {
                in.skip_value();
                continue;
            }
            read_session_field(in, session, i);
            met[i] = true;
        }
        in.leave();
        for (std::size_t i = 0; i < kSessionFields.size(); ++i)
            if (!met[i]) in.fail(missing_field(kSessionFields[i]));
    } else if (c == '[') {
        in.enter();
        in.bump();
        // Every position is required. For example, [1,"u"] fails at i = 2 with "invalid length 2,
        // expected struct PersistedLoginSession with 4 elements".
        for (std::size_t i = 0; i < kSessionFields.size(); ++i) {
            if (!next_element(in, i)) {
                in.bump();
                in.fail(invalid_length(i, kSessionLength));
            }
            read_session_field(in, session, i);
        }
        expect_sequence_end(in);
        in.leave();
    } else {
        const std::string found = in.take_unexpected();
        in.fail(invalid_type(found, kSessionType));
    }
    // Runs only after a complete value, so the rule that nothing but blanks may follow it is
    // applied last.
    in.finish();
    return session;
}

}  // namespace velto
