#pragma once
// A minisign key pair made at test time with Debian's `minisign` tool (no password), in a temporary
// folder removed with the object, and signatures of files made with it.
#include <filesystem>
#include <string>

#include "support/temp_folder.hpp"

namespace velto::test {

class MinisignKeys {
public:
    MinisignKeys();  // throws std::runtime_error when minisign is missing or fails
    MinisignKeys(const MinisignKeys&) = delete;
    MinisignKeys& operator=(const MinisignKeys&) = delete;

    static bool tool_available();

    // The public-key file's text, and its base64 as the program's configuration holds it.
    std::string public_key_file() const;
    std::string public_key_base64() const;
    // The signature file's text for `file` with its trusted comment (a release's names the program,
    // version and platform: "velto 0.2.0 linux-x86_64"): pre-hashed (minisign's default) or the legacy
    // plain form.
    std::string sign(const std::filesystem::path& file, const std::string& trusted_comment, bool legacy = false) const;

private:
    TempFolder folder_;
};

}  // namespace velto::test
