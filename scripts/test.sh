#!/usr/bin/env bash
# Builds everything and runs every test: the page's tests, the C++ suites, and the C++ suites again
# built with AddressSanitizer + UBSan (build-asan/). The page is built once for both.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${VELTO_JOBS:-$(nproc)}
# Includes against the layer order fail at once, before anything is built.
python3 scripts/check-layers.py
bash scripts/build.sh
(cd renderer && npm test)
run_ctest() {
  local dir=$1
  if [[ -z "${DISPLAY:-}" ]]; then
    xvfb-run -a -s "-screen 0 1920x1080x24" ctest --test-dir "$dir" --output-on-failure -j"$jobs"
  else
    ctest --test-dir "$dir" --output-on-failure -j"$jobs"
  fi
}
run_ctest build
# The Windows installer, made by scripts/package-windows.sh and installed in a private Wine prefix.
python3 tests/packaging/windows_installer_test.py
VELTO_PAGE_READY=1 VELTO_BUILD_DIR=build-asan bash scripts/build.sh -DVELTO_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug
ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 run_ctest build-asan
