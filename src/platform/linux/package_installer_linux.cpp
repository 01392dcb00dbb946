// On Linux the program is one file with its page inside, so a release package is simply the new
// executable: it takes the running file's place by a rename in the same folder, which is atomic, and
// the running process keeps its old, now unlinked, file until it restarts.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "base/error.hpp"
#include "platform/updater.hpp"

namespace velto::platform {

#if defined(__x86_64__)
const std::string_view kUpdatePlatform = "linux-x86_64";
#elif defined(__aarch64__)
const std::string_view kUpdatePlatform = "linux-aarch64";
#else
const std::string_view kUpdatePlatform = "linux-unknown";
#endif

namespace {

class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    int release() { return std::exchange(fd_, -1); }

private:
    int fd_;
};

[[noreturn]] void fail(const std::string& what, int error) {
    throw Error("Could not install the update: " + what + ": " + std::strerror(error));
}

bool copy_all(int from, int to) {
    char buffer[1 << 16];
    for (;;) {
        ssize_t n = ::read(from, buffer, sizeof buffer);
        if (n == 0) return true;
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        for (ssize_t done = 0; done < n;) {
            ssize_t w = ::write(to, buffer + done, static_cast<std::size_t>(n - done));
            if (w < 0) {
                if (errno == EINTR) continue;
                return false;
            }
            done += w;
        }
    }
}

class ExecutableReplacer final : public PackageInstaller {
public:
    explicit ExecutableReplacer(std::filesystem::path target) : target_(std::move(target)) {}

    void install(const std::filesystem::path& package) override {
        struct stat current {};
        if (::stat(target_.c_str(), &current) != 0) fail(target_.string(), errno);

        Fd source(::open(package.c_str(), O_RDONLY | O_CLOEXEC));
        if (source.get() < 0) fail(package.string(), errno);

        // The new file is written beside the old one, so that the rename stays within one file system.
        std::string temp = (target_.parent_path() / ("." + target_.filename().string() + ".update-XXXXXX")).string();
        Fd out(::mkstemp(temp.data()));
        if (out.get() < 0) fail(target_.parent_path().string(), errno);
        try {
            if (!copy_all(source.get(), out.get())) fail(temp, errno);
            if (::fchmod(out.get(), current.st_mode & 07777) != 0) fail(temp, errno);
            if (::fsync(out.get()) != 0) fail(temp, errno);
            if (::close(out.release()) != 0) fail(temp, errno);
            if (::rename(temp.c_str(), target_.c_str()) != 0) fail(target_.string(), errno);
        } catch (...) {
            ::unlink(temp.c_str());
            throw;
        }
        // The rename is on disk once the folder is; a failure here changes nothing already done.
        Fd folder(::open(target_.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (folder.get() >= 0) ::fsync(folder.get());
    }

private:
    std::filesystem::path target_;
};

}  // namespace

std::shared_ptr<PackageInstaller> make_platform_installer(InstallerSettings settings) {
    return std::make_shared<ExecutableReplacer>(std::move(settings.running_executable));
}

std::filesystem::path running_executable_path() {
    std::error_code ec;
    std::filesystem::path path = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) throw Error("Could not find the program's own file: " + ec.message());
    return path;
}

}  // namespace velto::platform
