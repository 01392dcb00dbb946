/*
 * Builds the COM option objects that the WebView2 environment reads: one registration object per
 * SchemeRegistration and one environment-options object holding the target version and those
 * registrations. make_environment_options() wraps each scheme in a CustomScheme, then hands the
 * vector to an EnvironmentOptions, both adopted into Com holders. Getters return strings through
 * task_string and arrays allocated with CoTaskMemAlloc, following COM's rule that the caller frees
 * what it receives; setters copy what they are given.
 */
#include "platform/windows/webview2_options.hpp"

#include <utility>

namespace velto::platform::windows {
namespace {

class CustomScheme final : public ComObject<ICoreWebView2CustomSchemeRegistration> {
public:
    explicit CustomScheme(SchemeRegistration registration)
        : ComObject({IID_ICoreWebView2CustomSchemeRegistration}), registration_(std::move(registration)) {}

    HRESULT STDMETHODCALLTYPE get_SchemeName(LPWSTR* name) override { return task_string(registration_.scheme, name); }
    HRESULT STDMETHODCALLTYPE get_TreatAsSecure(BOOL* value) override { return flag(secure_, value); }
    HRESULT STDMETHODCALLTYPE put_TreatAsSecure(BOOL value) override {
        secure_ = value;
        return S_OK;
    }
    // The outputs are zeroed first, so an empty list answers count 0 and a null array with S_OK.
    HRESULT STDMETHODCALLTYPE GetAllowedOrigins(UINT32* count, LPWSTR** origins) override {
        if (!count || !origins) return E_POINTER;
        const auto& list = registration_.allowed_origins;
        *count = 0;
        *origins = nullptr;
        if (list.empty()) return S_OK;
        // The array and each string come from the task allocator, for the caller to free with
        // CoTaskMemFree.
        auto* out = static_cast<LPWSTR*>(CoTaskMemAlloc(list.size() * sizeof(LPWSTR)));
        if (!out) return E_OUTOFMEMORY;
        for (std::size_t i = 0; i < list.size(); ++i) {
            // When one string fails, the strings made so far and the array are freed and the
            // outputs stay zero and null; failing at i = 2 frees out[0], out[1] and then out.
            if (FAILED(task_string(list[i], &out[i]))) {
                for (std::size_t j = 0; j < i; ++j) CoTaskMemFree(out[j]);
                CoTaskMemFree(out);
                return E_OUTOFMEMORY;
            }
        }
        *count = static_cast<UINT32>(list.size());
        *origins = out;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetAllowedOrigins(UINT32 count, LPCWSTR* origins) override {
        // Replaces the whole list, copying each origin into a wide string.
        registration_.allowed_origins.assign(origins, origins + count);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_HasAuthorityComponent(BOOL* value) override { return flag(authority_, value); }
    HRESULT STDMETHODCALLTYPE put_HasAuthorityComponent(BOOL value) override {
        authority_ = value;
        return S_OK;
    }

private:
    // Shared by the BOOL getters: a null output pointer gives E_POINTER.
    static HRESULT flag(BOOL held, BOOL* out) {
        if (!out) return E_POINTER;
        *out = held;
        return S_OK;
    }

    SchemeRegistration registration_;
    // Both flags start TRUE, so a registration treats its scheme as secure and as having an
    // authority component unless a put_ call changes it.
    BOOL secure_ = TRUE;
    BOOL authority_ = TRUE;
};

// ComObject is given the interface IDs this object answers for: the base options interface and
// version 4, which adds the custom-scheme calls.
class EnvironmentOptions final
    : public ComObject<ICoreWebView2EnvironmentOptions, ICoreWebView2EnvironmentOptions4> {
public:
    EnvironmentOptions(std::wstring target_version, std::vector<Com<ICoreWebView2CustomSchemeRegistration>> schemes)
        : ComObject({IID_ICoreWebView2EnvironmentOptions, IID_ICoreWebView2EnvironmentOptions4}),
          target_version_(std::move(target_version)), schemes_(std::move(schemes)) {}

    HRESULT STDMETHODCALLTYPE get_AdditionalBrowserArguments(LPWSTR* value) override { return task_string(arguments_, value); }
    HRESULT STDMETHODCALLTYPE put_AdditionalBrowserArguments(LPCWSTR value) override { return keep(arguments_, value); }
    HRESULT STDMETHODCALLTYPE get_Language(LPWSTR* value) override { return task_string(language_, value); }
    HRESULT STDMETHODCALLTYPE put_Language(LPCWSTR value) override { return keep(language_, value); }
    HRESULT STDMETHODCALLTYPE get_TargetCompatibleBrowserVersion(LPWSTR* value) override {
        return task_string(target_version_, value);
    }
    HRESULT STDMETHODCALLTYPE put_TargetCompatibleBrowserVersion(LPCWSTR value) override {
        return keep(target_version_, value);
    }
    HRESULT STDMETHODCALLTYPE get_AllowSingleSignOnUsingOSPrimaryAccount(BOOL* allow) override {
        if (!allow) return E_POINTER;
        *allow = single_sign_on_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_AllowSingleSignOnUsingOSPrimaryAccount(BOOL allow) override {
        single_sign_on_ = allow;
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE GetCustomSchemeRegistrations(UINT32* count,
                                                           ICoreWebView2CustomSchemeRegistration*** out) override {
        if (!count || !out) return E_POINTER;
        *count = 0;
        *out = nullptr;
        if (schemes_.empty()) return S_OK;
        auto* list = static_cast<ICoreWebView2CustomSchemeRegistration**>(
            CoTaskMemAlloc(schemes_.size() * sizeof(ICoreWebView2CustomSchemeRegistration*)));
        if (!list) return E_OUTOFMEMORY;
        for (std::size_t i = 0; i < schemes_.size(); ++i) {
            // Each pointer in the returned array gets its own AddRef, because the caller owns the
            // array and the references in it while schemes_ keeps its own.
            list[i] = schemes_[i].get();
            list[i]->AddRef();
        }
        *count = static_cast<UINT32>(schemes_.size());
        *out = list;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetCustomSchemeRegistrations(UINT32 count,
                                                           ICoreWebView2CustomSchemeRegistration** list) override {
        // Clearing first makes the passed registrations replace the old ones rather than add to
        // them.
        schemes_.clear();
        for (UINT32 i = 0; i < count; ++i) schemes_.push_back(Com<ICoreWebView2CustomSchemeRegistration>::share(list[i]));
        return S_OK;
    }

private:
    // A null string is stored as empty, so the matching getter later returns an empty string.
    static HRESULT keep(std::wstring& slot, LPCWSTR value) {
        slot = value ? value : L"";
        return S_OK;
    }

    // arguments_ and language_ start empty and single sign-on starts off until the environment
    // sets them.
    std::wstring arguments_, language_, target_version_;
    BOOL single_sign_on_ = FALSE;
    std::vector<Com<ICoreWebView2CustomSchemeRegistration>> schemes_;
};

}  // namespace

// Each SchemeRegistration is moved into its CustomScheme, so the vector taken by value gives up
// its contents here.
Com<ICoreWebView2EnvironmentOptions> make_environment_options(std::wstring target_version,
                                                              std::vector<SchemeRegistration> schemes) {
    std::vector<Com<ICoreWebView2CustomSchemeRegistration>> registrations;
    for (SchemeRegistration& scheme : schemes)
        registrations.push_back(Com<ICoreWebView2CustomSchemeRegistration>::adopt(new CustomScheme(std::move(scheme))));
    return Com<ICoreWebView2EnvironmentOptions>::adopt(
        new EnvironmentOptions(std::move(target_version), std::move(registrations)));
}

}  // namespace velto::platform::windows
