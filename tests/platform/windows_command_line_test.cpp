// Windows command-line quoting, checked against the parsing rules of CommandLineToArgvW.
#include <random>

#include <gtest/gtest.h>

#include "platform/process_runner.hpp"

namespace velto::platform {
namespace {

// The documented rules for everything after the program: blanks and tabs split outside quotation
// marks; 2n backslashes before a quotation mark give n and the mark toggles quoting; 2n+1 give n and a
// literal mark; backslashes elsewhere are literal.
std::vector<std::string> parse_arguments(const std::string& line) {
    // Walks the line once and builds one argument per pass of the outer loop. Each argument runs
    // until an unquoted blank or tab, so quoted blanks stay inside it. A bare pair of quotation
    // marks still yields an empty argument, because arg is pushed even when nothing was appended
    // to it.
    std::vector<std::string> out;
    std::size_t i = 0;
    while (true) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
        // Trailing blanks end parsing here, so they never add an empty argument.
        if (i >= line.size()) return out;
        std::string arg;
        bool quoted = false;
        for (; i < line.size(); ++i) {
            const char c = line[i];
            if (c == '\\') {
                // A run of backslashes is read whole. For example, three backslashes followed by a
                // quotation mark give n = 3, which makes one backslash and a literal mark. Two
                // backslashes followed by a mark give one backslash and toggle quoting.
                std::size_t end = i;
                while (end < line.size() && line[end] == '\\') ++end;
                const std::size_t n = end - i;
                if (end < line.size() && line[end] == '"') {
                    arg.append(n / 2, '\\');
                    if (n % 2 == 1) arg += '"';
                    else quoted = !quoted;
                    i = end;
                } else {
                    arg.append(n, '\\');
                    // Backs up one because the for loop's ++i then steps onto the first character
                    // after the run.
                    i = end - 1;
                }
                continue;
            }
            if (c == '"') {
                quoted = !quoted;
                continue;
            }
            // An unquoted blank ends the argument, and the outer loop then skips any further
            // blanks.
            if (!quoted && (c == ' ' || c == '\t')) break;
            arg += c;
        }
        out.push_back(arg);
    }
}

TEST(WindowsCommandLine, QuotesOnlyWhatNeedsIt) {
    const std::pair<const char*, const char*> cases[] = {
        {"plain", "plain"},
        {"", "\"\""},
        {"two words", "\"two words\""},
        {"tab\there", "\"tab\there\""},
        {"C:\\Program Files\\", "\"C:\\Program Files\\\\\""},
        {"C:\\dir\\file", "C:\\dir\\file"},
        {"say \"hi\"", "\"say \\\"hi\\\"\""},
        {"back\\\"slash", "\"back\\\\\\\"slash\""},
        {"url.dll,FileProtocolHandler", "url.dll,FileProtocolHandler"},
    };
    // Each failure message names the argument that was being quoted.
    for (const auto& [argument, quoted] : cases) EXPECT_EQ(quote_windows_argument(argument), quoted) << argument;
    EXPECT_EQ(windows_command_line("C:\\Program Files\\PowerShell\\pwsh.exe", {"-NoProfile", "a b"}),
              "\"C:\\Program Files\\PowerShell\\pwsh.exe\" -NoProfile \"a b\"");
    // With no arguments the line is only the program, with no trailing space.
    EXPECT_EQ(windows_command_line("wt.exe", {}), "wt.exe");
}

TEST(WindowsCommandLine, EveryArgumentReadsBackUnchanged) {
    // The fixed seed makes every run try the same 3000 argument lists.
    std::mt19937 random(20261215);
    // The alphabet holds the blank, the tab, the quotation mark and the backslash, which the
    // quoting rules treat specially, plus two plain letters.
    const std::string alphabet = "ab \t\"\\";
    for (int round = 0; round < 3000; ++round) {
        // Each list has one to three arguments, each zero to eight characters long, so empty
        // arguments are tried too.
        std::vector<std::string> arguments(1 + random() % 3);
        for (auto& argument : arguments) {
            const std::size_t length = random() % 9;
            for (std::size_t i = 0; i < length; ++i) argument += alphabet[random() % alphabet.size()];
        }
        const std::string line = windows_command_line("p.exe", arguments);
        // substr(6) drops "p.exe " (the unquoted program and its separating space), since
        // parse_arguments only covers what follows the program. There is always at least one
        // argument, so the space is always present.
        EXPECT_EQ(parse_arguments(line.substr(6)), arguments) << line;
    }
}

}  // namespace
}  // namespace velto::platform
