#pragma once
// The access rules of what we create for the user's secrets (the data folder, a file that holds a key
// or a token): the same three full-control entries as the user's own profile folder (the user,
// SYSTEM, the Administrators group), protected from inheriting anything looser from the folder above.
#include <windows.h>
#include <sddl.h>

#include <memory>
#include <optional>
#include <string>

#include "platform/windows/wide_text.hpp"

namespace velto::platform::windows {

// The current user's SID as text ("S-1-5-21-..."), or nothing when the token cannot be read.
inline std::optional<std::wstring> current_user_sid() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return std::nullopt;
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::unique_ptr<unsigned char[]> buffer(new unsigned char[size ? size : 1]);
    const bool read = size && GetTokenInformation(token, TokenUser, buffer.get(), size, &size);
    CloseHandle(token);
    if (!read) return std::nullopt;
    wchar_t* text = nullptr;
    if (!ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.get())->User.Sid, &text)) return std::nullopt;
    std::wstring sid(text);
    LocalFree(text);
    return sid;
}

// A self-relative security descriptor, freed with LocalFree.
class PrivateSecurity {
public:
    // `container`: a folder, whose entries inherit the same rules.
    explicit PrivateSecurity(bool container) {
        const std::optional<std::wstring> user = current_user_sid();
        if (!user) return;
        const std::wstring flags = container ? L"OICI" : L"";
        const std::wstring sddl = L"D:P(A;" + flags + L";FA;;;SY)(A;" + flags + L";FA;;;BA)(A;" + flags + L";FA;;;" +
                                  *user + L")";
        ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &descriptor_, nullptr);
        attributes_.lpSecurityDescriptor = descriptor_;
    }
    ~PrivateSecurity() {
        if (descriptor_) LocalFree(descriptor_);
    }
    PrivateSecurity(const PrivateSecurity&) = delete;
    PrivateSecurity& operator=(const PrivateSecurity&) = delete;

    // Nothing when the rules could not be formed (no readable token): the caller refuses to create.
    SECURITY_ATTRIBUTES* attributes() { return descriptor_ ? &attributes_ : nullptr; }
    // The access list alone, for an object that exists already; nothing as above.
    PACL dacl() const {
        BOOL present = FALSE, defaulted = FALSE;
        PACL list = nullptr;
        if (!descriptor_ || !GetSecurityDescriptorDacl(descriptor_, &present, &list, &defaulted) || !present) return nullptr;
        return list;
    }

private:
    PSECURITY_DESCRIPTOR descriptor_ = nullptr;
    SECURITY_ATTRIBUTES attributes_{sizeof(SECURITY_ATTRIBUTES), nullptr, FALSE};
};

}  // namespace velto::platform::windows
