// The Codex writer and restorer of ~/.codex on real files in a temporary home.
#include "agents/codex_native.hpp"

#include <filesystem>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <toml++/toml.h>

#include "account/site_address.hpp"
#include "agents/agent_files_fixture.hpp"
#include "agents/codex_config_fixtures.hpp"
#include "agents/codex_config_text.hpp"
#include "base/error.hpp"

namespace velto::agents {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;
using test::read_file;
using test::tree;
using test::write_file;

const std::string kSite = "https://veltorouter.com";
const std::string kKey = "sk-velto-0123456789abcdef";
const std::string kModel = "gpt-5.5";

// Splits on '\n' only, so a '\r' stays at the end of its line; a last line without a newline is
// still kept, but no empty entry follows a final newline: "a\nb" gives {"a","b"} and "a\n\n" gives
// {"a",""}.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    std::string line;
    for (char c : text) {
        if (c == '\n') {
            out.push_back(line);
            line.clear();
        } else {
            line += c;
        }
    }
    if (!line.empty()) out.push_back(line);
    return out;
}

// `wanted` appears in `text` as whole lines, in order.
::testing::AssertionResult keeps_lines(const std::vector<std::string>& wanted, const std::string& text) {
    // Greedy in-order match: each wanted line takes the first equal line at or after h. A line
    // wanted twice must therefore appear twice, and lines may have others between them.
    const std::vector<std::string> have = lines_of(text);
    std::size_t h = 0;
    for (const std::string& w : wanted) {
        while (h < have.size() && have[h] != w) ++h;
        // The message prints the whole text, so a failure shows which wanted line went missing and
        // where it should have been.
        if (h == have.size()) return ::testing::AssertionFailure() << "lost line: " << w << "\nin:\n" << text;
        // Step past the matched line so the next wanted line cannot match the same one again.
        ++h;
    }
    return ::testing::AssertionSuccess();
}

// home(), env and clock come from test::AgentHomeTest. Every test here works on real files under
// that home, with the clock's seconds naming the backups.
class CodexNativeTest : public test::AgentHomeTest {
protected:
    // Defaults give the usual install. Tests pass another key, model or site only when that is the
    // thing under test.
    InstallConfigResult install(const std::string& key = kKey, const std::string& model = kModel,
                                const std::string& site = kSite) {
        InstallOptions options;
        options.target = "native";
        options.siteUrl = site;
        options.apiKey = key;
        options.model = model;
        // api_base_url is evaluated before install_codex_native runs, so anything it throws for a
        // bad site ends the call before any file is touched.
        return install_codex_native(options, account::api_base_url(options.siteUrl), env, clock);
    }
    RestoreResult restore() { return restore_codex_native(env); }

    fs::path codex() const { return home() / ".codex"; }
    fs::path config() const { return codex() / "config.toml"; }
    fs::path auth() const { return codex() / "auth.json"; }
    // Builds the name an install would give a backup at the clock's current second. After the
    // clock moves forward, it names a newer backup, not an earlier one.
    std::string backup_of(const fs::path& file) const {
        return file.string() + ".rivuzezeded-backup-" + std::to_string(clock.seconds());
    }
    // The exact bytes the installer writes to auth.json: one member, two-space indent, the key
    // escaped by the JSON writer, and a final newline.
    std::string auth_text(const std::string& key = kKey) const {
        return "{\n  \"OPENAI_API_KEY\": " + json(key).dump() + "\n}\n";
    }
    // Turns an Error into its what() text, and no error into a fixed marker, so StartsWith and
    // HasSubstr can report the text. Other exception types still propagate.
    std::string error_of(const std::function<void()>& action) {
        try {
            action();
        } catch (const Error& e) {
            return e.what();
        }
        return "(no failure)";
    }
};

// With nothing on disk there is nothing to back up, so no backupPath is reported and
// envPersistence names only auth.json.
TEST_F(CodexNativeTest, FirstInstallOnAFreshHomeCreatesBothFilesClosedToOthers) {
    const InstallConfigResult result = install();

    EXPECT_EQ(result.configPath, config().string());
    EXPECT_FALSE(result.backupPath);
    EXPECT_EQ(result.apiBaseUrl, account::api_base_url(kSite));
    EXPECT_EQ(result.envPersistence, std::vector<std::string>{auth().string()});
    EXPECT_EQ(read_file(config()), codex::routing_block(result.apiBaseUrl, kModel, kKey) + "\n");
    EXPECT_EQ(read_file(auth()), auth_text());
    EXPECT_EQ(test::permission_bits(config()), 0600u);  // both hold the key
    EXPECT_EQ(test::permission_bits(auth()), 0600u);
    EXPECT_EQ(tree(codex()).size(), 2u);  // no backups of files that did not exist
}

