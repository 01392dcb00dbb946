# The libraries of the Windows build, from the prefix of scripts/build-windows-deps.sh, under the same
# target names that the Linux build gets from find_package and pkg-config, so that the layers' lists
# stay the same on both systems. Everything is linked statically except ICU: the program uses the
# system's icu.dll (Windows 10 1903 and later) through an import library.
set(deps "${VELTO_WINDOWS_DEPS}")
function(velto_windows_library target)
  cmake_parse_arguments(arg "" "" "LIBS;DEFINES" ${ARGN})
  add_library(${target} INTERFACE IMPORTED GLOBAL)
  # As system headers, so that warnings-as-errors stays on our own code.
  target_include_directories(${target} SYSTEM INTERFACE "${deps}/include")
  target_compile_definitions(${target} INTERFACE ${arg_DEFINES})
  target_link_libraries(${target} INTERFACE ${arg_LIBS})
endfunction()

find_package(Threads REQUIRED)
find_package(PkgConfig REQUIRED)
velto_windows_library(nlohmann_json::nlohmann_json)
# Debian's toml++ configuration forces its shared library; on Windows it is header-only.
velto_windows_library(tomlplusplus::tomlplusplus DEFINES TOML_HEADER_ONLY=1)
velto_windows_library(PkgConfig::VELTO_CURL DEFINES CURL_STATICLIB
  LIBS "${deps}/lib/libcurl.a" "${deps}/lib/libmbedtls.a" "${deps}/lib/libmbedx509.a"
       "${deps}/lib/libmbedcrypto.a" ws2_32 bcrypt crypt32 advapi32)
velto_windows_library(PkgConfig::VELTO_SODIUM DEFINES SODIUM_STATIC=1 LIBS "${deps}/lib/libsodium.a")
velto_windows_library(PkgConfig::VELTO_BROTLI
  LIBS "${deps}/lib/libbrotlidec-static.a" "${deps}/lib/libbrotlicommon-static.a")
velto_windows_library(PkgConfig::VELTO_ICU DEFINES U_DISABLE_RENAMING=1 LIBS "${deps}/lib/libicu_windows.a")
# The fake service of the tests (plain HTTP on Windows: cpp-httplib's TLS needs OpenSSL).
velto_windows_library(PkgConfig::VELTO_HTTPLIB DEFINES _WIN32_WINNT=0x0A00 LIBS ws2_32)

# Wine has no icu.dll: the tests run with one built from Debian's ICU source (never shipped), copied
# beside the folders of programs that link the base layer. The installer must not take it.
set(VELTO_WINE_ICU_DLL "${deps}/lib/wine-icu/icu.dll")
foreach(folder "${CMAKE_BINARY_DIR}" "${CMAKE_BINARY_DIR}/tests/tools")
  file(MAKE_DIRECTORY "${folder}")
  file(COPY "${VELTO_WINE_ICU_DLL}" DESTINATION "${folder}")
endforeach()
unset(deps)
