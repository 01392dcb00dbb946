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
#include <fcntl.h>
#include <fnmatch.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/program_rules.hpp"

extern char** environ;

namespace {

using nlohmann::json;

std::string read_all(int fd) {
    std::string text;
    char buffer[65536];
    ssize_t got;
    while ((got = ::read(fd, buffer, sizeof buffer)) != 0) {
        if (got < 0) {
            if (errno == EINTR) continue;
            break;
        }
        text.append(buffer, static_cast<std::size_t>(got));
    }
    return text;
}

void write_all(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t put = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (put < 0) {
            if (errno == EINTR) continue;
            return;
        }
        done += static_cast<std::size_t>(put);
    }
}

void append_log(const std::string& log_path, const json& entry) {
    if (log_path.empty()) return;
    const std::string line = entry.dump(-1, ' ', false, json::error_handler_t::replace) + "\n";
    const int fd = ::open(log_path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) return;
    write_all(fd, line);  // one write with O_APPEND: lines of concurrent runs never interleave
    ::close(fd);
}

int answer(const json& rule, const std::string& stdin_text) {
    if (rule.contains("wait_for_file")) {
        const std::filesystem::path release = rule["wait_for_file"].get<std::string>();
        while (!std::filesystem::exists(release)) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (rule.contains("delay_ms")) {
        std::this_thread::sleep_for(std::chrono::milliseconds(rule["delay_ms"].get<long>()));
    }
    const std::string out = velto::test::program_rules::rule_stdout(rule, stdin_text);
    const std::string err = velto::test::program_rules::rule_stderr(rule);
    write_all(1, out);
    write_all(2, err);
    if (rule.contains("signal")) {
        const int number = rule["signal"].get<int>();
        ::signal(number, SIG_DFL);
        ::raise(number);
    }
    return rule.value("exit", 0);
}

// where.exe: every match of the name along PATH, trying the PATHEXT extensions after the bare name.
int where(const std::vector<std::string>& args) {
    const auto answer = velto::test::program_rules::where(args, std::getenv("PATH"), std::getenv("PATHEXT"));
    write_all(1, answer.out);
    write_all(2, answer.err);
    return answer.exit;
}

// wsl.exe: the default distribution is this machine's /bin/sh with a home of the scenario's choosing.
int wsl(const std::vector<std::string>& args, const json& scenario, bool script_on_stdin, const std::string& stdin_text) {
    std::vector<std::string> sh_args{"sh"};
    const std::size_t first = !args.empty() && args[0] == "sh" ? 1 : 0;
    sh_args.insert(sh_args.end(), args.begin() + static_cast<long>(first), args.end());
    if (scenario.contains("wsl_home")) ::setenv("HOME", scenario["wsl_home"].get<std::string>().c_str(), 1);
    ::setenv("PATH", "/usr/local/bin:/usr/bin:/bin", 1);
    std::vector<char*> argv;
    for (auto& a : sh_args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (!script_on_stdin) {
        ::execv("/bin/sh", argv.data());
        std::perror("fake wsl.exe: /bin/sh");
        return 127;
    }
    // The script was read for the log already: hand it to the shell through a pipe of our own.
    int fds[2];
    if (::pipe(fds) != 0) return 126;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(fds[0], 0);
        ::close(fds[0]);
        ::close(fds[1]);
        ::execv("/bin/sh", argv.data());
        _exit(127);
    }
    ::close(fds[0]);
    ::signal(SIGPIPE, SIG_IGN);
    write_all(fds[1], stdin_text);
    ::close(fds[1]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFSIGNALED(status)) {
        ::signal(WTERMSIG(status), SIG_DFL);
        ::raise(WTERMSIG(status));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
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
    const std::string name = std::filesystem::path(argv[0]).filename().string();
    const std::vector<std::string> args(argv + 1, argv + argc);

    json scenario = json::object();
    if (const char* file = std::getenv("VELTO_FAKE_SCENARIO")) {
        std::ifstream in(file);
        if (in) scenario = json::parse(in, nullptr, false);
        if (scenario.is_discarded()) scenario = json::object();
    }
    const json* rule = velto::test::program_rules::matching_rule(scenario, name, args);
    const bool wsl_default = rule == nullptr && name == "wsl.exe";
    const bool script_on_stdin = wsl_default && sh_reads_stdin(args);
    const bool read_stdin =
        script_on_stdin || (rule && (rule->value("read_stdin", false) || rule->value("echo_stdin", false)));

    std::string stdin_text;
    if (read_stdin) stdin_text = read_all(0);

    json env = json::object();
    for (char** entry = environ; *entry; ++entry) {
        const std::string text(*entry);
        const auto eq = text.find('=');
        if (eq != std::string::npos) env[text.substr(0, eq)] = text.substr(eq + 1);
    }
    std::error_code ec;
    json entry = {{"program", name}, {"pid", ::getpid()}, {"args", args}, {"env", env},
                  {"cwd", std::filesystem::current_path(ec).string()},
                  {"stdin", read_stdin ? json(stdin_text) : json()}};
    append_log(scenario.value("log", std::string()), entry);

    if (rule) return answer(*rule, stdin_text);
    if (name == "where.exe") return where(args);
    if (name == "wsl.exe" && args == std::vector<std::string>{"--status"}) {
        write_all(1, "Default Version: 2\r\n");  // WSL is there unless a rule says otherwise
        return 0;
    }
    if (name == "wsl.exe") return wsl(args, scenario, script_on_stdin, stdin_text);
    return 0;
}
