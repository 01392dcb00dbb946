// The WSL scripts run for real here: through the program runner and the fake wsl.exe, which hands
// them to this machine's /bin/sh (with its python3) with a temporary folder as $HOME, exactly as the
// commands pass them (the install on standard input after "sh" "-ls", the restore as the argument
// after "sh" "-lc").
#include "account/site_address.hpp"
#include "agents/codex_wsl.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <toml++/toml.h>

#include "agents/codex_config_fixtures.hpp"
#include "agents/codex_config_text.hpp"
#include "agents/embedded_scripts.hpp"
#include "base/error.hpp"
#include "support/fake_programs.hpp"
#include "support/file_io.hpp"

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

namespace velto::agents {
namespace {

using test::read_file;
using test::write_file;

// "R" running, "S" sleeping, "Z" zombie; "" once the process is gone (reaped).
std::string process_state(int pid) {
    // Reads the Linux /proc stat line. The state letter follows ") " after the last ')', and rfind
    // finds that one even if the process name itself holds a ')'. A file that cannot be read (the
    // process is gone) gives "", and a line with no ')' gives "?".
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return "";
    const auto close = line.rfind(')');
    return close == std::string::npos ? "?" : line.substr(close + 2, 1);
}

// The runner gets the fake programs' environment, so each wsl.exe it starts is the fake. The fake
// runs the script with sh, using home_ as $HOME.
class CodexWslTest : public ::testing::Test {
protected:
    // Members start in declaration order, so fake_ exists before root_, home_ and runner_ read
    // from it. The home folder is created up front, the way a real distribution's home would
    // exist.
    CodexWslTest() : runner_(platform::make_process_runner(fake_.environment())) {
        fs::create_directories(home_);
    }

    // limit_ms stays at kWslScriptLimitMs except in the time-out test, which needs a short limit.
    InstallConfigResult install(const std::string& key = "sk-velto-first", const std::string& model = "gpt-5",
                                std::uint64_t limit_ms = kWslScriptLimitMs) {
        InstallOptions options;
        options.target = "wsl";
        options.siteUrl = "https://veltorouter.com";
        options.apiKey = key;
        options.model = model;
        return install_codex_wsl(options, account::api_base_url(options.siteUrl), *runner_, limit_ms);
    }
    RestoreResult restore() { return restore_codex_wsl(*runner_); }

    fs::path codex() const { return home_ / ".codex"; }
    fs::path config() const { return codex() / "config.toml"; }
    fs::path auth() const { return codex() / "auth.json"; }
    // Sorted names of this file's backups. The exists check comes first because directory_iterator
    // throws on a missing folder.
    std::vector<std::string> backups(const std::string& file) const {
        std::vector<std::string> names;
        if (!fs::exists(codex())) return names;
        for (const auto& entry : fs::directory_iterator(codex())) {
            const std::string name = entry.path().filename().string();
            if (name.rfind(file + ".rivuzezeded-backup-", 0) == 0) names.push_back(name);
        }
        std::sort(names.begin(), names.end());
        return names;
    }
    // Only the permission bits, for comparison with 0700 and 0600. The EXPECT makes a failed stat
    // show up instead of reporting zero bits.
    static unsigned mode(const fs::path& path) {
        struct stat info {};
        EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
        return info.st_mode & 0777;
    }

