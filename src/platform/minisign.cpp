/*
 * Checks a package file against a minisign signature. It parses the public key and the four-line
 * signature text, then verifies the Ed25519 signature over either the package's raw bytes ("Ed")
 * or its BLAKE2b-512 digest ("ED"). It then verifies the global signature over the signature and
 * the trusted comment. verify_minisign_file returns the trusted comment only after both checks
 * pass, and each failure throws Error.
 */
#include "platform/minisign.hpp"

#include <sodium.h>

#include <cstring>
#include <fstream>
#include <optional>
#include <vector>

#include "base/error.hpp"

namespace velto::platform {
namespace {

constexpr std::string_view kUntrustedPrefix = "untrusted comment:";
constexpr std::string_view kTrustedPrefix = "trusted comment: ";
constexpr std::size_t kSignatureBytes = crypto_sign_BYTES;  // 64

// sodium_init may run from several threads and more than once; the first outcome holds.
void require_sodium() {
    // A function-local static runs sodium_init once, even when the first calls come from several
    // threads at once; a negative result makes every later call throw as well.
    static const int status = sodium_init();
    if (status < 0) throw Error("Could not check the update signature: libsodium failed to initialise");
}

// Splits at newlines, trims trailing carriage returns, spaces and tabs from each line, and drops
// blank lines only at the end, so "a\r\nb\n\n" gives a and b.
std::vector<std::string_view> lines_of(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
            line.remove_suffix(1);
        lines.push_back(line);
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    while (!lines.empty() && lines.back().empty()) lines.pop_back();
    return lines;
}

// The decoded bytes, or nothing when the text is not base64 of exactly `size` bytes.
std::optional<std::vector<std::uint8_t>> base64_bytes(std::string_view text, std::size_t size) {
    // The buffer has room for three extra bytes; any decoded length other than size is rejected
    // below, as is text the decoder did not consume to its end.
    std::vector<std::uint8_t> bytes(size + 3);
    std::size_t length = 0;
    const char* end = nullptr;
    if (sodium_base642bin(bytes.data(), bytes.size(), text.data(), text.size(), nullptr, &length, &end,
                          sodium_base64_VARIANT_ORIGINAL) != 0 ||
        end != text.data() + text.size() || length != size)
        return std::nullopt;
    bytes.resize(size);
    return bytes;
}

bool starts_with(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

std::ifstream open_package(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) throw Error("Could not read " + file.string() + ": " + std::strerror(errno));
    return in;
}

std::vector<std::uint8_t> whole_file(const std::filesystem::path& file) {
    std::ifstream in = open_package(file);
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) throw Error("Could not read " + file.string());
    return bytes;
}

// Streams the file through BLAKE2b-512 in 64 KiB blocks, so a prehashed signature never holds the
// whole package in memory.
std::array<std::uint8_t, crypto_generichash_blake2b_BYTES_MAX> blake2b_512_of(const std::filesystem::path& file) {
    std::ifstream in = open_package(file);
    crypto_generichash_blake2b_state state;
    crypto_generichash_blake2b_init(&state, nullptr, 0, crypto_generichash_blake2b_BYTES_MAX);
    std::vector<char> buffer(1 << 16);
    while (in) {
        in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        if (in.gcount() > 0)
            crypto_generichash_blake2b_update(&state, reinterpret_cast<const unsigned char*>(buffer.data()),
                                              static_cast<unsigned long long>(in.gcount()));
    }
    if (in.bad()) throw Error("Could not read " + file.string());
    std::array<std::uint8_t, crypto_generichash_blake2b_BYTES_MAX> digest{};
    crypto_generichash_blake2b_final(&state, digest.data(), digest.size());
    return digest;
}

// Holds the two base64 lines of a signature file. The signature line carries a 2-byte algorithm,
// an 8-byte key id and a 64-byte signature; the global signature signs that signature followed by
// the trusted comment.
struct SignatureFile {
    std::string algorithm;  // "Ed" or "ED"
    std::array<std::uint8_t, 8> key_id{};
    std::array<std::uint8_t, kSignatureBytes> signature{};
    std::string trusted_comment;
    std::array<std::uint8_t, kSignatureBytes> global_signature{};
};

SignatureFile parse_signature(std::string_view text) {
    const auto not_minisign = [] { return Error("the signature is not a minisign signature"); };
    std::vector<std::string_view> lines = lines_of(text);
    // The text needs exactly four lines, in the order untrusted comment, signature, trusted
    // comment, global signature; the untrusted comment's own text is never checked.
    if (lines.size() != 4 || !starts_with(lines[0], kUntrustedPrefix) || !starts_with(lines[2], kTrustedPrefix))
        throw not_minisign();
    auto signature = base64_bytes(lines[1], 2 + 8 + kSignatureBytes);
    auto global = base64_bytes(lines[3], kSignatureBytes);
    if (!signature || !global) throw not_minisign();
    SignatureFile parsed;
    parsed.algorithm.assign(signature->begin(), signature->begin() + 2);
    if (parsed.algorithm != "Ed" && parsed.algorithm != "ED")
        throw Error("the signature uses an unknown algorithm");
    std::memcpy(parsed.key_id.data(), signature->data() + 2, 8);
    std::memcpy(parsed.signature.data(), signature->data() + 10, kSignatureBytes);
    // The comment is the rest of the third line after its prefix, with trailing blanks already
    // trimmed by lines_of.
    parsed.trusted_comment = std::string(lines[2].substr(kTrustedPrefix.size()));
    std::memcpy(parsed.global_signature.data(), global->data(), kSignatureBytes);
    return parsed;
}

}  // namespace

