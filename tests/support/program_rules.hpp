#pragma once
// The answers of the fake outside programs, shared by the fake program itself (tests/tools) and the
// in-memory runner, so that a rule means the same whichever of the two plays the program. The rule
// format is described at the top of tests/tools/fake_program.cpp.
#include <fnmatch.h>
#include <sys/stat.h>

#include <cctype>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace velto::test::program_rules {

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
            all = ::fnmatch((*patterns)[i].get<std::string>().c_str(), args[i].c_str(), 0) == 0;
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
    for (std::string dir; std::getline(dirs, dir, ':');) {
        if (dir.empty()) continue;
        for (const auto& ext : extensions) {
            const std::string candidate = dir + "/" + args[0] + ext;
            struct stat st{};
            if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode)) found += candidate + "\r\n";
        }
    }
    if (found.empty()) return {1, "", "INFO: Could not find files for the given pattern(s).\r\n"};
    return {0, found, ""};
}

}  // namespace velto::test::program_rules
