#pragma once
// The signed-in account and the login-session file: the account's readers and writers, and the
// strict reader of the file's text with positions in its failures.
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "bridge/records.hpp"

namespace velto {

// Compact: {"apiKey":"...",...}, absent members left out.
std::string serialize_login_result(const LoginResult& account);
// Pretty, for an object standing at nesting `depth` (its members indented by 2 * (depth + 1)).
std::string serialize_login_result_pretty(const LoginResult& account, int depth);
// The file's text, two-space indentation, without a final line feed.
std::string serialize_persisted_login_session(const PersistedLoginSession& session);

// Reads the file's text strictly (duplicate keys refused, nothing after the value but blanks). A
// failure throws velto::Error("{reason} at line {line} column {column}").
PersistedLoginSession parse_login_session(std::string_view text);

}  // namespace velto
