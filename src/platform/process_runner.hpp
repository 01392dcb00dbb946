#pragma once
// Starting outside programs. Every program the core waits for goes through `run_program_with_timeout`,
// which turns the outcome into the child's standard output or one failure text; the two programs it
// does not wait for (the browser opener, a terminal) go through `start_detached`.
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace velto::platform {

// A child that outlived its limit in a run that asked to keep hold of it (ProgramRun::overdue). It
// still runs and nobody waits for it; its holder may end it before starting another run that must not
// overlap it. Dropping the handle leaves the child running (it is reaped when it ends).
class OverdueChild {
public:
    virtual ~OverdueChild() = default;
    // Ends the child and every process it started (POSIX: its own process group; Windows: its job
    // object), then reaps it. Touches no process outside that tree; a second call does nothing.
    virtual void end_tree() = 0;
};

struct ProgramRun {
    std::string program;                 // a bare name is looked up along the child's PATH
    std::vector<std::string> arguments;  // each passed as one argument, in order
    std::uint64_t limit_ms = 0;          // counted from the child's start
    std::optional<std::string> input;    // written to the child's standard input, which is then closed
    // Variables set for the child on top of the inherited environment (e.g. a wider PATH for a retry).
    std::map<std::string, std::string> environment;
    // When set, the child starts as the root of a process tree of its own, and a time-out hands the
    // still-running child over here just before the "Command timed out" failure is thrown.
    std::unique_ptr<OverdueChild>* overdue = nullptr;
};

class ProcessRunner {
public:
    virtual ~ProcessRunner() = default;

    // Blocks the calling worker thread until the child has finished or the limit has passed, and
    // answers the child's standard output (invalid UTF-8 replaced, nothing trimmed). Throws
    // velto::Error with exactly one of:
    //   "Failed to run {program}: {error}"   (not startable: "program not found" when missing; or a
    //                                         read, write or wait failure)
    //   "Command timed out: {program}"       (the child is not ended; it runs on and is reaped later)
    //   "{program} exited with {status}: {first 500 characters of standard error}"
    virtual std::string run_program_with_timeout(const ProgramRun& run) = 0;

    // Starts a program that nobody waits for; the backend still reaps it when it ends. Answers the
    // system's error text when it could not be started ("program not found" for a missing program).
    virtual std::optional<std::string> start_detached(const std::string& program,
                                                      const std::vector<std::string>& arguments) = 0;

    // The same start for a program that needs a console window of its own (a terminal): on Windows
    // CREATE_NEW_CONSOLE with the standard handles not redirected. Elsewhere a plain detached start.
    virtual std::optional<std::string> start_in_new_console(const std::string& program,
                                                            const std::vector<std::string>& arguments) {
        return start_detached(program, arguments);
    }

    // The same run for arguments that are file paths (script paths); no standard input.
    std::string run_program_with_timeout_os(const std::string& program,
                                            const std::vector<std::filesystem::path>& arguments,
                                            std::uint64_t limit_ms);
};

// The real backend of this platform. Children inherit the process environment at each start.
std::unique_ptr<ProcessRunner> make_process_runner();
// The same with a fixed base environment in place of the process's (tests, tools).
std::unique_ptr<ProcessRunner> make_process_runner(std::map<std::string, std::string> base_environment);

// {status} of the non-zero-exit text: "exit code: 3", or "exit code: 0xc0000005" when bit 31 is set
// (how Windows reports a crash).
std::string exit_code_status_text(std::uint32_t code);
// {status} for a child that a signal ended (POSIX only): "signal: 9".
std::string signal_status_text(int signal_number);

// The failure texts, formed in one place for every backend.
std::string failed_to_run_text(const std::string& program, const std::string& error);
std::string timed_out_text(const std::string& program);
std::string exited_with_text(const std::string& program, const std::string& status, const std::string& error_bytes);

// One argument quoted so that CommandLineToArgvW (and the C runtime's parser) reads it back unchanged.
std::string quote_windows_argument(const std::string& argument);
// The whole command line: the program (quoted when it holds a blank; it takes no escapes) then each
// argument quoted as above, separated by one blank.
std::string windows_command_line(const std::string& program, const std::vector<std::string>& arguments);

}  // namespace velto::platform