// Both fixture documents go through install and then restore. Each must give back every line the
// fixture marks as the user's.
TEST_F(CodexNativeTest, InstallThenRestoreOfRealisticFilesKeepsEveryLineTheUserOwns) {
    using codex::fixtures::compose;
    using codex::fixtures::kept_lines;
    using codex::fixtures::texts;
    using codex::fixtures::with_roles;
    // The folder is cleared each time round. Otherwise the second document would find the first
    // one's backups and reuse them, as LaterInstallsReuseTheFirstBackups shows.
    for (const auto* doc : {&codex::fixtures::kRealistic, &codex::fixtures::kInstalledBefore}) {
        fs::remove_all(codex());
        const std::string original = compose(*doc);
        // A token login with no OPENAI_API_KEY member: the install must back it up and replace it
        // rather than merge into it.
        const std::string login = R"({"auth_mode": "chatgpt", "tokens": {"id_token": "eyJ", "refresh_token": "r"}})";
        write_file(config(), original);
        write_file(auth(), login);

        const InstallConfigResult installed = install();
        // ASSERT, because the lines after it read the backup files by this name.
        ASSERT_EQ(installed.backupPath, backup_of(config()));
        EXPECT_EQ(read_file(backup_of(config())), original);
        EXPECT_EQ(read_file(backup_of(auth())), login);
        // When auth.json existed, envPersistence puts the note about its backup ahead of the
        // auth.json path.
        EXPECT_EQ(installed.envPersistence,
                  (std::vector<std::string>{"Original auth.json backup available at " + backup_of(auth()), auth().string()}));
        const std::string routed = read_file(config());
        // The file installer and the pure text builder must agree byte for byte on the same input.
        EXPECT_EQ(routed, codex::build_codex_config_text(original, installed.apiBaseUrl, kModel, kKey));
        EXPECT_TRUE(keeps_lines(kept_lines(*doc), routed));
        EXPECT_EQ(read_file(auth()), auth_text());

        // The restore works on the installed text; it does not copy the backups back.
        const RestoreResult restored = restore();
        EXPECT_TRUE(restored.restored);
        EXPECT_EQ(restored.configPath, config().string());
        // A restore makes no backup of its own.
        EXPECT_FALSE(restored.backupPath);
        const std::string back = read_file(config());
        // The expected result is the stripped routed text, not the original. Lines the install
        // dropped come back only as far as stripping can return them.
        EXPECT_EQ(back, codex::strip_codex_router_config(routed));
        using codex::fixtures::Role;
        // User lines and lines the install moved into kept comments must both be back in place, in
        // order.
        EXPECT_TRUE(keeps_lines(texts(with_roles(*doc, {Role::kUser})), back));
        EXPECT_TRUE(keeps_lines(texts(with_roles(*doc, {Role::kDisplaced})), back));
        // No trace of the provider name may survive the restore.
        EXPECT_EQ(back.find("rivuzezeded"), std::string::npos) << back;
        EXPECT_FALSE(fs::exists(auth()));  // it held nothing but the service key
        // The backups stay for the user.
        EXPECT_EQ(read_file(backup_of(config())), original);
        EXPECT_EQ(read_file(backup_of(auth())), login);

        // A second restore finds nothing left to take out.
        EXPECT_FALSE(restore().restored);
    }
}

// A second install must find the first install's backups and report them, not make new ones.
TEST_F(CodexNativeTest, LaterInstallsReuseTheFirstBackups) {
    write_file(config(), "approval_policy = \"never\"\n");
    // A key of the user's own, which the backup must keep.
    write_file(auth(), "{\"OPENAI_API_KEY\": \"sk-own-key-of-the-user\"}");
    const InstallConfigResult first = install();
    const auto files = tree(codex());

    // Moving the clock 100 seconds means a new backup would get a new name. So an equal file count
    // proves none was made.
    clock.at += std::chrono::seconds(100);
    const InstallConfigResult second = install("sk-velto-second-key", "gpt-6");
    EXPECT_EQ(second.backupPath, first.backupPath);
    EXPECT_EQ(second.envPersistence, first.envPersistence);
    auto now = tree(codex());
    EXPECT_EQ(now.size(), files.size());  // no new backup files
    const std::string text = read_file(config());
    // The first and last positions of the opening marker coincide, so the second install replaced
    // the block instead of adding another.
    EXPECT_EQ(text.find("# >>> veltorouter-codex"), text.rfind("# >>> veltorouter-codex"));  // one block
    EXPECT_THAT(text, HasSubstr("\"sk-velto-second-key\""));
    EXPECT_THAT(text, HasSubstr("model = \"gpt-6\""));
    EXPECT_EQ(read_file(auth()), auth_text("sk-velto-second-key"));
}

