/*
 * Implements FileOps on POSIX descriptors. create_temporary opens a new hidden file beside a
 * target and hands back a PosixFile, whose writes, space reservation, truncation, sync and mode
 * change all act on that one descriptor. rename, remove and sync_folder act by path, and
 * read_regular reads a whole regular file under a byte cap. system_file_ops returns one shared
 * instance, while make_system_file_ops makes a new instance on each call.
 */
#include "platform/file_ops.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <random>
#include <string>

namespace velto::platform {

namespace fs = std::filesystem;

namespace {

// Reads errno, so it must be called straight after the failing call, before any other call can
// overwrite it.
std::error_code last_error() { return std::error_code(errno, std::generic_category()); }

// Owns its descriptor and closes it on destruction; copying is deleted so the descriptor is closed
// once.
class PosixFile : public WritableFile {
public:
    explicit PosixFile(int fd) : fd_(fd) {}
    ~PosixFile() override { ::close(fd_); }
    PosixFile(const PosixFile&) = delete;
    PosixFile& operator=(const PosixFile&) = delete;

    // pwrite writes at an absolute offset and leaves the file position alone, so a short write
    // resumes at offset + done. For example, 10 bytes with a first write of 4 continue with 6
    // bytes at offset + 4. On error it returns the count already written with ec set.
    std::size_t write_at(std::uint64_t offset, std::string_view bytes, std::error_code& ec) override {
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t got = ::pwrite(fd_, bytes.data() + done, bytes.size() - done, static_cast<off_t>(offset + done));
            if (got < 0) {
                if (errno == EINTR) continue;
                ec = last_error();
                return done;
            }
            done += static_cast<std::size_t>(got);
        }
        return done;
    }

    void reserve(std::uint64_t size, std::error_code& ec) override {
        if (size == 0) return;
        // FALLOC_FL_KEEP_SIZE reserves blocks without changing the reported size, so the reserved
        // tail does not show up as zeros. A size of 0 returns before this call.
        if (::fallocate(fd_, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(size)) == 0) return;
        // Some file systems cannot reserve; writes there simply take their chance.
        if (errno == EOPNOTSUPP || errno == ENOSYS) return;
        ec = last_error();
    }

    void truncate(std::uint64_t size, std::error_code& ec) override {
        if (::ftruncate(fd_, static_cast<off_t>(size)) != 0) ec = last_error();
    }

    void sync(std::error_code& ec) override {
        if (::fsync(fd_) != 0) ec = last_error();
    }

    void set_mode(fs::perms mode, std::error_code& ec) override {
        // The 07777 mask passes only the permission bits plus setuid, setgid and sticky.
        if (::fchmod(fd_, static_cast<mode_t>(mode) & 07777) != 0) ec = last_error();
    }

private:
    int fd_;
};

// Closes in its destructor, so every early return in read_regular releases the descriptor.
struct ReadFd {
    int fd;
    ~ReadFd() { ::close(fd); }
};

// Short enough that the temporary's name fits wherever the target's does.
std::string temporary_name(const fs::path& target, std::uint32_t salt) {
    // The name is cut to 200 characters, then a leading dot, ".tmp-" and eight hex digits are
    // added. For example, "config.json" with salt 0x1a2b becomes ".config.json.tmp-00001a2b". A
    // 32-bit salt needs at most 8 digits, which fits the 16-byte buffer.
    std::string name = target.filename().string().substr(0, 200);
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, "%08x", salt);
    return "." + name + ".tmp-" + suffix;
}

