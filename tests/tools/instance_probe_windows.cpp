// A second program for tests of the single-instance guard on Windows, so that the hand-over really
// crosses processes.
//   instance_probe start KEY ARG...  takes the guard for KEY with this folder and the ARGs: exit 0 when
//                                    handed over to a running instance, 3 when it became the holder
//                                    (and lets go at once), 2 (the reason on standard error) when the
//                                    guard could not be had.
//   instance_probe hold KEY FILE     holds the guard for KEY, writes FILE.ready, waits on its message
//                                    loop for one hand-over and writes it to FILE as JSON
//                                    {"cwd", "args", "same_thread"}; exit 0, or 3 when another held it.
#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/error.hpp"
#include "platform/single_instance.hpp"
#include "platform/windows/wide_text.hpp"

namespace {

using velto::platform::Handover;
using velto::platform::windows::to_utf8;

std::vector<std::string> utf8_arguments() {
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::string> arguments;
    for (int i = 0; i < count; ++i) arguments.push_back(to_utf8(wide[i]));
    LocalFree(wide);
    return arguments;
}

std::string working_dir() {
    std::wstring folder(32768, L'\0');
    folder.resize(GetCurrentDirectoryW(static_cast<DWORD>(folder.size()), folder.data()));
    return to_utf8(folder);
}

std::filesystem::path utf8_path(const std::string& text) {
    return std::filesystem::path(velto::platform::windows::to_wide(text));
}

// Written whole under another name, then moved in place, so a reader never sees half of it.
void write_file(const std::filesystem::path& path, const std::string& text) {
    std::filesystem::path partial = path;
    partial += L".partial";
    std::ofstream(partial, std::ios::binary) << text;
    MoveFileExW(partial.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING);
}

int start(const std::string& key, std::vector<std::string> args) {
    velto::platform::GuardResult result =
        velto::platform::acquire_instance_guard(key, {working_dir(), std::move(args)}, [](Handover) {});
    return result.guard ? 3 : 0;
}

int hold(const std::string& key, const std::filesystem::path& file) {
    const std::thread::id main_thread = std::this_thread::get_id();
    std::optional<nlohmann::json> received;
    velto::platform::GuardResult result = velto::platform::acquire_instance_guard(key, {working_dir(), {}}, [&](Handover h) {
        received = nlohmann::json{{"cwd", h.working_dir}, {"args", h.args},
                                  {"same_thread", std::this_thread::get_id() == main_thread}};
    });
    if (!result.guard) return 3;
    std::filesystem::path ready = file;
    ready += L".ready";
    write_file(ready, "");
    MSG message;
    while (!received && GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    write_file(file, received ? received->dump() : "null");
    return 0;
}

}  // namespace

int main() {
    const std::vector<std::string> arguments = utf8_arguments();
    try {
        if (arguments.size() >= 3 && arguments[1] == "start")
            return start(arguments[2], {arguments.begin() + 3, arguments.end()});
        if (arguments.size() == 4 && arguments[1] == "hold") return hold(arguments[2], utf8_path(arguments[3]));
    } catch (const velto::Error& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 2;
    }
    std::fprintf(stderr, "usage: instance_probe start KEY ARG... | hold KEY FILE\n");
    return 64;
}