// After one install on an empty home, the files hold only the install's own text. With no backup
// yet, the next install still backs them up.
TEST_F(CodexNativeTest, SecondInstallOnAFreshHomeBacksUpTheFirstInstallsText) {
    install();
    const std::string first_text = read_file(config());
    const std::string first_auth = read_file(auth());
    // Five seconds later, backup_of names the second install's backups, not files the first
    // install could have made.
    clock.at += std::chrono::seconds(5);
    const InstallConfigResult second = install();
    ASSERT_EQ(second.backupPath, backup_of(config()));
    EXPECT_EQ(read_file(backup_of(config())), first_text);
    EXPECT_EQ(read_file(backup_of(auth())), first_auth);
    // The auth backup holds a key, so it gets the same 0600 as auth.json.
    EXPECT_EQ(test::permission_bits(backup_of(auth())), 0600u);
}

// A config.toml that does not parse as it stands installs when taking out what earlier installs left
// repairs it; the backup holds the file as it was.
TEST_F(CodexNativeTest, ConfigRepairedByTheInstallIsNotRefused) {
    // Neither text parses: the first defines the provider table twice, the second sets model
    // twice. Removing earlier routing fixes both, so the install must go ahead.
    const std::string cases[] = {
        "[model_providers.rivuzezeded]\nname = \"a\"\n[model_providers.rivuzezeded]\nname = \"b\"\n[tui]\nx = 1\n",
        "model = \"o3\"\nmodel = \"o4\"\napproval_policy = \"never\"\n",
    };
    for (const std::string& text : cases) {
        fs::remove_all(codex());
        // Precondition: the test is only meaningful if the text really fails to parse.
        ASSERT_TRUE(toml_error(text)) << text;
        write_file(config(), text);
        const InstallConfigResult result = install();
        ASSERT_TRUE(result.backupPath) << text;
        EXPECT_EQ(read_file(*result.backupPath), text);
        // The new file must parse, and must route through the installed provider.
        const toml::table routed = toml::parse(read_file(config()));
        EXPECT_EQ(routed["model_provider"].value_or(std::string()), "rivuzezeded") << text;
        EXPECT_EQ(read_file(auth()), auth_text());
    }
}

// A file that no stripping repairs is refused at the check of the new text; neither file changes and
// the reason quotes none of the file's bytes.
TEST_F(CodexNativeTest, ConfigThatStaysBrokenIsRefusedAndLeftAlone) {
    // Each text stays invalid after stripping: a bad escape, a doubled table, a doubled key and an
    // unclosed array. The secret-looking name sits where a parser message could quote it.
    const std::string cases[] = {
        "token = \"sk-secret-\\q\"\n",                            // escape the reader quotes back
        "[mcp_servers.sk-secret]\nx = 1\n[mcp_servers.sk-secret]\n",  // table the reader names
        "approval_policy = \"o3\"\nsk-secret = 1\nsk-secret = 2\n",  // key the reader names
        "sk-secret = [1, 2\n",
    };
    for (const std::string& text : cases) {
        fs::remove_all(codex());
        write_file(config(), text);
        // A known auth.json whose bytes must still be there after the refusal.
        write_file(auth(), "{\"tokens\": 1}");
        const std::string error = error_of([&] { install(); });
        EXPECT_THAT(error, StartsWith("Generated Codex config was invalid TOML: ")) << text;
        EXPECT_THAT(error, HasSubstr(" at line ")) << text;
        // The reason may give the place and cause, but none of the file's bytes.
        EXPECT_THAT(error, Not(HasSubstr("sk-secret"))) << error;
        // The check comes before any write, so both files keep their old bytes.
        EXPECT_EQ(read_file(config()), text);
        EXPECT_EQ(read_file(auth()), "{\"tokens\": 1}");
    }
}

