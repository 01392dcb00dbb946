/*
 * Finds a page call's command in a table and answers it through the call's responder. Synchronous
 * entries run on the calling thread; asynchronous ones are handed to the services' executor. Both
 * paths end in run_and_answer, which turns the runner's JSON string into a resolve and a thrown
 * exception into a reject. A name absent from the table returns false with nothing answered,
 * leaving the reply to the shell.
 */
#include <exception>
#include <utility>

#include "base/error.hpp"
#include "bridge/executor.hpp"
#include "shell/command_table.hpp"
#include "shell/invoke_handler.hpp"

namespace velto {

namespace {

// Decodes, runs and encodes one call, and answers it exactly once whatever happens.
void run_and_answer(const CommandEntry& entry, const InvokeCall& call, Services& services) {
    std::string answer;
    try {
        answer = entry.run(ArgumentReader(entry.name, call.args, call.raw_bytes), services);
    } catch (const std::exception& e) {
        call.responder->reject(failure_text(e));
        return;
    } catch (...) {
        // Anything not derived from std::exception still rejects, with the command's name in the
        // text.
        call.responder->reject(std::string(entry.name) + " failed with an unknown error");
        return;
    }
    call.responder->resolve(std::move(answer));
}

}  // namespace

bool invoke_from_table(InvokeCall call, Services& services, std::span<const CommandEntry> table) {
    const CommandEntry* entry = find_command(table, call.name);
    if (!entry) return false;
    if (entry->mode == CommandMode::Synchronous) {
        run_and_answer(*entry, call, services);
        return true;
    }
    if (!entry->takes_arguments) call.args = nullptr;  // nothing to decode: the task keeps only the responder
    if (!services.executor) {
        call.responder->reject(std::string(entry->name) + " cannot run: no task runner is set up");
        return true;
    }
    // Copied before the call is moved into the task, so a spawn that throws can still reject.
    const auto responder = call.responder;
    try {
        services.executor->spawn(
            [entry, call = std::move(call), &services] { run_and_answer(*entry, call, services); });
    } catch (const std::exception& e) {
        responder->reject(std::string(entry->name) + " could not be started: " + failure_text(e));
    }
    return true;
}

}  // namespace velto

namespace velto {

bool invoke_handler(InvokeCall call, Services& services) {
    return invoke_from_table(std::move(call), services, command_table());
}

}  // namespace velto
