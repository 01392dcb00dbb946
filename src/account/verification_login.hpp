#pragma once
// Sign-in with a one-time code sent by SMS or e-mail: the field checks the two commands share.
#include <optional>
#include <string>
#include <string_view>

namespace velto::account {

// The text trimmed, when it is "phone" or "email"; else "登录方式必须是 phone 或 email。".
std::string validate_login_method(std::string_view method);

// The trimmed code when given and not blank, else "86"; every leading "+" removed.
std::string normalize_country_code(const std::optional<std::string>& code);

// Absent or blank: no code. Otherwise the trimmed text of 4 to 32 characters from A-Z, a-z, 0-9,
// "-" and "_", or "邀请码格式不正确。".
std::optional<std::string> validate_invite_code(const std::optional<std::string>& code);

}  // namespace velto::account
