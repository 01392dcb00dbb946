// Plays the installed program in the installer tests: when started it appends one line to the file
// named by VELTO_STAND_IN_LOG, "<build tag> <its own path>", so that a test sees which build ran and
// from where. The tag tells the builds of two releases apart.
#include <windows.h>

#include <cstdio>
#include <string>

#ifndef STAND_IN_TAG
#define STAND_IN_TAG "untagged"
#endif

int wmain() {
    std::wstring own(32768, L'\0');
    own.resize(GetModuleFileNameW(nullptr, own.data(), static_cast<DWORD>(own.size())));
    std::wstring log(32768, L'\0');
    log.resize(GetEnvironmentVariableW(L"VELTO_STAND_IN_LOG", log.data(), static_cast<DWORD>(log.size())));
    if (log.empty()) return 0;
    FILE* file = _wfopen(log.c_str(), L"a");
    if (file == nullptr) return 1;
    std::fwprintf(file, L"%hs %ls\n", STAND_IN_TAG, own.c_str());
    return std::fclose(file) == 0 ? 0 : 1;
}
