#!/usr/bin/env bash
# The LV2 bundle played by an independent host: jalv on a private JACK server with the dummy
# driver, a looped note from a JACK MIDI sequencer, the plug-in's output recorded to a WAV file
# that must hold sound. Every process is bounded in time and stopped at the end, whatever happens.
#   plays_in_jalv.sh BUNDLE PLUGIN_URI
set -euo pipefail
bundle=$1
uri=$2
here=$(cd "$(dirname "$0")" && pwd)

rate=44100
record_seconds=2
process_limit=90 # seconds any process started here may live, should this script itself be killed

source "$(dirname "${BASH_SOURCE[0]}")/../support/background_processes.sh"

# Nothing from the user's home or plug-in folders; a JACK server of this run's own.
export HOME=$work
export LV2_PATH="$(dirname "$bundle"):/usr/lib/lv2"
export JACK_DEFAULT_SERVER="quince-artefacts-$$-$RANDOM"

# Every process started so far must still run.
check_running() {
  local i
  for i in "${!pids[@]}"; do
    kill -0 "${pids[i]}" 2>/dev/null || fail "${names[i]} stopped"
  done
}

wait_for_port() {
  local port=$1
  local ports deadline=$((SECONDS + 20))
  while ((SECONDS < deadline)); do
    check_running
    ports=$(timeout 5 jack_lsp 2>/dev/null || true)
    grep -qFx "$port" <<<"$ports" && return 0
    sleep 0.2
  done
  fail "no JACK port $port after 20 s"
}

start jackd jackd --no-realtime -d dummy -r "$rate" -p 256
timeout 20 jack_wait --wait --timeout 15 >/dev/null 2>&1 || fail "the JACK server did not start"

start jalv jalv -i -x -n cloister "$uri"
wait_for_port cloister:in
wait_for_port cloister:audio_out_1
wait_for_port cloister:audio_out_2

# Middle C held for three quarters of every second.
start notes jack_midiseq notes "$rate" 0 60 $((rate * 3 / 4))
wait_for_port notes:out
timeout 10 jack_connect notes:out cloister:in || fail "could not connect the notes to the plug-in"

timeout 30 jack_rec -f "$work/played.wav" -d "$record_seconds" -b 16 cloister:audio_out_1 cloister:audio_out_2 \
  >"$work/recorder.log" 2>&1 || { names+=(recorder); fail "recording failed"; }
check_running

/usr/bin/python3 "$here/check_recording.py" "$work/played.wav" --channels 2 --rate "$rate" \
  --min-seconds "$record_seconds" || { names+=(recorder); fail "the recording does not hold the note"; }
