// The file helpers over the Windows file operations: a replace while another program holds the file
// open, a file with a second name, and the access rules of what holds a secret.
#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <fstream>
#include <future>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/error.hpp"
#include "platform/data_dir.hpp"
#include "platform/file_ops.hpp"
#include "platform/files.hpp"
#include "support/temp_folder.hpp"
#include "support/wine.hpp"

namespace velto {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Binary mode returns the bytes unchanged. A file that cannot be opened yields "".
std::string content_of(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Rewinds first so the read always starts at the beginning whatever the handle read before. At
// most 256 bytes are read, and errors are ignored, so a failed read gives "".
std::string content_through(HANDLE handle) {
    SetFilePointer(handle, 0, nullptr, FILE_BEGIN);
    char buffer[256];
    DWORD got = 0;
    ReadFile(handle, buffer, sizeof buffer, &got, nullptr);
    return std::string(buffer, got);
}

// Opens the file read-only with the given share mode, which decides whether a rename over the file
// or a delete may proceed while this handle stays open.
HANDLE hold_open(const fs::path& path, DWORD share) {
    return CreateFileW(path.c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING, 0, nullptr);
}

// Names in the folder other than the file itself: a leftover temporary shows here.
std::vector<std::string> others_in(const fs::path& folder, const fs::path& file) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().filename() != file.filename()) names.push_back(entry.path().filename().string());
    return names;
}

