// The platform-neutral half of the program runner: failure texts and Windows command-line quoting.
#include <charconv>

#include "base/utf8.hpp"
#include "platform/process_runner.hpp"

namespace velto::platform {

std::string ProcessRunner::run_program_with_timeout_os(const std::string& program,
                                                       const std::vector<std::filesystem::path>& arguments,
                                                       std::uint64_t limit_ms) {
    // Runs with no standard input, no extra environment and no overdue handle; each path below is
    // taken as its UTF-8 bytes through u8string, copied char by char.
    ProgramRun run{program, {}, limit_ms, std::nullopt, {}};
    for (const auto& argument : arguments) {
        const auto text = argument.u8string();
        run.arguments.emplace_back(text.begin(), text.end());
    }
    return run_program_with_timeout(run);
}

// Bit 31 switches to hexadecimal: 3 gives "exit code: 3", 0xC0000005 gives "exit code:
// 0xc0000005", as to_chars writes lower-case digits. Sixteen characters hold the longest case, ten
// decimal digits.
std::string exit_code_status_text(std::uint32_t code) {
    char digits[16];
    const bool high_bit = (code & 0x80000000u) != 0;
    const auto end = std::to_chars(digits, digits + sizeof digits, code, high_bit ? 16 : 10).ptr;
    return std::string("exit code: ") + (high_bit ? "0x" : "") + std::string(digits, end);
}

std::string signal_status_text(int signal_number) { return "signal: " + std::to_string(signal_number); }

std::string failed_to_run_text(const std::string& program, const std::string& error) {
    return "Failed to run " + program + ": " + error;
}

std::string timed_out_text(const std::string& program) { return "Command timed out: " + program; }

std::string exited_with_text(const std::string& program, const std::string& status, const std::string& error_bytes) {
    // Standard error is made valid UTF-8 first, then cut to its first 500 characters.
    return program + " exited with " + status + ": " + utf8_prefix(utf8_lossy(error_bytes), 500);
}

std::string quote_windows_argument(const std::string& argument) {
    // A non-empty argument with no blank, tab, newline, vertical tab or quotation mark goes out
    // bare; an empty one becomes "" so it still counts as an argument.
    if (!argument.empty() && argument.find_first_of(" \t\n\v\"") == std::string::npos) return argument;
    std::string out = "\"";
    std::size_t backslashes = 0;
    // Trace for a\"b: a is copied, the backslash is counted, the quotation mark gets 1*2+1 = 3
    // backslashes and then itself, giving a\\\"b inside the quotes.
    for (const char c : argument) {
        // Backslashes are held back and counted until the next character shows whether they must
        // be doubled.
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        // Backslashes count as escapes only in front of a quotation mark.
        out.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
        backslashes = 0;
        out += c;
    }
    // The closing quotation mark follows: double the trailing backslashes.
    out.append(backslashes * 2, '\\');
    out += '"';
    return out;
}

std::string windows_command_line(const std::string& program, const std::vector<std::string>& arguments) {
    // The program is wrapped in quotation marks, never escaped, when it is empty or holds a blank
    // or tab; any quotation mark inside it passes through as it is.
    std::string line = program.find_first_of(" \t") == std::string::npos && !program.empty()
                           ? program
                           : "\"" + program + "\"";
    for (const auto& argument : arguments) line += " " + quote_windows_argument(argument);
    return line;
}

}  // namespace velto::platform
