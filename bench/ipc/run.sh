#!/usr/bin/env bash
# Command round trips through our channel next to a bare fetch() to a custom
# scheme (the floor), in the real web view: CALLS sequential calls, then CALLS
# concurrent ones (all started, then awaited together), after WARMUP calls that
# are not counted. REPS runs per program, taking turns; medians. Builds nothing:
#   cmake -S . -B build-bench -DNORVANE_BENCH=ON && cmake --build build-bench -j8 --target ipc_bench
#   bench/ipc/run.sh [BUILD_DIR]        (default: build-bench beside bench/)
# Optional: REPS=3, CALLS=10000, WARMUP=500, RAW=FILE (keep every result line).
#
# A third program runs alongside as a diagnostic: the floor's bare handler
# behind our real bridge script (window.vellum.invoke). Against the floor it
# shows what the page side of our channel costs, against ours what our command
# handling in the UI process costs.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../../build-bench}" && pwd)
reps=${REPS:-3}
calls=${CALLS:-10000}
warmup=${WARMUP:-500}

declare -A exe=([ours]=$build/bench/ipc/ipc_ours [floor]=$build/bench/ipc/ipc_floor [bridge]=$build/bench/ipc/ipc_floor)
declare -A mode=([ours]="" [floor]="" [bridge]=bridge)
for f in "${exe[ours]}" "${exe[floor]}"; do
  [[ -x $f ]] || { echo "missing $f: build the ipc_bench target first" >&2; exit 2; }
done

source "$here/../support/xvfb.sh"
work=$(mktemp -d "${TMPDIR:-/tmp}/norvane-ipc-bench.XXXXXX")
trap 'stop_xvfb; rm -rf "$work"' EXIT
start_xvfb

for ((i = 0; i < reps; i++)); do
  # Turns rotate, so each program goes first, second and third alike.
  case $(( i % 3 )) in
    0) order=(ours floor bridge) ;;
    1) order=(floor bridge ours) ;;
    2) order=(bridge ours floor) ;;
  esac
  for tool in "${order[@]}"; do
    if ! line=$("${exe[$tool]}" "$calls" "$warmup" ${mode[$tool]}); then
      echo "a run of $tool failed: $line" >&2
      exit 1
    fi
    echo "$line" >>"$work/$tool.txt"
  done
done
[[ -n ${RAW:-} ]] && cat "$work/ours.txt" "$work/floor.txt" "$work/bridge.txt" >"$RAW"

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b == 0) print "-"; else printf "%.3f", a / b }'; }
row() {  # row LABEL KEY
  local o f b
  o=$(med "$work/ours.txt" "$2"); f=$(med "$work/floor.txt" "$2"); b=$(med "$work/bridge.txt" "$2")
  printf '%-40s %10s %10s %10s   %14s\n' "$1" "$o" "$f" "$(ratio "$o" "$f")" "$b"
}

machine_line
echo "$calls calls per pattern after $warmup warm-up calls; $reps runs per program, taking turns; medians"
echo
printf '%-40s %10s %10s %10s   %14s\n' "" ours floor ours/floor "(floor+bridge)"
row "sequential: calls/s" seq_per_s
row "sequential: median latency (us)" seq_median_us
row "sequential: p99 latency (us)" seq_p99_us
row "sequential: UI process per call (us)" seq_ui_us
row "concurrent: calls/s" con_per_s
row "concurrent: total (ms)" con_total_ms
row "concurrent: median latency (us)" con_median_us
row "concurrent: p99 latency (us)" con_p99_us
row "concurrent: UI process per call (us)" con_ui_us
row "CPU per call, sequential: UI process" seq_cpu_ui_us
row "CPU per call, sequential: web process" seq_cpu_web_us
row "CPU per call, concurrent: UI process" con_cpu_ui_us
row "CPU per call, concurrent: web process" con_cpu_web_us
row "CPU per call, network process (both)" con_cpu_net_us
row "CORS preflights (OPTIONS) seen" preflights
row "requests seen (POST)" requests
echo
for tool in ours floor bridge; do
  printf 'spread over the runs, %-6s  sequential calls/s %s, concurrent calls/s %s\n' "$tool:" \
    "$(spread "$work/$tool.txt" seq_per_s)" "$(spread "$work/$tool.txt" con_per_s)"
done
echo "performance.now() step in the page: $(med "$work/ours.txt" clock_us) us (ours), $(med "$work/floor.txt" clock_us) us (floor)"
echo "(sequential latencies: gaps between request arrivals in the UI process, as one"
echo " call starts when the last one resolved; concurrent ones: performance.now() per"
echo " call, start to resolution; UI process per call: arrival to answer handed back;"
echo " CPU per call: user + system time of all the process's threads over the pattern)"
awk -v o="$(med "$work/ours.txt" seq_ui_us)" -v f="$(med "$work/floor.txt" seq_ui_us)" 'BEGIN {
  printf "our command handling in the UI process adds %.1f us per sequential call (UI process per call,\n", o - f
  printf " ours less floor); the page side of our bridge is what floor+bridge adds to the floor. The\n"
  printf " spread lines say how far single runs wander: differences inside them are not findings.\n" }'
awk -v a="$(med "$work/ours.txt" seq_per_s)" -v b="$(med "$work/floor.txt" seq_per_s)" \
    -v c="$(med "$work/ours.txt" con_per_s)" -v d="$(med "$work/floor.txt" con_per_s)" 'BEGIN {
  printf "aim: within 10%% of the floor. sequential: %+.1f%%, concurrent: %+.1f%% (throughput, ours against floor)\n",
    (a / b - 1) * 100, (c / d - 1) * 100 }'
