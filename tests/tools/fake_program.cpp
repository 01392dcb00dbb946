// One stand-in for every outside program the core starts (where.exe, wsl.exe, npm.cmd, ...). It is
// linked under each name into a folder that tests put first on PATH; it knows which program it plays
// from the name it was started by.
//
// Each start appends one JSON line to the log: {"program", "pid", "args", "env", "cwd", "stdin"} ("stdin" is
// null unless the standard input was read). The answer comes from the scenario file named by
// VELTO_FAKE_SCENARIO:
//   {"log": "/path/log.jsonl", "wsl_home": "/path/home",
//    "programs": {"npm.cmd": [{"args": ["install", "*"], "exit": 0, "stdout": "...", ...}, ...]}}
// The first rule of the program's list whose "args" glob patterns (fnmatch, one per argument, the count
// must match) fit is used; a rule without "args" fits any call. Rule members, all optional:
//   "exit" (0), "stdout", "stderr" (texts), "stdout_hex", "stderr_hex" (raw bytes), "delay_ms" (waited
//   before answering), "wait_for_file" (a path: hang until that file exists, so that a test can hold a
//   child for as long as it needs, whatever the machine's load), "read_stdin" (read standard input to its end and log it), "echo_stdin" (the same,
//   then write it to standard output), "signal" (end by that signal after writing the outputs).
// Without a fitting rule: where.exe searches its PATH as the real one does (with the PATHEXT
// extensions) and prints each match with "\r\n", exit 0, or exits 1; wsl.exe answers "--status" with
// exit 0 and otherwise runs /bin/sh with its arguments (after a leading "sh"), HOME set to "wsl_home"
// and a distribution's PATH, reading the script from standard input when no -c is given; any other
// name exits 0 silently.
#include <algorithm>
#include <cctype>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/utf8_path.hpp"
#include "support/program_rules.hpp"
#include "support/test_system.hpp"

namespace {

using nlohmann::json;
namespace sys = velto::test::test_system;

void append_log(const std::string& log_path, const json& entry) {
    if (log_path.empty()) return;
    // One write in append mode: lines of concurrent runs never interleave.
    sys::append_to_file(velto::path_from_utf8(log_path), entry.dump(-1, ' ', false, json::error_handler_t::replace) + "\n");
}

int answer(const json& rule, const std::string& stdin_text) {
    if (rule.contains("wait_for_file")) {
        const std::filesystem::path release = velto::path_from_utf8(rule["wait_for_file"].get<std::string>());
        while (!std::filesystem::exists(release)) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (rule.contains("delay_ms")) {
        std::this_thread::sleep_for(std::chrono::milliseconds(rule["delay_ms"].get<long>()));
    }
    sys::write_standard_stream(1, velto::test::program_rules::rule_stdout(rule, stdin_text));
    sys::write_standard_stream(2, velto::test::program_rules::rule_stderr(rule));
    if (rule.contains("signal")) {
        const int number = rule["signal"].get<int>();
        std::signal(number, SIG_DFL);
        std::raise(number);
    }
    return rule.value("exit", 0);
}

// where.exe: every match of the name along PATH, trying the PATHEXT extensions after the bare name.
int where(const std::vector<std::string>& args, const std::map<std::string, std::string>& env) {
    // Names of variables are case-blind on Windows ("Path" is PATH).
    const auto value = [&](std::string_view name) -> const char* {
        for (const auto& [key, text] : env) {
            if (key.size() == name.size() &&
                std::equal(key.begin(), key.end(), name.begin(), [](char a, char b) { return std::toupper(a) == std::toupper(b); }))
                return text.c_str();
        }
        return nullptr;
    };
    const auto answer = velto::test::program_rules::where(args, value("PATH"), value("PATHEXT"));
    sys::write_standard_stream(1, answer.out);
    sys::write_standard_stream(2, answer.err);
    return answer.exit;
}

// wsl.exe: the default distribution is this machine's /bin/sh with a home of the scenario's choosing.
int wsl(const std::vector<std::string>& args, const json& scenario, bool script_on_stdin, const std::string& stdin_text) {
    std::vector<std::string> sh_args;
    const std::size_t first = !args.empty() && args[0] == "sh" ? 1 : 0;
    sh_args.insert(sh_args.end(), args.begin() + static_cast<long>(first), args.end());
    const std::string home = scenario.value("wsl_home", std::string());
    return sys::run_unix_shell(sh_args, home, script_on_stdin ? std::optional<std::string>(stdin_text) : std::nullopt);
}

// Whether `sh` with these arguments reads its commands from standard input (no -c, no script file).
bool sh_reads_stdin(const std::vector<std::string>& args) {
    for (std::size_t i = !args.empty() && args[0] == "sh" ? 1 : 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--") return i + 1 >= args.size();
        if (a.size() > 1 && (a[0] == '-' || a[0] == '+')) {
            if (a.find('c') != std::string::npos) return false;
            continue;
        }
        return false;  // a script file operand
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> command_line = sys::program_arguments(argc, argv);
    std::string name = velto::path_to_utf8(velto::path_from_utf8(command_line.at(0)).filename());
    // A batch name on Windows runs the fake as "<name>.exe" (see test_system::install_program).
    for (const char* batch : {".cmd.exe", ".bat.exe"}) {
        if (name.size() > 8 && name.ends_with(batch)) name.resize(name.size() - 4);
    }
    const std::vector<std::string> args(command_line.begin() + 1, command_line.end());
    const std::map<std::string, std::string> variables = sys::environment_variables();

    json scenario = json::object();
    if (const auto file = variables.find("VELTO_FAKE_SCENARIO"); file != variables.end()) {
        std::ifstream in(velto::path_from_utf8(file->second));
        if (in) scenario = json::parse(in, nullptr, false);
        if (scenario.is_discarded()) scenario = json::object();
    }
    const json* rule = velto::test::program_rules::matching_rule(scenario, name, args);
    const bool wsl_default = rule == nullptr && name == "wsl.exe";
    const bool script_on_stdin = wsl_default && sh_reads_stdin(args);
    const bool read_stdin =
        script_on_stdin || (rule && (rule->value("read_stdin", false) || rule->value("echo_stdin", false)));

    std::string stdin_text;
    if (read_stdin) stdin_text = sys::read_standard_input();

    std::error_code ec;
    json entry = {{"program", name}, {"pid", sys::process_id()}, {"args", args}, {"env", variables},
                  {"cwd", velto::path_to_utf8(std::filesystem::current_path(ec))},
                  {"stdin", read_stdin ? json(stdin_text) : json()}};
    append_log(scenario.value("log", std::string()), entry);

    if (rule) return answer(*rule, stdin_text);
    if (name == "where.exe") return where(args, variables);
    if (name == "wsl.exe" && args == std::vector<std::string>{"--status"}) {
        sys::write_standard_stream(1, "Default Version: 2\r\n");  // WSL is there unless a rule says otherwise
        return 0;
    }
    if (name == "wsl.exe") return wsl(args, scenario, script_on_stdin, stdin_text);
    return 0;
}
