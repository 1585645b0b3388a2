#!/usr/bin/env bash
# Start-up of our program next to a bare WebKitGTK program (the floor): time
# from exec until the launcher page has finished loading, and the memory (PSS,
# summed over the process and the web engine's processes) at that moment.
# Medians of RUNS runs per program, the two taking turns, in two variants: a
# fresh data home per run (first start) and a kept one (every later start).
# Builds nothing:
#   cmake -S . -B build-bench -DNORVANE_BENCH=ON && cmake --build build-bench -j8 --target startup_bench
#   bench/startup/run.sh [BUILD_DIR]        (default: build-bench beside bench/)
# Optional: RUNS=11 (at least 7), BUS=1 (give the programs a private session
# bus, as a desktop would; needs dbus-daemon; without it they get none), RAW=FILE
# (keep every result line there), TMPDIR.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../../build-bench}" && pwd)
runs=${RUNS:-11}
(( runs >= 7 )) || { echo "RUNS must be at least 7" >&2; exit 2; }

launch=$build/bench/support/bench_launch
declare -A exe=([ours]=$build/bench/startup/startup_ours [floor]=$build/bench/startup/startup_floor)
for f in "$launch" "${exe[ours]}" "${exe[floor]}"; do
  [[ -x $f ]] || { echo "missing $f: build the startup_bench target first" >&2; exit 2; }
done

source "$here/../support/xvfb.sh"
work=$(mktemp -d "${TMPDIR:-/tmp}/norvane-startup-bench.XXXXXX")
trap 'stop_bus; stop_xvfb; rm -rf "$work"' EXIT
start_xvfb
if [[ ${BUS:-0} == 1 ]]; then
  start_bus "$work/bus.log"
else
  unset DBUS_SESSION_BUS_ADDRESS  # none from the caller's session either
fi

# run_one TOOL HOME: one start; prints its result line
run_one() {
  local line
  if ! line=$(XDG_DATA_HOME=$2 "$launch" "${exe[$1]}"); then
    echo "a run of $1 failed" >&2
    exit 1
  fi
  echo "$line"
}

# Not counted: the first start after a build meets cold caches (libraries,
# fonts), whichever program it is.
for tool in ours floor; do
  mkdir "$work/prime-$tool"
  run_one "$tool" "$work/prime-$tool" >/dev/null
done

mkdir "$work/home-ours" "$work/home-floor"
for tool in ours floor; do run_one "$tool" "$work/home-$tool" >/dev/null; done  # makes the kept data homes

for ((i = 0; i < runs; i++)); do
  # Take turns at going first, in both variants.
  if (( i % 2 == 0 )); then order=(ours floor); else order=(floor ours); fi
  for tool in "${order[@]}"; do
    home=$(mktemp -d "$work/cold-home.XXXXXX")
    run_one "$tool" "$home" >>"$work/cold-$tool.txt"
    rm -rf "$home"
  done
  for tool in "${order[@]}"; do
    run_one "$tool" "$work/home-$tool" >>"$work/warm-$tool.txt"
  done
done

if [[ -n ${RAW:-} ]]; then
  for v in cold warm; do sed "s/^/variant=$v /" "$work/$v-ours.txt" "$work/$v-floor.txt"; done >"$RAW"
fi

mib() { awk -v k="$1" 'BEGIN { printf "%.1f", k / 1024 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b == 0) print "-"; else printf "%.3f", a / b }'; }

machine_line
echo "bus: $([[ -n $bench_bus_pid ]] && echo "private session bus" || echo "none")" \
  "| $runs runs per program and variant, taking turns; medians"
echo
printf '%-26s %9s %9s %7s   %9s %9s %7s\n' "" "cold:ours" floor ratio "warm:ours" floor ratio
row() {  # row LABEL KEY UNIT
  local out=() v o f
  for v in cold warm; do
    o=$(med "$work/$v-ours.txt" "$2"); f=$(med "$work/$v-floor.txt" "$2")
    [[ $3 == mib ]] && { o=$(mib "$o"); f=$(mib "$f"); }
    out+=("$o" "$f" "$(ratio "$o" "$f")")
  done
  printf '%-26s %9s %9s %7s   %9s %9s %7s\n' "$1" "${out[@]}"
}
row "page loaded (ms)" finished_ms ms
row "PSS, all processes (MiB)" pss_kib mib
row "  UI process" ui_kib mib
row "  web process" web_kib mib
row "  network process" net_kib mib
row "  other" other_kib mib
row "processes" procs n

echo
echo "where the time goes (cold; median of each step's duration, ms):"
printf '  %-46s %8s %8s\n' step ours floor
step() {  # step LABEL OURS_TO OURS_FROM FLOOR_TO FLOOR_FROM (a "-" skips a side)
  local o=- f=-
  [[ $2 != - ]] && o=$(med "$work/cold-ours.txt" "$2" "$3")
  [[ $4 != - ]] && f=$(med "$work/cold-floor.txt" "$4" "$5")
  printf '  %-46s %8s %8s\n' "$1" "$o" "$f"
}
step "exec to main() (loading libraries)" main_ms "" main_ms ""
step "Builder, embedded assets, context (thread)" context_ms main_ms - -
step "GTK init (+ GtkApplication / page file read)" build_ms context_ms gtk_ms main_ms
step "web context, data dir, theme, window, load" windows_ms build_ms windows_ms gtk_ms
step "  of which: web context (floor)" - - context_ms gtk_ms
step "until the page is committed" committed_ms windows_ms committed_ms windows_ms
step "  the two above together (see below)" committed_ms build_ms committed_ms gtk_ms
step "until it has finished loading" finished_ms committed_ms finished_ms committed_ms
step "total" finished_ms "" finished_ms ""
echo "  (the web engine starts its processes when the page load is asked for and"
echo "   they work while the window step goes on, so which of the two steps shows"
echo "   their time varies between the programs: compare the two together)"

echo
echo "parts of ours timed on their own once the page was up (median):"
printf '  %-46s %8s us\n' "page decode (Brotli, served per load)" "$(med "$work/cold-ours.txt" decode_us)"
printf '  %-46s %8s us\n' "window icon, main thread (realize, less without)" "$(med "$work/cold-ours.txt" icon_client_us)"
printf '  %-46s %8s us\n' "window icon, X server catching up" "$(med "$work/cold-ours.txt" icon_server_us)"
printf '  %-46s %8s us\n' "theme query, main thread's share" "$(med "$work/cold-ours.txt" theme_us)"
printf '  %-46s %8s us\n' "data directory, made fresh" "$(med "$work/cold-ours.txt" datadir_us)"
