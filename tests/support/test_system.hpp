#pragma once
// What the test support and the fake programs need of the system, one implementation per system
// (tests/support/linux/, tests/support/windows/), so that every test and fake runs on both.
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velto::test::test_system {

// The separator of the folders in PATH.
char path_list_separator();

// Whether the file is there and can be started as a program.
bool is_program_file(const std::filesystem::path& file);

// Puts `program` into a folder under the name `as`, so that starting `as` runs it and the program sees
// that name: a symbolic link here; on Windows a hard link, and for a batch name (npm.cmd) a batch file
// that runs a link named "<as>.exe" with its arguments, as a real batch file would be started.
void install_program(const std::filesystem::path& program, const std::filesystem::path& as);

// Whether the two names lead to the same file (the same links to one file count as one).
bool same_file(const std::filesystem::path& a, const std::filesystem::path& b);

// Appends the text to the file in one write, creating the file: lines that concurrent processes
// append never interleave.
void append_to_file(const std::filesystem::path& file, std::string_view text);

// The id of this process.
std::int64_t process_id();

// This program's arguments in UTF-8, the program's name first (main's argv is in the ANSI code page on
// Windows, so the arguments are read again there as the C runtime splits the wide command line).
std::vector<std::string> program_arguments(int argc, char** argv);

// This process's environment in UTF-8.
std::map<std::string, std::string> environment_variables();

// Runs this machine's POSIX shell with the arguments (after "sh"), HOME = `home` and a distribution's
// PATH, the script given on its standard input when there is one; answers its exit code. The fake
// wsl.exe's default distribution.
int run_unix_shell(const std::vector<std::string>& arguments, const std::string& home,
                   const std::optional<std::string>& script);

// A test service run as a program stops when asked (SIGINT or SIGTERM; Ctrl+C, Ctrl+Break or the
// console closing on Windows): hold_stop_requests() before any thread starts, so that no other thread
// takes them, then wait_for_stop_request() returns once one came.
void hold_stop_requests();
void wait_for_stop_request();

// Reads the standard input to its end.
std::string read_standard_input();
// Writes all the bytes, unchanged, to the standard output (1) or error (2).
void write_standard_stream(int stream, std::string_view bytes);

}  // namespace velto::test::test_system