TEST(WindowsFileOps, FileHeldOpenWithDeletionSharedIsReplacedAndTheHolderKeepsItsView) {
    test::TempFolder folder;
    const fs::path file = folder / "config.toml";
    std::ofstream(file, std::ios::binary) << "old text";
    // Sharing delete as well allows the name to be renamed over while this handle stays open.
    HANDLE holder = hold_open(file, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
    ASSERT_NE(holder, INVALID_HANDLE_VALUE);
    if (test::running_under_wine()) {
        // Wine 8 has no rename with POSIX semantics: there such a holder blocks the replace as one
        // without deletion shared does, and the old file must stay whole.
        EXPECT_THROW(write_file_creating_dirs(file, "new text"), Error);
        EXPECT_EQ(content_of(file), "old text");
    } else {
        // Here the replace succeeds, and the name now leads to the new file.
        write_file_creating_dirs(file, "new text");
        EXPECT_EQ(content_of(file), "new text");
    }
    // The holder's handle still refers to the old file, so it reads the old bytes in full
    // whichever branch ran.
    EXPECT_EQ(content_through(holder), "old text") << "the holder reads the whole old file, never a mix";
    CloseHandle(holder);
    // In both branches no temporary file may remain beside the target.
    EXPECT_THAT(others_in(folder.path(), file), ::testing::IsEmpty());
}

TEST(WindowsFileOps, FileHeldOpenWithoutDeletionSharedStaysWholeAndTheWriteFails) {
    test::TempFolder folder;
    const fs::path file = folder / "settings.json";
    std::ofstream(file, std::ios::binary) << "{\"old\": true}\n";
    // Read sharing only, so any rename over or delete of this name is refused while the handle is
    // open.
    HANDLE holder = hold_open(file, FILE_SHARE_READ);
    ASSERT_NE(holder, INVALID_HANDLE_VALUE);
    try {
        write_file_creating_dirs(file, "{\"new\": true}\n");
        // This line is reached only if the write returned normally.
        ADD_FAILURE() << "a file held without delete sharing cannot be replaced";
    } catch (const Error& e) {
        // The message names the target path, not the temporary file the write went through.
        EXPECT_THAT(e.what(), ::testing::StartsWith("Could not write " + file.string() + ": "));
    }
    CloseHandle(holder);
    // The content is checked after the handle is closed, so the read does not depend on the
    // holder's share mode.
    EXPECT_EQ(content_of(file), "{\"old\": true}\n");
    EXPECT_THAT(others_in(folder.path(), file), ::testing::IsEmpty()) << "the temporary file is removed";
}

TEST(WindowsFileOps, HolderThatLetsGoInAMomentDoesNotFailTheWrite) {
    test::TempFolder folder;
    const fs::path file = folder / "auth.json";
    std::ofstream(file, std::ios::binary) << "old";
    HANDLE holder = hold_open(file, FILE_SHARE_READ);
    ASSERT_NE(holder, INVALID_HANDLE_VALUE);
    // The write runs on its own thread so this thread can release the handle while the write is
    // still in progress.
    auto write = std::async(std::launch::async, [&] { write_file_creating_dirs(file, "new"); });
    // Let go once the write is under way (its temporary file is there), as a scanner would.
    const auto until = std::chrono::steady_clock::now() + 60s;
    // The wait ends when the temporary file appears, when the write has already finished, or after
    // 60 seconds, so the loop cannot hang.
    while (others_in(folder.path(), file).empty() && write.wait_for(0s) != std::future_status::ready &&
           std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(1ms);
    // After this close the pending replace can go through. For get() not to throw, the write must
    // keep trying for a while instead of failing at the first refusal.
    CloseHandle(holder);
    // get() rethrows any Error raised on the write thread.
    EXPECT_NO_THROW(write.get());
    EXPECT_EQ(content_of(file), "new");
}

TEST(WindowsFileOps, FileWithASecondNameIsWrittenInPlaceSoBothNamesShowTheNewText) {
    test::TempFolder folder;
    const fs::path file = folder / "config.toml";
    const fs::path other = folder / "linked.toml";
    // The old text is longer than the new one, so a write in place that failed to shorten the file
    // would leave old bytes visible.
    std::ofstream(file, std::ios::binary) << "a much longer old text";
    // After this there are two names for one file, and a rename over either name would separate
    // them.
    ASSERT_TRUE(CreateHardLinkW(other.c_str(), file.c_str(), nullptr));
    std::error_code ec;
    // hard_link_count gives the number of names and clears ec on success.
    EXPECT_EQ(platform::hard_link_count(file, ec), 2u);
    EXPECT_FALSE(ec);
    write_file_creating_dirs(file, "new");
    EXPECT_EQ(content_of(file), "new");
    EXPECT_EQ(content_of(other), "new");
    // A missing path gives 0 and reports through ec instead of throwing.
    EXPECT_EQ(platform::hard_link_count(fs::path(folder / "missing"), ec), 0u);
    EXPECT_TRUE(ec);
}

TEST(WindowsFileOps, NonAsciiPathsAreReadAndWritten) {
    test::TempFolder folder;
    // Both path parts are non-ASCII. path_from_utf8 converts the UTF-8 literal, while the wide
    // literal below needs no conversion.
    const fs::path file = folder.path() / path_from_utf8("配置 ünï") / "设置.json";
    write_file_creating_dirs(file, "{}\n");
    EXPECT_EQ(read_optional_file(file, 1024), "{}\n");
    // A missing file is nullopt, not an error.
    EXPECT_EQ(read_optional_file(file.parent_path() / L"缺.json", 1024), std::nullopt);
}

TEST(WindowsFileOps, OnlyRegularFilesWithinTheCapAreRead) {
    test::TempFolder folder;
    const fs::path file = folder / "session.json";
    std::ofstream(file, std::ios::binary) << std::string(100, 'x');
    using Outcome = platform::RegularFileRead::Outcome;
    const platform::FileOps& ops = platform::system_file_ops();
    // A file exactly at the cap is read whole, so the limit includes its bound.
    EXPECT_EQ(ops.read_regular(file, 100).bytes, std::string(100, 'x'));
    // With the cap one byte under the size, the outcome is too_large rather than a shortened read.
    EXPECT_EQ(ops.read_regular(file, 99).outcome, Outcome::too_large);
    EXPECT_EQ(ops.read_regular(folder / "missing.json", 100).outcome, Outcome::missing);
    // A missing parent folder is reported as missing too, not as failed.
    EXPECT_EQ(ops.read_regular(folder / "missing" / "x.json", 100).outcome, Outcome::missing);
    // A device and a pipe are never read (a pipe without a writer would hold the reader).
    EXPECT_EQ(ops.read_regular(L"NUL", 100).outcome, Outcome::not_regular);
    // The pipe server exists but no client ever writes to it, so reading it like a file would
    // block.
    HANDLE pipe = CreateNamedPipeW(L"\\\\.\\pipe\\velto-read-regular-test", PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE, 1, 0, 0, 0, nullptr);
    ASSERT_NE(pipe, INVALID_HANDLE_VALUE);
    EXPECT_EQ(ops.read_regular(L"\\\\.\\pipe\\velto-read-regular-test", 100).outcome, Outcome::not_regular);
    CloseHandle(pipe);
    // A folder is neither missing nor not_regular: it fails with is_a_directory in the error
    // field.
    const platform::RegularFileRead folder_read = ops.read_regular(folder.path(), 100);
    EXPECT_EQ(folder_read.outcome, Outcome::failed);
    EXPECT_EQ(folder_read.error, std::errc::is_a_directory);
}

// The DACL's entries as SID texts, and whether it is protected from inheritance.
struct AccessRules {
    bool protected_dacl = false;
    std::vector<std::string> sids;
};

// If the descriptor cannot be read, the result is empty with protected_dacl false, so the
// expectations fail instead of crashing.
AccessRules rules_of(const fs::path& path) {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    PACL dacl = nullptr;
    AccessRules rules;
    if (GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl, nullptr,
                              &descriptor) != ERROR_SUCCESS)
        return rules;
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    GetSecurityDescriptorControl(descriptor, &control, &revision);
    // With SE_DACL_PROTECTED set, the list takes no entries from the parent folder.
    rules.protected_dacl = (control & SE_DACL_PROTECTED) != 0;
    // A null DACL yields no entries.
    for (DWORD i = 0; dacl && i < dacl->AceCount; ++i) {
        void* ace = nullptr;
        if (!GetAce(dacl, i, &ace)) continue;
        // Entries that are not access-allowed are recorded by type number, so an unexpected deny
        // entry still makes the set comparison fail visibly.
        auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
        wchar_t* text = nullptr;
        if (allowed->Header.AceType == ACCESS_ALLOWED_ACE_TYPE && ConvertSidToStringSidA(&allowed->SidStart, reinterpret_cast<char**>(&text))) {
            rules.sids.emplace_back(reinterpret_cast<char*>(text));
            LocalFree(text);
        } else {
            rules.sids.emplace_back("other ACE type " + std::to_string(allowed->Header.AceType));
        }
    }
    // dacl points into the descriptor, so the descriptor is freed only after the loop is done with
    // it.
    LocalFree(descriptor);
    return rules;
}

// Returns the process user's SID as text, read from the token into a fixed 256-byte buffer.
std::string current_user_sid() {
    HANDLE token = nullptr;
    OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token);
    unsigned char buffer[256];
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, buffer, sizeof buffer, &size);
    CloseHandle(token);
    char* text = nullptr;
    ConvertSidToStringSidA(reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid, &text);
    std::string sid(text);
    LocalFree(text);
    return sid;
}

