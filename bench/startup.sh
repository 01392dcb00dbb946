#!/usr/bin/env bash
# Start-up benchmark: time from exec to the page's first script, and the resident memory of the
# program's processes (UI, web, network), for the program and for a bare WebKitGTK window that serves
# an empty page the same way. Usage: bench/startup.sh [build dir] [runs]. Runs under xvfb-run when
# there is no display.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
runs=${2:-5}
if [[ -z "${DISPLAY:-}" && -z "${_VELTO_BENCH_INNER:-}" ]]; then
  _VELTO_BENCH_INNER=1 exec xvfb-run -a -s "-screen 0 1920x1080x24" bash "$0" "$@"
fi
program=$build/velto
bare=$build/velto_bare_window
[[ -x $program && -x $bare ]] || { echo "build $program and $bare first" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

now_ms() { date +%s%3N; }

# RSS in KiB of a process and all its descendants, one "name=KiB" per process, then the total.
rss_tree() {
  local root=$1 total=0 out=""
  local pids=("$root")
  local i=0
  while ((i < ${#pids[@]})); do
    local kids
    kids=$(ps -o pid= --ppid "${pids[$i]}" 2>/dev/null || true)
    for k in $kids; do pids+=("$k"); done
    i=$((i + 1))
  done
  for p in "${pids[@]}"; do
    local rss name
    rss=$(awk '/^VmRSS:/ {print $2}' "/proc/$p/status" 2>/dev/null || echo 0)
    name=$(cat "/proc/$p/comm" 2>/dev/null || echo gone)
    total=$((total + ${rss:-0}))
    out+="$name=${rss:-0} "
  done
  echo "$total $out"
}

# One start: prints "<ms to first script> <total RSS KiB> <per-process>".
measure() {
  local label=$1; shift
  local home="$work/$label-$RANDOM"
  mkdir -p "$home"
  local log="$home/out"
  local start end pid
  start=$(now_ms)
  HOME=$home XDG_DATA_HOME=$home/data XDG_CACHE_HOME=$home/cache VELTO_TEST_INSTANCE_TAG=bench-$$ \
    VELTO_TRACE_STARTUP=1 "$@" >"$log" 2>&1 &
  pid=$!
  for _ in $(seq 1 3000); do
    grep -q first-script "$log" 2>/dev/null && break
    sleep 0.005
  done
  end=$(now_ms)
  sleep 2  # let the processes settle before reading their memory
  local rss
  rss=$(rss_tree "$pid")
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  echo "$((end - start)) $rss"
}

median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }

declare -A times rss
# Interleaved, so that whatever else the machine does weighs on both alike.
for run in $(seq 1 "$runs"); do
  for label in program bare; do
    if [[ $label == program ]]; then line=$(measure program "$program"); else line=$(measure bare "$bare"); fi
    echo "$label run $run: first script after ${line%% *} ms, RSS KiB total and per process: ${line#* }"
    times[$label]+="$(echo "$line" | awk '{print $1}')"$'\n'
    rss[$label]+="$(echo "$line" | awk '{print $2}')"$'\n'
  done
done
pt=$(printf '%s' "${times[program]}" | median); bt=$(printf '%s' "${times[bare]}" | median)
pr=$(printf '%s' "${rss[program]}" | median); br=$(printf '%s' "${rss[bare]}" | median)
echo "median first script: program ${pt} ms, bare window ${bt} ms, ratio $(awk "BEGIN {printf \"%.2f\", $pt / $bt}")"
echo "median RSS: program $((pr / 1024)) MiB, bare window $((br / 1024)) MiB, ratio $(awk "BEGIN {printf \"%.2f\", $pr / $br}")"
