// Installing on Linux: the verified package takes the running program's place in one rename.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/error.hpp"
#include "platform/updater.hpp"
#include "support/file_io.hpp"
#include "support/temp_folder.hpp"

namespace velto::platform {
namespace {

using velto::test::read_file;
using velto::test::TempFolder;
using velto::test::write_file;

TEST(ExecutableReplacer, PutsTheNewFileInPlaceWithTheOldModeAndLeavesNothingBeside) {
    TempFolder folder;
    write_file(folder / "app" / "velto", "old program");
    // Mode 0751 is checked after the install, so the replacement must carry the old file's
    // permission bits, not the package's.
    chmod((folder / "app" / "velto").c_str(), 0751);
    write_file(folder / "downloads" / "package", "new program");
    // The running program keeps reading its own, old file.
    int running = ::open((folder / "app" / "velto").c_str(), O_RDONLY);
    // A failed open would make the later pread meaningless, so the test stops here.
    ASSERT_GE(running, 0);

    make_platform_installer({folder / "app" / "velto", "passive"})->install(folder / "downloads" / "package");

    EXPECT_EQ(read_file(folder / "app" / "velto"), "new program");
    struct stat st {};
    ASSERT_EQ(::stat((folder / "app" / "velto").c_str(), &st), 0);
    // Masking with 07777 keeps the permission and special bits and drops the file-type bits.
    EXPECT_EQ(st.st_mode & 07777, 0751u);
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder / "app")) names.push_back(entry.path().filename());
    // Only the program itself may remain in app, with no temporary or backup file beside it.
    EXPECT_EQ(names, std::vector<std::string>{"velto"});
    char old[32] = {};
    // The descriptor opened before the install still reads the 11 bytes of the old contents.
    EXPECT_EQ(::pread(running, old, sizeof old, 0), 11);
    EXPECT_STREQ(old, "old program");
    ::close(running);
}

TEST(ExecutableReplacer, AMissingProgramOrPackageChangesNothing) {
    TempFolder folder;
    write_file(folder / "package", "new program");
    try {
        make_platform_installer({folder / "gone" / "velto", "passive"})->install(folder / "package");
        ADD_FAILURE() << "installed over a missing program";
    } catch (const Error& e) {
        // The message must begin with the path of the missing program.
        EXPECT_THAT(e.what(), ::testing::StartsWith("Could not install the update: " + (folder / "gone" / "velto").string()));
    }
    // A failed install must not create the missing program's folder.
    EXPECT_FALSE(std::filesystem::exists(folder / "gone"));

    write_file(folder / "app" / "velto", "old program");
    EXPECT_THROW(make_platform_installer({folder / "app" / "velto", "passive"})->install(folder / "missing"), Error);
    EXPECT_EQ(read_file(folder / "app" / "velto"), "old program");
    // After the failed install, the old program is still the only entry in app.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder / "app"), {}), 1);
}

TEST(ExecutableReplacer, TheRunningExecutableIsThisTestProgram) {
    // This holds only while the test binary is named velto_platform_tests.
    EXPECT_EQ(running_executable_path().filename(), "velto_platform_tests");
}

}  // namespace
}  // namespace velto::platform
