// Sealing with XChaCha20-Poly1305 (libsodium) under a random 32-byte key of this user, kept in the
// data folder as an owner-only file. A sealed text is the magic "VLS1", a random 24-byte nonce and
// the ciphertext with its tag; the magic is authenticated too.
#include <fcntl.h>
#include <sys/stat.h>
#include <sodium.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "base/error.hpp"
#include "platform/data_dir.hpp"
#include "platform/data_protection.hpp"
#include "platform/file_ops.hpp"

namespace velto::platform {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kMagic = "VLS1";
constexpr std::size_t kKeyBytes = crypto_aead_xchacha20poly1305_ietf_KEYBYTES;
constexpr std::size_t kNonceBytes = crypto_aead_xchacha20poly1305_ietf_NPUBBYTES;
constexpr std::size_t kTagBytes = crypto_aead_xchacha20poly1305_ietf_ABYTES;
constexpr const char* kKeyFileName = "data-protection.key";

std::string errno_text(int error) { return std::error_code(error, std::generic_category()).message(); }

struct Fd {
    int fd = -1;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};

// The key wiped from memory when it goes.
struct Key {
    unsigned char bytes[kKeyBytes];
    ~Key() { sodium_memzero(bytes, sizeof bytes); }
};

class SodiumProtection final : public DataProtection {
public:
    explicit SodiumProtection(fs::path data_dir) : key_path_(std::move(data_dir) / kKeyFileName) {
        if (sodium_init() < 0) throw Error("Could not start the data protection: libsodium failed to initialise");
    }

    std::string protect(std::string_view plain) override {
        Key key;
        if (!read_key(key)) create_key(key);
        std::string sealed(kMagic.size() + kNonceBytes + plain.size() + kTagBytes, '\0');
        auto* out = reinterpret_cast<unsigned char*>(sealed.data());
        std::copy(kMagic.begin(), kMagic.end(), out);
        unsigned char* nonce = out + kMagic.size();
        randombytes_buf(nonce, kNonceBytes);
        unsigned long long written = 0;
        crypto_aead_xchacha20poly1305_ietf_encrypt(
            nonce + kNonceBytes, &written, reinterpret_cast<const unsigned char*>(plain.data()), plain.size(),
            reinterpret_cast<const unsigned char*>(kMagic.data()), kMagic.size(), nullptr, nonce, key.bytes);
        sealed.resize(kMagic.size() + kNonceBytes + written);
        return sealed;
    }

    std::optional<std::string> unprotect(std::string_view sealed) override {
        if (sealed.size() < kMagic.size() + kNonceBytes + kTagBytes || sealed.substr(0, kMagic.size()) != kMagic)
            return std::nullopt;
        Key key;
        if (!read_key(key)) return std::nullopt;  // nothing was ever sealed for this user here
        const auto* in = reinterpret_cast<const unsigned char*>(sealed.data());
        const unsigned char* nonce = in + kMagic.size();
        const unsigned char* cipher = nonce + kNonceBytes;
        const std::size_t cipher_size = sealed.size() - kMagic.size() - kNonceBytes;
        std::string plain(cipher_size - kTagBytes, '\0');
        unsigned long long got = 0;
        if (crypto_aead_xchacha20poly1305_ietf_decrypt(reinterpret_cast<unsigned char*>(plain.data()), &got, nullptr,
                                                       cipher, cipher_size,
                                                       reinterpret_cast<const unsigned char*>(kMagic.data()),
                                                       kMagic.size(), nonce, key.bytes) != 0) {
            return std::nullopt;
        }
        plain.resize(got);
        return plain;
    }

private:
    [[noreturn]] void fail(const std::string& error) const {
        throw Error("Could not use the data protection key " + key_path_.string() + ": " + error);
    }

    // False when there is no key file yet.
    bool read_key(Key& key) const {
        // Without waiting: a pipe in the key's place must not stop the program.
        Fd file{::open(key_path_.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY)};
        if (file.fd < 0) {
            if (errno == ENOENT) return false;
            fail(errno_text(errno));
        }
        struct stat st{};
        if (::fstat(file.fd, &st) != 0) fail(errno_text(errno));
        if (!S_ISREG(st.st_mode)) fail("not a regular file");
        std::size_t got = 0;
        while (got < kKeyBytes) {
            const ssize_t n = ::read(file.fd, key.bytes + got, kKeyBytes - got);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) fail(errno_text(errno));
            if (n == 0) break;
            got += static_cast<std::size_t>(n);
        }
        unsigned char extra;
        if (got != kKeyBytes || ::read(file.fd, &extra, 1) != 0) fail("the key file does not hold a key");
        return true;
    }

    // A new key, written to a private temporary file and linked into place; when another run got
    // there first its key wins, so a key once used is never replaced.
    void create_key(Key& key) const {
        if (const std::error_code ec = create_private_dirs(key_path_.parent_path()))
            fail("Could not create " + key_path_.parent_path().string() + ": " + ec.message());
        crypto_aead_xchacha20poly1305_ietf_keygen(key.bytes);

        std::error_code ec;
        TemporaryFile temporary =
            system_file_ops().create_temporary(key_path_, fs::perms::owner_read | fs::perms::owner_write, ec);
        if (ec) fail(ec.message());
        const std::string_view bytes(reinterpret_cast<const char*>(key.bytes), kKeyBytes);
        temporary.file->write_at(0, bytes, ec);
        if (!ec) temporary.file->sync(ec);
        temporary.file.reset();
        if (ec) {
            ::unlink(temporary.path.c_str());
            fail(ec.message());
        }
        const int linked = ::link(temporary.path.c_str(), key_path_.c_str());
        const int link_error = errno;
        ::unlink(temporary.path.c_str());
        if (linked == 0) return;
        if (link_error != EEXIST) fail(errno_text(link_error));
        if (!read_key(key)) fail(errno_text(ENOENT));
    }

    fs::path key_path_;
};

}  // namespace

std::unique_ptr<DataProtection> make_data_protection(const std::filesystem::path& data_dir) {
    return std::make_unique<SodiumProtection>(data_dir);
}

}  // namespace velto::platform
