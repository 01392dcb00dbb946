// The system's per-user data protection: sealed under the current user's credentials, no extra
// entropy, never a prompt. Only the same user on the same machine (or in the same roaming profile)
// can unseal.
#include <windows.h>
#include <wincrypt.h>

#include "base/error.hpp"
#include "platform/data_protection.hpp"
#include "platform/windows/wide_text.hpp"

namespace velto::platform {
namespace {

struct Blob {
    DATA_BLOB blob{0, nullptr};
    ~Blob() {
        if (blob.pbData) {
            SecureZeroMemory(blob.pbData, blob.cbData);
            LocalFree(blob.pbData);
        }
    }
    std::string text() const { return std::string(reinterpret_cast<const char*>(blob.pbData), blob.cbData); }
};

DATA_BLOB input_of(std::string_view bytes) {
    return {static_cast<DWORD>(bytes.size()), reinterpret_cast<BYTE*>(const_cast<char*>(bytes.data()))};
}

class WindowsDataProtection final : public DataProtection {
public:
    std::string protect(std::string_view plain) override {
        DATA_BLOB in = input_of(plain);
        Blob out;
        if (!CryptProtectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out.blob))
            throw Error("Could not protect the data: " + windows::system_error_text(GetLastError()));
        return out.text();
    }

    // Another user's blob, a damaged one and plain text all fail the same call.
    std::optional<std::string> unprotect(std::string_view sealed) override {
        if (sealed.empty()) return std::nullopt;
        DATA_BLOB in = input_of(sealed);
        Blob out;
        if (!CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out.blob))
            return std::nullopt;
        return out.text();
    }
};

}  // namespace

// The key is the user's own, kept by the system: nothing lives in the data folder.
std::unique_ptr<DataProtection> make_data_protection(const std::filesystem::path&) {
    return std::make_unique<WindowsDataProtection>();
}

}  // namespace velto::platform
