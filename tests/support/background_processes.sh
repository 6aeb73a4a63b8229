# Background processes of a test script: each bounded in time and logged, all stopped however the
# script ends. The sourcing script sets process_limit (seconds) first. Provides $work, a scratch
# folder removed at exit, start, stop_all, show_logs and fail.

work=$(mktemp -d)
pids=()
names=()

# The last started first; a process that ignores the polite request is killed.
stop_all() {
  local i pid
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
    pid=${pids[i]}
    kill -TERM "$pid" 2>/dev/null || continue
    for _ in $(seq 1 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  pids=()
}

show_logs() {
  local name
  for name in "${names[@]}"; do
    echo "--- $name"
    cat "$work/$name.log" 2>/dev/null || true
  done
}

fail() {
  echo "FAIL: $*"
  stop_all
  show_logs
  exit 1
}

trap 'stop_all; rm -rf "$work"' EXIT
trap 'exit 1' INT TERM HUP

# start NAME COMMAND...: in the background, bounded, output to NAME.log; sets $last_pid.
start() {
  local name=$1
  shift
  timeout --kill-after=5 "$process_limit" "$@" >"$work/$name.log" 2>&1 &
  last_pid=$!
  pids+=("$last_pid")
  names+=("$name")
}