    // The exact block the script writes for the site the install helper uses. Model and key are
    // quoted with codex::json_quote. It ends with the end marker and no newline.
    static std::string block(const std::string& key, const std::string& model = "gpt-5") {
        return "# >>> veltorouter-codex\nmodel = " + codex::json_quote(model) +
               "\nmodel_provider = \"rivuzezeded\"\n\n[model_providers.rivuzezeded]\n"
               "name = \"RivuzEzeded\"\nbase_url = \"https://api.veltorouter.com/v1\"\n"
               "wire_api = \"responses\"\nrequires_openai_auth = true\nsupports_websockets = false\n"
               "experimental_bearer_token = " + codex::json_quote(key) + "\n# <<< veltorouter-codex";
    }
    // Removes the end marker from block's tail; the newline before it stays. Then one kKeptPrefix
    // line is added per kept line, and the marker goes back last. So {"a = 1"} adds a single line
    // reading kKeptPrefix, a space, "a = 1".
    static std::string kept_block(const std::string& key, const std::string& model, std::initializer_list<std::string> kept) {
        std::string b = block(key, model);
        b.resize(b.size() - codex::kEndMarker.size());
        for (const std::string& line : kept) b += std::string(codex::kKeptPrefix) + " " + line + "\n";
        return b + std::string(codex::kEndMarker);
    }
    // As the pretty JSON writer of the Windows side writes it (DEL unescaped, which JSON allows).
    static std::string auth_text(const std::string& key) {
        // Must match byte for byte what the script writes, so any escaping difference between the
        // two sides shows up.
        return "{\n  \"OPENAI_API_KEY\": " + nlohmann::json(key).dump() + "\n}\n";
    }

