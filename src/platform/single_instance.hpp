#pragma once
// One running copy per user: the first start holds the guard, a later start hands its working folder
// and arguments to the holder and ends.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velto::platform {

struct Handover {
    std::string working_dir;
    std::vector<std::string> args;  // the second start's arguments, its executable path excluded
};

// The hand-over as the guards of every platform send it: one JSON object {"cwd", "args"}; texts that
// are not UTF-8 are sent with U+FFFD in place of the bad bytes.
std::string handover_message(const Handover& handover);
// Nothing when the message is not such an object.
std::optional<Handover> parse_handover_message(std::string_view message);

class InstanceGuard {
public:
    virtual ~InstanceGuard() = default;
    // Lets the next start become the running instance. Safe to call twice; the destructor calls it.
    virtual void release() = 0;
};

struct GuardResult {
    std::unique_ptr<InstanceGuard> guard;  // empty: another instance runs and has been handed `mine`
};

// Becomes the running instance for `key` (the guard then calls `on_second_start` on the main loop for
// every later start, reading each one without blocking the loop), or hands `mine` to the instance that
// runs. The guard lives where only this user can reach it. Throws velto::Error saying why when neither
// works; the caller then runs without a guard.
GuardResult acquire_instance_guard(const std::string& key, const Handover& mine,
                                   std::function<void(Handover)> on_second_start);

}  // namespace velto::platform
