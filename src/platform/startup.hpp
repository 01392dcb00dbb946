#pragma once
// Small process-level services that start-up needs from the system.
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/data_dir.hpp"

namespace velto::platform {

// Runs `body` on a new thread whose stack is `stack_bytes` and waits for it to end. Returns false
// with the system's reason in `error` when the thread cannot be started.
bool run_on_thread_with_stack(std::size_t stack_bytes, const std::string& name, const std::function<void()>& body,
                              std::string& error);

// The web view's cache folder: the user's cache folder plus `identifier` (the data folder is
// default_data_dir of platform/data_dir.hpp).
std::filesystem::path application_cache_dir(const EnvLookup& env, std::string_view identifier);

// The program's command line, the program itself first, in UTF-8. On Windows it is read from the
// system's wide command line: the C runtime's argv holds the ANSI code page's reading of it.
std::vector<std::string> program_arguments(int argc, char** argv);

// The current working folder as text ("" when it cannot be read).
std::string current_working_dir();
// The user id that keys per-user names.
std::string user_key();

}  // namespace velto::platform
