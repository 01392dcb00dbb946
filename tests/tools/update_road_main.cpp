// The self-update facility as the program builds it on Windows (the update HTTP client, the updater,
// the platform's installer starter), pointed at a loopback manifest and a stand-in installer, for the
// update tests under Wine; the window itself needs a WebView2 runtime that Wine does not have.
//
//   velto_update_road --endpoint URL --key BASE64 --version V --download-dir DIR --installer PROGRAM
//
// Exit status: 0 when the installer was started (the starter ends the process itself), 3 when the
// manifest offers no newer release, 2 with the reason on stderr when the update fails, 64 for bad
// arguments.
#include <cstdio>
#include <map>
#include <string>

#include "base/error.hpp"
#include "platform/updater.hpp"
#include "platform/windows/wide_text.hpp"

int wmain(int argc, wchar_t** argv) {
    using namespace velto::platform;
    std::map<std::string, std::string> options;
    for (int i = 1; i + 1 < argc; i += 2) options[windows::to_utf8(argv[i])] = windows::to_utf8(argv[i + 1]);
    for (const char* name : {"--endpoint", "--key", "--version", "--download-dir", "--installer"}) {
        if (!options.count(name)) {
            std::fprintf(stderr, "velto_update_road: %s is missing\n", name);
            return 64;
        }
    }
    try {
        UpdaterSettings settings;
        settings.endpoints = {options["--endpoint"]};
        settings.public_key_base64 = options["--key"];
        settings.current_version = options["--version"];
        settings.download_dir = windows::to_wide(options["--download-dir"]);
        settings.https_only = false;  // the loopback server speaks plain http, unless a test asks for https
        auto updater = make_updater(
            settings, make_update_http_client_factory(),
            make_platform_installer({running_executable_path(), "passive", windows::to_wide(options["--installer"])}));
        std::optional<Release> release = updater->check();
        if (!release) {
            std::fprintf(stderr, "velto_update_road: no newer release\n");
            return 3;
        }
        updater->download_and_install(*release);
        std::fprintf(stderr, "velto_update_road: the installer returned instead of ending the program\n");
        return 1;
    } catch (const velto::Error& e) {
        std::fprintf(stderr, "velto_update_road: %s\n", e.what());
        return 2;
    }
}
