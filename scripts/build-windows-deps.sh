#!/usr/bin/env bash
# Builds the compiled libraries the Windows build links, for x86_64-w64-mingw32, from Debian's own
# source packages (versions pinned below), once, into a prefix outside the clone:
#   ${VELTO_WINDOWS_DEPS_CACHE:-/var/cache/velto}/windows-deps-<hash of this script and its inputs>
# A finished prefix holds .complete and is reused by every clone and worktree on the machine; a changed
# recipe gets a new prefix. Prints the prefix on its last line of output.
#
# Contents: GoogleTest/GoogleMock (Debian's /usr/src/googletest), libsodium, the brotli decoder, mbedtls
# and libcurl over it (the same curl backend as on Linux, with the compiled-in root list given through
# CURLOPT_CAINFO_BLOB), the headers of nlohmann-json, toml++ and cpp-httplib (header-only on Windows),
# and ICU: its headers, an import library for the system's icu.dll (Windows 10 1903 and later) and,
# for Wine, which has no icu.dll, an icu.dll of ours built from Debian's ICU source with only the data
# that IDNA needs (tests only, never shipped).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
inputs=("$here/build-windows-deps.sh" "$here"/windows-deps/*)

cache=${VELTO_WINDOWS_DEPS_CACHE:-/var/cache/velto}
key=$(cat "${inputs[@]}" | sha256sum | cut -c1-16)
prefix=${VELTO_WINDOWS_DEPS_PREFIX:-$cache/windows-deps-$key}
jobs=${VELTO_DEPS_JOBS:-4}
host=x86_64-w64-mingw32

if [[ -f "$prefix/.complete" ]]; then
  echo "$prefix"
  exit 0
fi

mkdir -p "$cache"
# One build at a time on the machine; a second caller waits and then finds the prefix complete.
exec 9>"$cache/windows-deps.lock"
flock 9
if [[ -f "$prefix/.complete" ]]; then
  echo "$prefix"
  exit 0
fi

# Pinned source versions (Debian 12).
SODIUM_VERSION=1.0.18-1+deb12u1
BROTLI_VERSION=1.0.9-2
MBEDTLS_VERSION=2.28.3-1
CURL_VERSION=7.88.1-10+deb12u15
HTTPLIB_VERSION=0.11.4+ds-1+deb12u1
ICU_VERSION=72.1-3+deb12u1
ICU_MAJOR=72

work=$cache/windows-deps-work-$key
mkdir -p "$work" "$prefix"/{include,lib/pkgconfig,bin}
started=$(date +%s)
log() { echo "[windows-deps $(($(date +%s) - started))s] $*"; }

# The deps' own toolchain (kept here so that the project's toolchain file can change without
# rebuilding the prefix).
toolchain=$work/toolchain.cmake
cat >"$toolchain" <<EOF
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER $host-gcc-posix)
set(CMAKE_CXX_COMPILER $host-g++-posix)
set(CMAKE_RC_COMPILER $host-windres)
set(CMAKE_FIND_ROOT_PATH /usr/$host $prefix)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
EOF
cmake_build() {  # source-dir build-dir [cmake args...]
  local src=$1 bld=$2
  shift 2
  cmake -S "$src" -B "$bld" -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$prefix" -DBUILD_SHARED_LIBS=OFF "$@" >"$bld.configure.log" 2>&1 \
    || { tail -40 "$bld.configure.log"; exit 1; }
  cmake --build "$bld" -j"$jobs" >"$bld.build.log" 2>&1 || { tail -40 "$bld.build.log"; exit 1; }
  cmake --install "$bld" >"$bld.install.log" 2>&1 || { tail -40 "$bld.install.log"; exit 1; }
}
# Unpacks a Debian source package into $work/src/<name> (Debian's patches applied) and prints its folder.
debian_source() {  # name version
  local name=$1 version=$2 dir=$work/src/$1
  if [[ ! -f "$dir/.unpacked" ]]; then
    rm -rf "$dir"
    mkdir -p "$dir"
    (cd "$dir" && apt-get source --only-source "$name=$version" >"$dir.log" 2>&1) \
      || { cat "$dir.log" >&2; echo "apt-get source $name=$version failed: is the deb-src list of scripts/install-deps.sh in place?" >&2; exit 1; }
    touch "$dir/.unpacked"
  fi
  find "$dir" -mindepth 1 -maxdepth 1 -type d | head -1
}
done_step() { [[ -f "$prefix/.done-$1" ]]; }
mark_step() { touch "$prefix/.done-$1"; log "$1 done"; }
static_env=(CC=$host-gcc-posix CXX=$host-g++-posix AR=$host-gcc-ar-posix RANLIB=$host-gcc-ranlib-posix)

# --- header-only libraries from Debian's -dev packages (never /usr/include itself) -----------------
if ! done_step headers; then
  rm -rf "$prefix/include/nlohmann" "$prefix/include/toml++"
  cp -r /usr/include/nlohmann "$prefix/include/"
  cp -r /usr/include/toml++ "$prefix/include/"
  mark_step headers
fi

# --- GoogleTest / GoogleMock ---------------------------------------------------------------------
if ! done_step googletest; then
  log "googletest"
  cmake_build /usr/src/googletest "$work/googletest" -DINSTALL_GTEST=ON -DBUILD_GMOCK=ON
  mark_step googletest
fi

# --- libsodium -----------------------------------------------------------------------------------
if ! done_step libsodium; then
  log "libsodium $SODIUM_VERSION"
  src=$(debian_source libsodium "$SODIUM_VERSION")
  (cd "$src" && { [[ -x configure ]] || autoreconf -fi >"$work/sodium.autoreconf.log" 2>&1; } \
    && ./configure --host=$host --prefix="$prefix" --disable-shared --enable-static \
         "${static_env[@]}" >"$work/sodium.configure.log" 2>&1 \
    && make -j"$jobs" >"$work/sodium.build.log" 2>&1 && make install >"$work/sodium.install.log" 2>&1) \
    || { tail -40 "$work"/sodium.*.log; exit 1; }
  mark_step libsodium
fi

# --- brotli (decoder; the encoder is a build-machine tool only) ---------------------------------
if ! done_step brotli; then
  log "brotli $BROTLI_VERSION"
  src=$(debian_source brotli "$BROTLI_VERSION")
  cmake_build "$src" "$work/brotli" -DBROTLI_DISABLE_TESTS=ON
  # brotli builds DLLs and lib*-static.a whatever BUILD_SHARED_LIBS says; keep the static archives.
  rm -f "$prefix"/bin/libbrotli*.dll "$prefix"/lib/libbrotli*.dll.a
  for lib in common dec enc; do
    cat >"$prefix/lib/pkgconfig/libbrotli$lib.pc" <<EOF
prefix=$prefix
Name: libbrotli$lib
Description: brotli $lib library (static)
Version: 1.0.9
$([[ $lib == common ]] || echo "Requires: libbrotlicommon")
Libs: -L\${prefix}/lib -lbrotli$lib-static
Cflags: -I\${prefix}/include
EOF
  done
  mark_step brotli
fi

# --- mbedtls + libcurl ---------------------------------------------------------------------------
if ! done_step mbedtls; then
  log "mbedtls $MBEDTLS_VERSION"
  src=$(debian_source mbedtls "$MBEDTLS_VERSION")
  cmake_build "$src" "$work/mbedtls" -DENABLE_TESTING=OFF -DENABLE_PROGRAMS=OFF \
    -DUSE_STATIC_MBEDTLS_LIBRARY=ON -DUSE_SHARED_MBEDTLS_LIBRARY=OFF -DMBEDTLS_FATAL_WARNINGS=OFF
  mark_step mbedtls
fi
if ! done_step curl; then
  log "curl $CURL_VERSION"
  src=$(debian_source curl "$CURL_VERSION")
  # HTTP(S) only; no system CA file or folder: the program hands curl its own root list.
  (cd "$src" && { [[ -x configure ]] || autoreconf -fi >"$work/curl.autoreconf.log" 2>&1; } \
    && ./configure --host=$host --prefix="$prefix" --disable-shared --enable-static \
         --with-mbedtls="$prefix" --without-ca-bundle --without-ca-path --without-ca-fallback \
         --disable-ftp --disable-file --disable-ldap --disable-ldaps --disable-rtsp --disable-dict \
         --disable-telnet --disable-tftp --disable-pop3 --disable-imap --disable-smtp --disable-gopher \
         --disable-mqtt --disable-smb --disable-manual --disable-docs --disable-ntlm --disable-kerberos-auth \
         --without-zlib --without-brotli --without-zstd --without-libpsl --without-libidn2 --without-winidn \
         --without-nghttp2 --without-libssh2 --without-librtmp \
         "${static_env[@]}" LIBS="-lbcrypt -lws2_32" >"$work/curl.configure.log" 2>&1 \
    && make -C lib -j"$jobs" >"$work/curl.build.log" 2>&1 \
    && make -C lib install >"$work/curl.install.log" 2>&1 && make -C include install >>"$work/curl.install.log" 2>&1 \
    && install -m644 libcurl.pc "$prefix/lib/pkgconfig/") \
    || { tail -40 "$work"/curl.*.log; exit 1; }
  mark_step curl
fi

# --- cpp-httplib (the fake service of the tests; Debian's source ships the single header) --------
if ! done_step httplib; then
  log "cpp-httplib $HTTPLIB_VERSION"
  src=$(debian_source cpp-httplib "$HTTPLIB_VERSION")
  install -m644 "$src/httplib.h" "$prefix/include/httplib.h"
  mark_step httplib
fi

# --- ICU -----------------------------------------------------------------------------------------
if ! done_step icu; then
  log "icu $ICU_VERSION"
  src=$(debian_source icu "$ICU_VERSION")/source
  mkdir -p "$prefix/include/unicode" "$prefix/lib/wine-icu"
  cp "$src"/common/unicode/*.h "$prefix/include/unicode/"
  # The import library for Windows' own icu.dll, limited to the functions the program calls.
  $host-dlltool -d "$here/windows-deps/icu.def" -l "$prefix/lib/libicu_windows.a" -D icu.dll
  # For Wine: the common library compiled from the same source into an icu.dll with the C API's
  # plain names (no version suffix, as Windows' icu.dll has them). Only the common library is
  # needed, so its sources are compiled directly instead of through ICU's cross build (which first
  # needs a whole native ICU build for its tools).
  obj=$work/icu-obj
  mkdir -p "$obj"
  find "$src/common" -maxdepth 1 -name '*.cpp' | sort >"$work/icu-sources.txt"
  xargs -P "$jobs" -I{} sh -c '
    out="$0/$(basename "$1" .cpp).o"
    [ -f "$out" ] || '"$host"'-g++-posix -std=c++17 -O2 -DU_COMBINED_IMPLEMENTATION -DU_COMMON_IMPLEMENTATION \
      -DU_DISABLE_RENAMING=1 -I"$2" -c "$1" -o "$out"
  ' "$obj" {} "$src/common" <"$work/icu-sources.txt" >"$work/icu.build.log" 2>&1 \
    || { tail -40 "$work/icu.build.log"; exit 1; }
  # The data: only uts46.nrm (IDNA's mapping); the character properties are compiled into the code.
  datadir=$work/icu-data
  rm -rf "$datadir" && mkdir -p "$datadir"
  dat=$src/data/in/icudt${ICU_MAJOR}l.dat
  icupkg -l "$dat" | grep -v -x -F -f "$here/windows-deps/icu-data-items.txt" >"$datadir/remove.txt"
  icupkg -r "$datadir/remove.txt" "$dat" "$datadir/icudt${ICU_MAJOR}l.dat" >"$work/icu.data.log" 2>&1 \
    || { cat "$work/icu.data.log"; exit 1; }
  # genccode names the data's symbol for the file: icudt<major>_dat is the one ICU looks for.
  cp "$datadir/icudt${ICU_MAJOR}l.dat" "$datadir/icudt${ICU_MAJOR}.dat"
  genccode -d "$datadir" "$datadir/icudt${ICU_MAJOR}.dat" >>"$work/icu.data.log" 2>&1 \
    || { cat "$work/icu.data.log"; exit 1; }
  $host-gcc-posix -O2 -DUCHAR_TYPE=uint16_t -DU_DISABLE_RENAMING=1 -I"$src/common" \
    -c "$datadir/icudt${ICU_MAJOR}_dat.c" -o "$datadir/icudata.o"
  $host-g++-posix -shared -static -o "$prefix/lib/wine-icu/icu.dll" "$obj"/*.o "$datadir/icudata.o" \
    -Wl,--out-implib,"$work/icu-wine.dll.a" >>"$work/icu.build.log" 2>&1 \
    || { tail -40 "$work/icu.build.log"; exit 1; }
  mark_step icu
fi

touch "$prefix/.complete"
log "complete: $prefix"
echo "$prefix"
