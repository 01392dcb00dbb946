#pragma once
// The answers of the fake outside programs, shared by the fake program itself (tests/tools) and the
// in-memory runner, so that a rule means the same whichever of the two plays the program. The rule
// format is described at the top of tests/tools/fake_program.cpp.
#include <cctype>
#include <filesystem>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/utf8_path.hpp"
#include "support/test_system.hpp"

namespace velto::test::program_rules {

// Shell-style glob matching as fnmatch does it without flags (fnmatch itself is POSIX only): "*" any
// run, "?" any one character, "[...]" a set ("!" or "^" first negates it, "a-z" ranges), and a
// backslash quotes the next character.
inline bool glob_matches(std::string_view pattern, std::string_view text) {
    std::size_t p = 0, t = 0, star = std::string_view::npos, resume = 0;
    auto one_matches = [&](std::size_t& at, char c) {  // the item at `at` against c; advances `at`
        if (pattern[at] == '?') return ++at, true;
        if (pattern[at] == '\\' && at + 1 < pattern.size()) return at += 2, pattern[at - 1] == c;
        if (pattern[at] == '[') {
            std::size_t i = at + 1;
            const bool negate = i < pattern.size() && (pattern[i] == '!' || pattern[i] == '^');
            if (negate) ++i;
            bool found = false;
            for (bool first = true; i < pattern.size() && (first || pattern[i] != ']'); first = false) {
                if (i + 2 < pattern.size() && pattern[i + 1] == '-' && pattern[i + 2] != ']') {
                    found = found || (pattern[i] <= c && c <= pattern[i + 2]);
                    i += 3;
                } else {
                    found = found || pattern[i] == c;
                    ++i;
                }
            }
            if (i < pattern.size()) {  // a closed set
                at = i + 1;
                return found != negate;
            }
        }
        return pattern[at++] == c;  // an unclosed "[" is itself
    };
    while (t < text.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            resume = t;
            continue;
        }
        std::size_t next = p;
        if (p < pattern.size() && one_matches(next, text[t])) {
            p = next;
            ++t;
            continue;
        }
        if (star == std::string_view::npos) return false;
        p = star + 1;
        t = ++resume;
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

// The first rule of the program's list whose "args" glob patterns (one per argument) fit.
inline const nlohmann::json* matching_rule(const nlohmann::json& scenario, const std::string& name,
                                           const std::vector<std::string>& args) {
    const auto programs = scenario.find("programs");
    if (programs == scenario.end() || !programs->is_object()) return nullptr;
    const auto rules = programs->find(name);
    if (rules == programs->end()) return nullptr;
    if (rules->is_object()) return &*rules;
    for (const auto& rule : *rules) {
        const auto patterns = rule.find("args");
        if (patterns == rule.end()) return &rule;
        if (patterns->size() != args.size()) continue;
        bool all = true;
        for (std::size_t i = 0; i < args.size() && all; ++i) {
            all = glob_matches((*patterns)[i].get<std::string>(), args[i]);
        }
        if (all) return &rule;
    }
    return nullptr;
}

inline std::string from_hex(const std::string& hex) {
    std::string bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return bytes;
}

// A rule's standard output and error.
inline std::string rule_stdout(const nlohmann::json& rule, const std::string& stdin_text) {
    std::string out = rule.value("stdout", std::string());
    if (rule.contains("stdout_hex")) out += from_hex(rule["stdout_hex"].get<std::string>());
    if (rule.value("echo_stdin", false)) out += stdin_text;
    return out;
}
inline std::string rule_stderr(const nlohmann::json& rule) {
    std::string err = rule.value("stderr", std::string());
    if (rule.contains("stderr_hex")) err += from_hex(rule["stderr_hex"].get<std::string>());
    return err;
}

struct Answer {
    int exit = 0;
    std::string out, err;
};

// where.exe: every match of the pattern along `path`, trying the `pathext` extensions after the bare
// name, each printed with "\r\n".
inline Answer where(const std::vector<std::string>& args, const char* path, const char* pathext) {
    if (args.size() != 1) return {2, "", "ERROR: The fake where.exe takes one pattern.\r\n"};
    std::vector<std::string> extensions{""};
    std::stringstream exts(pathext ? pathext : ".COM;.EXE;.BAT;.CMD");
    for (std::string ext; std::getline(exts, ext, ';');) {
        for (auto& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (!ext.empty()) extensions.push_back(ext);
    }
    std::string found;
    std::stringstream dirs(path ? path : "");
    for (std::string dir; std::getline(dirs, dir, test_system::path_list_separator());) {
        if (dir.empty()) continue;
        for (const auto& ext : extensions) {
            const std::filesystem::path candidate = path_from_utf8(dir) / path_from_utf8(args[0] + ext);
            std::error_code ec;
            if (std::filesystem::is_regular_file(candidate, ec)) found += path_to_utf8(candidate) + "\r\n";
        }
    }
    if (found.empty()) return {1, "", "INFO: Could not find files for the given pattern(s).\r\n"};
    return {0, found, ""};
}

}  // namespace velto::test::program_rules
