#!/usr/bin/env bash
# Start-up benchmark: time from exec to the page's first script and to the first paint of the login
# view, and the resident memory of the program's processes (UI, web, network), for the program and for
# a bare WebKitGTK window that serves a one-line page the same way (its first paint is that page's). Usage: bench/startup.sh [build dir] [runs]. Runs under xvfb-run when
# there is no display.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
runs=${2:-5}
if [[ -z "${DISPLAY:-}" && -z "${_VELTO_BENCH_INNER:-}" ]]; then
  _VELTO_BENCH_INNER=1 exec xvfb-run -a -s "-screen 0 1920x1080x24" bash "$0" "$@"
fi
program=$build/tests/tools/velto_test_shell_current  # the shipped entry plus the test hooks: its start-up marks
bare=$build/velto_bare_window
[[ -x $program && -x $bare ]] || { echo "build $program and $bare first" >&2; exit 1; }

work=$(mktemp -d)
server=""
trap 'rm -rf "$work"; [[ -n $server ]] && kill "$server" 2>/dev/null' EXIT

# The bare window also shows the real page (dist-renderer over a local server, without the bridge):
# what the page costs by itself, apart from the program's shell.
port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
python3 -m http.server "$port" --bind 127.0.0.1 --directory dist-renderer >/dev/null 2>&1 &
server=$!
page_url=http://127.0.0.1:$port/index.html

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

# Waits until the log holds the mark (at most 15 s).
wait_for_mark() {
  local log=$1 mark=$2
  for _ in $(seq 1 3000); do
    grep -qx "$mark" "$log" 2>/dev/null && return 0
    sleep 0.005
  done
  return 1
}

# One start: prints "<ms to first script> <ms to first paint> <total RSS KiB> <per-process>".
measure() {
  local label=$1 paint_mark=$2; shift 2
  local home="$work/$label-$RANDOM"
  mkdir -p "$home"
  mkdir -m 700 "$home/runtime"  # the program's single-instance guard lives there, apart from a running copy
  local log="$home/out"
  local start script_ms paint_ms pid
  start=$(now_ms)
  HOME=$home XDG_DATA_HOME=$home/data XDG_CACHE_HOME=$home/cache XDG_RUNTIME_DIR=$home/runtime \
    VELTO_TRACE_STARTUP=1 "$@" >"$log" 2>&1 &
  pid=$!
  wait_for_mark "$log" first-script || true
  script_ms=$(($(now_ms) - start))
  wait_for_mark "$log" "$paint_mark" || echo "$label: no $paint_mark mark" >&2
  paint_ms=$(($(now_ms) - start))
  sleep 2  # let the processes settle before reading their memory
  local rss
  rss=$(rss_tree "$pid")
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  echo "$script_ms $paint_ms $rss"
}

median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }

declare -A scripts paints rss
# Interleaved, so that whatever else the machine does weighs on both alike.
for run in $(seq 1 "$runs"); do
  for label in program bare page; do
    case $label in
      program) line=$(measure program login-painted "$program") ;;
      bare) line=$(measure bare painted "$bare") ;;
      page) line=$(measure page painted "$bare" "$page_url") ;;
    esac
    read -r s p r _ <<<"$line"
    echo "$label run $run: first script after $s ms, first paint after $p ms, RSS KiB total and per process: ${line#* * }"
    scripts[$label]+="$s"$'\n'
    paints[$label]+="$p"$'\n'
    rss[$label]+="$r"$'\n'
  done
done
ratio() { awk "BEGIN {printf \"%.2f\", $1 / $2}"; }
ps_=$(printf '%s' "${scripts[program]}" | median); bs=$(printf '%s' "${scripts[bare]}" | median)
pp=$(printf '%s' "${paints[program]}" | median); bp=$(printf '%s' "${paints[bare]}" | median)
pr=$(printf '%s' "${rss[program]}" | median); br=$(printf '%s' "${rss[bare]}" | median)
echo "median first script: program ${ps_} ms, bare window ${bs} ms, ratio $(ratio "$ps_" "$bs")"
gp=$(printf '%s' "${paints[page]}" | median); gr=$(printf '%s' "${rss[page]}" | median)
echo "median first paint (login view / bare page): program ${pp} ms, bare window ${bp} ms, ratio $(ratio "$pp" "$bp")"
echo "the real page in the bare window: first paint ${gp} ms, RSS $((gr / 1024)) MiB"
echo "median RSS: program $((pr / 1024)) MiB, bare window $((br / 1024)) MiB, ratio $(ratio "$pr" "$br")"