TEST(WindowsFileOps, SecretFilesAndPrivateFoldersAreClosedToEveryoneButTheUserSystemAndAdministrators) {
    test::TempFolder folder;
    const fs::path data = folder / "data" / "inner";
    // create_private_dirs returns an error value that is false on success, and it makes both
    // missing levels.
    ASSERT_FALSE(platform::create_private_dirs(data));
    const fs::path secret = data / "login-session.json";
    write_secret_file_creating_dirs(secret, "sealed");
    if (test::running_under_wine())
        GTEST_SKIP() << "Wine keeps no access rules given at creation (it derives them from the Unix mode): "
                        "only Windows shows the protected three-entry list";
    // Local System, the built-in Administrators group, and the current user: exactly these three
    // and nothing else.
    const std::vector<std::string> profile_set = {"S-1-5-18", "S-1-5-32-544", current_user_sid()};
    // Both created folder levels and the secret file each must carry this protected three-entry
    // list.
    for (const fs::path& path : {data, data.parent_path(), secret}) {
        const AccessRules rules = rules_of(path);
        EXPECT_TRUE(rules.protected_dacl) << path.string();
        EXPECT_THAT(rules.sids, ::testing::UnorderedElementsAreArray(profile_set)) << path.string();
    }
    // An ordinary file takes what its folder hands down.
    const fs::path plain = folder / "plain.txt";
    write_file_creating_dirs(plain, "text");
    // A plain write sets no protection, so the file takes its entries from the folder.
    EXPECT_FALSE(rules_of(plain).protected_dacl);
}

TEST(WindowsFileOps, ReplacedFileKeepsItsOwnAccessRules) {
    if (test::running_under_wine())
        GTEST_SKIP() << "Wine keeps no access rules set on a file (it derives them from the Unix mode): "
                        "only Windows shows the replaced file's rules";
    test::TempFolder folder;
    const fs::path file = folder / "config.toml";
    std::ofstream(file, std::ios::binary) << "old";
    // The user closed it to everyone but themselves.
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    // "D:P" makes a protected DACL holding one full-access allow entry for the current user.
    const std::wstring sddl = L"D:P(A;;FA;;;" + std::wstring(current_user_sid().begin(), current_user_sid().end()) + L")";
    ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &descriptor, nullptr));
    BOOL present = FALSE, defaulted = FALSE;
    PACL dacl = nullptr;
    // dacl points into the descriptor and stays usable until the LocalFree below.
    GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted);
    // PROTECTED_DACL_SECURITY_INFORMATION blocks inheritance, so the file keeps only the user's
    // entry.
    ASSERT_EQ(SetNamedSecurityInfoW(const_cast<wchar_t*>(file.c_str()), SE_FILE_OBJECT,
                                    DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, nullptr, nullptr, dacl,
                                    nullptr),
              static_cast<DWORD>(ERROR_SUCCESS));
    LocalFree(descriptor);
    // The replace must carry the old file's protected single-entry list over to the new file
    // instead of taking the folder's inherited entries.
    write_file_creating_dirs(file, "new");
    EXPECT_EQ(content_of(file), "new");
    const AccessRules rules = rules_of(file);
    EXPECT_TRUE(rules.protected_dacl);
    // ElementsAre requires exactly one entry, the user's.
    EXPECT_THAT(rules.sids, ::testing::ElementsAre(current_user_sid()));
}

}  // namespace
}  // namespace velto
