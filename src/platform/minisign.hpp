#pragma once
// Checks minisign signatures (libsodium's Ed25519): the plain form over the whole file ("Ed") and the
// pre-hashed form over its BLAKE2b-512 digest ("ED"), the key id matched against the trusted key, and
// the trusted comment's global signature, which binds the comment to this very signature.
#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace velto::platform {

struct MinisignPublicKey {
    std::array<std::uint8_t, 8> key_id{};
    std::array<std::uint8_t, 32> key{};
};

// Reads the text of a minisign public-key file (an untrusted comment line, then the key line), or the
// key line alone. Throws velto::Error saying what is wrong.
MinisignPublicKey parse_minisign_public_key(std::string_view file_text);
// The same, from the base64 of that file's text (how the configuration holds it).
MinisignPublicKey parse_minisign_public_key_base64(std::string_view base64_text);

// The key id as minisign prints it: 16 upper-case hexadecimal digits.
std::string key_id_text(const std::array<std::uint8_t, 8>& key_id);

// Verifies `file` against the text of a minisign signature file and returns its trusted comment, which
// the signature covers as well. Throws velto::Error with a one-line reason (not a minisign signature,
// another key, a package that does not match, a trusted comment that does not match, a file that
// cannot be read); returns only for a good signature.
std::string verify_minisign_file(const std::filesystem::path& file, std::string_view signature_text,
                          const MinisignPublicKey& trusted);

}  // namespace velto::platform
