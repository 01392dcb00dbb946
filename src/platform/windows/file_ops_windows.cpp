// The file operations on Windows. A replace is a rename with POSIX semantics where the system has it
// (Windows 10 1607 and later on NTFS): a file another program holds open with deletion shared is
// replaced, and the holder goes on reading the old file whole. Elsewhere it is MoveFileExW with
// write-through, which such a holder blocks. A holder that shares no deletion blocks both: the rename
// is tried again for a moment (scanners and indexers let go quickly) and otherwise fails, leaving the
// old file whole and nothing half-written. The folder cannot be flushed on its own: the flush of the
// renamed file, or write-through, puts the new name on the disk.
#include "platform/file_ops.hpp"

#include <aclapi.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/windows/private_security.hpp"
#include "platform/windows/unique_handle.hpp"
#include "platform/windows/wide_text.hpp"

namespace velto::platform {

namespace fs = std::filesystem;

namespace {

std::error_code last_error() { return {static_cast<int>(GetLastError()), std::system_category()}; }

using windows::UniqueHandle;

// What a system or file system without the operation answers.
bool unsupported(DWORD error) {
    return error == ERROR_INVALID_PARAMETER || error == ERROR_NOT_SUPPORTED || error == ERROR_INVALID_FUNCTION ||
           error == ERROR_CALL_NOT_IMPLEMENTED;
}


// A mode that only its owner may use asks for a secret's file.
bool is_private(fs::perms mode) { return (mode & (fs::perms::group_all | fs::perms::others_all)) == fs::perms::none; }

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
        if (unsupported(error)) return;
        ec = {static_cast<int>(error), std::system_category()};
    }

    void truncate(std::uint64_t size, std::error_code& ec) override {
        LARGE_INTEGER end{};
        end.QuadPart = static_cast<LONGLONG>(size);
        if (!SetFilePointerEx(handle_.get(), end, nullptr, FILE_BEGIN) || !SetEndOfFile(handle_.get())) ec = last_error();
    }

    void sync(std::error_code& ec) override {
        if (!FlushFileBuffers(handle_.get())) ec = last_error();
    }