// Here the user's file is valid, yet the text with the block added is not. That check must still
// stop both writes.
TEST_F(CodexNativeTest, InstallWhoseNewTextIsNotTomlWritesNeitherFile) {
    // An inline table closes model_providers: the block cannot add its provider to it.
    const std::string text = "# mine\nmodel_providers = { azure = { name = \"Azure\" } }\n\n[tui]\nnotifications = true\n";
    write_file(config(), text);
    write_file(auth(), "{\"tokens\": 1}");
    const std::string error = error_of([&] { install(); });
    EXPECT_THAT(error, StartsWith("Generated Codex config was invalid TOML: "));
    // The refusal must not echo the service key either.
    EXPECT_THAT(error, Not(HasSubstr("sk-velto")));
    EXPECT_EQ(read_file(config()), text);
    EXPECT_EQ(read_file(auth()), "{\"tokens\": 1}");
}

// A site that does not parse fails before the .codex folder is even created.
TEST_F(CodexNativeTest, UnusableSiteAddressEndsTheInstallBeforeAnyFile) {
    const std::string error = error_of([&] { install(kKey, kModel, "not a url"); });
    EXPECT_THAT(error, StartsWith("Invalid site URL"));
    EXPECT_FALSE(fs::exists(codex()));
}

TEST_F(CodexNativeTest, UnwritableCodexFolderFailsWithTheFolderText) {
    // A plain file where the folder should be makes the folder creation fail. The error names that
    // step.
    write_file(home() / ".codex", "a file where the folder belongs");
    EXPECT_THAT(error_of([&] { install(); }), StartsWith("Could not create config dir: "));
}

// What a restore does to auth.json, by its content.
TEST_F(CodexNativeTest, RestoreTakesOutOnlyTheServiceKey) {
    // One auth.json content, the text expected after remove_codex_auth_key, and its expected
    // return value.
    struct Case {
        std::string content;
        std::optional<std::string> after;  // none: the file is gone
        // The value remove_codex_auth_key must return: true only when it removed the service key.
        bool changed;
    };
    // When only the key is there, the file goes. Otherwise the rest is rewritten as pretty JSON
    // with members sorted ("a" before "z"). A hand-written file with a comment, unquoted names,
    // single quotes and a trailing comma is read and rewritten as strict JSON. Whitespace-only and
    // empty files are left byte for byte.
    const Case cases[] = {
        {auth_text(), std::nullopt, true},
        {R"({"OPENAI_API_KEY": "sk-velto-abc", "z": 1, "a": {"t": "x"}})",
         "{\n  \"a\": {\n    \"t\": \"x\"\n  },\n  \"z\": 1\n}\n", true},
        {"// written by hand\n{OPENAI_API_KEY: 'sk-velto-abc', other: 'k',}\n", "{\n  \"other\": \"k\"\n}\n", true},
        // The user's own OpenAI key, a bare prefix and other kinds of value are not ours to take.
        {R"({"OPENAI_API_KEY": "sk-proj-users-own-key"})", R"({"OPENAI_API_KEY": "sk-proj-users-own-key"})", false},
        {R"({"OPENAI_API_KEY": "sk-velto"})", R"({"OPENAI_API_KEY": "sk-velto"})", false},
        {R"({"OPENAI_API_KEY": null, "x": 1})", R"({"OPENAI_API_KEY": null, "x": 1})", false},
        {R"({"tokens": {"access_token": "a"}})", R"({"tokens": {"access_token": "a"}})", false},
        {R"(["OPENAI_API_KEY", "sk-velto-abc"])", R"(["OPENAI_API_KEY", "sk-velto-abc"])", false},
        {" \n\t\n", " \n\t\n", false},
        {"", "", false},
    };
    for (const Case& c : cases) {
        write_file(auth(), c.content);
        // Calls the auth step on its own, without the config step of a full restore.
        EXPECT_EQ(remove_codex_auth_key(auth()), c.changed) << c.content;
        if (c.after) {
            EXPECT_EQ(read_file(auth()), *c.after) << c.content;
        } else {
            EXPECT_FALSE(fs::exists(auth())) << c.content;
        }
        // No config.toml exists in this test, so the full restore's result rests on auth.json
        // alone, and nothing removable is left there.
        EXPECT_EQ(restore().restored, false) << c.content;  // nothing left to take out
    }
}

// auth.json goes first: a config.toml that cannot be read stops the restore only after the service
// key has left auth.json.
TEST_F(CodexNativeTest, RestoreTakesTheKeyOutOfAuthEvenWhenTheConfigCannotBeRead) {
    // The byte 0xE9 on its own is not valid UTF-8, so the config cannot be read as text.
    const std::string latin1 = "model = \"caf\xe9\"\nmodel_provider = \"rivuzezeded\"\n";
    write_file(config(), latin1);
    write_file(auth(), auth_text());
    // The error names the config path, not auth.json.
    EXPECT_THAT(error_of([&] { restore(); }), StartsWith("Could not read " + config().string() + ": "));
    // auth.json is handled before the config is read, so the key is gone even though the restore
    // failed.
    EXPECT_FALSE(fs::exists(auth()));
    EXPECT_EQ(read_file(config()), latin1);
}

