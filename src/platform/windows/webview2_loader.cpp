/*
 * Loads the loader DLL from a given folder, resolves its two entry points once in the constructor,
 * and forwards runtime_version() and create_environment() through them with a null browser folder;
 * the module stays loaded until the object is destroyed.
 */
#include "platform/windows/webview2_loader.hpp"

#include "base/error.hpp"
#include "platform/windows/wide_text.hpp"

namespace velto::platform::windows {
namespace {

template <typename Function>
Function entry_point(HMODULE module, const char* name) {
    // The loader's entry points are plain C functions: the cast through void* is how they are reached.
    return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

}  // namespace

std::filesystem::path executable_folder() {
    // 32768 wide characters fit the longest extended-length path; a result equal to the buffer
    // size means the name was cut off and counts as failure.
    std::wstring path(32768, L'\0');
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0 || length >= path.size()) throw Error("cannot find the program's own file: " + system_error_text(GetLastError()));
    path.resize(length);
    return std::filesystem::path(path).parent_path();
}

WebView2Loader::WebView2Loader(const std::filesystem::path& folder) {
    const std::filesystem::path file = folder / kLoaderFileName;
    // Only the named file: its own folder is not searched for what it imports either.
    module_ = LoadLibraryExW(file.c_str(), nullptr, LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (!module_) throw Error("cannot load " + to_utf8(file.wstring()) + ": " + system_error_text(GetLastError()));
    create_ = entry_point<CreateEnvironment>(module_, "CreateCoreWebView2EnvironmentWithOptions");
    version_ = entry_point<RuntimeVersion>(module_, "GetAvailableCoreWebView2BrowserVersionString");
    // Both entry points must resolve; otherwise the module is freed here, since a constructor that
    // throws never reaches the destructor.
    if (!create_ || !version_) {
        FreeLibrary(module_);
        throw Error(to_utf8(file.wstring()) + " is not the WebView2 loader");
    }
}

WebView2Loader::~WebView2Loader() {
    if (module_) FreeLibrary(module_);
}

std::optional<std::string> WebView2Loader::runtime_version() const {
    LPWSTR version = nullptr;
    // A failed call, a null string or an empty one all mean that no runtime was found.
    if (FAILED(version_(nullptr, &version)) || !version) return std::nullopt;
    std::wstring text = take_task_string(version);
    if (text.empty()) return std::nullopt;
    return to_utf8(text);
}

HRESULT WebView2Loader::create_environment(const std::filesystem::path& user_data_folder,
                                           ICoreWebView2EnvironmentOptions* options,
                                           ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* done) const {
    // The call only starts the creation; the environment arrives later through `done`.
    return create_(nullptr, user_data_folder.c_str(), options, done);
}

}  // namespace velto::platform::windows
