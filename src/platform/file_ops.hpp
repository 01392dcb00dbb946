#pragma once
// The few operations through which every file write of the program reaches the disk: the file helpers
// build their replace-by-rename and in-place writes from them, so that tests can make any one of them
// fail (a full disk, a refused rename) or stop the program between two of them.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace velto::platform {

// One file open for writing; closed when dropped.
class WritableFile {
public:
    virtual ~WritableFile() = default;
    // Writes the bytes at the offset; answers how many landed before a failure set `ec`.
    virtual std::size_t write_at(std::uint64_t offset, std::string_view bytes, std::error_code& ec) = 0;
    // Sets aside room for `size` bytes without changing the file's length or content, so that writes
    // within it cannot run out of space. A file system that cannot reserve is no failure.
    virtual void reserve(std::uint64_t size, std::error_code& ec) = 0;
    virtual void truncate(std::uint64_t size, std::error_code& ec) = 0;
    // Waits until the bytes are on the disk.
    virtual void sync(std::error_code& ec) = 0;
    // Gives the file exactly this mode (who may read and write it).
    virtual void set_mode(std::filesystem::perms mode, std::error_code& ec) = 0;
};

// A whole file as read by `FileOps::read_regular`.
struct RegularFileRead {
    enum class Outcome { read, missing, not_regular, too_large, failed };
    Outcome outcome = Outcome::failed;
    std::string bytes;      // with `read`
    std::error_code error;  // with `failed`
};

struct TemporaryFile {
    std::filesystem::path path;
    std::unique_ptr<WritableFile> file;
};

class FileOps {
public:
    virtual ~FileOps() = default;
    // A new, empty file of its own beside `target`, named ".{target name}.tmp-{random}" (never one that
    // exists). With `mode` it gets exactly that mode before any byte lands; without, the mode of a new
    // file.
    virtual TemporaryFile create_temporary(const std::filesystem::path& target, std::optional<std::filesystem::perms> mode,
                                           std::error_code& ec) const = 0;
    // The existing file, opened for writing without changing it; a missing file is an error.
    virtual std::unique_ptr<WritableFile> open_in_place(const std::filesystem::path& path, std::error_code& ec) const = 0;
    // Replaces `to` by `from` in one step.
    virtual void rename(const std::filesystem::path& from, const std::filesystem::path& to, std::error_code& ec) const = 0;
    virtual void remove(const std::filesystem::path& path, std::error_code& ec) const = 0;
    // Waits until the folder's entries (a rename into it) are on the disk.
    virtual void sync_folder(const std::filesystem::path& folder, std::error_code& ec) const = 0;
    // The bytes of a regular file (a symbolic link is followed) of at most `max_bytes`. Anything else
    // (a folder, a pipe, a device) is `not_regular` and is never waited on: a pipe without a writer
    // must not stop the program, nor a device that never ends fill its memory.
    virtual RegularFileRead read_regular(const std::filesystem::path& path, std::uint64_t max_bytes) const = 0;
};

// The number of names (hard links) the file has; std::filesystem answers 1 for every file on Windows.
std::uintmax_t hard_link_count(const std::filesystem::path& path, std::error_code& ec);

// The system's operations; they hold no state.
const FileOps& system_file_ops();
std::shared_ptr<const FileOps> make_system_file_ops();

}  // namespace velto::platform
