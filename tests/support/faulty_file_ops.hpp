#pragma once
// File operations that do the system's work but can fail one chosen step, run out of disk space, or
// stop the program before a chosen step (as if it died there). They count every step, so a test can
// first run cleanly, then replay the same run once for every place where a fault can strike.
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include <unistd.h>

#include "platform/file_ops.hpp"

namespace velto::test {

// Where fault tests make their folders: in memory when the system offers it. They replace hundreds of
// small files, and on a disk every rename over an existing file waits for the disk.
inline std::filesystem::path scratch_parent() {
    const std::filesystem::path memory = "/dev/shm";
    std::error_code ec;
    if (std::filesystem::is_directory(memory, ec) && ::access(memory.c_str(), W_OK | X_OK) == 0) return memory;
    return std::filesystem::temp_directory_path();
}

// Thrown to stop a run between two steps. It is no std::exception, so no handler of the program
// mistakes it for a failure it could report.
struct SimulatedCrash {};

enum class FileStep { CreateTemporary, OpenInPlace, Write, Reserve, Truncate, Sync, Rename, Remove, SyncFolder };

inline const char* step_name(FileStep step) {
    switch (step) {
        case FileStep::CreateTemporary: return "create temporary";
        case FileStep::OpenInPlace: return "open in place";
        case FileStep::Write: return "write";
        case FileStep::Reserve: return "reserve";
        case FileStep::Truncate: return "truncate";
        case FileStep::Sync: return "sync";
        case FileStep::Rename: return "rename";
        case FileStep::Remove: return "remove";
        case FileStep::SyncFolder: return "sync folder";
    }
    return "?";
}

struct FaultPlan {
    std::string label = "no fault";
    // The `index`-th step (from 0) of this kind fails with `error`.
    std::optional<FileStep> fail;
    int index = 0;
    std::errc error = std::errc::io_error;
    // The disk has this many bytes free: a write beyond them lands partly and fails with ENOSPC.
    std::optional<std::uint64_t> free_bytes;
    // The file system cannot set room aside: reserving succeeds but guarantees nothing.
    bool no_reserve = false;
    // The run stops before its `crash_before`-th step (from 0, counting every step).
    std::optional<int> crash_before;
};

// What a clean run did: how many steps of each kind and how many bytes it wrote.
struct StepCounts {
    std::map<FileStep, int> of_kind;
    int total = 0;
    std::uint64_t bytes = 0;
};

class FaultyFileOps : public platform::FileOps {
public:
    explicit FaultyFileOps(FaultPlan plan = {}) : state_(std::make_shared<State>()) { state_->plan = std::move(plan); }

    const StepCounts& counts() const { return state_->counts; }
    // The file (the target of a temporary) that the fault struck, once it has.
    const std::optional<std::filesystem::path>& struck() const { return state_->struck; }

    platform::TemporaryFile create_temporary(const std::filesystem::path& target,
                                             std::optional<std::filesystem::perms> mode,
                                             std::error_code& ec) const override {
        if (fault(FileStep::CreateTemporary, target, ec)) return {};
        platform::TemporaryFile made = platform::system_file_ops().create_temporary(target, mode, ec);
        if (made.file) made.file = std::make_unique<File>(state_, target, std::move(made.file), 0);
        return made;
    }

    std::unique_ptr<platform::WritableFile> open_in_place(const std::filesystem::path& path,
                                                          std::error_code& ec) const override {
        if (fault(FileStep::OpenInPlace, path, ec)) return nullptr;
        auto real = platform::system_file_ops().open_in_place(path, ec);
        if (!real) return nullptr;
        std::error_code ignored;
        const auto size = std::filesystem::file_size(path, ignored);
        return std::make_unique<File>(state_, path, std::move(real), ignored ? 0 : size);
    }

    void rename(const std::filesystem::path& from, const std::filesystem::path& to, std::error_code& ec) const override {
        if (!fault(FileStep::Rename, to, ec)) platform::system_file_ops().rename(from, to, ec);
    }

    void remove(const std::filesystem::path& path, std::error_code& ec) const override {
        if (!fault(FileStep::Remove, path, ec)) platform::system_file_ops().remove(path, ec);
    }

    // Counted but not done: what reaches the disk cannot be seen before a power cut, and tests stay fast.
    void sync_folder(const std::filesystem::path& folder, std::error_code& ec) const override {
        (void)fault(FileStep::SyncFolder, folder, ec);
    }

    // Reads change nothing, so no fault strikes them.
    platform::RegularFileRead read_regular(const std::filesystem::path& path, std::uint64_t max_bytes) const override {
        return platform::system_file_ops().read_regular(path, max_bytes);
    }

private:
    struct State {
        FaultPlan plan;
        StepCounts counts;
        std::optional<std::filesystem::path> struck;
    };

