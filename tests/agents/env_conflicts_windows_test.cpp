// The environment-conflict scan over the real registry (under Wine: the test's own prefix): what is
// written into the user's and the machine's environment keys is found, masked, user first.
#include <windows.h>

#include <random>

#include <gtest/gtest.h>

#include "agents/env_conflicts.hpp"

namespace velto::agents {
namespace {

// One value of this test, removed when it ends.
class ScopedValue {
public:
    ScopedValue(HKEY root, const wchar_t* subkey, std::wstring name, DWORD type, std::wstring_view text)
        : name_(std::move(name)) {
        if (RegCreateKeyExW(root, subkey, 0, nullptr, 0, KEY_WRITE | KEY_WOW64_64KEY, nullptr, &key_, nullptr) != ERROR_SUCCESS) {
            key_ = nullptr;
            return;
        }
        written_ = RegSetValueExW(key_, name_.c_str(), 0, type, reinterpret_cast<const BYTE*>(text.data()),
                                  static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
    }
    ~ScopedValue() {
        if (written_) RegDeleteValueW(key_, name_.c_str());
        if (key_) RegCloseKey(key_);
    }
    bool written() const { return written_; }

private:
    HKEY key_ = nullptr;
    std::wstring name_;
    bool written_ = false;
};

std::string utf8(const std::wstring& wide) {
    std::string out(static_cast<std::size_t>(WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                                                                 nullptr, 0, nullptr, nullptr)), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), out.data(), static_cast<int>(out.size()),
                        nullptr, nullptr);
    return out;
}

TEST(EnvConflictsWindows, ValuesWrittenIntoTheRegistryAreFoundMaskedUserFirst) {
    std::random_device random;
    const std::wstring name = L"VELTO_TEST_OPENAI_KEY_" + std::to_wstring(random());
    const ScopedValue user(HKEY_CURRENT_USER, L"Environment", name, REG_SZ, L"sk-proj-abcdefghijklmnopqrstuvwxyz0123456789ABCDEFGHIJ");
    ASSERT_TRUE(user.written());
    const ScopedValue expand(HKEY_CURRENT_USER, L"Environment", name + L"_HOME", REG_EXPAND_SZ, L"%USERPROFILE%\\openai");
    ASSERT_TRUE(expand.written());
    const ScopedValue machine(HKEY_LOCAL_MACHINE, L"SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment",
                              name, REG_SZ, L"short");

    const std::vector<EnvConflict> found =
        detect_agent_env_conflicts("codex-cli", *platform::make_system_registry(nullptr));
    std::vector<EnvConflict> mine;
    for (const EnvConflict& conflict : found)
        if (conflict.varName.rfind(utf8(name), 0) == 0) mine.push_back(conflict);
    const auto finding = [&](const std::wstring& var, std::string_view source) -> const EnvConflict* {
        for (const EnvConflict& conflict : mine)
            if (conflict.varName == utf8(var) && conflict.sourcePath == source) return &conflict;
        return nullptr;
    };
    const EnvConflict* key = finding(name, kUserEnvironmentPath);
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(key->varValue, "sk-p...GHIJ");
    EXPECT_EQ(key->sourceType, "system");
    // Masked from the stored text, not from what the reference expands to.
    const EnvConflict* home = finding(name + L"_HOME", kUserEnvironmentPath);
    ASSERT_NE(home, nullptr);
    EXPECT_EQ(home->varValue, "%USE...enai");
    if (!machine.written())
        GTEST_SKIP() << "the machine environment key takes no value from this user (Windows without elevation)";
    ASSERT_EQ(mine.size(), 3u);
    const EnvConflict* machine_key = finding(name, kMachineEnvironmentPath);
    ASSERT_NE(machine_key, nullptr);
    EXPECT_EQ(machine_key->varValue, "******");
    EXPECT_EQ(&mine.back(), machine_key) << "user variables come first";

    const std::vector<EnvConflict> claude =
        detect_agent_env_conflicts("claude-cli", *platform::make_system_registry(nullptr));
    EXPECT_TRUE(std::none_of(claude.begin(), claude.end(), [&](const EnvConflict& c) { return c.varName.rfind(utf8(name), 0) == 0; }));
}

}  // namespace
}  // namespace velto::agents
