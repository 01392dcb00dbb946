#pragma once
// A throwaway certificate authority and a server certificate for 127.0.0.1, made with the openssl
// tool in a temporary folder that is removed again with the object.
#include <filesystem>
#include <string>

#include "support/fake_service.hpp"

namespace velto::test {

class ThrowawayCertificates {
public:
    ThrowawayCertificates();  // throws std::runtime_error when openssl fails
    ~ThrowawayCertificates();
    ThrowawayCertificates(const ThrowawayCertificates&) = delete;
    ThrowawayCertificates& operator=(const ThrowawayCertificates&) = delete;

    const std::filesystem::path& folder() const { return folder_; }
    std::filesystem::path ca_certificate() const { return folder_ / "ca.pem"; }
    std::string ca_certificate_pem() const;
    TlsFiles server_files() const;

private:
    std::filesystem::path folder_;
};

}  // namespace velto::test
