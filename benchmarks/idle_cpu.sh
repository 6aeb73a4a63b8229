#!/usr/bin/env bash
# What the standalone app costs while it sits idle with its editor open: the share of one core its
# whole process uses (every thread, the audio thread included), and its message thread alone.
#
# Usage: benchmarks/idle_cpu.sh APP [APP...]
#   APP is a standalone build, e.g. "build/QuinceLanternCloister_artefacts/Release/Standalone/Quince
#   Lantern Cloister". Several apps are measured in turn in the same run, ROUNDS times each, so that a
#   before and an after see the same machine. SECONDS_MEASURED (default 20) is the length of each
#   measurement, after SETTLE seconds (default 5) for the app to start and open its window.
#
# Each app runs on a virtual display of its own (Xvfb), with a fresh home folder, so no saved settings
# or zoom reach it. The figure is the CPU time from /proc/PID/stat (utime + stime) over the wall time.
set -euo pipefail

[ $# -ge 1 ] || { sed -n '2,13p' "$0"; exit 2; }
SECONDS_MEASURED=${SECONDS_MEASURED:-20}
SETTLE=${SETTLE:-5}
ROUNDS=${ROUNDS:-1}
TICKS=$(getconf CLK_TCK)

# utime + stime, in clock ticks, of a /proc stat file; the command name may hold spaces.
cpu_ticks() { sed 's/.*) //' "$1" | awk '{ print $12 + $13 }'; }

measure() {
  local app=$1 work display_file xvfb_pid pid
  work=$(mktemp -d)
  display_file=$work/display
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$display_file" >/dev/null 2>&1 &
  xvfb_pid=$!
  for _ in $(seq 1 50); do [ -s "$display_file" ] && break; sleep 0.1; done
  [ -s "$display_file" ] || { echo "Xvfb did not start" >&2; kill "$xvfb_pid"; return 1; }

  HOME=$work XDG_CONFIG_HOME=$work/.config DISPLAY=:$(cat "$display_file") "$app" >"$work/app.log" 2>&1 &
  pid=$!
  sleep "$SETTLE"
  if ! kill -0 "$pid" 2>/dev/null; then
    echo "$app exited early:" >&2
    cat "$work/app.log" >&2
    kill "$xvfb_pid"
    return 1
  fi

  local start process0 main0 end process1 main1
  start=$(date +%s.%N)
  process0=$(cpu_ticks "/proc/$pid/stat")
  main0=$(cpu_ticks "/proc/$pid/task/$pid/stat")
  sleep "$SECONDS_MEASURED"
  end=$(date +%s.%N)
  process1=$(cpu_ticks "/proc/$pid/stat")
  main1=$(cpu_ticks "/proc/$pid/task/$pid/stat")

  kill "$pid"
  wait "$pid" 2>/dev/null || true
  kill "$xvfb_pid"
  wait "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"

  awk -v p=$((process1 - process0)) -v m=$((main1 - main0)) -v hz="$TICKS" -v s="$start" -v e="$end" \
    -v app="$app" 'BEGIN { t = e - s;
      printf "%6.2f %% of one core, whole process; %6.2f %% message thread; over %.1f s: %s\n",
             100 * p / hz / t, 100 * m / hz / t, t, app }'
}

for _ in $(seq 1 "$ROUNDS"); do
  for app in "$@"; do
    measure "$app"
  done
done
