#!/usr/bin/env bash
# Runs the Windows suites of build-windows/ (scripts/build-windows.sh) under Wine, in a Wine prefix of
# their own made afresh for the run (headless: the core needs no display) and ended with it.
# Extra arguments go to ctest (e.g. -R url).
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=$(cd "${VELTO_WINDOWS_BUILD_DIR:-build-windows}" && pwd)
export WINEPREFIX=${VELTO_WINE_PREFIX:-$build_dir/wine-prefix}
export WINEDEBUG=${WINEDEBUG:--all}
# No Mono or Gecko installer prompts while the prefix is made.
export WINEDLLOVERRIDES="mscoree=;mshtml="
export WINEARCH=win64
rm -rf "$WINEPREFIX"
mkdir -p "$WINEPREFIX"
end_wine() { wineserver -k >/dev/null 2>&1 || true; }
trap end_wine EXIT
# Wine's own services keep the standard output they were started with open: start them here with it
# sent to a file, so that ctest's pipes to the test programs end when the programs do.
if ! { wineserver -p && wineboot -i && wine winecfg /v win10; } >"$build_dir/wine-prefix.log" 2>&1; then
  cat "$build_dir/wine-prefix.log" >&2
  echo "test-windows.sh: the Wine prefix $WINEPREFIX could not be made" >&2
  exit 1
fi
ctest --test-dir "$build_dir" --output-on-failure -j"${VELTO_JOBS:-$(nproc)}" "$@"
