#!/usr/bin/env bash
# Runs the file watcher benchmark next to inotifywait on the same temporary trees
# and prints a table. Builds nothing: point it at a built watch_bench, e.g.
#   cmake -S . -B build-watch -DNORVANE_BENCH=ON && cmake --build build-watch --target watch_bench
#   bench/watch/run.sh build-watch/bench/watch/watch_bench
# Optional: SIZES="10000 100000" (folders per tree), FILES=100000 (burst), RUNS=3
# (set-up runs per tool; the median is shown), TMPDIR (where trees are made).
set -euo pipefail

bench=${1:-${WATCH_BENCH:-build-watch/bench/watch/watch_bench}}
sizes=${SIZES:-10000 100000}
files=${FILES:-100000}
runs=${RUNS:-3}

[[ -x $bench ]] || { echo "no watch_bench at $bench" >&2; exit 2; }
command -v inotifywait >/dev/null || { echo "inotifywait is missing (Debian: inotify-tools)" >&2; exit 2; }

limit=$(cat /proc/sys/fs/inotify/max_user_watches)
queue=$(cat /proc/sys/fs/inotify/max_queued_events)
largest=$(tr ' ' '\n' <<<"$sizes" | sort -n | tail -1)
if (( limit < largest + 2 )); then
  echo "fs.inotify.max_user_watches is $limit, below the $largest folders asked for" >&2
  exit 2
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/norvane-watch-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

# value KEY LINE: the value of KEY=... in a key=value line
value() { tr ' ' '\n' <<<"$2" | sed -n "s/^$1=//p"; }
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
per_folder() { awk -v a="$1" -v b="$2" -v n="$3" 'BEGIN { printf "%.0f", (a - b) * 1024 / n }'; }

mkdir "$work/empty"
iw_base=$(value hwm_kib "$("$bench" setup-inotifywait "$work/empty")")

echo "kernel queue limit (fs.inotify.max_queued_events): $queue; watch limit: $limit"
echo
printf '%-10s %-12s %8s %10s %10s %14s\n' folders tool watches setup_ms hwm_kib bytes/folder
for size in $sizes; do
  "$bench" tree "$work/t$size" "$size" >/dev/null
  ours_ms=() iw_ms=()
  for ((run = 0; run < runs; run++)); do
    # Alternate which tool goes first so neither always meets a warmer cache.
    if (( run % 2 == 0 )); then
      ours=$("$bench" setup "$work/t$size"); iw=$("$bench" setup-inotifywait "$work/t$size")
    else
      iw=$("$bench" setup-inotifywait "$work/t$size"); ours=$("$bench" setup "$work/t$size")
    fi
    ours_ms+=("$(value setup_ms "$ours")")
    iw_ms+=("$(value setup_ms "$iw")")
  done
  for tool in norvane inotifywait; do
    if [[ $tool == norvane ]]; then
      line=$ours; ms=$(printf '%s\n' "${ours_ms[@]}" | median); base=$(value base_hwm_kib "$line")
    else
      line=$iw; ms=$(printf '%s\n' "${iw_ms[@]}" | median); base=$iw_base
    fi
    watches=$(value watches "$line")
    hwm=$(value hwm_kib "$line")
    printf '%-10s %-12s %8s %10s %10s %14s\n' "$size" "$tool" "$watches" "$ms" "$hwm" \
      "$(per_folder "$hwm" "$base" "$watches")"
  done
  rm -rf "$work/t$size"
done
echo "(bytes/folder: peak memory above the same tool watching one empty folder)"

echo
printf '%-12s %8s %8s %9s %10s %15s %7s %11s %8s\n' tool files events overflow maker_ms last_event_ms lag_ms events/s cpu_ms
for mode in burst burst-queue burst-inotifywait; do
  mkdir "$work/$mode"
  line=$("$bench" "$mode" "$work/$mode" "$files")
  tool=$(value tool "$line")
  printf '%-12s %8s %8s %9s %10s %15s %7s %11s %8s\n' "$tool" "$(value files "$line")" \
    "$(value events "$line")" "$(value overflow "$line")" "$(value maker_ms "$line")" \
    "$(value last_event_ms "$line")" "$(value lag_ms "$line")" "$(value rate_per_s "$line")" \
    "$(value cpu_ms "$line")"
  rm -rf "$work/$mode"
done
echo "(times from the start of the file maker, one process doing open(O_CREAT)/close;"
echo " lag: last event after the maker finished; cpu: the watching process's CPU time;"
echo " norvane counts in its handler, norvane-queue hands every event to another thread)"
