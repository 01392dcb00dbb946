// The file helpers over the POSIX file system (modes, symbolic links, pipes, another user); their
// Windows side is tests/platform/file_ops_windows_test.cpp.
// The file helpers in temporary folders. Tests run as root, so failures come from wrong file types
// (a folder where a file should be, a file where a folder should be); the one test of folder rights
// gives up root in a child process.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/error.hpp"
#include "platform/files.hpp"
#include "support/file_io.hpp"
#include "support/fixed_environment.hpp"
#include "support/temp_folder.hpp"

namespace velto {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::StartsWith;

// Returns the Error's message, or "<no failure>" if the call returned. Exceptions of other types
// propagate to gtest.
std::string failure_of(const std::function<void()>& run) {
    try {
        run();
    } catch (const Error& e) {
        return e.what();
    }
    return "<no failure>";
}

using test::FixedClock;
using test::FixedEnvironment;
using test::read_file;
using test::write_file;

// stat's result is not checked. Masking with 07777 keeps the permission and special bits and drops
// the file type.
unsigned mode_of(const fs::path& path) {
    struct stat st{};
    ::stat(path.c_str(), &st);
    return st.st_mode & 07777;
}

// Sorting makes the ElementsAre checks independent of directory order.
std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Larger than any file these tests read.
constexpr std::uint64_t kCap = 1u << 20;

// Each test gets a fresh temporary folder of its own.
class FilesTest : public ::testing::Test {
protected:
    test::TempFolder tmp;
};

TEST_F(FilesTest, ReadGivesTheTextAsStoredOrNothingForAMissingFile) {
    // A missing file gives nullopt, which is kept apart from an empty file's "".
    EXPECT_EQ(read_optional_file(tmp / "missing.json", kCap), std::nullopt);
    write_file(tmp / "empty", "");
    EXPECT_EQ(read_optional_file(tmp / "empty", kCap), std::optional<std::string>(""));
    // The BOM and CRLF come back byte for byte, with no stripping and no newline translation.
    write_file(tmp / "bom", "\xEF\xBB\xBF{\r\n}\r\n");
    EXPECT_EQ(read_optional_file(tmp / "bom", kCap), std::optional<std::string>("\xEF\xBB\xBF{\r\n}\r\n"));
}

TEST_F(FilesTest, ReadRefusesAFolderAndInvalidUtf8) {
    fs::create_directory(tmp / "folder");
    // A folder is an error, not nullopt.
    EXPECT_EQ(failure_of([&] { read_optional_file(tmp / "folder", kCap); }),
              "Could not read " + (tmp / "folder").string() + ": Is a directory");
    // The text reader checks UTF-8, so this file fails with the stream's message instead of coming
    // back as bytes.
    write_file(tmp / "latin1", "caf\xE9");
    EXPECT_EQ(failure_of([&] { read_optional_file(tmp / "latin1", kCap); }),
              "Could not read " + (tmp / "latin1").string() + ": stream did not contain valid UTF-8");
}

TEST_F(FilesTest, ReadTakesOnlyRegularFilesUpToTheirCap) {
    write_file(tmp / "full", std::string(64, 'x'));
    write_file(tmp / "over", std::string(65, 'x'));
    // The link points at a regular file, and the read through it below succeeds.
    fs::create_symlink(tmp / "full", tmp / "link");
    ASSERT_EQ(::mkfifo((tmp / "pipe").c_str(), 0600), 0);
    // Exactly 64 bytes under a cap of 64 is read, so the cap includes its bound.
    EXPECT_EQ(read_optional_file(tmp / "full", 64), std::string(64, 'x'));
    EXPECT_EQ(read_optional_file_bytes(tmp / "link", 64), std::string(64, 'x'));
    // A pipe nobody writes to, a device that never ends, a file over the cap: refused at once.
    const std::pair<fs::path, std::string> refused[] = {
        {tmp / "pipe", "not a regular file"},
        {"/dev/zero", "not a regular file"},
        {tmp / "over", "larger than 64 bytes"},
    };
    // The text and byte readers give the same message, so each refusal happens before any content
    // or UTF-8 check.
    for (const auto& [path, reason] : refused) {
        const std::string expected = "Could not read " + path.string() + ": " + reason;
        EXPECT_EQ(failure_of([&] { read_optional_file(path, 64); }), expected);
        EXPECT_EQ(failure_of([&] { read_optional_file_bytes(path, 64); }), expected);
    }
}

TEST_F(FilesTest, WriteCreatesEveryMissingFolder) {
    const fs::path path = tmp / "a" / "b" / "c" / "settings.json";
    // Three folder levels are missing and all are made.
    write_file_creating_dirs(path, "{}");
    EXPECT_EQ(read_file(path), "{}");
}

TEST_F(FilesTest, WriteFailsOnWrongFileTypes) {
    write_file(tmp / "file", "x");
    // A regular file in the middle of the path makes creating "sub" fail, and the message names
    // that folder.
    EXPECT_THAT(failure_of([&] { write_file_creating_dirs(tmp / "file" / "sub" / "x.json", "{}"); }),
                StartsWith("Could not create " + (tmp / "file" / "sub").string() + ": "));
    fs::create_directories(tmp / "dir" / "inner");
    // When the target itself is a folder the write is refused, and the folder and its contents are
    // left as they were.
    EXPECT_EQ(failure_of([&] { write_file_creating_dirs(tmp / "dir", "{}"); }),
              "Could not write " + (tmp / "dir").string() + ": Is a directory");
    EXPECT_TRUE(fs::is_directory(tmp / "dir" / "inner"));
    EXPECT_THAT(names_in(tmp.path()), ElementsAre("dir", "file"));  // no temporary file left behind
}

TEST_F(FilesTest, WriteReplacesTheFileWholeAndLeavesNoTemporaryFile) {
    const fs::path path = tmp / "config.toml";
    // The old content is longer than the new, so an in-place truncation that went wrong would
    // show.
    write_file(path, "a much longer old content\n");
    // A reader that opened the old file keeps reading the old text: the new one is a different file
    // renamed into place, never the old one truncated and half rewritten.
    std::ifstream reader(path);
    // The reader opened above holds the old file while this write replaces the name.
    write_file_creating_dirs(path, "new\n");
    EXPECT_EQ(read_file(path), "new\n");
    std::string old_line;
    std::getline(reader, old_line);
    // The reader still gets the old first line because its open file is not the one the name now
    // leads to.
    EXPECT_EQ(old_line, "a much longer old content");
    EXPECT_THAT(names_in(tmp.path()), ElementsAre("config.toml"));
}

// The temporary file's name is cut to fit wherever the file's own name fits.
TEST_F(FilesTest, AFileWithTheLongestNameIsStillReplacedByRename) {
    // 255 characters is the longest single name common Linux file systems accept, so a temporary
    // name built by adding to it would be refused.
    const fs::path path = tmp / std::string(255, 'n');
    write_file(path, "old");
    std::ifstream reader(path);
    write_file_creating_dirs(path, "new");
    EXPECT_EQ(read_file(path), "new");
    std::string old_text;
    std::getline(reader, old_text);
    EXPECT_EQ(old_text, "old");
    // Only the file remains: the shortened temporary was renamed into place.
    EXPECT_THAT(names_in(tmp.path()), ElementsAre(std::string(255, 'n')));
}

TEST_F(FilesTest, WriteFollowsSymbolicLinksAndKeepsTheMode) {
    fs::create_directory(tmp / "real");
    write_file(tmp / "real" / "settings.json", "old");
    // The mode is set on the target, not on the link.
    fs::permissions(tmp / "real" / "settings.json", fs::perms(0640));
    // The link target is relative and resolves from the link's own folder.
    fs::create_symlink(fs::path("real") / "settings.json", tmp / "link.json");
    write_file_creating_dirs(tmp / "link.json", "new");
    // The link stays a link, and the new text lands in its target.
    EXPECT_TRUE(fs::is_symlink(tmp / "link.json"));
    EXPECT_EQ(read_file(tmp / "real" / "settings.json"), "new");
    // The replaced target keeps the 0640 set above.
    EXPECT_EQ(mode_of(tmp / "real" / "settings.json"), 0640u);

    // A dangling link gets its target created.
    fs::create_symlink(tmp / "real" / "later.json", tmp / "dangling.json");
    // The link's absolute target does not exist yet, and the write creates the file there.
    write_file_creating_dirs(tmp / "dangling.json", "made");
    EXPECT_EQ(read_file(tmp / "real" / "later.json"), "made");
}

// A file with other names keeps being one file: every name sees the new text.
TEST_F(FilesTest, HardLinkedFileIsWrittenInPlace) {
    // Written with the secret writer so the in-place path is checked for it too.
    write_file(tmp / "settings.json", "old");
    fs::create_hard_link(tmp / "settings.json", tmp / "other-name.json");
    struct stat before {};
    ::stat((tmp / "settings.json").c_str(), &before);
    write_secret_file_creating_dirs(tmp / "settings.json", "new, and longer than before");
    EXPECT_EQ(read_file(tmp / "other-name.json"), "new, and longer than before");
    struct stat after {};
    ::stat((tmp / "settings.json").c_str(), &after);
    // An unchanged inode number shows the file was rewritten in place, not replaced by a rename.
    EXPECT_EQ(after.st_ino, before.st_ino);
    // No temporary file remains beside the two names.
    EXPECT_THAT(names_in(tmp.path()), ElementsAre("other-name.json", "settings.json"));
}

// The write as a user who may write the file but not add files to its folder. Root may add files
// anywhere, so there the write runs in a child process that has given up root.
std::string write_without_folder_rights(const fs::path& path, const std::string& bytes, bool secret = false) {
    const auto write = [&] {
        if (secret) write_secret_file_creating_dirs(path, bytes);
        else write_file_creating_dirs(path, bytes);
    };
    // A user other than root already lacks the folder rights, so the write can run here directly.
    if (::geteuid() != 0) return failure_of(write);
    int out[2];
    // The child's memory is separate, so its result text comes back through this pipe.
    if (::pipe(out) != 0) return "<no pipe>";
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(out[0]);
        std::string result = "<no failure>";
        // Group first: once the user id is 65534 the process may no longer change its group.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) {
            result = "<could not drop root>";
        } else {
            result = failure_of(write);
        }
        (void)!::write(out[1], result.data(), result.size());
        ::_exit(0);
    }
    ::close(out[1]);
    std::string result;
    char buffer[512];
    // The read loops until end of file, which arrives once the child exits, because the parent has
    // closed its own write end.
    for (ssize_t got; (got = ::read(out[0], buffer, sizeof buffer)) > 0;) result.append(buffer, static_cast<std::size_t>(got));
    ::close(out[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    return result;
}

TEST_F(FilesTest, FolderThatTakesNoNewFileGetsTheFileWrittenInPlace) {
    const fs::path folder = tmp / "codex";
    write_file(folder / "config.toml", "old text\n");
    // 0666 lets the unprivileged child write the file itself.
    fs::permissions(folder / "config.toml", fs::perms(0666));
    // 0755 lets the child reach the folder inside.
    fs::permissions(tmp.path(), fs::perms(0755));
    // 0555 stops the child from adding or renaming entries, so a replace by rename fails and the
    // write has to fall back to writing in place.
    fs::permissions(folder, fs::perms(0555));

    // The write must succeed even without rights on the folder.
    EXPECT_EQ(write_without_folder_rights(folder / "config.toml", "new text\n"), "<no failure>");
    EXPECT_EQ(read_file(folder / "config.toml"), "new text\n");
    // No temporary file was left: none could even be made.
    EXPECT_THAT(names_in(folder), ElementsAre("config.toml"));
    // A file that does not exist yet cannot be made there at all.
    EXPECT_EQ(write_without_folder_rights(folder / "auth.json", "{}"),
              "Could not write " + (folder / "auth.json").string() + ": Permission denied");
    // Write rights are restored so the folder's contents can be removed with the temporary folder.
    fs::permissions(folder, fs::perms(0755));
}

TEST_F(FilesTest, SecretFilesAreLeftToTheirOwnerAlone) {
    // The missing folder is made, and the new file starts at 0600.
    write_secret_file_creating_dirs(tmp / "codex" / "auth.json", "{\"key\":\"k\"}");
    EXPECT_EQ(mode_of(tmp / "codex" / "auth.json"), 0600u);
    EXPECT_EQ(read_file(tmp / "codex" / "auth.json"), "{\"key\":\"k\"}");
    // An existing file loses what its group and others could do, whichever way it is written; the
    // owner keeps their own rights.
    struct Case {
        const char* name;
        unsigned before;
        bool hard_linked;  // written in place
        unsigned after;
    };
    // Group and other bits are cleared, and the owner's bits become at least read and write. For
    // example 0755 gives 0700, and 0444 gives 0600.
    const Case cases[] = {
        {"shared.json", 0644, false, 0600},
        {"open.json", 0666, true, 0600},
        {"script.sh", 0755, false, 0700},
        {"read-only.json", 0444, false, 0600},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write_file(tmp / c.name, "old");
        fs::permissions(tmp / c.name, fs::perms(c.before));
        // The second name forces the in-place path, so the mode must be tightened there as well.
        if (c.hard_linked) fs::create_hard_link(tmp / c.name, tmp / (std::string(c.name) + ".link"));
        write_secret_file_creating_dirs(tmp / c.name, "key");
        EXPECT_EQ(read_file(tmp / c.name), "key");
        EXPECT_EQ(mode_of(tmp / c.name), c.after);
    }
    // A file without a secret keeps the mode its owner chose.
    write_file(tmp / "kept.json", "");
    fs::permissions(tmp / "kept.json", fs::perms(0644));
    write_file_creating_dirs(tmp / "kept.json", "x");
    // The plain writer leaves 0644 unchanged.
    EXPECT_EQ(mode_of(tmp / "kept.json"), 0644u);
}

TEST_F(FilesTest, ASecretWrittenInAClosedFolderIsOwnerOnlyToo) {
    const fs::path folder = tmp / "claude";
    write_file(folder / "settings.json", "{}\n");
    fs::permissions(folder / "settings.json", fs::perms(0644));
    fs::permissions(tmp.path(), fs::perms(0755));
    // The writer owns the file but may not add files beside it.
    if (::geteuid() == 0) {
        // As root the file is given to uid 65534, so the child owns it and may change its mode.
        ASSERT_EQ(::chown((folder / "settings.json").c_str(), 65534, 65534), 0);
    }
    fs::permissions(folder, fs::perms(0555));
    // The last argument selects the secret writer.
    EXPECT_EQ(write_without_folder_rights(folder / "settings.json", "{\"key\": 1}\n", true), "<no failure>");
    EXPECT_EQ(read_file(folder / "settings.json"), "{\"key\": 1}\n");
    // The mode is tightened even though the file was written in place.
    EXPECT_EQ(mode_of(folder / "settings.json"), 0600u);
    fs::permissions(folder, fs::perms(0755));
}

TEST_F(FilesTest, RemoveOfAMissingFileSucceedsAndAFolderIsRefused) {
    write_file(tmp / "gone", "x");
    remove_file_if_present(tmp / "gone");
    // A second removal of a missing file is not an error.
    remove_file_if_present(tmp / "gone");
    EXPECT_FALSE(fs::exists(tmp / "gone"));
    fs::create_directory(tmp / "empty-folder");
    // A folder is refused rather than removed, even an empty one.
    EXPECT_EQ(failure_of([&] { remove_file_if_present(tmp / "empty-folder"); }),
              "Could not remove " + (tmp / "empty-folder").string() + ": Is a directory");
    EXPECT_TRUE(fs::is_directory(tmp / "empty-folder"));
}

TEST(PrettyJson, TwoBlankIndentSortedKeysFinalNewline) {
    // Keys are inserted as b, a, C. The output puts C first, which fits byte order, where
    // uppercase comes before lowercase.
    nlohmann::json value = nlohmann::json::object();
    value["b"] = 1;
    value["a"] = nlohmann::json::array({true, nullptr, "x"});
    value["C"] = {{"inner", nlohmann::json::object()}, {"list", nlohmann::json::array()}};
    EXPECT_EQ(pretty_json_text(value),
              "{\n"
              "  \"C\": {\n"
              "    \"inner\": {},\n"
              "    \"list\": []\n"
              "  },\n"
              "  \"a\": [\n"
              "    true,\n"
              "    null,\n"
              "    \"x\"\n"
              "  ],\n"
              "  \"b\": 1\n"
              "}\n");
    // Empty containers stay on one line.
    EXPECT_EQ(pretty_json_text(nlohmann::json::object()), "{}\n");
    EXPECT_EQ(pretty_json_text(nlohmann::json::array()), "[]\n");
}

TEST(PrettyJson, StringsEscapeOnlyWhatJsonRequires) {
    // The quote, backslash and control characters are escaped. Slash, 0x7f and non-ASCII
    // characters pass through unchanged.
    const nlohmann::json value = std::string("q\" b\\ / \b\f\n\r\t \x01\x1f\x7f é中");
    EXPECT_EQ(pretty_json_text(value), "\"q\\\" b\\\\ / \\b\\f\\n\\r\\t \\u0001\\u001f\x7f é中\"\n");
}

TEST(PrettyJson, NumbersInShortestRoundTripForm) {
    // Whole-valued floats keep ".0" (1.0, 100.0). Exponents have no plus sign or padding (1e16,
    // 1.5e-7). Infinity and NaN become null.
    const std::pair<nlohmann::json, const char*> cases[] = {
        {nlohmann::json(-3), "-3"},
        {nlohmann::json(18446744073709551615u), "18446744073709551615"},
        {nlohmann::json(1.5), "1.5"},
        {nlohmann::json(1.0), "1.0"},
        {nlohmann::json(0.1), "0.1"},
        {nlohmann::json(1e16), "1e16"},
        {nlohmann::json(1.5e-7), "1.5e-7"},
        {nlohmann::json(5e-324), "5e-324"},
        {nlohmann::json(1e-5), "1e-5"},
        {nlohmann::json(-1.7976931348623157e308), "-1.7976931348623157e308"},
        {nlohmann::json(100.0), "100.0"},
        {nlohmann::json(std::numeric_limits<double>::infinity()), "null"},
        {nlohmann::json(std::nan("")), "null"},
    };
    for (const auto& [value, text] : cases) EXPECT_EQ(pretty_json_text(value), std::string(text) + "\n") << text;
    // The text for 0.1 parses back to exactly the same double.
    EXPECT_EQ(nlohmann::json::parse(pretty_json_text(0.1)).get<double>(), 0.1);
}

TEST_F(FilesTest, WriteJsonPrettyWritesTheTextAndNothingWhenItCannotSerialize) {
    // The braced list builds an object, whose keys print sorted: a before b.
    write_json_pretty(tmp / "dir" / "s.json", {{"b", 2}, {"a", 1}});
    EXPECT_EQ(read_file(tmp / "dir" / "s.json"), "{\n  \"a\": 1,\n  \"b\": 2\n}\n");
    // A string that is not valid UTF-8 fails in serialization, before any file is written.
    EXPECT_THAT(failure_of([&] { write_json_pretty(tmp / "bad.json", {{"k", "\xFF"}}); }),
                StartsWith("Could not serialize JSON config: "));
    EXPECT_FALSE(fs::exists(tmp / "bad.json"));
}

TEST(HomeDir, HomeThenUserProfileThenWorkingFolder) {
    // A set HOME wins. An empty HOME is returned as is rather than skipped. Without HOME,
    // USERPROFILE is used, and with neither the result is ".".
    const std::pair<std::map<std::string, std::string>, fs::path> cases[] = {
        {{{"HOME", "/home/u"}, {"USERPROFILE", "C:\\Users\\u"}}, "/home/u"},
        {{{"HOME", ""}, {"USERPROFILE", "C:\\Users\\u"}}, ""},
        {{{"USERPROFILE", "C:\\Users\\u"}}, "C:\\Users\\u"},
        {{}, "."},
    };
    for (const auto& [values, home] : cases) EXPECT_EQ(home_dir(FixedEnvironment(values)), home) << home;
}

TEST(UnixSeconds, WholeSecondsRoundedDownAndZeroBefore1970) {
    using std::chrono::milliseconds;
    const std::chrono::system_clock::time_point epoch{};
    // Time is truncated to whole seconds: 900 ms gives 0, and 1700000000999 ms gives 1700000000.
    // Any time before the epoch gives 0.
    const std::pair<std::chrono::system_clock::time_point, const char*> cases[] = {
        {epoch, "0"},
        {epoch + milliseconds(900), "0"},
        {epoch - milliseconds(500), "0"},
        {epoch - std::chrono::hours(24 * 365), "0"},
        {epoch + milliseconds(1700000000999), "1700000000"},
    };
    for (const auto& [at, text] : cases) EXPECT_EQ(unix_seconds_string(FixedClock(at)), text) << text;
}

}  // namespace
}  // namespace velto
