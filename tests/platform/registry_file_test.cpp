// The registry backend of this platform: keys and values replayed from a regedit export file.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "base/error.hpp"
#include "platform/registry.hpp"
#include "support/fixed_environment.hpp"
#include "support/reg_file.hpp"
#include "support/temp_folder.hpp"

namespace velto::platform {
namespace {
using test::hex_utf16;
using test::utf16;
using Bytes = std::vector<std::uint8_t>;

// A file without this header, such as a REGEDIT4 export, opens no key at all.
constexpr const char* kHeader = "Windows Registry Editor Version 5.00\n\n";
constexpr const char* kMachineKey = "SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment";

// Builds REG_SZ data the way it is stored: each UTF-16 unit low byte first, with a terminating NUL
// unit added. For example, u"v" gives {0x76, 0, 0, 0}.
Bytes string_bytes(const std::u16string& text) {
    Bytes bytes;
    for (const char16_t unit : text + u'\0') {
        bytes.push_back(static_cast<std::uint8_t>(unit & 0xFF));
        bytes.push_back(static_cast<std::uint8_t>(unit >> 8));
    }
    return bytes;
}

// Every read builds a fresh registry from env. Its one variable points kRegistryFileVariable at
// environment.reg, so a test can rewrite the file or change the variable between reads. An empty
// optional means the key could not be opened.
class RegistryFileTest : public ::testing::Test {
protected:
    std::optional<std::vector<RegistryValue>> user() const {
        return make_system_registry(env)->values(RegistryRoot::CurrentUser, "Environment");
    }
    std::optional<std::vector<RegistryValue>> machine() const {
        return make_system_registry(env)->values(RegistryRoot::LocalMachine, kMachineKey);
    }

