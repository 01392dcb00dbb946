#!/usr/bin/env bash
# Fuzzes the readers of outside input with libFuzzer: builds the targets with clang into build-fuzz/
# and runs each for SECONDS (default 60), several at once, starting from its corpus in
# tests/fuzz/corpus/<target>/. New inputs go to build-fuzz/corpus/<target>/ and a crash, hang or
# sanitizer report to build-fuzz/findings/<target>/; copy a finding into the corpus once it is fixed.
#   bash scripts/fuzz.sh [SECONDS] [TARGET ...]      e.g. bash scripts/fuzz.sh 600 url_fuzz
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
shift || true
build_dir=${VELTO_FUZZ_BUILD_DIR:-build-fuzz}
if [[ ! -f dist-renderer/index.html ]]; then
  bash scripts/install-deps.sh
  (cd renderer && npm run build)
fi
CC=clang CXX=clang++ cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELTO_FUZZ=ON -DVELTO_BUILD_TESTS=OFF >/dev/null
targets=("$@")
if ((${#targets[@]} == 0)); then
  for source in tests/fuzz/*_fuzz.cpp; do targets+=("$(basename "$source" .cpp)"); done
fi
cmake --build "$build_dir" -j"${VELTO_JOBS:-$(nproc)}" --target "${targets[@]/#/velto_}"

parallel=${VELTO_FUZZ_PARALLEL:-$(nproc)}
status=0
running=0
for target in "${targets[@]}"; do
  work="$build_dir/corpus/$target" findings="$build_dir/findings/$target"
  mkdir -p "$work" "$findings"
  (
    # Deep nesting and large inputs are part of the game: up to 1 MiB an input, 10 s each at most.
    "$build_dir/velto_$target" -max_total_time="$seconds" -timeout=10 -max_len=1048576 -rss_limit_mb=4096 \
      -artifact_prefix="$findings/" -print_final_stats=1 "$work" "tests/fuzz/corpus/$target" \
      >"$build_dir/$target.log" 2>&1 && echo "$target: no finding" ||
      { echo "$target: FINDING, see $build_dir/$target.log and $findings/"; exit 1; }
  ) &
  running=$((running + 1))
  if ((running >= parallel)); then
    wait -n || status=1
    running=$((running - 1))
  fi
done
while ((running > 0)); do
  wait -n || status=1
  running=$((running - 1))
done
exit $status
