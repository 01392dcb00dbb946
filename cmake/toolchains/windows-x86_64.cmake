# Cross build for 64-bit Windows with Debian's mingw-w64 (the posix thread model, so std::thread
# works), tests run under Wine. The compiled dependencies come from the prefix that
# scripts/build-windows-deps.sh makes: pass it as -DVELTO_WINDOWS_DEPS=<prefix> (scripts/build-windows.sh
# does).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(VELTO_MINGW_HOST x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${VELTO_MINGW_HOST}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VELTO_MINGW_HOST}-g++-posix)
set(CMAKE_RC_COMPILER ${VELTO_MINGW_HOST}-windres)
set(CMAKE_AR ${VELTO_MINGW_HOST}-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB ${VELTO_MINGW_HOST}-gcc-ranlib-posix CACHE FILEPATH "")

if(NOT VELTO_WINDOWS_DEPS AND DEFINED ENV{VELTO_WINDOWS_DEPS})
  set(VELTO_WINDOWS_DEPS "$ENV{VELTO_WINDOWS_DEPS}")
endif()
if(NOT VELTO_WINDOWS_DEPS OR NOT EXISTS "${VELTO_WINDOWS_DEPS}/.complete")
  message(FATAL_ERROR "VELTO_WINDOWS_DEPS must name the prefix made by scripts/build-windows-deps.sh")
endif()
# try_compile projects read this file again: hand them the prefix.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES VELTO_WINDOWS_DEPS)

# Headers, libraries and packages only from the mingw sysroot and the dependency prefix (never the
# build machine's /usr/include, which would shadow mingw's C headers); programs from the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${VELTO_MINGW_HOST} ${VELTO_WINDOWS_DEPS})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(ENV{PKG_CONFIG_LIBDIR} "${VELTO_WINDOWS_DEPS}/lib/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")

# The C and C++ runtimes linked in, so that a program imports only system DLLs.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")

# CTest and gtest_discover_tests run the programs under Wine; the tests are listed when CTest runs
# them, not at build time.
find_program(VELTO_WINE wine REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${VELTO_WINE})
set(CMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE PRE_TEST)

# -O2 rather than CMake's -O3 for Release: with -O3, GCC 12 reports a false -Wrestrict inside
# libstdc++'s char_traits, which warnings-as-errors turns into a failed build.
set(CMAKE_C_FLAGS_RELEASE "-O2 -DNDEBUG" CACHE STRING "Flags of the Release build")
set(CMAKE_CXX_FLAGS_RELEASE "-O2 -DNDEBUG" CACHE STRING "Flags of the Release build")
