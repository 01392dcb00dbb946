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
    // The signature file's text for `file`: pre-hashed (minisign's default) or the legacy plain form.
    std::string sign(const std::filesystem::path& file, bool legacy = false,
                     const std::string& trusted_comment = "timestamp:0\tfile:package") const;

private:
    TempFolder folder_;
};

}  // namespace velto::test
