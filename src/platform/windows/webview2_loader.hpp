#pragma once
// WebView2's loader, the DLL that ships beside the program and finds the installed runtime. It is
// loaded from the program's own folder by full path (never by the search order), and test builds put
// a stand-in engine of the same name and entry points there.
#include <filesystem>
#include <optional>
#include <string>

#include "platform/windows/webview2_sdk.hpp"

namespace velto::platform::windows {

inline constexpr wchar_t kLoaderFileName[] = L"WebView2Loader.dll";

class WebView2Loader {
public:
    using CreateEnvironment = HRESULT(STDAPICALLTYPE*)(PCWSTR browser_folder, PCWSTR user_data_folder,
                                                       ICoreWebView2EnvironmentOptions* options,
                                                       ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* done);
    using RuntimeVersion = HRESULT(STDAPICALLTYPE*)(PCWSTR browser_folder, LPWSTR* version);

    // Loads the loader from `folder`. Throws velto::Error naming the file when it is missing or lacks
    // an entry point.
    explicit WebView2Loader(const std::filesystem::path& folder);
    ~WebView2Loader();
    WebView2Loader(const WebView2Loader&) = delete;
    WebView2Loader& operator=(const WebView2Loader&) = delete;

    // The installed runtime's version, or nothing when no runtime is installed.
    std::optional<std::string> runtime_version() const;
    HRESULT create_environment(const std::filesystem::path& user_data_folder, ICoreWebView2EnvironmentOptions* options,
                               ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* done) const;

private:
    HMODULE module_ = nullptr;
    CreateEnvironment create_ = nullptr;
    RuntimeVersion version_ = nullptr;
};

// The folder of the running executable.
std::filesystem::path executable_folder();

}  // namespace velto::platform::windows