    // Counts the step, then stops the run or fails the step when the plan says so.
    static bool fault(State& state, FileStep step, const std::filesystem::path& target, std::error_code& ec) {
        const int number = state.counts.total++;
        const int of_kind = state.counts.of_kind[step]++;
        if (state.plan.crash_before && *state.plan.crash_before == number) {
            state.struck = target;
            throw SimulatedCrash{};
        }
        if (state.plan.fail && *state.plan.fail == step && state.plan.index == of_kind) {
            state.struck = target;
            ec = std::make_error_code(state.plan.error);
            return true;
        }
        return false;
    }
    bool fault(FileStep step, const std::filesystem::path& target, std::error_code& ec) const {
        return fault(*state_, step, target, ec);
    }

    class File : public platform::WritableFile {
    public:
        File(std::shared_ptr<State> state, std::filesystem::path target, std::unique_ptr<platform::WritableFile> real,
             std::uint64_t size)
            : state_(std::move(state)), target_(std::move(target)), real_(std::move(real)), size_(size), room_(size) {}

        std::size_t write_at(std::uint64_t offset, std::string_view bytes, std::error_code& ec) override {
            if (fault(*state_, FileStep::Write, target_, ec)) return 0;
            std::string_view landing = bytes;
            const std::uint64_t end = offset + bytes.size();
            bool full = false;
            if (state_->plan.free_bytes && end > room_) {
                // Only bytes past what the file already holds take new space.
                std::uint64_t& free = *state_->plan.free_bytes;
                const std::uint64_t limit = room_ + free;
                if (end > limit) {
                    landing = bytes.substr(0, offset >= limit ? 0 : static_cast<std::size_t>(limit - offset));
                    full = true;
                }
                free -= std::min<std::uint64_t>(free, std::max<std::uint64_t>(offset + landing.size(), room_) - room_);
            }
            const std::size_t done = real_->write_at(offset, landing, ec);
            state_->counts.bytes += done;
            size_ = std::max(size_, offset + done);
            room_ = std::max(room_, size_);
            if (!ec && full) {
                state_->struck = target_;
                ec = std::make_error_code(std::errc::no_space_on_device);
            }
            return done;
        }

        void reserve(std::uint64_t size, std::error_code& ec) override {
            if (fault(*state_, FileStep::Reserve, target_, ec)) return;
            if (state_->plan.no_reserve) return;
            if (state_->plan.free_bytes && size > room_) {
                std::uint64_t& free = *state_->plan.free_bytes;
                if (size - room_ > free) {
                    state_->struck = target_;
                    ec = std::make_error_code(std::errc::no_space_on_device);
                    return;
                }
                free -= size - room_;
                room_ = size;
            }
            real_->reserve(size, ec);
        }

        void truncate(std::uint64_t size, std::error_code& ec) override {
            if (fault(*state_, FileStep::Truncate, target_, ec)) return;
            real_->truncate(size, ec);
            if (!ec) size_ = size;  // the room stays taken: a disk frees blocks lazily
        }

        void sync(std::error_code& ec) override { (void)fault(*state_, FileStep::Sync, target_, ec); }

        void set_mode(std::filesystem::perms mode, std::error_code& ec) override { real_->set_mode(mode, ec); }

    private:
        std::shared_ptr<State> state_;
        std::filesystem::path target_;
        std::unique_ptr<platform::WritableFile> real_;
        std::uint64_t size_;
        std::uint64_t room_;  // bytes the file may hold without taking new space
    };

    std::shared_ptr<State> state_;
};

// Every fault worth trying against a run that did `clean`: each step of each kind failing in turn
// (with a full disk for the steps that take space), the disk filling up at a spread of byte counts,
// and a stop before each step when `with_crashes`.
inline std::vector<FaultPlan> every_fault(const StepCounts& clean, bool with_crashes = true) {
    std::vector<FaultPlan> plans;
    for (const auto& [step, count] : clean.of_kind) {
        const bool takes_space = step == FileStep::CreateTemporary || step == FileStep::Write || step == FileStep::Reserve;
        for (int i = 0; i < count; ++i) {
            FaultPlan plan;
            plan.label = std::string(step_name(step)) + " #" + std::to_string(i) + " fails";
            plan.fail = step;
            plan.index = i;
            plan.error = takes_space ? std::errc::no_space_on_device : std::errc::io_error;
            plans.push_back(plan);
        }
    }
    constexpr std::uint64_t kSpread = 12;
    // Where files are overwritten in place, also a disk on which room cannot be reserved.
    for (const bool no_reserve : {false, true}) {
        if (no_reserve && !clean.of_kind.count(FileStep::Reserve)) break;
        for (std::uint64_t n = 0; n < kSpread && clean.bytes > 0; ++n) {
            FaultPlan plan;
            plan.free_bytes = clean.bytes * n / kSpread + (n % 2);  // odd counts too, to land mid-line
            plan.no_reserve = no_reserve;
            plan.label = "disk full after " + std::to_string(*plan.free_bytes) + " bytes" +
                         (no_reserve ? ", nothing reserved" : "");
            plans.push_back(plan);
        }
    }
    for (int k = 0; with_crashes && k < clean.total; ++k) {
        FaultPlan plan;
        plan.label = "stop before step " + std::to_string(k);
        plan.crash_before = k;
        plans.push_back(plan);
    }
    return plans;
}

}  // namespace velto::test
