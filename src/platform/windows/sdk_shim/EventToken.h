// The WebView2 SDK's header names this file with capitals; mingw-w64 ships it in lower case, and the
// cross build runs on a case-sensitive file system.
#pragma once
#include <eventtoken.h>