    test::TempFolder folder;
    // file is built from folder, so folder must stay declared above it.
    std::filesystem::path file = folder / "environment.reg";
    std::shared_ptr<test::FixedEnvironment> env =
        std::make_shared<test::FixedEnvironment>(std::map<std::string, std::string>{{kRegistryFileVariable, file.string()}});
};

TEST_F(RegistryFileTest, EveryValueFormOfAnExport) {
    const std::string text = std::string(kHeader) +
        "[HKEY_CURRENT_USER\\Environment]\n"
        "\"Plain\"=\"C:\\\\Tools\\\\bin \\\"quoted\\\"\"\n"
        "@=\"default\"\n"
        "\"Expand\"=hex(2):" + hex_utf16(u"%USERPROFILE%\\bin" + std::u16string(1, u'\0')) + "\n"
        "\"Multi\"=hex(7):61,00,00,00,62,00,00,00,00,00\n"
        "\"Count\"=dword:0000002a\n"
        "\"Big\"=hex(b):ff,ff,ff,ff,ff,ff,ff,ff\n"
        "\"Blob\"=hex:01,02,\\\n"
        "  ff,\\\n"
        "\t10\n"
        "\"Empty\"=hex:\n"
        "\"Unknown\"=hex(c):01\n"
        "; a comment line\n"
        "\"Spaced name\" = \"v\"\n";
    test::write_reg_utf16(file, utf16(text));
    const auto values = user();
    ASSERT_TRUE(values);
    const std::vector<std::tuple<std::u16string, std::uint32_t, Bytes>> expected = {
        {u"Plain", kRegSz, string_bytes(u"C:\\Tools\\bin \"quoted\"")},
        {u"", kRegSz, string_bytes(u"default")},
        {u"Expand", kRegExpandSz, string_bytes(u"%USERPROFILE%\\bin")},
        {u"Multi", kRegMultiSz, {0x61, 0, 0, 0, 0x62, 0, 0, 0, 0, 0}},
        {u"Count", kRegDword, {0x2a, 0, 0, 0}},
        {u"Big", kRegQword, Bytes(8, 0xff)},
        {u"Blob", kRegBinary, {1, 2, 0xff, 0x10}},
        {u"Empty", kRegBinary, {}},
        {u"Unknown", 12, {1}},
        {u"Spaced name", kRegSz, string_bytes(u"v")},
    };
    // Values come back one per line, in file order, and each is checked for name, type and data.
    ASSERT_EQ(values->size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE((*values)[i].name == std::get<0>(expected[i]));
        EXPECT_EQ((*values)[i].type, std::get<1>(expected[i]));
        EXPECT_EQ((*values)[i].data, std::get<2>(expected[i]));
    }
}

// The same text is written as UTF-16, as UTF-8 and as UTF-8 with the EF BB BF mark. All three must
// give one value whose name and data are equal as UTF-16.
TEST_F(RegistryFileTest, Utf8AndUtf16FilesReadAlike) {
    const std::string text = std::string(kHeader) + "[HKEY_LOCAL_MACHINE\\" + kMachineKey + "]\n\"路径\"=\"密钥值\"\n";
    test::write_reg_utf16(file, utf16(text));
    const auto from_utf16 = machine();
    test::write_reg_utf8(file, text);
    const auto from_utf8 = machine();
    test::write_reg_utf8(file, "\xEF\xBB\xBF" + text);
    const auto from_utf8_bom = machine();
    ASSERT_TRUE(from_utf16 && from_utf8 && from_utf8_bom);
    ASSERT_EQ(from_utf16->size(), 1u);
    EXPECT_TRUE((*from_utf16)[0].name == u"路径");
    EXPECT_EQ((*from_utf16)[0].data, string_bytes(u"密钥值"));
    for (const auto* other : {&*from_utf8, &*from_utf8_bom}) {
        ASSERT_EQ(other->size(), 1u);
        EXPECT_TRUE((*other)[0].name == (*from_utf16)[0].name);
        EXPECT_EQ((*other)[0].data, (*from_utf16)[0].data);
    }
}

// Key names match regardless of case, and a key named twice gets both sections. A, B, C becomes a,
// B, C when "a" replaces A in place, then a, C once B is removed. Bad, Broken and D cannot be read
// and are skipped, E is added, and the re-added b comes last: a, C, E, b. Removing Env leaves
// Environment alone, while removing CurrentControlSet takes the machine key below it.
TEST_F(RegistryFileTest, KeysAndValuesFollowTheRegistrysRules) {
    test::write_reg_utf16(file, utf16(std::string(kHeader) +
        "[hkey_current_user\\ENVIRONMENT]\n"
        "\"A\"=\"1\"\n\"B\"=\"2\"\n\"C\"=\"3\"\n"
        "[HKEY_LOCAL_MACHINE\\" + kMachineKey + "]\n\"M\"=\"m\"\n"
        "[HKEY_CURRENT_USER\\Environment]\n"
        "\"a\"=\"one\"\n"            // the same name in another case replaces the value in place
        "\"B\"=-\n"                  // removes it
        "\"Bad\"=dword:123456789\n"  // more than a dword: this value cannot be read, the rest can
        "\"Broken\"=\"no end\n"
        "\"D\"=hex:zz\n"
        "\"E\"=\"4\"\n"
        "\"b\"=\"again\"\n"         // named again after its removal: it comes last
        "[-HKEY_CURRENT_USER\\Env]\n"  // another key whose name Environment merely starts with
        "[-HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet]\n"));  // removes the machine key with its tree
    const auto values = user();
    ASSERT_TRUE(values);
    std::vector<std::u16string> names;
    for (const auto& v : *values) names.push_back(v.name);
    EXPECT_TRUE((names == std::vector<std::u16string>{u"a", u"C", u"E", u"b"}));
    EXPECT_EQ((*values)[0].data, string_bytes(u"one"));
    EXPECT_FALSE(machine());
}

// A missing key gives an empty optional, while a key without values gives an empty vector. The two
// outcomes stay distinct.
TEST_F(RegistryFileTest, KeysThatCannotBeOpened) {
    // A missing key beside a present one.
    test::write_reg_utf16(file, utf16(std::string(kHeader) + "[HKEY_CURRENT_USER\\Environment]\n\"A\"=\"1\"\n"));
    EXPECT_TRUE(user());
    EXPECT_FALSE(machine());
    // An empty key opens with no values.
    test::write_reg_utf16(file, utf16(std::string(kHeader) + "[HKEY_CURRENT_USER\\Environment]\n"));
    ASSERT_TRUE(user());
    EXPECT_TRUE(user()->empty());
    // No export header: nothing opens.
    test::write_reg_utf16(file, u"REGEDIT4\n\n[HKEY_CURRENT_USER\\Environment]\n\"A\"=\"1\"\n");
    EXPECT_FALSE(user());
    // No file, and no variable.
    std::filesystem::remove(file);
    EXPECT_FALSE(user());
    env->unset(kRegistryFileVariable);
    EXPECT_FALSE(user());
    EXPECT_FALSE(machine());
}

TEST_F(RegistryFileTest, APipeOrADeviceIsRefusedByName) {
    // mkfifo puts a named pipe where the file should be. Unlike a missing file, which just opens
    // nothing, a pipe or device throws an Error naming the path.
    ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
    const auto failure = [&] {
        try {
            user();
        } catch (const Error& e) {
            return std::string(e.what());
        }
        return std::string("(no failure)");
    };
    EXPECT_EQ(failure(), "Could not read " + file.string() + ": not a regular file");
    env->set(kRegistryFileVariable, "/dev/zero");
    EXPECT_EQ(failure(), "Could not read /dev/zero: not a regular file");
}

TEST_F(RegistryFileTest, NamesKeepTheirUnitsEvenWhenTheyAreNoValidUtf16) {
    std::u16string text = utf16(std::string(kHeader) + "[HKEY_CURRENT_USER\\Environment]\n\"OPENAI_");
    // 0xD800 is a lone high surrogate, so the name is not valid UTF-16. It must still come back
    // with that unit unchanged.
    text += static_cast<char16_t>(0xD800);
    text += u"\"=\"sk-abcdefghijk\"\n";
    test::write_reg_utf16(file, text);
    const auto values = user();
    ASSERT_TRUE(values);
    ASSERT_EQ(values->size(), 1u);
    EXPECT_TRUE((*values)[0].name == u"OPENAI_\xD800");
}

}  // namespace
}  // namespace velto::platform
