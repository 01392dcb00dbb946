#!/usr/bin/env bash
# Installs what is missing, builds the page and then the program into build/ (or $VELTO_BUILD_DIR).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
if [[ -f renderer/package.json ]]; then
  (cd renderer && npm run build)
fi
build_dir=${VELTO_BUILD_DIR:-build}
cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@"
cmake --build "$build_dir" -j"$(nproc)"
