// The minisign readers: the signature text that comes with an update package (outside input) and the
// public-key text. Any bytes give a verdict or one failure text on one line, never a crash. The corpus
// holds real signatures of the package below by the key below, so that mutations reach the checks of
// the signature, the key id and the trusted comment.
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "base/error.hpp"
#include "fuzz/fuzz_support.hpp"
#include "platform/minisign.hpp"

namespace {

constexpr std::string_view kPublicKey =
    "untrusted comment: minisign public key CC5B5D76F3583EEE\n"
    "RWTuPljzdl1bzD7FcMadOdRvG88NG691UNM3B3Lc6MVM0l0qLv3YTVWN\n";
constexpr std::string_view kPackage = "velto fuzz package\n";

// The signed package, written once per run and removed at its end.
class Package {
public:
    Package()
        : path_(std::filesystem::temp_directory_path() / ("velto-minisign-fuzz-" + std::to_string(::getpid()))) {
        std::ofstream(path_, std::ios::binary) << kPackage;
    }
    ~Package() {
        std::error_code ec;
        std::filesystem::remove(path_, ec);
    }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

void require_one_line(const velto::Error& error) {
    const std::string& failure = error.text();
    velto::fuzz::require(!failure.empty(), "a failure says something");
    velto::fuzz::require(failure.find_first_of(std::string_view("\n\r\0", 3)) == std::string::npos,
                         "the failure is one line without a NUL");
    velto::fuzz::require(std::strlen(error.what()) == failure.size(), "what() holds the whole failure");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
    static const Package package;
    static const velto::platform::MinisignPublicKey trusted = velto::platform::parse_minisign_public_key(kPublicKey);
    const std::string_view text = velto::fuzz::text_of(data, size);
    try {
        velto::platform::verify_minisign_file(package.path(), text, trusted);
    } catch (const velto::Error& error) {
        require_one_line(error);
    }
    for (const auto parse : {velto::platform::parse_minisign_public_key, velto::platform::parse_minisign_public_key_base64}) {
        try {
            (void)parse(text);
        } catch (const velto::Error& error) {
            require_one_line(error);
        }
    }
    return 0;
}
