// The file operations on Windows. A replace is MoveFileExW with write-through, so the new name is on
// the disk when it returns; the folder itself cannot be flushed on its own and needs no more. A file
// that another program holds open without sharing its deletion cannot be replaced: the rename is
// tried again for a moment (scanners and indexers let go quickly) and otherwise fails, leaving the
// old file whole and the new bytes in no half-written state.
#include "platform/file_ops.hpp"

#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <thread>

#include "platform/windows/private_security.hpp"
#include "platform/windows/unique_handle.hpp"
#include "platform/windows/wide_text.hpp"

namespace velto::platform {

namespace fs = std::filesystem;

namespace {

std::error_code last_error() { return {static_cast<int>(GetLastError()), std::system_category()}; }

using windows::UniqueHandle;

class WindowsFile final : public WritableFile {
public:
    explicit WindowsFile(HANDLE handle) : handle_(handle) {}

    std::size_t write_at(std::uint64_t offset, std::string_view bytes, std::error_code& ec) override {
        std::size_t done = 0;
        while (done < bytes.size()) {
            OVERLAPPED at{};
            const std::uint64_t position = offset + done;
            at.Offset = static_cast<DWORD>(position);
            at.OffsetHigh = static_cast<DWORD>(position >> 32);
            const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 30));
            DWORD written = 0;
            if (!WriteFile(handle_.get(), bytes.data() + done, chunk, &written, &at)) {
                ec = last_error();
                return done;
            }
            done += written;
        }
        return done;
    }

    void reserve(std::uint64_t size, std::error_code& ec) override {
        if (size == 0) return;
        FILE_ALLOCATION_INFO allocation{};
        allocation.AllocationSize.QuadPart = static_cast<LONGLONG>(size);
        if (SetFileInformationByHandle(handle_.get(), FileAllocationInfo, &allocation, sizeof allocation)) return;
        // A file system that cannot set room aside: the writes take their chance.
        const DWORD error = GetLastError();
        if (error == ERROR_INVALID_PARAMETER || error == ERROR_NOT_SUPPORTED || error == ERROR_INVALID_FUNCTION) return;
        ec = {static_cast<int>(error), std::system_category()};
    }

    void truncate(std::uint64_t size, std::error_code& ec) override {
        FILE_END_OF_FILE_INFO end{};
        end.EndOfFile.QuadPart = static_cast<LONGLONG>(size);
        if (!SetFileInformationByHandle(handle_.get(), FileEndOfFileInfo, &end, sizeof end)) ec = last_error();
    }

    void sync(std::error_code& ec) override {
        if (!FlushFileBuffers(handle_.get())) ec = last_error();
    }

private:
    UniqueHandle handle_;
};

std::wstring temporary_name(const fs::path& target, std::uint32_t salt) {
    std::wstring name = target.filename().wstring().substr(0, 200);
    wchar_t suffix[16];
    std::swprintf(suffix, 16, L"%08x", salt);
    return L"." + name + L".tmp-" + suffix;
}

// Whether a failed rename was another program holding the target open.
bool target_in_use(DWORD error, const fs::path& target) {
    if (error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION) return true;
    if (error != ERROR_ACCESS_DENIED) return false;
    // Access denied is also a read-only file, which no waiting changes.
    const DWORD attributes = GetFileAttributesW(target.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_READONLY) &&
           !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

class SystemFileOps : public FileOps {
public:
    TemporaryFile create_temporary(const fs::path& target, std::optional<fs::perms> mode,
                                   std::error_code& ec) const override {
        // A mode closed to group and others asks for a secret's file: it gets the private rules from
        // its creation on. Any other file takes the rules its folder hands down, as a new file there would.
        const bool secret = mode && (*mode & (fs::perms::group_all | fs::perms::others_all)) == fs::perms::none;
        windows::PrivateSecurity security(false);
        SECURITY_ATTRIBUTES* attributes = secret ? security.attributes() : nullptr;
        if (secret && !attributes) {
            ec = {static_cast<int>(ERROR_INVALID_SECURITY_DESCR), std::system_category()};
            return {};
        }
        std::random_device random;
        for (int attempt = 0; attempt < 16; ++attempt) {
            fs::path path = target;
            path.replace_filename(temporary_name(target, random()));
            // CREATE_NEW: never a stranger's file. Not shared for writing or deletion while ours.
            HANDLE handle = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, attributes, CREATE_NEW,
                                        FILE_ATTRIBUTE_NORMAL, nullptr);
            if (handle == INVALID_HANDLE_VALUE) {
                if (GetLastError() == ERROR_FILE_EXISTS || GetLastError() == ERROR_ALREADY_EXISTS) continue;
                ec = last_error();
                return {};
            }
            return {std::move(path), std::make_unique<WindowsFile>(handle)};
        }
        ec = std::make_error_code(std::errc::file_exists);
        return {};
    }

    std::unique_ptr<WritableFile> open_in_place(const fs::path& path, std::error_code& ec) const override {
        HANDLE handle = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle == INVALID_HANDLE_VALUE) {
            ec = last_error();
            return nullptr;
        }
        return std::make_unique<WindowsFile>(handle);
    }

    void rename(const fs::path& from, const fs::path& to, std::error_code& ec) const override {
        using namespace std::chrono_literals;
        const auto until = std::chrono::steady_clock::now() + 2s;
        auto pause = 10ms;
        while (!MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
            const DWORD error = GetLastError();
            if (!target_in_use(error, to) || std::chrono::steady_clock::now() >= until) {
                ec = {static_cast<int>(error), std::system_category()};
                return;
            }
            std::this_thread::sleep_for(pause);
            pause = std::min(pause * 2, std::chrono::milliseconds(200));
        }
    }

    void remove(const fs::path& path, std::error_code& ec) const override {
        if (!DeleteFileW(path.c_str())) ec = last_error();
    }

    // MOVEFILE_WRITE_THROUGH has already put the rename on the disk.
    void sync_folder(const fs::path&, std::error_code&) const override {}
};

}  // namespace

std::uintmax_t hard_link_count(const fs::path& path, std::error_code& ec) {
    // No access to the content is needed to read the count, so a file open elsewhere is no obstacle.
    const UniqueHandle file(CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    BY_HANDLE_FILE_INFORMATION information{};
    if (!file || !GetFileInformationByHandle(file.get(), &information)) {
        ec = last_error();
        return 0;
    }
    ec.clear();
    return information.nNumberOfLinks;
}

std::FILE* open_file_for_reading(const fs::path& path) { return _wfopen(path.c_str(), L"rb"); }

const FileOps& system_file_ops() {
    static const SystemFileOps ops;
    return ops;
}

std::shared_ptr<const FileOps> make_system_file_ops() { return std::make_shared<SystemFileOps>(); }

}  // namespace velto::platform
