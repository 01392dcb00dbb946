#!/usr/bin/env bash
# Builds everything and runs every test: the C++ suites (also under AddressSanitizer + UBSan) and the
# page's tests.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
bash scripts/build.sh
if [[ -f renderer/package.json ]]; then
  (cd renderer && npm test)
fi
run_ctest() {
  local dir=$1
  if [[ -z "${DISPLAY:-}" ]]; then
    xvfb-run -a -s "-screen 0 1920x1080x24" ctest --test-dir "$dir" --output-on-failure -j"$jobs"
  else
    ctest --test-dir "$dir" --output-on-failure -j"$jobs"
  fi
}
run_ctest build
VELTO_BUILD_DIR=build-asan bash scripts/build.sh -DVELTO_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug
ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1 run_ctest build-asan
