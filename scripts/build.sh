#!/usr/bin/env bash
# Installs what is missing, builds the page (renderer/ -> dist-renderer/) and then the program into
# build/ (or $VELTO_BUILD_DIR). Extra arguments go to CMake's configure step.
# VELTO_PAGE_READY=1 skips the install and the page build when a caller has just done both.
set -euo pipefail
cd "$(dirname "$0")/.."
if [[ -z "${VELTO_PAGE_READY:-}" ]]; then
  bash scripts/install-deps.sh
  (cd renderer && npm run build)
fi
build_dir=${VELTO_BUILD_DIR:-build}
cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@"
cmake --build "$build_dir" -j"${VELTO_JOBS:-$(nproc)}"
