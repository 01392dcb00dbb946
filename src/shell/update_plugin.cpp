/*
 * Provides the page's "update" and "resources" plugin groups, which share one UpdateState: the
 * updater made at setup, the executor, a table of release handles and an install lock.
 * update.check runs on the executor; a release it finds is stored under a new numeric id. The page
 * sends that id back to update.download_and_install, and resources.close drops it. Argument errors
 * and unknown ids throw from handle, which dispatch_call turns into a reject. Work on the executor
 * answers through the responder itself.
 */
#include "shell/update_plugin.hpp"

#include <cstdint>
#include <exception>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "base/error.hpp"
#include "bridge/command_args.hpp"

namespace velto::shell {
namespace {

// The releases that the page holds handles to, by resource id.
class ReleaseTable {
public:
    // Ids start at 1 and only grow, so a closed id is never reused; the mutex lets check tasks on
    // the executor add while page calls get or close.
    std::uint64_t add(platform::Release release) {
        std::lock_guard lock(mutex_);
        const std::uint64_t rid = next_++;
        releases_.emplace(rid, std::move(release));
        return rid;
    }
    std::optional<platform::Release> get(std::uint64_t rid) const {
        std::lock_guard lock(mutex_);
        auto it = releases_.find(rid);
        if (it == releases_.end()) return std::nullopt;
        // A copy, so the caller keeps the release even if another thread closes the id meanwhile.
        return it->second;
    }
    bool close(std::uint64_t rid) {
        std::lock_guard lock(mutex_);
        // False for an id never issued or already closed, so closing twice fails the second time.
        return releases_.erase(rid) > 0;
    }

private:
    mutable std::mutex mutex_;
    std::map<std::uint64_t, platform::Release> releases_;
    std::uint64_t next_ = 1;
};

// What the two plugins share: the facility, its handles and the one install that may run at a time.
struct UpdateState {
    UpdaterMaker make_updater;
    std::shared_ptr<Executor> executor;
    std::shared_ptr<platform::Updater> updater;
    // Filled only when make_updater throws; an updater that is null without a failure leaves it
    // empty and handle uses a fixed text.
    std::string unavailable;  // why there is no facility, when there is none
    ReleaseTable releases;
    // Held for a whole download and install, so a second install task waits until the first ends.
    std::mutex installing;
};

std::uint64_t rid_argument(std::string_view command, const InvokeCall& call) {
    ArgumentReader in(command, call.args, call.raw_bytes);
    in.any("rid");  // a missing key fails here with the bridge's own text
    // An empty result here is reported as a null value, in the bridge's message form.
    std::optional<std::uint64_t> rid = in.optional_u64("rid");
    if (!rid)
        throw Error("invalid args `rid` for command `" + std::string(command) + "`: invalid type: null, expected u64");
    return *rid;
}

std::string unknown_release(std::uint64_t rid) { return "Unknown release handle " + std::to_string(rid); }

std::string release_json(std::uint64_t rid, const platform::Release& release) {
    nlohmann::json value = {{"rid", rid}, {"version", release.version}, {"notes", release.notes}, {"rawJson", release.raw}};
    // The replace handler turns invalid UTF-8 in the version or notes into replacement characters
    // instead of throwing.
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Runs `work` on the executor and answers the call with its result or its failure text.
void answer_later(UpdateState& state, const InvokeCall& call, std::function<std::string()> work) {
    // The responder and work are captured by value, so the task does not depend on the call after
    // handle returns.
    state.executor->spawn([responder = call.responder, work = std::move(work)] {
        try {
            responder->resolve(work());
        } catch (const std::exception& e) {
            responder->reject(e.what());
        }
    });
}

class UpdateCommands final : public Plugin {
public:
    explicit UpdateCommands(std::shared_ptr<UpdateState> state) : state_(std::move(state)) {}
    std::string_view name() const override { return "update"; }

    std::optional<int> setup(platform::WindowShell& shell) override {
        try {
            // A failure leaves updater null and keeps its text for every later update call; setup
            // never stops start-up itself.
            state_->updater = state_->make_updater(shell);
        } catch (const std::exception& e) {
            state_->unavailable = e.what();
        }
        return std::nullopt;
    }

    bool handle(std::string_view command, InvokeCall& call, platform::WindowShell&) override {
        if (command != "check" && command != "download_and_install") return false;
        if (!state_->updater) {
            call.responder->reject(state_->unavailable.empty() ? "The update facility is not set up" : state_->unavailable);
            return true;
        }
        // The shared state is copied into each task so it stays alive while the task runs.
        std::shared_ptr<UpdateState> state = state_;
        if (command == "check") {
            answer_later(*state, call, [state] {
                std::optional<platform::Release> release = state->updater->check();
                if (!release) return std::string("null");
                // A handle is added only when a release was found; a null answer adds nothing.
                const std::uint64_t rid = state->releases.add(*release);
                return release_json(rid, *release);
            });
            return true;
        }
        // The id is read and looked up on the calling thread, so a bad or unknown id throws from
        // handle before any task starts.
        const std::uint64_t rid = rid_argument("update.download_and_install", call);
        std::optional<platform::Release> release = state->releases.get(rid);
        if (!release) throw Error(unknown_release(rid));
        // The task owns a copy of the release, so closing the handle afterwards does not affect a
        // running install.
        answer_later(*state, call, [state, release = std::move(*release)] {
            std::lock_guard one_at_a_time(state->installing);
            state->updater->download_and_install(release);
            return std::string("null");
        });
        return true;
    }

private:
    std::shared_ptr<UpdateState> state_;
};

class ResourceCommands final : public Plugin {
public:
    explicit ResourceCommands(std::shared_ptr<UpdateState> state) : state_(std::move(state)) {}
    std::string_view name() const override { return "resources"; }
    bool handle(std::string_view command, InvokeCall& call, platform::WindowShell&) override {
        if (command != "close") return false;
        const std::uint64_t rid = rid_argument("resources.close", call);
        if (!state_->releases.close(rid)) throw Error("Unknown resource id " + std::to_string(rid));
        call.responder->resolve("null");
        return true;
    }

private:
    std::shared_ptr<UpdateState> state_;
};

}  // namespace

// Both plugins share this one state; make_updater is only called from UpdateCommands::setup.
UpdatePlugins make_update_plugins(UpdaterMaker make_updater, std::shared_ptr<Executor> executor) {
    auto state = std::make_shared<UpdateState>();
    state->make_updater = std::move(make_updater);
    state->executor = std::move(executor);
    return {std::make_unique<UpdateCommands>(state), std::make_unique<ResourceCommands>(state)};
}

}  // namespace velto::shell
