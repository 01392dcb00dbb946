// The small Windows backends: search-path texts, the process environment, the data and cache
// folders, the start-up thread and the per-user key.
#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include "platform/data_dir.hpp"
#include "platform/environment.hpp"
#include "platform/files.hpp"
#include "platform/install_roots.hpp"
#include "platform/search_path.hpp"
#include "platform/startup.hpp"

namespace velto::platform {
namespace {

namespace fs = std::filesystem;

// Returns the known folder's path, or an empty path when no text comes back; the shell-allocated
// text is released with CoTaskMemFree, which accepts null.
std::filesystem::path known(REFKNOWNFOLDERID id) {
    wchar_t* text = nullptr;
    SHGetKnownFolderPath(id, 0, nullptr, &text);
    fs::path folder(text ? text : L"");
    CoTaskMemFree(text);
    return folder;
}

// A variable of the process set for one test and put back afterwards.
class ScopedVariable {
public:
    ScopedVariable(const wchar_t* name, const wchar_t* value) : name_(name) {
        wchar_t old[32768];
        const DWORD got = GetEnvironmentVariableW(name, old, 32768);
        // GetEnvironmentVariableW answers 0 both for a missing and for an empty variable; only
        // ERROR_ENVVAR_NOT_FOUND marks it missing, so an empty old value is kept and restored as
        // empty.
        if (got > 0 || GetLastError() != ERROR_ENVVAR_NOT_FOUND) old_ = std::wstring(old, got);
        SetEnvironmentVariableW(name, value);
    }
    // A null value makes SetEnvironmentVariableW delete the variable, which restores the state of
    // a variable that did not exist before.
    ~ScopedVariable() { SetEnvironmentVariableW(name_.c_str(), old_ ? old_->c_str() : nullptr); }

private:
    std::wstring name_;
    std::optional<std::wstring> old_;
};

TEST(WindowsSearchPath, SplitsOnSemicolonsOutsideQuotesAndJoinsBackWhole) {
    const std::pair<const char*, std::vector<std::string>> cases[] = {
        {"", {}},
        {"C:\\a;C:\\b", {"C:\\a", "C:\\b"}},
        {"C:\\a;;C:\\b;", {"C:\\a", "", "C:\\b", ""}},
        {"\"C:\\semi;colon\";C:\\b", {"C:\\semi;colon", "C:\\b"}},
        {"C:\\Program Files\\nodejs\\", {"C:\\Program Files\\nodejs\\"}},
        {"C:\\中文;D:\\x", {"C:\\中文", "D:\\x"}},
    };
    // The cases show that empty entries between or after semicolons are kept, and that quotes only
    // group text and are not part of the entry.
    for (const auto& [text, entries] : cases) EXPECT_EQ(split_search_path(text), entries) << text;
    const std::vector<std::string> folders = {"C:\\a", "C:\\semi;colon", "C:\\b"};
    // Only the entry that contains a semicolon is quoted on joining, so splitting the joined text
    // gives back the same three folders.
    EXPECT_EQ(join_search_path(folders), "C:\\a;\"C:\\semi;colon\";C:\\b");
    EXPECT_EQ(split_search_path(join_search_path(folders)), folders);
    EXPECT_EQ(join_search_path({}), "");
}

TEST(WindowsEnvironment, ReadsTheLiveWideEnvironment) {
    // The environment object is made before the variables are set, so the reads below show it
    // consults the live environment rather than a copy taken when it was made.
    const auto environment = make_system_environment();
    {
        // Set after start, outside the ANSI code page: the C runtime's copy would miss both.
        const ScopedVariable set(L"VELTO_TEST_VALUE", L"中文 ünï");
        const ScopedVariable empty(L"VELTO_TEST_EMPTY", L"");
        EXPECT_EQ(environment->get("VELTO_TEST_VALUE"), "中文 ünï");
        EXPECT_EQ(environment->get("velto_test_value"), "中文 ünï") << "names ignore letter case";
        EXPECT_EQ(process_env()("VELTO_TEST_VALUE"), "中文 ünï");
        const std::wstring long_value(5000, L'x');
        const ScopedVariable big(L"VELTO_TEST_LONG", long_value.c_str());
        EXPECT_EQ(environment->get("VELTO_TEST_LONG"), std::string(5000, 'x'));
        // Defined and empty is not the same as missing (the call answers 0 for both).
        EXPECT_EQ(environment->get("VELTO_TEST_EMPTY"), "");
        EXPECT_EQ(process_env()("VELTO_TEST_EMPTY"), "");
    }
    // The scoped variables' destructors have removed them again, and both readers now report the
    // name as missing.
    EXPECT_EQ(environment->get("VELTO_TEST_VALUE"), std::nullopt);
    EXPECT_EQ(process_env()("VELTO_TEST_VALUE"), std::nullopt);
}

TEST(WindowsFolders, DataFolderIsTheRoamingKnownFolderNotTheAppdataVariable) {
    const ScopedVariable appdata(L"APPDATA", L"C:\\elsewhere");
    const fs::path roaming = known(FOLDERID_RoamingAppData);
    ASSERT_FALSE(roaming.empty());
    EXPECT_EQ(default_data_dir("diz.ereveriv.uzaruvudiro", process_env()), roaming / "diz.ereveriv.uzaruvudiro");
    EXPECT_EQ(application_cache_dir(process_env(), "app.id"), known(FOLDERID_LocalAppData) / "app.id");
    EXPECT_EQ(system_install_roots().program_files, fs::path(L"C:\\Program Files"));
}

TEST(WindowsFolders, HomeFolderAndWorkingFolderKeepNonAsciiNames) {
    // A minimal Environment backed by a map, so home_dir sees exactly the variables set here and
    // nothing from the process.
    struct Fixed final : Environment {
        std::map<std::string, std::string> values;
        std::optional<std::string> get(const std::string& name) const override {
            const auto it = values.find(name);
            return it == values.end() ? std::nullopt : std::optional(it->second);
        }
    } env;
    env.values = {{"USERPROFILE", "C:\\Users\\张三"}};
    EXPECT_EQ(home_dir(env).wstring(), L"C:\\Users\\张三");
    // A HOME that is set, even to empty text, takes precedence over USERPROFILE, so the result
    // becomes an empty path.
    env.values["HOME"] = "";
    EXPECT_EQ(home_dir(env), fs::path()) << "a defined HOME wins, even empty";

    const fs::path folder = fs::temp_directory_path() / L"velto-工作-folder";
    fs::create_directories(folder);
    const fs::path before = fs::current_path();
    fs::current_path(folder);
    const std::string cwd = current_working_dir();
    // The previous working folder is restored before the removal, because Windows does not delete
    // a folder that is a process's current directory.
    fs::current_path(before);
    fs::remove(folder);
    EXPECT_EQ(path_from_utf8(cwd), folder);
}

TEST(WindowsStartup, BodyRunsOnAThreadWithTheAskedStackAndIsWaitedFor) {
    ULONG_PTR low = 0, high = 0;
    DWORD thread = 0;
    std::string error;
    ASSERT_TRUE(run_on_thread_with_stack(8 * 1024 * 1024, "build-config", [&] {
        GetCurrentThreadStackLimits(&low, &high);
        thread = GetCurrentThreadId();
    }, error)) << error;
    EXPECT_NE(thread, GetCurrentThreadId());
    // GetCurrentThreadStackLimits gives the bounds of the body thread's stack, so their difference
    // must be at least the requested 8 MiB.
    EXPECT_GE(high - low, 8u * 1024 * 1024);
}

TEST(WindowsStartup, ArgumentsComeFromTheWideCommandLine) {
    char program[] = "ansi-reading";
    char* argv[] = {program, nullptr};
    // argv holds only a made-up name, so an arguments[0] matching the real executable's file name
    // shows the arguments were read from the wide command line, not from argv.
    const std::vector<std::string> arguments = program_arguments(1, argv);
    ASSERT_FALSE(arguments.empty());
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    EXPECT_EQ(path_from_utf8(arguments[0]).filename(), fs::path(self).filename());
}

// rfind with start position 0 only matches at the beginning, so this tests that the key starts
// with the "S-1-5-" prefix of account SIDs.
TEST(WindowsStartup, UserKeyIsTheAccountsSid) { EXPECT_EQ(user_key().rfind("S-1-5-", 0), 0u) << user_key(); }

}  // namespace
}  // namespace velto::platform
