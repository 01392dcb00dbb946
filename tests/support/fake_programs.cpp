/*
 * Fake outside programs for tests: one copy of the fake program is installed under each name in a
 * temporary bin folder. A scenario JSON file holds the log path, the fake WSL home and a rule list
 * per program, and it is rewritten whole on every change. Children find it through
 * VELTO_FAKE_SCENARIO and add one JSON line per start to the log, which calls() reads back. Before
 * the folder goes away, the destructor kills any child still running that carries this scenario in
 * its environment.
 */
#include "support/fake_programs.hpp"

#include <signal.h>
#include <sys/types.h>

#include <chrono>
#include <fstream>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

#include "base/utf8_path.hpp"
#include "support/test_system.hpp"

namespace velto::test {
namespace fs = std::filesystem;

std::vector<std::string> FakePrograms::windows_names() {
    return {"where.exe", "wsl.exe", "npm.cmd", "powershell.exe", "wt.exe", "rundll32.exe"};
}

FakePrograms::FakePrograms(const std::vector<std::string>& names) {
    fs::create_directories(bin_dir());
    fs::create_directories(wsl_home());
    scenario_ = {{"log", path_to_utf8(log_path())}, {"wsl_home", path_to_utf8(wsl_home())}, {"programs", nlohmann::json::object()}};
    save();
    for (const auto& name : names) add_program(name);
}

FakePrograms::~FakePrograms() { end_leftover_children(); }

void FakePrograms::end_leftover_children() const {
#if defined(__linux__)
    // This is the exact variable environment() gives each child, so a pid now used by some other
    // process lacks it and is left alone.
    const std::string mark = "VELTO_FAKE_SCENARIO=" + scenario_path().string();
    for (const nlohmann::json& call : calls()) {
        if (!call.contains("pid") || !call["pid"].is_number_integer()) continue;
        const auto pid = call["pid"].get<pid_t>();
        // kill with 0 or a negative pid would signal whole process groups, so such pids are
        // skipped.
        if (pid <= 0) continue;
        std::ifstream in("/proc/" + std::to_string(pid) + "/environ", std::ios::binary);
        bool ours = false;
        // /proc/<pid>/environ holds NUL-separated NAME=value entries; if the process has already
        // gone the file does not open and ours stays false.
        for (std::string variable; std::getline(in, variable, '\0');) ours = ours || variable == mark;
        if (ours) ::kill(pid, SIGKILL);
    }
#endif
}

void FakePrograms::add_program(const std::string& name) {
    test_system::install_program(path_from_utf8(VELTO_FAKE_PROGRAM), bin_dir() / path_from_utf8(name));
}

void FakePrograms::answer(const std::string& program, const nlohmann::json& rule) {
    auto& rules = scenario_["programs"][program];
    // operator[] creates a null entry for a program without rules, which is turned into an array
    // before the first rule is added.
    if (!rules.is_array()) rules = nlohmann::json::array();
    rules.push_back(rule);
    save();
}

void FakePrograms::clear_answers() {
    scenario_["programs"] = nlohmann::json::object();
    save();
}

std::map<std::string, std::string> FakePrograms::environment(const std::string& more_path) const {
    const std::string separator(1, test_system::path_list_separator());
    // The bin folder comes first in PATH, so the fakes are found before any program of the same
    // name in more_path.
    return {{"PATH", path_to_utf8(bin_dir()) + (more_path.empty() ? "" : separator + more_path)},
            {"VELTO_FAKE_SCENARIO", path_to_utf8(scenario_path())}};
}

std::vector<nlohmann::json> FakePrograms::calls() const {
    std::vector<nlohmann::json> out;
    std::ifstream in(log_path());
    for (std::string line; std::getline(in, line);) {
        // A child may be writing its line right now: a line not yet whole is read next time.
        nlohmann::json call = nlohmann::json::parse(line, nullptr, false);
        if (!call.is_discarded()) out.push_back(std::move(call));
    }
    return out;
}

std::vector<nlohmann::json> FakePrograms::calls_of(const std::string& program) const {
    std::vector<nlohmann::json> out;
    for (auto& call : calls()) {
        if (call["program"] == program) out.push_back(std::move(call));
    }
    return out;
}

std::vector<nlohmann::json> FakePrograms::await_calls_of(const std::string& program, std::size_t count) const {
    // Polls every 10 ms for at most 30 seconds, reading the whole log again each time.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    std::vector<nlohmann::json> found = calls_of(program);
    while (found.size() < count && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        found = calls_of(program);
    }
    // EXPECT rather than ASSERT: the test is marked failed but goes on with whatever calls were
    // logged.
    EXPECT_GE(found.size(), count) << program << " was not started in time";
    return found;
}

// Creates the release file holding a single newline, which lets a child waiting on it carry on.
void FakePrograms::release(const std::string& name) const { std::ofstream(release_path(name)).put('\n'); }

void FakePrograms::make_executable(const fs::path& path) {
    fs::create_directories(path.parent_path());
    std::ofstream(path).put('\n');
    // The owner gets read, write and execute; group and others may only execute.
    fs::permissions(path, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
}

void FakePrograms::save() const {
    // Written whole and renamed, so a child starting meanwhile reads the old or the new rules.
    fs::path temporary = scenario_path();
    temporary += ".tmp";
    std::ofstream(temporary) << scenario_.dump(2);
    fs::rename(temporary, scenario_path());
}

}  // namespace velto::test