class SystemFileOps : public FileOps {
public:
    TemporaryFile create_temporary(const fs::path& target, std::optional<fs::perms> mode,
                                   std::error_code& ec) const override {
        std::random_device random;
        // Up to 16 names are tried, each with a fresh random salt. Only EEXIST moves on to the
        // next name; when every name is taken, the result is file_exists.
        for (int attempt = 0; attempt < 16; ++attempt) {
            fs::path path = target;
            path.replace_filename(temporary_name(target, random()));
            // Exclusive: never a stranger's file. With a mode to set, the file starts owner-only so
            // that nobody else can open it before the mode is in place.
            const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode ? 0600 : 0666);
            // Any open error other than an existing name ends the attempt with ec set and an empty
            // TemporaryFile.
            if (fd < 0) {
                if (errno == EEXIST) continue;
                ec = last_error();
                return {};
            }
            // The descriptor is wrapped before fchmod, so reset closes it before the half-made
            // file is unlinked.
            auto file = std::make_unique<PosixFile>(fd);
            if (mode && ::fchmod(fd, static_cast<mode_t>(*mode) & 07777) != 0) {
                ec = last_error();
                file.reset();
                ::unlink(path.c_str());
                return {};
            }
            return {std::move(path), std::move(file)};
        }
        ec = std::make_error_code(std::errc::file_exists);
        return {};
    }

    // Opens without O_CREAT or O_TRUNC: the file must already exist, and its contents stay until
    // writes or truncate change them.
    std::unique_ptr<WritableFile> open_in_place(const fs::path& path, std::error_code& ec) const override {
        const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
        if (fd < 0) {
            ec = last_error();
            return nullptr;
        }
        return std::make_unique<PosixFile>(fd);
    }

    void rename(const fs::path& from, const fs::path& to, std::error_code& ec) const override {
        if (::rename(from.c_str(), to.c_str()) != 0) ec = last_error();
    }

    void remove(const fs::path& path, std::error_code& ec) const override {
        if (::unlink(path.c_str()) != 0) ec = last_error();
    }

    RegularFileRead read_regular(const fs::path& path, std::uint64_t max_bytes) const override {
        using Outcome = RegularFileRead::Outcome;
        RegularFileRead result;
        // Without waiting: opening a pipe for reading would otherwise block until a writer comes.
        const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0) {
            // A missing file or a missing folder on the path is a missing outcome, not an error.
            if (errno == ENOENT || errno == ENOTDIR) result.outcome = Outcome::missing;
            else result.error = last_error();
            return result;
        }
        const ReadFd file{fd};
        struct stat st{};
        if (::fstat(fd, &st) != 0) {
            result.error = last_error();
            return result;
        }
        // A directory is reported as an error. Other kinds such as FIFOs, devices and sockets get
        // the not_regular outcome instead.
        if (S_ISDIR(st.st_mode)) {
            result.error = std::make_error_code(std::errc::is_a_directory);
            return result;
        }
        if (!S_ISREG(st.st_mode)) {
            result.outcome = Outcome::not_regular;
            return result;
        }
        // The size is checked before any allocation, so an oversized file never gets a buffer.
        if (static_cast<std::uint64_t>(st.st_size) > max_bytes) {
            result.outcome = Outcome::too_large;
            return result;
        }
        // The size can change while we read: never more than the cap, plus one byte to notice growth.
        std::string bytes(static_cast<std::size_t>(st.st_size) + 1, '\0');
        std::size_t have = 0;
        for (;;) {
            // When the buffer is full, a length already past the cap stops the read. Otherwise the
            // buffer grows to min(max_bytes + 1, have * 2 + 4096). For example, with a cap of
            // 10000 and a stat size of 100, the 101-byte buffer grows to 4298 once it fills.
            if (have == bytes.size()) {
                if (have > max_bytes) {
                    result.outcome = Outcome::too_large;
                    return result;
                }
                bytes.resize(std::min<std::uint64_t>(max_bytes + 1, have * 2 + 4096));
            }
            const ssize_t got = ::read(fd, bytes.data() + have, bytes.size() - have);
            if (got < 0) {
                if (errno == EINTR) continue;
                result.error = last_error();
                return result;
            }
            // A zero-byte read is end of file.
            if (got == 0) break;
            have += static_cast<std::size_t>(got);
        }
        // Filling the extra byte past the cap means the file grew beyond it while being read.
        if (have > max_bytes) {
            result.outcome = Outcome::too_large;
            return result;
        }
        // Drops the unfilled tail, which also covers a file that shrank after fstat.
        bytes.resize(have);
        result.bytes = std::move(bytes);
        result.outcome = Outcome::read;
        return result;
    }

    void sync_folder(const fs::path& folder, std::error_code& ec) const override {
        // An empty folder means the current directory; O_DIRECTORY makes the open fail on anything
        // that is not a directory.
        const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) {
            ec = last_error();
            return;
        }
        // A file system without folder syncs (some network ones) has nothing more to wait for.
        if (::fsync(fd) != 0 && errno != EINVAL) ec = last_error();
        ::close(fd);
    }
};

}  // namespace

std::uintmax_t hard_link_count(const fs::path& path, std::error_code& ec) { return fs::hard_link_count(path, ec); }

// A function-local static, built once and returned by reference to every caller.
const FileOps& system_file_ops() {
    static const SystemFileOps ops;
    return ops;
}

// Unlike system_file_ops, builds a fresh instance with shared ownership on each call.
std::shared_ptr<const FileOps> make_system_file_ops() { return std::make_shared<SystemFileOps>(); }

}  // namespace velto::platform
