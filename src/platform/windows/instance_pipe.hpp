#pragma once
// The name of the single-instance guard's pipe for a key: the key, the current user's SID and the
// session, so that each user and session has a guard of its own.
#include <string>

namespace velto::platform::windows {

std::wstring instance_pipe_name(const std::string& key);

}  // namespace velto::platform::windows
