#!/usr/bin/env bash
# Renders the same sixteen held notes with cloister-render and with Debian's fluidsynth, several
# times each, and prints how the wall times compare. Also prints the renderer's own real-time factor
# for every instrument. Figures for docs/PERFORMANCE.md.
#
# Usage: tools/render/compare_speed.sh [BUILD_DIR]     (default: build; RUNS=N sets the repetitions,
#        INSTRUMENT=NAME the instrument of the timed renders, BAGPIPES by default)
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
BUILD_DIR=${1:-"$ROOT/build"}
RENDER="$BUILD_DIR/tools/render/cloister-render"
SOUNDFONT=/usr/share/sounds/sf2/FluidR3_GM.sf2
RUNS=${RUNS:-10}
INSTRUMENT=${INSTRUMENT:-BAGPIPES}
INSTRUMENTS=(BAGPIPES RECORDER HARP GUITAR ORGAN HORN CHANT RHODES)

log() { printf '\033[1;36m[compare_speed]\033[0m %s\n' "$*" >&2; }
die() { printf '\033[1;31m[compare_speed] error:\033[0m %s\n' "$*" >&2; exit 1; }

[ -x "$RENDER" ] || die "no renderer at $RENDER: build first (cmake --build $BUILD_DIR --target cloister-render)"
if ! command -v fluidsynth >/dev/null || ! command -v hyperfine >/dev/null || [ ! -f "$SOUNDFONT" ]; then
  log "installing fluidsynth, its General MIDI sound font and hyperfine"
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq fluidsynth fluid-soundfont-gm hyperfine >/dev/null
fi

WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT

# Sixteen notes, C3 up to D5 in whole tones, struck together and held for ten seconds at 120 bpm;
# and one short note, whose render costs little more than each program's start-up.
python3 - "$WORK" <<'EOF'
import struct, sys

def delta(ticks):
    out = [ticks & 0x7F]
    ticks >>= 7
    while ticks:
        out.insert(0, (ticks & 0x7F) | 0x80)
        ticks >>= 7
    return bytes(out)

def write_chord(path, notes, held_ticks):
    track = delta(0) + b"\xff\x51\x03" + (500000).to_bytes(3, "big")  # 120 bpm
    track += b"".join(delta(0) + bytes([0x90, n, 100]) for n in notes)
    track += b"".join(delta(held_ticks if i == 0 else 0) + bytes([0x80, n, 0]) for i, n in enumerate(notes))
    track += delta(0) + b"\xff\x2f\x00"
    with open(path, "wb") as f:
        f.write(b"MThd" + struct.pack(">IHHH", 6, 0, 1, 960) + b"MTrk" + struct.pack(">I", len(track)) + track)

write_chord(f"{sys.argv[1]}/held16.mid", range(48, 80, 2), 20 * 960)  # twenty quarter notes
write_chord(f"{sys.argv[1]}/blip.mid", [60], 96)
EOF

log "renderer's own report, median of 5 renders per instrument"
printf '| instrument | real-time factor |\n| --- | --- |\n'
for instrument in "${INSTRUMENTS[@]}"; do
  for _ in 1 2 3 4 5; do
    "$RENDER" --instrument "$instrument" --seed 1 "$WORK/held16.mid" "$WORK/cloister.wav" 2>/dev/null |
      sed -E 's/.*\(([0-9.]+)x real time\).*/\1/'
  done | sort -n | sed -n 3p | xargs printf "| $instrument | %sx |\n"
done

log "whole-program wall times, $RUNS runs each after 2 warm-ups, cloister-render playing $INSTRUMENT"
render_command() { echo "$RENDER --quiet --seed 1 --instrument $INSTRUMENT $WORK/$1.mid $WORK/cloister-$1.wav"; }
fluidsynth_command() { echo "fluidsynth -ni -q -R 0 -C 0 -r 44100 -F $WORK/fluid-$1.wav $SOUNDFONT $WORK/$1.mid"; }
hyperfine --style basic --warmup 2 --runs "$RUNS" --export-json "$WORK/times.json" \
  -n "cloister-render held16" "$(render_command held16)" -n "fluidsynth held16" "$(fluidsynth_command held16)" \
  -n "cloister-render blip" "$(render_command blip)" -n "fluidsynth blip" "$(fluidsynth_command blip)"

python3 - "$WORK" <<'EOF'
import json, sys, wave
work = sys.argv[1]
median = {r["command"]: r["median"] for r in json.load(open(f"{work}/times.json"))["results"]}
def audio_seconds(name):
    with wave.open(f"{work}/{name}.wav") as w:
        return w.getnframes() / w.getframerate()
def ratio(fluidsynth, cloister):
    return f"{fluidsynth / cloister:.2f}"
print(f"audio of the held notes: cloister-render {audio_seconds('cloister-held16'):.2f} s, "
      f"fluidsynth {audio_seconds('fluid-held16'):.2f} s")
print("wall time ratio fluidsynth / cloister-render, medians of the runs (above 1: cloister-render is faster)")
print(f"  whole run, sixteen held notes:     {ratio(median['fluidsynth held16'], median['cloister-render held16'])}")
print(f"  start-up, one short note:          {ratio(median['fluidsynth blip'], median['cloister-render blip'])}")
print("  rendering alone (held minus short): " + ratio(median['fluidsynth held16'] - median['fluidsynth blip'],
      median['cloister-render held16'] - median['cloister-render blip']))
EOF
