#!/usr/bin/env bash
# The standalone app on a JACK server of its own (the dummy driver), chosen as a user's saved
# choice in the settings file: its output ports appear, notes played on the on-screen keyboard
# reach a recorder connected to them, it quits through its window and keeps the JACK choice.
# Then, with the server gone, the same settings still start the app, which quits cleanly.
# Every process is bounded in time and stopped at the end, whatever happens.
#   plays_on_jack.sh APP
set -euo pipefail
app=$1
here=$(cd "$(dirname "$0")" && pwd)

rate=44100
record_seconds=4
process_limit=120 # seconds any process started here may live, should this script itself be killed
client="Quince Lantern Cloister"
editor_width=720
editor_height=480 # without the on-screen keyboard; it adds 60 below

source "$(dirname "${BASH_SOURCE[0]}")/../support/background_processes.sh"

# Nothing from the user's home; a JACK server of this run's own.
export HOME=$work
export JACK_DEFAULT_SERVER="quince-standalone-$$-$RANDOM"
settings="$HOME/.config/$client.settings"

# The app's window id, once it has appeared.
wait_for_window() {
  local window
  for _ in $(seq 1 100); do
    window=$(xdotool search --name "$client" 2>/dev/null | head -n 1) && [ -n "$window" ] && {
      echo "$window"
      return 0
    }
    sleep 0.2
  done
  return 1
}

wait_for_port() {
  local port=$1 deadline=$((SECONDS + 20))
  while ((SECONDS < deadline)); do
    timeout 5 jack_lsp 2>/dev/null | grep -qFx "$port" && return 0
    sleep 0.2
  done
  fail "no JACK port '$port' after 20 s; the ports are: $(timeout 5 jack_lsp 2>&1 | tr '\n' ' ')"
}

# Sets EDITOR_X / EDITOR_Y, the screen position of the editor's top-left corner. The app draws its
# own title bar above the editor and an equal border, if any, on the other sides.
locate_editor() {
  local window=$1 height=$2 X Y WIDTH HEIGHT SCREEN
  eval "$(xdotool getwindowgeometry --shell "$window")"
  local border=$(((WIDTH - editor_width) / 2))
  EDITOR_X=$((X + border))
  EDITOR_Y=$((Y + HEIGHT - border - height))
}

# The app stopped by its close button, at the right end of its title bar; it must exit with 0.
quit_through_window() {
  local window=$1 pid=$2 X Y WIDTH HEIGHT SCREEN
  eval "$(xdotool getwindowgeometry --shell "$window")"
  xdotool mousemove $((X + WIDTH - 18)) $((Y + 14)) click 1
  for _ in $(seq 1 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.2; done
  kill -0 "$pid" 2>/dev/null && fail "the app did not quit through its close button"
  wait "$pid" || fail "the app exited with $?"
}

# The user's saved choice, as the app's Audio/MIDI settings store it: JACK, playing to the
# server's own outputs.
mkdir -p "$(dirname "$settings")"
cat >"$settings" <<EOF
<?xml version="1.0" encoding="UTF-8"?>

<PROPERTIES>
  <VALUE name="audioSetup">
    <DEVICESETUP deviceType="JACK" audioOutputDeviceName="system" audioInputDeviceName=""
                 audioDeviceRate="$rate.0" audioDeviceBufferSize="256"/>
  </VALUE>
</PROPERTIES>
EOF

# The app must not need the JACK library to start: JUCE opens it at run time.
if readelf -d "$app" | grep -q 'NEEDED.*libjack'; then fail "the app links the JACK library"; fi

start jackd jackd --no-realtime -d dummy -r "$rate" -p 256
timeout 20 jack_wait --wait --timeout 15 >/dev/null 2>&1 || fail "the JACK server did not start"

start app "$app"
app_pid=$last_pid
window=$(wait_for_window) || fail "no window appeared"
wait_for_port "$client:out_1"
wait_for_port "$client:out_2"

start recorder jack_rec -f "$work/played.wav" -d "$record_seconds" -b 16 "$client:out_1" "$client:out_2"
recorder_pid=$last_pid

# KEYS shows the on-screen keyboard under the editor; then a few white keys, each held a moment,
# clicked low on the key where no black key lies.
locate_editor "$window" "$editor_height"
xdotool mousemove $((EDITOR_X + editor_width - 35)) $((EDITOR_Y + editor_height - 10)) click 1
sleep 0.5
locate_editor "$window" $((editor_height + 60))
for key_x in 207 279 351 423; do
  xdotool mousemove $((EDITOR_X + key_x)) $((EDITOR_Y + editor_height + 52)) mousedown 1
  sleep 0.4
  xdotool mouseup 1
  sleep 0.1
done

wait "$recorder_pid" || fail "the recording failed"
kill -0 "$app_pid" 2>/dev/null || fail "the app stopped while playing"
/usr/bin/python3 "$here/../artefacts/check_recording.py" "$work/played.wav" --channels 2 --rate "$rate" \
  --min-seconds "$record_seconds" || fail "the recording does not hold the notes"

quit_through_window "$window" "$app_pid"
# The app rewrote the file on quitting (the plug-in state is its own) and kept the choice in it.
grep -q 'name="filterState"' "$settings" || fail "the app did not save its settings: $(cat "$settings")"
grep -q 'deviceType="JACK"' "$settings" || fail "the settings file lost the JACK choice: $(cat "$settings")"

# The saved choice with no server to be found: the app starts and quits as usual.
stop_all
start app-without-server "$app"
app_pid=$last_pid
window=$(wait_for_window) || fail "no window appeared without a JACK server"
sleep 1
quit_through_window "$window" "$app_pid"
echo "the app played on JACK, kept its choice, and starts without a server"
