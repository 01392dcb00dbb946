// The registry backend against the real registry (under Wine: the test's own prefix). Values are
// written under names of this test's own, read back raw, and removed again.
#include <windows.h>

#include <random>

#include <gtest/gtest.h>

#include "platform/registry.hpp"

namespace velto::platform {
namespace {

constexpr const wchar_t* kUserKey = L"Environment";
constexpr const wchar_t* kMachineKey = L"SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment";

std::vector<std::uint8_t> bytes_of(const void* data, std::size_t size) {
    const auto* begin = static_cast<const std::uint8_t*>(data);
    return {begin, begin + size};
}

std::vector<std::uint8_t> wide_bytes(std::wstring_view text) {
    // Stored as written, with its terminating NUL.
    return bytes_of(text.data(), (text.size() + 1) * sizeof(wchar_t));
}

// Values of this test under a random prefix, removed when it ends.
class TestValues {
public:
    TestValues(HKEY root, const wchar_t* subkey) {
        std::random_device random;
        prefix_ = L"VELTO_TEST_" + std::to_wstring(random()) + L"_";
        if (RegCreateKeyExW(root, subkey, 0, nullptr, 0, KEY_READ | KEY_WRITE | KEY_WOW64_64KEY, nullptr, &key_, nullptr) !=
            ERROR_SUCCESS)
            key_ = nullptr;
    }
    ~TestValues() {
        for (const std::wstring& name : written_) RegDeleteValueW(key_, name.c_str());
        if (key_) RegCloseKey(key_);
    }
    bool usable() const { return key_ != nullptr; }

    // False when the key takes no value from us (no rights to it).
    bool set(const std::wstring& suffix, DWORD type, const std::vector<std::uint8_t>& data) {
        const std::wstring name = prefix_ + suffix;
        if (RegSetValueExW(key_, name.c_str(), 0, type, data.data(), static_cast<DWORD>(data.size())) != ERROR_SUCCESS)
            return false;
        written_.push_back(name);
        return true;
    }

    // The values read back whose names carry this test's prefix, in enumeration order.
    std::vector<RegistryValue> mine(const RegistryKeyValues& values) const {
        std::vector<RegistryValue> found;
        const std::u16string prefix(prefix_.begin(), prefix_.end());
        for (const RegistryValue& value : *values)
            if (value.name.rfind(prefix, 0) == 0) found.push_back(value);
        return found;
    }
    std::u16string name(const std::wstring& suffix) const {
        const std::wstring name = prefix_ + suffix;
        return {name.begin(), name.end()};
    }

private:
    HKEY key_ = nullptr;
    std::wstring prefix_;
    std::vector<std::wstring> written_;
};

TEST(WindowsRegistry, UserEnvironmentValuesComeBackRawInEveryType) {
    TestValues values(HKEY_CURRENT_USER, kUserKey);
    ASSERT_TRUE(values.usable());
    const DWORD dword = 4294967295u;
    const std::uint64_t qword = 18446744073709551615ull;
    const std::uint8_t binary[] = {1, 2, 255};
    struct Case {
        std::wstring suffix;
        DWORD type;
        std::vector<std::uint8_t> data;
    };
    const Case cases[] = {
        {L"OPENAI_API_KEY", REG_SZ, wide_bytes(L"sk-1234567890abcdef")},
        // Left unexpanded: the reference is what is stored.
        {L"OpenAI_Home", REG_EXPAND_SZ, wide_bytes(L"%USERPROFILE%\\.openai")},
        {L"MULTI", REG_MULTI_SZ, bytes_of(L"one\0two\0\0", 10 * sizeof(wchar_t))},
        {L"DWORD", REG_DWORD, bytes_of(&dword, sizeof dword)},
        {L"QWORD", REG_QWORD, bytes_of(&qword, sizeof qword)},
        {L"BINARY", REG_BINARY, bytes_of(binary, sizeof binary)},
        {L"EMPTY", REG_SZ, {}},
        {L"键名", REG_SZ, wide_bytes(L"值 ünï")},
    };
    for (const Case& c : cases) ASSERT_TRUE(values.set(c.suffix, c.type, c.data));

    const RegistryKeyValues read = make_system_registry(nullptr)->values(RegistryRoot::CurrentUser, "Environment");
    ASSERT_TRUE(read.has_value());
    const std::vector<RegistryValue> mine = values.mine(read);
    ASSERT_EQ(mine.size(), std::size(cases));
    for (const Case& c : cases) {
        const std::u16string name = values.name(c.suffix);
        const auto it = std::find_if(mine.begin(), mine.end(), [&](const RegistryValue& v) { return v.name == name; });
        ASSERT_NE(it, mine.end());
        EXPECT_EQ(it->type, c.type);
        EXPECT_EQ(it->data, c.data);
    }
}

TEST(WindowsRegistry, MachineEnvironmentIsReadAndAMissingKeyIsNone) {
    const auto registry = make_system_registry(nullptr);
    EXPECT_FALSE(registry->values(RegistryRoot::CurrentUser, "Software\\velto-no-such-key").has_value());
    const RegistryKeyValues machine =
        registry->values(RegistryRoot::LocalMachine, "SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment");
    ASSERT_TRUE(machine.has_value());
    // Every system has these two.
    const auto has = [&](std::u16string_view name) {
        return std::any_of(machine->begin(), machine->end(), [&](const RegistryValue& v) {
            return std::equal(v.name.begin(), v.name.end(), name.begin(), name.end(),
                              [](char16_t a, char16_t b) { return std::towupper(a) == std::towupper(b); });
        });
    };
    EXPECT_TRUE(has(u"Path"));
    EXPECT_TRUE(has(u"windir"));

    TestValues values(HKEY_LOCAL_MACHINE, kMachineKey);
    // Wine lets any user write the machine key; Windows wants an elevated test for this half.
    if (!values.usable() || !values.set(L"ANTHROPIC_BASE_URL", REG_SZ, wide_bytes(L"https://example.test")))
        GTEST_SKIP() << "the machine environment key takes no value from this user (Windows without elevation)";
    const std::vector<RegistryValue> mine = values.mine(
        registry->values(RegistryRoot::LocalMachine, "SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment"));
    ASSERT_EQ(mine.size(), 1u);
    EXPECT_EQ(mine[0].data, wide_bytes(L"https://example.test"));
}

}  // namespace
}  // namespace velto::platform
