#!/usr/bin/env bash
# Runs the C++ suites of both builds (build/ and build-asan/, made by scripts/test.sh) while twice as
# many busy loops as the machine has cores compete for it, ROUNDS times in a row (default 3); fails at
# the first round that fails. Timing faults that a quiet machine hides show up here.
#   bash scripts/test-under-load.sh [ROUNDS]
set -euo pipefail
cd "$(dirname "$0")/.."
rounds=${1:-3}
cores=$(nproc)
for dir in build build-asan; do
  [[ -f "$dir/CTestTestfile.cmake" ]] || { echo "$dir/ is not built: run bash scripts/test.sh first" >&2; exit 2; }
done

loops=()
stop_loops() {
  # Only the loops started here.
  for pid in "${loops[@]+"${loops[@]}"}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
}
trap stop_loops EXIT
for _ in $(seq $((2 * cores))); do
  # Bounded, so that a loop outlives no run of this script by long even if the trap never runs.
  timeout 7200 sh -c 'while :; do :; done' &
  loops+=("$!")
done

run_ctest() {
  if [[ -z "${DISPLAY:-}" ]]; then
    xvfb-run -a -s "-screen 0 1920x1080x24" ctest --test-dir "$1" --output-on-failure -j"$cores"
  else
    ctest --test-dir "$1" --output-on-failure -j"$cores"
  fi
}
for round in $(seq "$rounds"); do
  echo "== round $round of $rounds, $((2 * cores)) busy loops beside ctest -j$cores"
  run_ctest build
  ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 run_ctest build-asan
done
echo "== all $rounds rounds passed under load"
