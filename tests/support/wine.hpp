#pragma once
// Whether the Windows test programs run under Wine, for the few checks where Wine differs from
// Windows (each says how at its use).
#include <windows.h>

namespace velto::test {

inline bool running_under_wine() {
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

}  // namespace velto::test
