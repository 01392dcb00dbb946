#include "support/test_tls.hpp"

#include <cstdlib>
#include <stdexcept>
#include <string>

#include "support/file_io.hpp"

namespace velto::test {
namespace {

void run(const std::string& command) {
    // Output is discarded; only the shell's status counts, and any nonzero status throws with the
    // command text.
    if (std::system((command + " >/dev/null 2>&1").c_str()) != 0) {
        throw std::runtime_error("openssl failed: " + command);
    }
}

// Single quotes keep spaces in the temporary path intact for the shell.
std::string quoted(const std::filesystem::path& path) { return "'" + path.string() + "'"; }

}  // namespace

ThrowawayCertificates::ThrowawayCertificates() {
    std::string pattern = (std::filesystem::temp_directory_path() / "velto-tls-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in place and creates the folder, so pattern then holds its real
    // name.
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("could not create a temporary folder");
    folder_ = pattern;
    try {
        const auto f = [&](const char* name) { return quoted(folder_ / name); };
        test::write_file(folder_ / "server.ext",
                            "basicConstraints=CA:FALSE\nsubjectAltName=IP:127.0.0.1\n"
                            "keyUsage=digitalSignature\nextendedKeyUsage=serverAuth\n");
        run("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2"
            " -subj '/CN=Velto Throwaway Test CA' -addext basicConstraints=critical,CA:TRUE"
            " -addext keyUsage=critical,keyCertSign,cRLSign -keyout " + f("ca.key") + " -out " + f("ca.pem"));
        run("openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -subj '/CN=127.0.0.1'"
            " -keyout " + f("server.key") + " -out " + f("server.csr"));
        run("openssl x509 -req -days 2 -in " + f("server.csr") + " -CA " + f("ca.pem") + " -CAkey " + f("ca.key") +
            " -CAcreateserial -extfile " + f("server.ext") + " -out " + f("server.pem"));
    } catch (...) {
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
        throw;
    }
}

ThrowawayCertificates::~ThrowawayCertificates() {
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
}

std::string ThrowawayCertificates::ca_certificate_pem() const { return test::read_file(ca_certificate()); }

TlsFiles ThrowawayCertificates::server_files() const {
    return TlsFiles{(folder_ / "server.pem").string(), (folder_ / "server.key").string()};
}

}  // namespace velto::test
