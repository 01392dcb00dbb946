#include "platform/data_protection.hpp"

#include <sys/stat.h>

#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "base/error.hpp"
#include "platform/data_dir.hpp"
#include "support/file_io.hpp"
#include "support/temp_folder.hpp"

namespace velto::platform {
namespace {

namespace fs = std::filesystem;

unsigned mode_of(const fs::path& path) {
    struct stat st{};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 0777;
}

using test::read_file;

class DataProtectionTest : public ::testing::Test {
protected:
    test::TempFolder temp;
    fs::path data = temp / "share" / "app";
    fs::path key_file = data / "data-protection.key";
    std::unique_ptr<DataProtection> protection = make_data_protection(data);
};

TEST_F(DataProtectionTest, SealsUnderAPrivateKeyMadeOnFirstUse) {
    const std::string plain = "{\"apiKey\": \"sk-velto-secret\"}\n";
    // Reading never creates anything: no key yet, so nothing unseals.
    EXPECT_EQ(protection->unprotect("VLS1" + std::string(60, 'x')), std::nullopt);
    EXPECT_FALSE(fs::exists(data));

    const std::string sealed = protection->protect(plain);
    EXPECT_EQ(sealed.find("sk-velto-secret"), std::string::npos);
    EXPECT_EQ(protection->unprotect(sealed), plain);
    // A random nonce each time: the same text never seals to the same bytes.
    EXPECT_NE(protection->protect(plain), sealed);

    EXPECT_EQ(mode_of(key_file), 0600u);
    EXPECT_EQ(mode_of(data), 0700u);
    EXPECT_EQ(mode_of(data.parent_path()), 0700u);
    EXPECT_EQ(fs::file_size(key_file), 32u);
    // The key stays: another instance (a later start) reads what this one sealed.
    EXPECT_EQ(make_data_protection(data)->unprotect(sealed), plain);
    EXPECT_EQ(make_data_protection(data)->protect("").size(), sealed.size() - plain.size());
}

TEST_F(DataProtectionTest, AnythingElseDoesNotUnseal) {
    const std::string sealed = protection->protect("payload");
    std::string tampered = sealed;
    tampered.back() ^= 1;
    std::string other_magic = sealed;
    other_magic[0] = 'X';
    test::TempFolder elsewhere;
    const auto stranger = make_data_protection(elsewhere.path());
    (void)stranger->protect("own key");

    EXPECT_EQ(protection->unprotect(tampered), std::nullopt);
    EXPECT_EQ(protection->unprotect(other_magic), std::nullopt);
    EXPECT_EQ(protection->unprotect(sealed.substr(0, sealed.size() - 1)), std::nullopt);
    EXPECT_EQ(protection->unprotect("{\"version\": 1}"), std::nullopt);
    EXPECT_EQ(protection->unprotect(""), std::nullopt);
    EXPECT_EQ(stranger->unprotect(sealed), std::nullopt);
}

TEST_F(DataProtectionTest, ABrokenKeyFileIsAnErrorAndIsNeverReplaced) {
    fs::create_directories(data);
    std::ofstream(key_file) << "short";
    try {
        protection->protect("payload");
        FAIL() << "sealed under a broken key";
    } catch (const Error& error) {
        EXPECT_EQ(std::string(error.what()),
                  "Could not use the data protection key " + key_file.string() + ": the key file does not hold a key");
    }
    EXPECT_EQ(read_file(key_file), "short");

    // A pipe in the key's place: refused at once, not waited on.
    fs::remove(key_file);
    ASSERT_EQ(::mkfifo(key_file.c_str(), 0600), 0);
    try {
        (void)protection->protect("payload");
        FAIL() << "read a pipe as the key";
    } catch (const Error& error) {
        EXPECT_EQ(std::string(error.what()), "Could not use the data protection key " + key_file.string() + ": not a regular file");
    }
}

TEST_F(DataProtectionTest, InstancesStartingTogetherAgreeOnOneKey) {
    std::vector<std::string> sealed(8);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < sealed.size(); ++i)
        threads.emplace_back([&, i] { sealed[i] = make_data_protection(data)->protect("text " + std::to_string(i)); });
    for (auto& thread : threads) thread.join();
    for (std::size_t i = 0; i < sealed.size(); ++i) EXPECT_EQ(protection->unprotect(sealed[i]), "text " + std::to_string(i));
    std::size_t leftovers = 0;
    for (const auto& entry : fs::directory_iterator(data)) leftovers += entry.path() != key_file;
    EXPECT_EQ(leftovers, 0u);
}

TEST(CreatePrivateDirs, NewFoldersAreOwnerOnlyAndExistingOnesAreLeftAlone) {
    test::TempFolder temp;
    fs::create_directories(temp / "kept");
    fs::permissions(temp / "kept", fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
    EXPECT_FALSE(create_private_dirs(temp / "kept" / "a" / "b"));
    EXPECT_EQ(mode_of(temp / "kept"), 0750u);
    EXPECT_EQ(mode_of(temp / "kept" / "a"), 0700u);
    EXPECT_EQ(mode_of(temp / "kept" / "a" / "b"), 0700u);
    EXPECT_FALSE(create_private_dirs(temp / "kept" / "a" / "b"));

    std::ofstream(temp / "file") << "x";
    EXPECT_TRUE(create_private_dirs(temp / "file" / "below"));
}

}  // namespace
}  // namespace velto::platform
