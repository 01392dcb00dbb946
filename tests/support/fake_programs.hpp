#pragma once
// Fake outside programs for tests of everything that starts one (detection, installs, relaunch).
//
// FakePrograms makes a temporary folder with a bin/ folder holding the test tool fake_program under
// each chosen name (by default the Windows names the core starts: where.exe, wsl.exe, npm.cmd,
// powershell.exe, wt.exe, rundll32.exe). Give the child environment() (PATH = that bin folder, plus
// the scenario file) through the runner's base environment or a run's variables, script answers with
// answer(), and read back what was started with calls():
//
//     velto::test::FakePrograms fake;
//     fake.answer("npm.cmd", {{"args", {"install", "*", "*", "*", "*"}}, {"exit", 1}, {"stderr", "E404"}});
//     auto runner = velto::platform::make_process_runner(fake.environment());
//     ... run the code under test ...
//     auto npm = fake.calls_of("npm.cmd");  // each: {"program", "pid", "args", "env", "cwd", "stdin"}
//
// Without an answer, where.exe really searches its PATH (exit 0 and the matches, 1 when none), wsl.exe
// answers "--status" with exit 0 and runs this machine's /bin/sh for "sh ..." with HOME = wsl_home(),
// and every other name exits 0 silently. The rule format is described at the top of
// tests/tools/fake_program.cpp.
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/temp_folder.hpp"

namespace velto::test {

class FakePrograms {
public:
    static std::vector<std::string> windows_names();

    explicit FakePrograms(const std::vector<std::string>& names = windows_names());
    // Ends every fake child still running (see end_leftover_children), also when the test failed.
    ~FakePrograms();
    FakePrograms(const FakePrograms&) = delete;
    FakePrograms& operator=(const FakePrograms&) = delete;

    const std::filesystem::path& root() const { return root_.path(); }
    std::filesystem::path bin_dir() const { return root() / "bin"; }
    std::filesystem::path scenario_path() const { return root() / "scenario.json"; }
    std::filesystem::path log_path() const { return root() / "calls.jsonl"; }
    // The home folder of the fake WSL distribution (created).
    std::filesystem::path wsl_home() const { return root() / "wsl-home"; }

    // One more name for the fake in bin/.
    void add_program(const std::string& name);

    // Appends a rule to the program's list; the first rule that fits a call answers it.
    void answer(const std::string& program, const nlohmann::json& rule);
    void clear_answers();

    // The variables a child needs: PATH (the bin folder, then `more_path` when given) and
    // VELTO_FAKE_SCENARIO.
    std::map<std::string, std::string> environment(const std::string& more_path = "") const;

    // Every start logged so far, in order, or those of one program.
    std::vector<nlohmann::json> calls() const;
    std::vector<nlohmann::json> calls_of(const std::string& program) const;
    // Waits (with a generous limit) until `program` has been started `count` times and logged its
    // starts: a child that was just started may not have written its line yet. Fails the test on
    // time-out and returns what was logged.
    std::vector<nlohmann::json> await_calls_of(const std::string& program, std::size_t count = 1) const;

    // A file for a "wait_for_file" rule: the child hangs until release() creates it.
    std::filesystem::path release_path(const std::string& name = "release") const { return root() / name; }
    void release(const std::string& name = "release") const;

    // Ends, by the pid it logged, every child of these fakes that still runs: one that a test let
    // outlive its limit would otherwise hang on for ever once its folder is gone. A pid is ended only
    // while the process behind it still runs with this scenario, never one the system gave to another.
    void end_leftover_children() const;

    // An empty executable file (e.g. a "codex.cmd" for where.exe to find).
    static void make_executable(const std::filesystem::path& path);

private:
    void save() const;

    TempFolder root_;
    nlohmann::json scenario_;
};

}  // namespace velto::test
