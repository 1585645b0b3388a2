# Sourced by the benchmark scripts: a private X server for the run.
#   start_xvfb     picks a free display number, starts Xvfb on it, exports DISPLAY
#   stop_xvfb      ends that server (by its pid); safe to call twice
# The machine may have no display at all, and a desktop should not fill with
# benchmark windows.

bench_xvfb_pid=

start_xvfb() {
  command -v Xvfb >/dev/null || { echo "Xvfb is missing (Debian: xvfb)" >&2; return 2; }
  local n
  for ((n = 90; n < 190; n++)); do
    [[ -e /tmp/.X$n-lock || -e /tmp/.X11-unix/X$n ]] && continue
    Xvfb ":$n" -nolisten tcp -screen 0 1920x1200x24 >/dev/null 2>&1 &
    bench_xvfb_pid=$!
    local tries
    for ((tries = 0; tries < 200; tries++)); do
      [[ -S /tmp/.X11-unix/X$n ]] && { export DISPLAY=":$n"; return 0; }
      kill -0 "$bench_xvfb_pid" 2>/dev/null || break   # lost the race for :n; try the next
      sleep 0.05
    done
    kill "$bench_xvfb_pid" 2>/dev/null; wait "$bench_xvfb_pid" 2>/dev/null
    bench_xvfb_pid=
  done
  echo "could not start Xvfb on any display from :90 to :189" >&2
  return 2
}

stop_xvfb() {
  [[ -n $bench_xvfb_pid ]] || return 0
  kill "$bench_xvfb_pid" 2>/dev/null
  wait "$bench_xvfb_pid" 2>/dev/null
  bench_xvfb_pid=
}

# One line about the machine, for the top of a table.
machine_line() {
  local cpu webkit
  cpu=$(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -1)
  webkit=$(pkg-config --modversion webkit2gtk-4.1 2>/dev/null || echo '?')
  echo "machine: $(nproc) CPUs ($cpu), Linux $(uname -r), WebKitGTK $webkit"
}

# median: numbers on standard input, one a line
median() { sort -g | awk '{ v[NR] = $1 } END { if (NR == 0) print "nan"; else if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# column FILE KEY [MINUS_KEY]: KEY's value (less MINUS_KEY's) from every
# key=value line of FILE, one a line
column() {
  awk -v key="$2" -v minus="${3:-}" '{
    delete v
    for (i = 1; i <= NF; i++) { eq = index($i, "="); if (eq) v[substr($i, 1, eq - 1)] = substr($i, eq + 1) }
    x = v[key]; if (minus != "") x -= v[minus]; print x
  }' "$1"
}

# med FILE KEY [MINUS_KEY]: the median of column
med() { column "$@" | median; }

# spread FILE KEY: "min..max" of KEY over the lines of FILE
spread() { column "$1" "$2" | sort -g | awk 'NR == 1 { lo = $1 } { hi = $1 } END { print lo ".." hi }'; }

# A private session bus, as a desktop has one: services it starts on demand
# (the desktop portal, the accessibility bus) log to LOG, not to the table.
#   start_bus LOG   starts dbus-daemon, exports DBUS_SESSION_BUS_ADDRESS
#   stop_bus        ends the services it started and then the daemon, by pid
bench_bus_pid=

start_bus() {
  command -v dbus-daemon >/dev/null || { echo "dbus-daemon is missing (Debian: dbus-daemon)" >&2; return 2; }
  local out
  out=$(dbus-daemon --session --fork --print-address=1 --print-pid=1 2>>"$1") || return 2
  DBUS_SESSION_BUS_ADDRESS=$(sed -n 1p <<<"$out")
  bench_bus_pid=$(sed -n 2p <<<"$out")
  export DBUS_SESSION_BUS_ADDRESS
}

stop_bus() {
  [[ -n $bench_bus_pid ]] || return 0
  local child
  for child in $(ps -o pid= --ppid "$bench_bus_pid" 2>/dev/null); do kill "$child" 2>/dev/null; done
  kill "$bench_bus_pid" 2>/dev/null
  bench_bus_pid=
}