    // Windows has no mode: a mode closed to group and others gives the file the private rules, any
    // other leaves its rules as they are.
    void set_mode(fs::perms mode, std::error_code& ec) override {
        if (!is_private(mode)) return;
        const windows::PrivateSecurity security(false);
        if (!security.dacl()) {
            ec = {static_cast<int>(ERROR_INVALID_SECURITY_DESCR), std::system_category()};
            return;
        }
        const DWORD error = SetSecurityInfo(handle_.get(), SE_FILE_OBJECT,
                                            DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, nullptr,
                                            nullptr, security.dacl(), nullptr);
        if (error != ERROR_SUCCESS) ec = {static_cast<int>(error), std::system_category()};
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

// The rename that replaces a target whose holders share its deletion; ERROR_NOT_SUPPORTED and the
// like where the system or the file system has no such rename.
// From the Windows 10 1607 headers, which the build's system level does not reach.
constexpr auto kFileRenameInfoEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(22);
constexpr DWORD kRenameReplaceIfExists = 0x1;
constexpr DWORD kRenamePosixSemantics = 0x2;

DWORD rename_posix(const fs::path& from, const fs::path& to) {
    const UniqueHandle file(CreateFileW(from.c_str(), DELETE | GENERIC_WRITE | SYNCHRONIZE,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                        FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return GetLastError();
    std::error_code ignored;
    const std::wstring target = fs::absolute(to, ignored).wstring();
    std::vector<unsigned char> buffer(sizeof(FILE_RENAME_INFO) + target.size() * sizeof(wchar_t));
    auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
    // The first member is a flags word in the extended form of the record.
    const DWORD flags = kRenameReplaceIfExists | kRenamePosixSemantics;
    std::memcpy(buffer.data(), &flags, sizeof flags);
    info->RootDirectory = nullptr;
    info->FileNameLength = static_cast<DWORD>(target.size() * sizeof(wchar_t));
    std::copy(target.begin(), target.end(), info->FileName);
    if (!SetFileInformationByHandle(file.get(), kFileRenameInfoEx, info, static_cast<DWORD>(buffer.size())))
        return GetLastError();
    FlushFileBuffers(file.get());
    return ERROR_SUCCESS;
}

DWORD rename_replacing(const fs::path& from, const fs::path& to) {
    const DWORD error = rename_posix(from, to);
    if (!unsupported(error)) return error;
    if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return ERROR_SUCCESS;
    return GetLastError();
}

// The target's own access rules on its replacement, as a replace in place would keep them: its
// explicit entries and its protection; what it inherited is handed down by the folder again. Rules
// that cannot be read leave the replacement with what the folder hands down.
void keep_access_rules(const fs::path& target, HANDLE replacement) {
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetNamedSecurityInfoW(target.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl,
                              nullptr, &descriptor) != ERROR_SUCCESS)
        return;
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    GetSecurityDescriptorControl(descriptor, &control, &revision);
    const SECURITY_INFORMATION protection =
        (control & SE_DACL_PROTECTED) ? PROTECTED_DACL_SECURITY_INFORMATION : UNPROTECTED_DACL_SECURITY_INFORMATION;
    SetSecurityInfo(replacement, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION | protection, nullptr, nullptr, dacl, nullptr);
    LocalFree(descriptor);
}

class SystemFileOps : public FileOps {
public:
    TemporaryFile create_temporary(const fs::path& target, std::optional<fs::perms> mode,
                                   std::error_code& ec) const override {
        // A mode closed to group and others asks for a secret's file: it gets the private rules from
        // its creation on. Any other file takes the rules its folder hands down, as a new file there
        // would, plus the explicit rules of the file it replaces.
        const bool secret = mode && is_private(*mode);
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
            HANDLE handle = CreateFileW(path.c_str(), GENERIC_WRITE | READ_CONTROL | WRITE_DAC, FILE_SHARE_READ, attributes,
                                        CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
            if (handle == INVALID_HANDLE_VALUE) {
                if (GetLastError() == ERROR_FILE_EXISTS || GetLastError() == ERROR_ALREADY_EXISTS) continue;
                ec = last_error();
                return {};
            }
            if (!secret) keep_access_rules(target, handle);
            return {std::move(path), std::make_unique<WindowsFile>(handle)};
        }
        ec = std::make_error_code(std::errc::file_exists);
        return {};
    }

    std::unique_ptr<WritableFile> open_in_place(const fs::path& path, std::error_code& ec) const override {
        const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
        // With the right to change its rules where we have it (a secret's file gets the private ones).
        HANDLE handle = CreateFileW(path.c_str(), GENERIC_WRITE | READ_CONTROL | WRITE_DAC, share, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle == INVALID_HANDLE_VALUE && GetLastError() == ERROR_ACCESS_DENIED)
            handle = CreateFileW(path.c_str(), GENERIC_WRITE, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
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
        while (true) {
            const DWORD error = rename_replacing(from, to);
            if (error == ERROR_SUCCESS) return;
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

    RegularFileRead read_regular(const fs::path& path, std::uint64_t max_bytes) const override {
        using Outcome = RegularFileRead::Outcome;
        RegularFileRead result;
        // Backup semantics so that a folder opens too, and is told apart below.
        const UniqueHandle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                            nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
        if (!file) {
            const DWORD error = GetLastError();
            if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) result.outcome = Outcome::missing;
            else result.error = {static_cast<int>(error), std::system_category()};
            return result;
        }
        // A pipe, a console or a device such as NUL is never read.
        if (GetFileType(file.get()) != FILE_TYPE_DISK) {
            result.outcome = Outcome::not_regular;
            return result;
        }
        BY_HANDLE_FILE_INFORMATION information{};
        if (!GetFileInformationByHandle(file.get(), &information)) {
            result.error = last_error();
            return result;
        }
        if (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            result.error = std::make_error_code(std::errc::is_a_directory);
            return result;
        }
        const std::uint64_t size = (static_cast<std::uint64_t>(information.nFileSizeHigh) << 32) | information.nFileSizeLow;
        if (size > max_bytes) {
            result.outcome = Outcome::too_large;
            return result;
        }
        // The size can change while we read: never more than the cap, plus one byte to notice growth.
        std::string bytes(static_cast<std::size_t>(size) + 1, '\0');
        std::size_t have = 0;
        while (true) {
            if (have == bytes.size()) {
                if (have > max_bytes) {
                    result.outcome = Outcome::too_large;
                    return result;
                }
                bytes.resize(static_cast<std::size_t>(std::min<std::uint64_t>(max_bytes + 1, have * 2 + 4096)));
            }
            DWORD got = 0;
            const DWORD want = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - have, 1u << 30));
            if (!ReadFile(file.get(), bytes.data() + have, want, &got, nullptr)) {
                result.error = last_error();
                return result;
            }
            if (got == 0) break;
            have += got;
        }
        if (have > max_bytes) {
            result.outcome = Outcome::too_large;
            return result;
        }
        bytes.resize(have);
        result.outcome = Outcome::read;
        result.bytes = std::move(bytes);
        return result;
    }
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

const FileOps& system_file_ops() {
    static const SystemFileOps ops;
    return ops;
}

std::shared_ptr<const FileOps> make_system_file_ops() { return std::make_shared<SystemFileOps>(); }

}  // namespace velto::platform
