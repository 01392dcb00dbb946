#!/usr/bin/env bash
# Cross-builds for 64-bit Windows into build-windows/ (or $VELTO_WINDOWS_BUILD_DIR): every layer, the
# test programs that are not Linux-only, velto-invoke.exe and the fake programs. The compiled
# dependencies come from scripts/build-windows-deps.sh (built once, cached outside the clone); the
# build-step programs and the page's build output from the Linux build (build/), which is built first
# when missing. Extra arguments go to CMake's configure step.
set -euo pipefail
cd "$(dirname "$0")/.."
deps=$(bash scripts/build-windows-deps.sh | tail -1)
host_build=${VELTO_HOST_BUILD_DIR:-build}
if [[ ! -x "$host_build/velto_embed_assets" || ! -x "$host_build/velto_make_icons" ]]; then
  VELTO_BUILD_DIR=$host_build bash scripts/build.sh
fi
build_dir=${VELTO_WINDOWS_BUILD_DIR:-build-windows}
cmake -S . -B "$build_dir" -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/toolchains/windows-x86_64.cmake" \
  -DVELTO_WINDOWS_DEPS="$deps" -DVELTO_HOST_TOOLS_DIR="$(cd "$host_build" && pwd)" \
  -DCMAKE_BUILD_TYPE=Release "$@"
cmake --build "$build_dir" -j"${VELTO_JOBS:-$(nproc)}"
