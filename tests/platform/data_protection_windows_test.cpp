// The system's per-user data protection: what this user seals comes back, and a damaged blob, a blob
// sealed for someone else and plain text are refused (the session file then reads them as text).
#include <windows.h>

#include <gtest/gtest.h>

#include "platform/data_protection.hpp"

namespace velto::platform {
namespace {

std::string little_endian(std::uint32_t value) {
    std::string out(4, '\0');
    for (int i = 0; i < 4; ++i) out[static_cast<std::size_t>(i)] = static_cast<char>((value >> (8 * i)) & 0xff);
    return out;
}

std::string sized(const std::string& bytes) { return little_endian(static_cast<std::uint32_t>(bytes.size())) + bytes; }

// A blob in the system's layout (version, provider, master key id, flags, description, cipher, salt,
// hash, HMAC, data, signature) whose master key this user has never had: what another account's
// saved session looks like here.
std::string foreign_user_blob() {
    const std::string provider("\xd0\x8c\x9d\xdf\x01\x15\xd1\x11\x8c\x7a\x00\xc0\x4f\xc2\x97\xeb", 16);
    const std::string master_key("\x3e\x91\x07\x5a\xc2\x44\x4d\x8b\x9f\x10\x6a\x2b\x77\xe5\x01\xcd", 16);
    return little_endian(1) + provider + little_endian(1) + master_key + little_endian(0) +
           sized(std::string("\0\0", 2)) + little_endian(0x6610) + little_endian(256) + sized(std::string(32, '\x5a')) +
           sized("") + little_endian(0x800e) + little_endian(512) + sized(std::string(32, '\x21')) +
           sized(std::string(64, '\x7f')) + sized(std::string(64, '\x13'));
}

TEST(WindowsDataProtection, SealsForThisUserAndReadsBack) {
    const auto protection = make_data_protection({});
    const std::string plain = "{\n  \"version\": 1,\n  \"account\": \"键 ünï\"\n}\n";
    const std::string sealed = protection->protect(plain);
    EXPECT_EQ(sealed.find("version"), std::string::npos) << "not the plain text on disk";
    EXPECT_EQ(protection->unprotect(sealed), plain);
    EXPECT_NE(protection->protect(plain), sealed) << "each sealing is salted";
    EXPECT_EQ(protection->unprotect(protection->protect("")), "");
}

TEST(WindowsDataProtection, DamagedForeignAndPlainBytesAreRefused) {
    const auto protection = make_data_protection({});
    const std::string sealed = protection->protect("{\"apiKey\":\"secret\"}");
    std::vector<std::pair<std::string, std::string>> cases = {
        {"plain JSON text", "{\"version\":1}"},
        {"nothing", ""},
        {"cut short", sealed.substr(0, sealed.size() / 2)},
        {"sealed for another user", foreign_user_blob()},
    };
    // A changed byte in the sealed data or its signature (the system checks both); Wine ignores changes
    // to the header bytes, Windows refuses those too.
    for (const std::size_t from_end : {1u, 20u, 40u}) {
        std::string damaged = sealed;
        damaged[damaged.size() - from_end] ^= 0x01;
        cases.emplace_back("byte " + std::to_string(from_end) + " from the end changed", damaged);
    }
    for (const auto& [label, bytes] : cases) EXPECT_EQ(protection->unprotect(bytes), std::nullopt) << label;
}

}  // namespace
}  // namespace velto::platform