// The reverse order: a bad auth.json fails first, and the config is never touched.
TEST_F(CodexNativeTest, RestoreFailsOnAMalformedAuthFileBeforeTouchingTheConfig) {
    const std::string routed = "model = \"gpt-5\"\nmodel_provider = \"rivuzezeded\"\n";
    write_file(config(), routed);
    write_file(auth(), "{\"OPENAI_API_KEY\": ");
    EXPECT_THAT(error_of([&] { restore(); }), StartsWith("Could not parse JSON config " + auth().string() + ": "));
    EXPECT_EQ(read_file(config()), routed);
}

TEST_F(CodexNativeTest, RestoreOnAnEmptyHomeCreatesNothing) {
    const RestoreResult result = restore();
    EXPECT_FALSE(result.restored);
    EXPECT_EQ(result.configPath, config().string());
    EXPECT_FALSE(result.backupPath);
    // A restore must not create the .codex folder or anything else under home.
    EXPECT_TRUE(tree(home()).empty());
}

// The text parses as it stands. Putting the kept "prompt = 1" back at top level would clash with
// the user's "prompt = 2", so the restored text would not parse.
TEST_F(CodexNativeTest, RestoreWouldBreakTheFileSoTheConfigIsLeftAlone) {
    // A kept line that the user's own top level now sets as well would make a duplicate key.
    const std::string text = "prompt = 2\n\n# >>> veltorouter-codex\nmodel_provider = \"rivuzezeded\"\n"
                             "# veltorouter-codex kept: prompt = 1\n# <<< veltorouter-codex\n";
    // Precondition: the failure must come from the restored text, not from the file as it is now.
    ASSERT_FALSE(toml_error(text));
    write_file(config(), text);
    write_file(auth(), auth_text());
    const std::string error = error_of([&] { restore(); });
    EXPECT_THAT(error, StartsWith("Restored Codex config was invalid TOML: "));
    // Even a key name from the file stays out of the reason.
    EXPECT_THAT(error, Not(HasSubstr("prompt")));
    // The config keeps its bytes, but auth.json has already been handled.
    EXPECT_EQ(read_file(config()), text);
    EXPECT_FALSE(fs::exists(auth()));  // auth.json comes first
}

// There is no auth.json here, so only the config step can report a change.
TEST_F(CodexNativeTest, RestoreOfAFileThatWasNotTomlStillTakesOutTheRouting) {
    // Already broken before: the restore cannot make it worse, and the key must not stay in it.
    const std::string text = "broken = \n[model_providers.rivuzezeded]\nexperimental_bearer_token = \"sk-velto-abc\"\n";
    write_file(config(), text);
    EXPECT_TRUE(restore().restored);
    // The provider table with its key goes, and so does the space after "=" on the broken line.
    EXPECT_EQ(read_file(config()), "broken =\n");
}

// A file with LF endings and nothing to remove is left alone, and the restore reports no change.
TEST_F(CodexNativeTest, RestoreRewritesLineEndingsOnlyWhenTheTextChanges) {
    write_file(config(), "approval_policy = \"never\"\n");
    EXPECT_FALSE(restore().restored);
    // Even with no routing in it, CRLF endings count as a change: the file is rewritten with LF
    // and reported as restored.
    write_file(config(), "approval_policy = \"never\"\r\n[tui]\r\n");
    EXPECT_TRUE(restore().restored);
    EXPECT_EQ(read_file(config()), "approval_policy = \"never\"\n[tui]\n");
}

// toml_error returns nothing for valid TOML, and otherwise a message with the reason, line and
// column.
TEST(TomlError, NamesPlaceAndReasonButNoBytesOfTheText) {
    EXPECT_FALSE(toml_error("a = 1\n[t]\nb = \"x\"\n"));
    EXPECT_EQ(toml_error("a = 1\na = 2\n").value_or(""),
              "Error while parsing key-value pair: cannot redefine existing integer at line 2, column 5");
    // The parser's text for a bad escape must not carry the escape itself.
    EXPECT_THAT(toml_error("k = \"\\q\"").value_or(""), Not(HasSubstr("\\q")));
}

}  // namespace
}  // namespace velto::agents
