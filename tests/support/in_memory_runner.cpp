/*
 * Plays the fake outside programs in this process: play merges the run's environment over the
 * base, finds the program along PATH, rereads the scenario file, logs one JSON line as the fake
 * program would and turns the matching rule into a Played value. run_program_with_timeout and
 * start_detached act on that value, or hand the run to the real runner when the program is not the
 * fake or is the default WSL shell. The pid counter and the record of ended pids are shared state
 * kept under mutex_, and EndedByTest reaches back into the runner to record an end.
 */
#include "support/in_memory_runner.hpp"

#include <filesystem>
#include <functional>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <utility>

#include "base/error.hpp"
#include "base/utf8.hpp"
#include "base/utf8_path.hpp"
#include "support/program_rules.hpp"
#include "support/test_system.hpp"

namespace velto::test {
namespace fs = std::filesystem;
using nlohmann::json;

// The outcome of one play, read by run_program_with_timeout in the order time-out, signal, exit
// code, output.
struct InMemoryRunner::Played {
    bool real = false;           // not played here: the real runner runs it
    bool timed_out_after = false;  // the rule holds the child past any limit it is given
    // Compared with the run's limit_ms; nothing sleeps for it.
    std::uint64_t delay_ms = 0;
    // Taken from next_pid_, so pids grow with each start beginning at 4000000.
    int pid = 0;
    program_rules::Answer answer;
    std::optional<int> signal;
};

namespace {

// A name with a parent path, such as "bin/npm", is returned unchecked; otherwise each non-empty
// PATH entry is tried in order and the first program file wins, so an unset PATH finds nothing.
std::optional<fs::path> locate(const std::string& program, const std::map<std::string, std::string>& env) {
    const fs::path named = path_from_utf8(program);
    if (named.has_parent_path()) return named;
    const auto path = env.find("PATH");
    std::stringstream dirs(path == env.end() ? "" : path->second);
    for (std::string dir; std::getline(dirs, dir, test_system::path_list_separator());) {
        if (dir.empty()) continue;
        const fs::path candidate = path_from_utf8(dir) / named;
        if (test_system::is_program_file(candidate)) return candidate;
    }
    return std::nullopt;
}

// The fake itself, or (for a batch name on Windows) the batch file beside the fake's "<name>.exe".
bool is_the_fake(const fs::path& file) {
    // For "tools/npm.cmd" this also asks whether "tools/npm.cmd.exe" is the fake; a missing file
    // compares as different.
    const fs::path fake = path_from_utf8(VELTO_FAKE_PROGRAM);
    fs::path beside = file;
    beside += ".exe";
    return test_system::same_file(file, fake) || test_system::same_file(beside, fake);
}

void append_line(const fs::path& log, const json& entry) {
    // The replace handler swaps invalid UTF-8 for U+FFFD rather than throwing, and the whole line
    // goes out in one append.
    test_system::append_to_file(log, entry.dump(-1, ' ', false, json::error_handler_t::replace) + "\n");
}

// nullptr for an unset variable lets where() fall back to its defaults; the pointer lives only as
// long as env.
const char* value_of(const std::map<std::string, std::string>& env, const std::string& name) {
    const auto found = env.find(name);
    return found == env.end() ? nullptr : found->second.c_str();
}

// Handed to a caller whose run timed out; ending the tree records the pid with the runner, and
// std::exchange clears the callback so a second end_tree does nothing.
class EndedByTest final : public platform::OverdueChild {
public:
    explicit EndedByTest(std::function<void()> end) : end_(std::move(end)) {}
    void end_tree() override {
        if (end_) std::exchange(end_, nullptr)();
    }

private:
    std::function<void()> end_;
};

}  // namespace

InMemoryRunner::InMemoryRunner(const FakePrograms& fake, std::map<std::string, std::string> base_environment)
    : fake_(fake), base_(base_environment), real_(platform::make_process_runner(std::move(base_environment))) {}

InMemoryRunner::Played InMemoryRunner::play(const std::string& program, const std::vector<std::string>& arguments,
                                            const std::map<std::string, std::string>& extra,
                                            const std::optional<std::string>& input) {
    // Variables from the run override the base ones of the same name, and PATH is looked up in the
    // merged result.
    std::map<std::string, std::string> env = base_;
    for (const auto& [name, value] : extra) env[name] = value;
    const auto file = locate(program, env);
    if (!file) throw Error(platform::failed_to_run_text(program, "program not found"));
    Played played;
    if (!is_the_fake(*file)) {
        played.real = true;
        return played;
    }
    const std::string name = path_to_utf8(file->filename());
    // The scenario is read afresh on every play, so a rule a test adds takes effect at once;
    // unreadable or invalid JSON counts as no rules.
    json scenario = json::parse(std::ifstream(fake_.scenario_path()), nullptr, false);
    if (scenario.is_discarded()) scenario = json::object();
    const json* rule = program_rules::matching_rule(scenario, name, arguments);
    // The default WSL distribution is this machine's shell: the real fake program runs it.
    if (!rule && name == "wsl.exe" && arguments != std::vector<std::string>{"--status"}) {
        played.real = true;
        return played;
    }
    // Only a rule that reads or echoes stdin gets the input, both in the log and in its output.
    const bool reads_input = rule && (rule->value("read_stdin", false) || rule->value("echo_stdin", false));
    {
        std::lock_guard lock(mutex_);
        // last_pid_ is what end() records as the latest start.
        played.pid = last_pid_ = next_pid_++;
    }
    // If the current directory can't be read the log shows an empty cwd instead of throwing.
    std::error_code ec;
    append_line(fake_.log_path(), {{"program", name}, {"pid", played.pid}, {"args", arguments}, {"env", env},
                                   {"cwd", path_to_utf8(fs::current_path(ec))},
                                   {"stdin", reads_input && input ? json(*input) : json()}});
    // Without a rule, where.exe is emulated, "wsl.exe --status" gets a fixed answer and any other
    // program exits 0 with no output.
    if (!rule) {
        if (name == "where.exe") played.answer = program_rules::where(arguments, value_of(env, "PATH"), value_of(env, "PATHEXT"));
        else if (name == "wsl.exe") played.answer = {0, "Default Version: 2\r\n", ""};
        return played;
    }
    // Existence is checked once, now; a missing file makes the run time out rather than wait for
    // the file.
    if (rule->contains("wait_for_file") && !fs::exists(rule->at("wait_for_file").get<std::string>()))
        played.timed_out_after = true;
    played.delay_ms = rule->value("delay_ms", std::uint64_t{0});
    const std::string stdin_text = reads_input && input ? *input : std::string();
    played.answer = {rule->value("exit", 0), program_rules::rule_stdout(*rule, stdin_text), program_rules::rule_stderr(*rule)};
    if (rule->contains("signal")) played.signal = rule->at("signal").get<int>();
    return played;
}

std::string InMemoryRunner::run_program_with_timeout(const platform::ProgramRun& run) {
    Played played = play(run.program, run.arguments, run.environment, run.input);
    if (played.real) return real_->run_program_with_timeout(run);
    // The delay only needs to reach the limit: delay 5000 under limit 3000 times out, 3000 under
    // 3000 also does, and a delay of 0 never does.
    if (played.timed_out_after || (played.delay_ms > 0 && played.delay_ms >= run.limit_ms)) {
        // The lambda captures this, so the runner must outlive the object placed in the caller's
        // slot.
        if (run.overdue) *run.overdue = std::make_unique<EndedByTest>([this, pid = played.pid] { end(pid); });
        throw Error(platform::timed_out_text(run.program));
    }
    // A signal wins over the rule's exit code.
    if (played.signal)
        throw Error(platform::exited_with_text(run.program, platform::signal_status_text(*played.signal), played.answer.err));
    if (played.answer.exit != 0)
        throw Error(platform::exited_with_text(run.program,
                                               platform::exit_code_status_text(static_cast<std::uint32_t>(played.answer.exit)),
                                               played.answer.err));
    return utf8_lossy(played.answer.out);
}

// Fake programs are only logged, never kept running; any Error, such as a program not found, comes
// back as text, and nullopt means started.
std::optional<std::string> InMemoryRunner::start_detached(const std::string& program,
                                                          const std::vector<std::string>& arguments) {
    try {
        if (play(program, arguments, {}, std::nullopt).real) return real_->start_detached(program, arguments);
    } catch (const Error&) {
        return "program not found";
    }
    return std::nullopt;
}

void InMemoryRunner::end(int pid) {
    std::lock_guard lock(mutex_);
    // emplace keeps the first record, so ending the same pid again doesn't change what was
    // recorded.
    ended_.emplace(pid, last_pid_);
}

bool InMemoryRunner::ended(int pid) const {
    std::lock_guard lock(mutex_);
    return ended_.contains(pid);
}

std::optional<int> InMemoryRunner::last_start_when_ended(int pid) const {
    std::lock_guard lock(mutex_);
    const auto found = ended_.find(pid);
    if (found == ended_.end()) return std::nullopt;
    return found->second;
}

}  // namespace velto::test