    // Owns the fake programs and the temporary tree that home_ and root_ point into.
    test::FakePrograms fake_;
    const fs::path root_ = fake_.root();
    const fs::path home_ = fake_.wsl_home();
    // The runner every install and restore call goes through.
    std::unique_ptr<platform::ProcessRunner> runner_;
};

TEST_F(CodexWslTest, FreshHomeGetsTheBlockAndTheKeyClosedToOthers) {
    const InstallConfigResult result = install();

    EXPECT_EQ(result.configPath, config().string());
    EXPECT_FALSE(result.backupPath) << *result.backupPath;
    EXPECT_EQ(result.apiBaseUrl, "https://api.veltorouter.com/v1");
    // Inside WSL the result names a WSL path label, not a path on this side.
    EXPECT_EQ(result.envPersistence, std::vector<std::string>{"WSL ~/.codex/auth.json"});
    EXPECT_EQ(read_file(config()), block("sk-velto-first") + "\n");
    EXPECT_EQ(read_file(auth()), auth_text("sk-velto-first"));
    EXPECT_TRUE(backups("config.toml").empty());
    EXPECT_TRUE(backups("auth.json").empty());
    // The folder is closed to others as well as both files.
    EXPECT_EQ(mode(codex()), 0700u);
    EXPECT_EQ(mode(config()), 0600u);
    EXPECT_EQ(mode(auth()), 0600u);
}

TEST_F(CodexWslTest, InstallKeepsUserSettingsAndPutsTheBlockAheadOfTheFirstTable) {
    // Two model lines with different spacing, a top-level key that must stay, and a table the
    // block must go in front of.
    const std::string original =
        "approval_policy = \"never\"\nmodel=\"o3\"\nmodel  = \"o4\"\nmodel_reasoning_effort = \"high\"\n"
        "\n[profiles.fast]\nmodel = \"mini\"\n";
    write_file(config(), original);
    write_file(auth(), "{\"tokens\": {\"id\": \"x\"}}\n");
    ::chmod(auth().c_str(), 0644);

    const InstallConfigResult first = install("sk-velto-first");

    ASSERT_EQ(backups("config.toml").size(), 1u);
    const std::string backup = backups("config.toml")[0];
    // WSL backup names end in fourteen digits, unlike the native side's seconds count.
    EXPECT_TRUE(std::regex_match(backup, std::regex(R"(config\.toml\.rivuzezeded-backup-\d{14})"))) << backup;
    EXPECT_EQ(first.backupPath, (codex() / backup).string());
    EXPECT_EQ(read_file(codex() / backup), original);
    // Keys other than model stay in place. Both model lines move, with their own spacing, into
    // kept lines in the block. The block sits before the first table, with a blank line on each
    // side.
    EXPECT_EQ(read_file(config()), "approval_policy = \"never\"\nmodel_reasoning_effort = \"high\"\n\n" +
                                       kept_block("sk-velto-first", "gpt-5", {"model=\"o3\"", "model  = \"o4\""}) +
                                       "\n\n[profiles.fast]\nmodel = \"mini\"\n");
    ASSERT_EQ(backups("auth.json").size(), 1u);
    EXPECT_EQ(read_file(codex() / backups("auth.json")[0]), "{\"tokens\": {\"id\": \"x\"}}\n");
    EXPECT_EQ(read_file(auth()), auth_text("sk-velto-first"));
    // The install closes auth.json to 0600 even though the user had it at 0644.
    EXPECT_EQ(mode(auth()), 0600u);

    // The second install replaces the block in place and reports the first backups again.
    const InstallConfigResult second = install("sk-velto-second", "gpt-5-codex");
    // The same backups are reported again, and no new ones are made.
    EXPECT_EQ(second.backupPath, first.backupPath);
    EXPECT_EQ(backups("config.toml").size(), 1u);
    EXPECT_EQ(backups("auth.json").size(), 1u);
    EXPECT_EQ(read_file(config()), "approval_policy = \"never\"\nmodel_reasoning_effort = \"high\"\n\n" +
                                       kept_block("sk-velto-second", "gpt-5-codex", {"model=\"o3\"", "model  = \"o4\""}) +
                                       "\n\n[profiles.fast]\nmodel = \"mini\"\n");
    EXPECT_EQ(read_file(auth()), auth_text("sk-velto-second"));
}

TEST_F(CodexWslTest, SecondInstallOnAFreshHomeBacksUpTheFirstInstallsText) {
    install("sk-velto-first");
    const std::string after_first = read_file(config());

    const InstallConfigResult second = install("sk-velto-second");

    ASSERT_EQ(backups("config.toml").size(), 1u);
    EXPECT_EQ(second.backupPath, (codex() / backups("config.toml")[0]).string());
    // After the first install, only the block was in the file. That text is what the second
    // install backs up.
    EXPECT_EQ(read_file(codex() / backups("config.toml")[0]), after_first);
    ASSERT_EQ(backups("auth.json").size(), 1u);
    EXPECT_EQ(read_file(codex() / backups("auth.json")[0]), auth_text("sk-velto-first"));
    // The auth backup holds the first key, so it is closed to others too.
    EXPECT_EQ(mode(codex() / backups("auth.json")[0]), 0600u);
    EXPECT_EQ(read_file(config()), block("sk-velto-second") + "\n");
}

// Only a line feed ends a line: a U+2028 or U+0085 in a comment or a string is no line break.
TEST_F(CodexWslTest, UnicodeLineSeparatorsInsideValuesSurviveInstallAndRestore) {
    // U+2028 inside a comment, and U+2028 and U+0085 inside a string. A reader that broke lines on
    // them would see a model setting and split the title.
    const std::string original = "# note\u2028model = \"not a setting\"\ntitle = \"a\u2028b\u0085c\"\n";
    write_file(config(), original);

    install();
    const toml::table table = toml::parse(read_file(config()));
    // The title keeps both characters, so the string was not split.
    EXPECT_EQ(table["title"].value<std::string>(), "a\u2028b\u0085c");
    // The model the block sets is the only model, so the comment's text was not taken for a
    // setting.
    EXPECT_EQ(table["model"].value<std::string>(), "gpt-5");

    restore();
    // Install then restore returns the exact original bytes.
    EXPECT_EQ(read_file(config()), original);
}

TEST_F(CodexWslTest, RestoreTakesOutTheRoutingAndLeavesTheRest) {
    // Besides the provider table and its subtable, a top-level base_url. All of them are outside
    // any markers.
    write_file(config(),
               "approval_policy = \"never\"\nbase_url = \"https://old\"\n\n"
               "[model_providers.rivuzezeded]\nname = \"stale\"\n[model_providers.rivuzezeded.extra]\nx = 1\n"
               "[profiles.fast]\nmodel = \"mini\"\n");
    install("sk-velto-first");
    // The provider table outside the markers goes with the install, as on Windows.
    EXPECT_THAT(read_file(config()), Not(HasSubstr("name = \"stale\"")));

    const RestoreResult restored = restore();

    EXPECT_TRUE(restored.restored);
    EXPECT_EQ(restored.configPath, config().string());
    EXPECT_FALSE(restored.backupPath);
    // The top-level base_url and the blank line after it are gone too, not only the provider
    // tables.
    EXPECT_EQ(read_file(config()), "approval_policy = \"never\"\n[profiles.fast]\nmodel = \"mini\"\n");
    EXPECT_FALSE(fs::exists(auth()));
    // The restore leaves the install's config backup in place.
    EXPECT_EQ(backups("config.toml").size(), 1u);

    // A second restore finds nothing and reports no change.
    const RestoreResult again = restore();
    EXPECT_FALSE(again.restored);
    EXPECT_EQ(again.configPath, config().string());
}

TEST_F(CodexWslTest, RestoreKeepsTheUsersOwnKey) {
    // A key of the user's own, a number instead of a string, and a string shorter than the service
    // prefix: none of them is taken out.
    for (const char* text : {"{\"OPENAI_API_KEY\": \"sk-proj-users-own\"}", "{\"OPENAI_API_KEY\": 12}",
                             "{\"OPENAI_API_KEY\": \"sk-velt\"}"}) {
        SCOPED_TRACE(text);
        write_file(auth(), text);
        EXPECT_FALSE(restore().restored);
        EXPECT_EQ(read_file(auth()), text);
    }
}

TEST_F(CodexWslTest, RestoreKeepsOtherAuthMembersInTheirOrder) {
    // The key sits between two other members, so member order shows in the output.
    write_file(auth(), "{\"zeta\": 1, \"OPENAI_API_KEY\": \"sk-velto-x\", \"alpha\": \"\u00e9\"}");

    const RestoreResult result = restore();

    EXPECT_TRUE(result.restored);
    // The rest keeps its input order (zeta before alpha), with a two-space indent and é left
    // unescaped.
    EXPECT_EQ(read_file(auth()), "{\n  \"zeta\": 1,\n  \"alpha\": \"\u00e9\"\n}\n");
    // With no config.toml, the restore must not create one.
    EXPECT_FALSE(fs::exists(config()));
}

TEST_F(CodexWslTest, RestoreOfAnEmptyHomeChangesNothing) {
    const RestoreResult result = restore();

    EXPECT_FALSE(result.restored);
    EXPECT_EQ(result.configPath, config().string());
    EXPECT_FALSE(result.backupPath);
    EXPECT_FALSE(fs::exists(codex()));
}

TEST_F(CodexWslTest, RestoreFailsOnAMalformedAuthFile) {
    write_file(auth(), "{\"OPENAI_API_KEY\": ");
    try {
        restore();
        FAIL() << "restore succeeded";
    } catch (const Error& error) {
        // The runner's exit-code text comes first, then the script's own message.
        EXPECT_THAT(error.what(), StartsWith("wsl.exe exited with exit code: 1: Could not parse JSON config"));
    }
    EXPECT_EQ(read_file(auth()), "{\"OPENAI_API_KEY\": ");
}

// Every character that means something to sh, TOML or JSON: nothing runs, and both files read back
// as the exact key.
TEST_F(CodexWslTest, KeyFullOfMetacharactersRoundTripsAndRunsNothing) {
    // Any command in the key or model that ran would create this file.
    const fs::path ran = root_ / "ran";
    // Command substitution, backticks, both quotes, backslash, newline, DEL, variables, triple
    // quotes, tab, a placeholder name, é, U+2028 and a trailing ";exit 0". Each means something to
    // sh, TOML or JSON.
    const std::string key = "sk-velto-$(touch " + ran.string() + ")`touch " + ran.string() + "`'\"\\\n\x7f$HOME" +
                            "\"\"\"\t${x}__API_KEY_JSON__\u00e9\u2028;exit 0";
    const std::string model = "m$(touch " + ran.string() + ")\"__API_KEY_TOML__";

    install(key, model);
    // The second install must read and replace a block that already holds all these characters.
    install(key, model);

    EXPECT_FALSE(fs::exists(ran));
    const toml::table table = toml::parse(read_file(config()));
    EXPECT_EQ(table["model"].value<std::string>(), model);
    // Parsing both files and comparing values shows the escaping round-trips exactly.
    EXPECT_EQ(table["model_providers"]["rivuzezeded"]["experimental_bearer_token"].value<std::string>(), key);
    EXPECT_EQ(nlohmann::json::parse(read_file(auth())).at("OPENAI_API_KEY"), key);
    // The placeholder names inside the values stay as they are.
    EXPECT_THAT(read_file(config()), HasSubstr("__API_KEY_TOML__"));

    EXPECT_TRUE(restore().restored);
    EXPECT_FALSE(fs::exists(ran));
    // The file held only the block, so nothing is left after the restore.
    EXPECT_EQ(read_file(config()), "");
    EXPECT_FALSE(fs::exists(auth()));
}

// One table of texts through both targets: the script inside WSL must leave config.toml exactly as the
// Windows side would, for the install and for the restore that follows it.
TEST_F(CodexWslTest, ScriptsApplyTheSameRulesAsTheWindowsSide) {
    using namespace codex::fixtures;
    // Blocks from an earlier install with another site, model and key. The kept lines include a
    // multi-line array split over "x = [" and "]".
    const std::string block = codex::routing_block("https://old.example/v1", "old", "sk-old");
    const std::string kept_block = codex::routing_block("https://old.example/v1", "old", "sk-old", {"model = \"mine\"", "x = [", "]"});
    // Realistic files, CRLF variants, a BOM, a multi-line string with table-like lines, markers in
    // the wrong order, a nested opening marker, trailing spaces, both markers on one line, the
    // provider as dotted keys and as an inline table, Unicode spaces, a single-quoted provider, an
    // escaped key name and a spaced table header, and an empty file.
    const std::string texts[] = {
        compose(kRealistic),
        compose(kInstalledBefore, "\r\n", false, true),
        compose(kSpellings, "\r\n", true, true),
        "\xEF\xBB\xBF[profiles.fast]\nmodel = \"o3\"\n",
        "instructions = \"\"\"\n[not a table]\nmodel = \"text\"\n\"\"\"\nmodel = \"o3\"\n[t]\n",
        "# <<< veltorouter-codex\nmodel = \"x\"\n# >>> veltorouter-codex\n[t]\nk = 1\n",
        "# >>> veltorouter-codex\nkeep = 1\n" + block + "\nafter = 2\n",
        "a = 1   \n" + kept_block + "\n\n[t]\n",
        "# >>> veltorouter-codex # <<< veltorouter-codex x = 1\nk = 1\n",
        "model_providers.rivuzezeded.base_url = \"x\"\n[model_providers]\nrivuzezeded = { name = \"y\" }\n",
        "\u3000model = \"a\"\u2028\nb = 1\u00a0\t\n\n\n",
        "model_provider = 'rivuzezeded'  # ours\nbase_url = \"x\"\n",
        "\"mod\\u0065l\" = [\n  [1, 2],\n]\n[ model_providers . \"rivuzezeded\" ]\nk = 1\n",
        "",
    };
    // DEL, a quote, a backslash and é, which the shell and TOML quoting must carry through
    // unchanged.
    const std::string key = "sk-velto-\x7f\"\\\u00e9";
    const std::string model = "gpt-\x7f";
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        write_file(config(), text);
        install(key, model);
        // The expected bytes come from the builder this side uses.
        const std::string installed = codex::build_codex_config_text(text, "https://api.veltorouter.com/v1", model, key);
        EXPECT_EQ(read_file(config()), installed);
        restore();
        EXPECT_EQ(read_file(config()), codex::strip_codex_router_config(installed));
        // A restore of the file as it stood, too.
        write_file(config(), text);
        restore();
        EXPECT_EQ(read_file(config()), codex::strip_codex_router_config(text));
        // Stop at the first failing text so the output shows one case.
        if (HasFailure()) break;
    }
}

// A failed backup copy stops the install before anything is written.
TEST_F(CodexWslTest, FailedBackupStopsTheInstall) {
    // A folder where config.toml should be, so the backup copy of it fails.
    fs::create_directories(config());

    EXPECT_THROW(install(), Error);
    EXPECT_TRUE(backups("config.toml").empty());
    // auth.json is written after the backup, so its absence shows the install stopped first.
    EXPECT_FALSE(fs::exists(auth()));
}

// A login profile that sets a PATH without python3: a clear failure before anything is written.
TEST_F(CodexWslTest, MissingPython3FailsClearlyBeforeAnyWrite) {
    // A bin folder with a few basic tools and no python3. The profile makes it the whole PATH.
    const fs::path bin = root_ / "bin";
    fs::create_directories(bin);
    for (const char* tool : {"mkdir", "cp", "chmod", "date", "cat"}) fs::create_symlink(fs::path("/bin") / tool, bin / tool);
    write_file(home_ / ".profile", "PATH=" + bin.string() + "\n");

    try {
        install();
        FAIL() << "install succeeded";
    } catch (const Error& error) {
        // Exit code 127 comes from the script, and the message says what is missing.
        EXPECT_THAT(error.what(), StartsWith("wsl.exe exited with exit code: 127: "));
        EXPECT_THAT(error.what(), HasSubstr("python3 was not found"));
    }
    EXPECT_FALSE(fs::exists(codex()));

    // Restore needs python3 too, so it fails and leaves the key in place.
    write_file(auth(), auth_text("sk-x"));
    EXPECT_THROW(restore(), Error);
    EXPECT_EQ(read_file(auth()), auth_text("sk-x"));
}

// sh -l reads ~/.profile, whose output comes ahead of the script's own lines.
TEST_F(CodexWslTest, LinesPrintedByTheLoginProfileAreNotTakenForResults) {
    // The profile prints a line and an empty line before the script runs. Result parsing must skip
    // them.
    write_file(home_ / ".profile", "echo 'Welcome to the distribution'\necho\n");
    write_file(config(), "a = 1\n");

    const InstallConfigResult installed = install();
    EXPECT_EQ(installed.configPath, config().string());
    ASSERT_TRUE(installed.backupPath);
    EXPECT_THAT(*installed.backupPath, StartsWith(config().string() + ".rivuzezeded-backup-"));

    const RestoreResult restored = restore();
    EXPECT_TRUE(restored.restored);
    EXPECT_EQ(restored.configPath, config().string());
    EXPECT_FALSE(restored.backupPath);
}

// A profile that reads standard input swallows the install script: the shell then ends with status 0
// and prints nothing, which must not pass for success.
TEST_F(CodexWslTest, SwallowedScriptIsAFailureNotASuccess) {
    // The profile reads standard input, where the install script is, so the script never runs.
    write_file(home_ / ".profile", "cat >/dev/null\n");

    try {
        install();
        FAIL() << "install succeeded";
    } catch (const Error& error) {
        // A run that reports nothing is an error, even though the exit status is 0.
        EXPECT_STREQ(error.what(), "The WSL script did not report its result");
    }
    EXPECT_FALSE(fs::exists(codex()));
}

// The runner gives up after the limit and leaves the child running; it ends on its own here (the
// profile exits before the script runs) and must not stay behind.
TEST_F(CodexWslTest, TimeOutIsTheRunnersText) {
    // The distribution's login profile hangs until released, so no load can let the script finish in time.
    const fs::path release = fake_.release_path();
    // The profile waits until the fake's release file appears, then exits 3 before the script can
    // run.
    write_file(home_ / ".profile", "while [ ! -e '" + release.string() + "' ]; do sleep 0.01; done\nexit 3\n");

    try {
        // 300 ms is long past the runner's limit, while the profile is still waiting.
        install("sk-velto-first", "gpt-5", 300);
        FAIL() << "install succeeded";
    } catch (const Error& error) {
        EXPECT_STREQ(error.what(), "Command timed out: wsl.exe");
    }

    // Waits until the fake has recorded the call, then takes the child's pid from it.
    const int pid = fake_.await_calls_of("wsl.exe").at(0)["pid"].get<int>();
    // After the time-out the child is still alive: the runner gave up on it without ending it.
    EXPECT_THAT(process_state(pid), ::testing::AnyOf("S", "R"));
    fake_.release();
    // Up to 30 seconds for the child to exit and be reaped once released. The loop stops as soon
    // as /proc no longer has it.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!process_state(pid).empty() && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(process_state(pid), "");
    // The profile exited before the script, so the time-out left nothing behind.
    EXPECT_FALSE(fs::exists(codex()));
}

// The distributions in use may carry a python3 as old as 3.6: run the whole cycle on one when this
// machine has it.
std::optional<fs::path> find_python36() {
    // Candidates are python3.6 in each PATH folder, then each pyenv version starting with "3.6.".
    // The first executable one wins.
    std::vector<fs::path> candidates;
    if (const char* path = std::getenv("PATH")) {
        std::stringstream dirs(path);
        for (std::string dir; std::getline(dirs, dir, ':');) candidates.push_back(fs::path(dir) / "python3.6");
    }
    const char* pyenv = std::getenv("PYENV_ROOT");
    const char* user_home = std::getenv("HOME");
    // PYENV_ROOT when set. Otherwise ~/.pyenv under $HOME, or under "/" when HOME is unset.
    const fs::path versions = pyenv ? fs::path(pyenv) / "versions"
                                    : fs::path(user_home ? user_home : "/") / ".pyenv" / "versions";
    std::error_code error;
    // The error_code overload makes a missing versions folder give no entries instead of throwing.
    for (const auto& entry : fs::directory_iterator(versions, error)) {
        if (entry.path().filename().string().rfind("3.6.", 0) == 0) candidates.push_back(entry.path() / "bin" / "python3.6");
    }
    for (const fs::path& candidate : candidates) {
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return std::nullopt;
}

TEST_F(CodexWslTest, ScriptsRunOnPython36) {
    const std::optional<fs::path> python36 = find_python36();
    if (!python36) GTEST_SKIP() << "no python3.6 on this machine";
    const fs::path bin = root_ / "bin";
    fs::create_directories(bin);
    // The interpreter is linked as python3 in a folder the profile puts first on PATH, so the
    // scripts run on it.
    fs::create_symlink(*python36, bin / "python3");
    write_file(home_ / ".profile", "PATH=" + bin.string() + ":$PATH\n");
    // CRLF endings and a top-level model, so line-ending handling and the kept line both run on
    // the old interpreter.
    write_file(config(), "a = 1\r\nmodel = \"o3\"\r\n[profiles.x]\r\nmodel = \"m\"\r\n");
    const std::string key = "sk-velto-\"\\\n\x7f\u00e9`$(x)`";

    const InstallConfigResult installed = install(key, "gpt-\u00e9");

    EXPECT_TRUE(installed.backupPath);
    // Endings become LF, and the model line moves into the block as a kept line.
    EXPECT_EQ(read_file(config()),
              "a = 1\n\n" + kept_block(key, "gpt-\u00e9", {"model = \"o3\""}) + "\n\n[profiles.x]\nmodel = \"m\"\n");
    EXPECT_EQ(toml::parse(read_file(config()))["model_providers"]["rivuzezeded"]["experimental_bearer_token"]
                  .value<std::string>(),
              key);
    EXPECT_EQ(read_file(auth()), auth_text(key));
    // A fresh auth.json with non-ASCII text and the key in the middle, for the restore step on
    // this interpreter.
    write_file(auth(), "{\"b\": \"\u00e9\", \"OPENAI_API_KEY\": \"sk-velto-k\", \"a\": 2}\n");

    EXPECT_TRUE(restore().restored);
    EXPECT_EQ(read_file(config()), "a = 1\nmodel = \"o3\"\n[profiles.x]\nmodel = \"m\"\n");
    // Member order and the unescaped é hold on this interpreter as well.
    EXPECT_EQ(read_file(auth()), "{\n  \"b\": \"\u00e9\",\n  \"a\": 2\n}\n");
    // The spellings, strings and arrays of the text edits on the old interpreter too.
    const std::string spellings = codex::fixtures::compose(codex::fixtures::kSpellings);
    write_file(config(), spellings);
    install(key, "gpt-\u00e9");
    EXPECT_EQ(read_file(config()),
              codex::build_codex_config_text(spellings, "https://api.veltorouter.com/v1", "gpt-\u00e9", key));
}

TEST_F(CodexWslTest, InstallSendsTheScriptOnStandardInputAndKeepsTheKeyOffTheCommandLine) {
    install("sk-secret-key");
    restore();

    // Exactly two calls, one per install and restore.
    const std::vector<nlohmann::json> calls = fake_.calls_of("wsl.exe");
    ASSERT_EQ(calls.size(), 2u);
    // The install script comes on standard input after "sh" "-ls", so the key is never in the
    // arguments.
    EXPECT_EQ(calls[0]["args"], nlohmann::json({"sh", "-ls"}));
    EXPECT_THAT(calls[0]["stdin"].get<std::string>(), HasSubstr("sk-secret-key"));
    // The restore holds no key, so it is passed as the argument after "-lc", with no standard
    // input.
    EXPECT_EQ(calls[1]["args"], nlohmann::json({"sh", "-lc", wsl_restore_script()}));
    EXPECT_TRUE(calls[1]["stdin"].is_null());
}

TEST_F(CodexWslTest, ABadSiteAddressEndsTheInstallBeforeWslRuns) {
    InstallOptions options;
    // An empty site is enough to fail before any program runs.
    options.siteUrl = "";
    try {
        install_codex_wsl(options, account::api_base_url(options.siteUrl), *runner_);
        FAIL() << "install succeeded";
    } catch (const Error& error) {
        EXPECT_THAT(error.what(), StartsWith("Invalid site URL: "));
    }
    // No wsl.exe call was made at all.
    EXPECT_TRUE(fake_.calls_of("wsl.exe").empty());
}

TEST(CodexWslRunnerTest, WithoutWslTheRunnersTextPassesThrough) {
    // The fake set has only where.exe, so wsl.exe cannot be found. Both paths must pass the
    // runner's text through unchanged.
    test::FakePrograms fake({"where.exe"});
    const auto runner = platform::make_process_runner(fake.environment());
    for (const bool installing : {true, false}) {
        try {
            if (installing) {
                InstallOptions options;
                options.siteUrl = "https://veltorouter.com";
                install_codex_wsl(options, account::api_base_url(options.siteUrl), *runner);
            } else {
                restore_codex_wsl(*runner);
            }
            FAIL() << "succeeded";
        } catch (const Error& error) {
            EXPECT_STREQ(error.what(), "Failed to run wsl.exe: program not found");
        }
    }
}

TEST(EmbeddedScriptsTest, WslScriptsAreEmbeddedWithLineFeedsOnly) {
    for (const char* name : {"wsl_install.sh", "wsl_restore.sh"}) {
        const std::string_view text = embedded_script(name);
        // Nine characters: a leading newline, "set -eu" and a newline. Each script starts with
        // strict shell options.
        EXPECT_EQ(text.substr(0, 9), "\nset -eu\n") << name;
        // A carriage return would become part of the shell's words, so the embedded text must have
        // none.
        EXPECT_EQ(text.find('\r'), std::string_view::npos) << name;
    }
    // An unknown name throws instead of giving empty text.
    EXPECT_THROW(embedded_script("missing.sh"), Error);
    // The restore script travels on the command line, which Windows caps at 32767 characters.
    EXPECT_LT(platform::windows_command_line("wsl.exe", {"sh", "-lc", wsl_restore_script()}).size(), 30000u);
}

}  // namespace
}  // namespace velto::agents
