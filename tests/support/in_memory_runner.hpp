#pragma once
// The fake outside programs of a FakePrograms folder played in this process, for the tests of the
// agent logic (detection, install flows, relaunch): the same rules give the same answers and the same
// log lines as the fake program would, without starting a process, and a time-out happens as soon as a
// rule's delay reaches the run's limit instead of after a real wait. The default WSL shell and any
// program that is not the fake still run for real. The runner's own tests and the end-to-end cases
// keep the real runner.
//
//     FakePrograms fake;
//     InMemoryRunner runner(fake, fake.environment());
//     fake.answer("npm.cmd", {{"delay_ms", 5000}});   // times out at once under a shorter limit
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/process_runner.hpp"
#include "support/fake_programs.hpp"

namespace velto::test {

class InMemoryRunner final : public platform::ProcessRunner {
public:
    InMemoryRunner(const FakePrograms& fake, std::map<std::string, std::string> base_environment);

    std::string run_program_with_timeout(const platform::ProgramRun& run) override;
    std::optional<std::string> start_detached(const std::string& program,
                                              const std::vector<std::string>& arguments) override;

    // For a timed-out start (its logged "pid"): whether its tree was ended, and the pid of the last
    // start logged by then (pids grow with each start, so a test can tell what came after).
    bool ended(int pid) const;
    std::optional<int> last_start_when_ended(int pid) const;

private:
    struct Played;
    Played play(const std::string& program, const std::vector<std::string>& arguments,
                const std::map<std::string, std::string>& extra, const std::optional<std::string>& input);
    void end(int pid);

    const FakePrograms& fake_;
    std::map<std::string, std::string> base_;
    std::unique_ptr<platform::ProcessRunner> real_;
    mutable std::mutex mutex_;
    int next_pid_ = 4000000;
    int last_pid_ = 0;
    std::map<int, int> ended_;  // pid -> the last pid started when it was ended
};

}  // namespace velto::test