MinisignPublicKey parse_minisign_public_key(std::string_view file_text) {
    std::vector<std::string_view> lines = lines_of(file_text);
    // The untrusted comment line is optional here, so a bare key line is accepted too.
    if (!lines.empty() && starts_with(lines[0], kUntrustedPrefix)) lines.erase(lines.begin());
    const auto bad = [] { return Error("the update key is not a minisign public key"); };
    if (lines.size() != 1) throw bad();
    auto bytes = base64_bytes(lines[0], 2 + 8 + 32);
    // Only "Ed" keys are accepted; the 42 decoded bytes are 2 algorithm bytes, 8 id bytes and 32
    // key bytes.
    if (!bytes || (*bytes)[0] != 'E' || (*bytes)[1] != 'd') throw bad();
    MinisignPublicKey key;
    std::memcpy(key.key_id.data(), bytes->data() + 2, 8);
    std::memcpy(key.key.data(), bytes->data() + 10, 32);
    return key;
}

MinisignPublicKey parse_minisign_public_key_base64(std::string_view base64_text) {
    require_sodium();
    // Base64 never decodes to more bytes than its text has characters, so a buffer of that length
    // always fits the result.
    std::string text(base64_text.size(), '\0');
    std::size_t length = 0;
    const char* end = nullptr;
    if (sodium_base642bin(reinterpret_cast<unsigned char*>(text.data()), text.size(), base64_text.data(),
                          base64_text.size(), nullptr, &length, &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
        end != base64_text.data() + base64_text.size())
        throw Error("the update key is not base64 text");
    text.resize(length);
    return parse_minisign_public_key(text);
}

std::string key_id_text(const std::array<std::uint8_t, 8>& key_id) {
    // minisign stores the id little-endian and prints it as one 64-bit number.
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text;
    // Writes the bytes from last to first, two hex digits each, so id bytes 01 02 … 08 print as
    // 0807060504030201.
    for (std::size_t i = key_id.size(); i-- > 0;) {
        text += kDigits[key_id[i] >> 4];
        text += kDigits[key_id[i] & 0xF];
    }
    return text;
}

std::string verify_minisign_file(const std::filesystem::path& file, std::string_view signature_text,
                                 const MinisignPublicKey& trusted) {
    require_sodium();
    SignatureFile signature = parse_signature(signature_text);
    // A signature from any other key is refused before the package is read.
    if (signature.key_id != trusted.key_id)
        throw Error("it was signed with key " + key_id_text(signature.key_id) + ", not with the update key " +
                    key_id_text(trusted.key_id));

    int verdict = -1;
    // "ED" signs the BLAKE2b-512 digest of the package, while "Ed" signs its raw bytes, which
    // whole_file loads entirely.
    if (signature.algorithm == "ED") {
        auto digest = blake2b_512_of(file);
        verdict = crypto_sign_verify_detached(signature.signature.data(), digest.data(), digest.size(), trusted.key.data());
    } else {
        std::vector<std::uint8_t> bytes = whole_file(file);
        verdict = crypto_sign_verify_detached(signature.signature.data(), bytes.data(), bytes.size(), trusted.key.data());
    }
    if (verdict != 0) throw Error("its signature does not match the package");

    // The global signature covers the 64 signature bytes followed by the trusted comment, so a
    // changed comment fails even when the package check has passed.
    std::vector<std::uint8_t> global(signature.signature.begin(), signature.signature.end());
    global.insert(global.end(), signature.trusted_comment.begin(), signature.trusted_comment.end());
    if (crypto_sign_verify_detached(signature.global_signature.data(), global.data(), global.size(),
                                    trusted.key.data()) != 0)
        throw Error("the signature's trusted comment does not match its global signature");
    return std::move(signature.trusted_comment);
}

}  // namespace velto::platform
