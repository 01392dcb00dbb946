// The environment-conflict scan: value texts and masks as pure functions, then the whole scan over
// registry export files, and the command as the page calls it.
#include <gtest/gtest.h>

#include "agents/env_conflicts.hpp"
#include "base/error.hpp"
#include "bridge/result_writer.hpp"
#include "shell/command_table.hpp"
#include "support/fake_programs.hpp"
#include "support/fake_services.hpp"
#include "support/fixed_environment.hpp"
#include "support/reg_file.hpp"
#include "support/temp_folder.hpp"

namespace velto::agents {
namespace {
using platform::RegistryValue;
using test::hex_utf16;
using test::utf16;
using Bytes = std::vector<std::uint8_t>;

Bytes le16(const std::u16string& units) {
    Bytes bytes;
    for (const char16_t u : units) {
        bytes.push_back(static_cast<std::uint8_t>(u & 0xFF));
        bytes.push_back(static_cast<std::uint8_t>(u >> 8));
    }
    return bytes;
}

TEST(EnvConflictText, EachRegistryTypeGivesItsText) {
    const std::u16string nul(1, u'\0');
    const struct {
        std::uint32_t type;
        Bytes data;
        std::string text;
    } cases[] = {
        {platform::kRegSz, le16(u"abc" + nul), "abc"},
        {platform::kRegSz, le16(u"abc" + nul + nul), "abc"},
        {platform::kRegSz, le16(u"a" + nul + u"b" + nul), std::string("a\0b", 3)},  // only trailing NULs go
        {platform::kRegSz, le16(u"密钥" + nul), "密钥"},
        {platform::kRegSz, le16(std::u16string(u"a") + static_cast<char16_t>(0xDC00)), "a\xEF\xBF\xBD"},
        {platform::kRegSz, {0x61, 0x00, 0x62}, "a\xEF\xBF\xBD"},  // half a unit at the end
        {platform::kRegExpandSz, le16(u"%USERPROFILE%\\key.txt" + nul), "%USERPROFILE%\\key.txt"},
        {platform::kRegMultiSz, le16(u"one" + nul + u"two" + nul + nul), "one\ntwo"},
        {platform::kRegDword, {0xff, 0xff, 0xff, 0xff}, "4294967295"},
        {platform::kRegDword, {0x40, 0xe2, 0x01, 0x00}, "123456"},
        {platform::kRegQword, Bytes(8, 0xff), "18446744073709551615"},
        {platform::kRegDword, {1, 2, 3}, "[1, 2, 3]"},      // a number of another size shows its bytes
        {platform::kRegQword, {1, 0, 0, 0}, "[1, 0, 0, 0]"},
        {platform::kRegBinary, {1, 2, 255}, "[1, 2, 255]"},
        {platform::kRegBinary, {}, "[]"},
        {platform::kRegDwordBigEndian, {0, 0, 0, 1}, "[0, 0, 0, 1]"},
        {platform::kRegNone, {7}, "[7]"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(registry_value_text(RegistryValue{u"X", c.type, c.data}), c.text) << c.type << " " << c.text;
    }
}

TEST(EnvConflictText, MasksCountCharactersNotBytes) {
    const std::string key51 = "sk-proj-" + std::string(39, 'x') + "WXYZ";
    ASSERT_EQ(key51.size(), 51u);
    const std::pair<std::string, std::string> cases[] = {
        {key51, "sk-p...WXYZ"},
        {"123456789", "1234...6789"},
        {"12345678", "******"},
        {"a", "******"},
        {"模型路由服务密钥值", "模型路由...务密钥值"},  // nine three-byte characters
        {"😀😀😀😀x😁😁😁😁", "😀😀😀😀...😁😁😁😁"},
        {"模型路由服务密钥", "******"},
    };
    for (const auto& [text, masked] : cases) EXPECT_EQ(mask_value_text(text), masked) << text;
}

TEST(EnvConflictText, ProviderWordPerAgent) {
    EXPECT_EQ(provider_word("codex-cli"), "OPENAI");
    EXPECT_EQ(provider_word("codex-desktop"), "OPENAI");
    EXPECT_EQ(provider_word("claude-cli"), "ANTHROPIC");
    EXPECT_EQ(provider_word("claude-desktop"), "ANTHROPIC");
}

constexpr const char* kUser = "HKEY_CURRENT_USER\\Environment";
constexpr const char* kMachine = "HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment";

class EnvConflictScanTest : public ::testing::Test {
protected:
    std::vector<EnvConflict> scan(const std::string& id) { return detect_agent_env_conflicts(id, *registry); }

    // A user key and a machine key as regedit exports them, with every value type.
    std::u16string export_text(bool with_machine_key = true) const {
        const std::u16string nul(1, u'\0');
        std::string text =
            "Windows Registry Editor Version 5.00\n\n"
            "[HKEY_CURRENT_USER\\Environment]\n"
            "\"OPENAI_API_KEY\"=\"" + key51 + "\"\n"
            "\"Path\"=hex(2):" + hex_utf16(u"%USERPROFILE%\\OPENAI\\bin" + nul) + "\n"
            "\"OpenAI_Base_Url\"=\"https://api.veltorouter.com/v1\"\n"
            "\"AZURE_OPENAI_ENDPOINT\"=hex(2):" + hex_utf16(u"%USERPROFILE%\\azure\\endpoint.txt" + nul) + "\n"
            "\"OPENAI_ORG\"=\"org-1234\"\n"
            "\"OPENAI_BLANK\"=\"  \t \u3000\"\n"  // blanks, a tab and an ideographic space
            "\"OPENAI_EMPTY\"=\"\"\n"
            "\"OPENAI_NOTES\"=hex(7):" + hex_utf16(u"first line" + nul + u"second" + nul + nul) + ",\\\n"
            "  00,00\n"
            "\"OPENAI_TIMEOUT_MS\"=dword:0001e240\n"
            "\"OPENAI_MAX_BYTES\"=hex(b):ff,ff,ff,ff,ff,ff,ff,ff\n"
            "\"OPENAI_FLAGS\"=hex:01,02,ff,\\\n"
            "  10\n"
            "\"OPENAI_LINK\"=hex(c):01,02\n"
            "\"OPENAI_备注\"=\"路由服务的测试密钥值\"\n"
            "\"ANTHROPIC_AUTH_TOKEN\"=\"sk-ant-0123456789abcdef\"\n";
        if (with_machine_key)
            text += "\n[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment]\n"
                    "\"OPENAI_API_KEY\"=\"sk-machine-0000000000000000\"\n"
                    "\"ComSpec\"=hex(2):" + hex_utf16(u"%SystemRoot%\\system32\\cmd.exe" + nul) + "\n"
                    "\"ANTHROPIC_BASE_URL\"=\"https://api.veltorouter.com\"\n";
        return utf16(text);
    }

    test::TempFolder folder;
    std::filesystem::path file = folder / "environment.reg";
    std::shared_ptr<test::FixedEnvironment> env = std::make_shared<test::FixedEnvironment>(
        std::map<std::string, std::string>{{platform::kRegistryFileVariable, file.string()}});
    std::unique_ptr<platform::Registry> registry = platform::make_system_registry(env);
    std::string key51 = "sk-proj-" + std::string(39, 'x') + "WXYZ";
};

TEST_F(EnvConflictScanTest, CodexFindingsUserFirstThenMachineInEnumerationOrder) {
    test::write_reg_utf16(file, export_text());
    const std::vector<EnvConflict> expected = {
        {"OPENAI_API_KEY", "sk-p...WXYZ", "system", kUser},
        {"OpenAI_Base_Url", "http...m/v1", "system", kUser},
        {"AZURE_OPENAI_ENDPOINT", "%USE....txt", "system", kUser},  // masked from the unexpanded text
        {"OPENAI_ORG", "******", "system", kUser},
        {"OPENAI_NOTES", "firs...cond", "system", kUser},
        {"OPENAI_TIMEOUT_MS", "******", "system", kUser},  // 123456
        {"OPENAI_MAX_BYTES", "1844...1615", "system", kUser},
        {"OPENAI_FLAGS", "[1, ... 16]", "system", kUser},
        {"OPENAI_备注", "路由服务...试密钥值", "system", kUser},
        {"OPENAI_API_KEY", "sk-m...0000", "system", kMachine},
    };
    const auto found = scan("codex-desktop");
    EXPECT_EQ(to_compact_json(found), to_compact_json(expected));
    EXPECT_EQ(to_compact_json(scan("codex-cli")), to_compact_json(expected));
}

TEST_F(EnvConflictScanTest, ClaudeFindingsAndAgentsWithNone) {
    test::write_reg_utf16(file, export_text());
    EXPECT_EQ(to_compact_json(scan("claude-cli")),
              "[{\"varName\":\"ANTHROPIC_AUTH_TOKEN\",\"varValue\":\"sk-a...cdef\",\"sourceType\":\"system\",\"sourcePath\":"
              "\"HKEY_CURRENT_USER\\\\Environment\"},{\"varName\":\"ANTHROPIC_BASE_URL\",\"varValue\":\"http....com\","
              "\"sourceType\":\"system\",\"sourcePath\":\"HKEY_LOCAL_MACHINE\\\\SYSTEM\\\\CurrentControlSet\\\\Control\\\\"
              "Session Manager\\\\Environment\"}]");
    test::write_reg_utf8(file, "Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\Environment]\n"
                                  "\"OPENAI_API_KEY\"=\"sk-1234567890\"\n");
    EXPECT_TRUE(scan("claude-desktop").empty());
    EXPECT_EQ(scan("codex-cli").size(), 1u);
}

TEST_F(EnvConflictScanTest, KeysThatCannotBeOpenedAreSkipped) {
    test::write_reg_utf16(file, export_text(false));
    const auto user_only = scan("codex-desktop");
    ASSERT_EQ(user_only.size(), 9u);
    for (const auto& finding : user_only) EXPECT_EQ(finding.sourcePath, kUser);
    std::filesystem::remove(file);
    EXPECT_TRUE(scan("codex-desktop").empty());
    env->unset(platform::kRegistryFileVariable);
    EXPECT_EQ(to_compact_json(scan("claude-cli")), "[]");
}

TEST_F(EnvConflictScanTest, NamesThatAreNoValidUtf16AreUnreadable) {
    std::u16string text = utf16("Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\Environment]\n\"OPENAI_");
    text += static_cast<char16_t>(0xDBFF);
    text += u"\"=\"sk-1234567890\"\n\"OPENAI_OK\"=\"sk-1234567890\"\n";
    test::write_reg_utf16(file, text);
    const auto found = scan("codex-cli");
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].varName, "OPENAI_OK");
}

TEST_F(EnvConflictScanTest, AnUnsupportedIdFails) {
    test::write_reg_utf16(file, export_text());
    for (const std::string id : {"claude-code", "", "Codex-CLI"}) {
        try {
            scan(id);
            ADD_FAILURE() << id;
        } catch (const Error& e) {
            EXPECT_EQ(std::string(e.what()), "Unsupported agent: " + id);
        }
    }
}

// The three detection commands as the bridge runs them: decoded arguments in, compact JSON out.
TEST_F(EnvConflictScanTest, TheCommandsAnswerThroughTheTable) {
    test::write_reg_utf8(file, "Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\Environment]\n"
                                  "\"OPENAI_API_KEY\"=\"short\"\n");
    test::FakePrograms fake;
    test::TempFolder home;
    env->set("HOME", home.path().string());
    env->set("PATH", fake.environment().at("PATH"));
    test::WindowlessApp app;
    test::FakeServices services{app, {.executor = nullptr,
                      .runner = platform::make_process_runner(fake.environment()),
                      .env = env,
                      .registry = platform::make_system_registry(env)}};
    const auto run = [&](const char* name, const nlohmann::json& args) {
        return find_command(name)->run(ArgumentReader(name, args, false), services);
    };
    EXPECT_EQ(run("detect_agent_env_conflicts", {{"agentId", "codex-cli"}}),
              "[{\"varName\":\"OPENAI_API_KEY\",\"varValue\":\"******\",\"sourceType\":\"system\",\"sourcePath\":"
              "\"HKEY_CURRENT_USER\\\\Environment\"}]");
    EXPECT_EQ(run("detect_agent", {{"agentId", "claude-cli"}}),
              "{\"platform\":\"win32\",\"agentId\":\"claude-cli\",\"agentName\":\"Claude Code\",\"available\":false,"
              "\"cliInstalled\":false,\"desktopInstalled\":false,\"configExists\":false,\"configPath\":\"" +
                  (home / ".claude" / "settings.json").string() + "\",\"evidence\":[]}");
    EXPECT_EQ(run("detect_codex", nlohmann::json::object()),
              "{\"platform\":\"win32\",\"native\":{\"available\":false,\"cliInstalled\":false,\"desktopInstalled\":false,"
              "\"configExists\":false,\"configPath\":\"" + (home / ".codex" / "config.toml").string() +
                  "\",\"evidence\":[]},\"wsl\":{\"available\":true,\"home\":\"" + fake.wsl_home().string() +
                  "\",\"configPath\":\"" + fake.wsl_home().string() + "/.codex/config.toml\",\"evidence\":[\"wsl.exe available\"]}}");
    EXPECT_THROW(run("detect_agent_env_conflicts", {{"agentId", "claude-code"}}), Error);
}

}  // namespace
}  // namespace velto::agents
