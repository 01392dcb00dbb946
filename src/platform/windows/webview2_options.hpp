#pragma once
// The environment options handed to WebView2's loader: the runtime version the SDK was built for and
// the program's own page scheme. The SDK's ready-made options class needs a template library that
// mingw-w64 lacks, so these two small objects stand in for it.
#include <string>
#include <vector>

#include "platform/windows/webview2_sdk.hpp"

namespace velto::platform::windows {

struct SchemeRegistration {
    std::wstring scheme;                     // without "://"
    std::vector<std::wstring> allowed_origins;  // origins whose requests with an Origin header may reach it
};

// Options with `target_version` as the oldest runtime that will do, and `schemes` registered as
// secure schemes with a host part ("scheme://host/path").
Com<ICoreWebView2EnvironmentOptions> make_environment_options(std::wstring target_version,
                                                              std::vector<SchemeRegistration> schemes);

}  // namespace velto::platform::windows
