#!/usr/bin/env bash
# Renders the same sixteen held notes with cloister-render and with Debian's fluidsynth, many times
# each, and prints how the wall times compare in two pairings. First it prints the renderer's own
# real-time factor for every instrument. Figures for docs/PERFORMANCE.md.
#
# The two pairings:
#   as they play  fluidsynth -R 1 -C 1: reverb and chorus on, as it plays without either option.
#                 cloister-render at the instrument's defaults: reverb mix 30 %, size 50 %.
#   effects off   fluidsynth -R 0 -C 0: its reverb and chorus units are switched off. cloister-render
#                 --set reverbMix=0: the reverb's wet gain is 0 and its dry gain 1, so none of it is
#                 heard. The renderer has no other switch for the reverb; whether the engine still runs
#                 the reverb's delay lines at a mix of 0 is the engine's business, and the real-time
#                 table shows both mixes so that the difference is there to read.
#
# Usage: tools/render/compare_speed.sh [BUILD_DIR]     (default: build)
#   RUNS=N                   timed runs of each command, after 2 warm-ups (default 20)
#   INSTRUMENTS="A B ..."    the instruments cloister-render plays in the timed runs, each against
#                            fluidsynth's piano (default: $INSTRUMENT, or BAGPIPES)
# Tables go to stdout, hyperfine's own reports and progress to stderr:
#   INSTRUMENTS="BAGPIPES CHANT RHODES" tools/render/compare_speed.sh build > speed.md
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
BUILD_DIR=${1:-"$ROOT/build"}
RENDER="$BUILD_DIR/tools/render/cloister-render"
SOUNDFONT=/usr/share/sounds/sf2/FluidR3_GM.sf2
RUNS=${RUNS:-20}
read -r -a TIMED_INSTRUMENTS <<<"${INSTRUMENTS:-${INSTRUMENT:-BAGPIPES}}"
ALL_INSTRUMENTS=(BAGPIPES RECORDER HARP GUITAR ORGAN HORN CHANT RHODES)

log() { printf '\033[1;36m[compare_speed]\033[0m %s\n' "$*" >&2; }
die() { printf '\033[1;31m[compare_speed] error:\033[0m %s\n' "$*" >&2; exit 1; }

[ -x "$RENDER" ] || die "no renderer at $RENDER: build first (cmake --build $BUILD_DIR --target cloister-render)"
for instrument in "${TIMED_INSTRUMENTS[@]}"; do
  [[ " ${ALL_INSTRUMENTS[*]} " == *" $instrument "* ]] || die "unknown instrument '$instrument' (one of ${ALL_INSTRUMENTS[*]})"
done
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

# The options that make each program play as it plays, or with its effects off.
declare -A RENDER_EFFECTS=([play]="" [off]="--set reverbMix=0")
declare -A FLUIDSYNTH_EFFECTS=([play]="-R 1 -C 1" [off]="-R 0 -C 0")
PAIRINGS=(play off)

# The renderer's real-time factor (its own report: rendering and writing, start-up excluded),
# median of 5 renders.
realtime_factor() {
  local instrument=$1 pairing=$2
  for _ in 1 2 3 4 5; do
    # shellcheck disable=SC2086 # the effect options are words to split
    "$RENDER" --instrument "$instrument" --seed 1 ${RENDER_EFFECTS[$pairing]} "$WORK/held16.mid" "$WORK/rtf.wav" 2>/dev/null |
      sed -E 's/.*\(([0-9.]+)x real time\).*/\1/'
  done | sort -n | sed -n 3p
}

log "renderer's own report, median of 5 renders per instrument and reverb mix"
echo "## cloister-render's own real-time factor, sixteen held notes"
echo
printf '| instrument | as it plays (reverb mix 30 %%) | reverb mix 0 |\n| --- | --- | --- |\n'
for instrument in "${ALL_INSTRUMENTS[@]}"; do
  printf '| %s | %sx | %sx |\n' "$instrument" "$(realtime_factor "$instrument" play)" "$(realtime_factor "$instrument" off)"
done
echo

# The two programs' commands: render_command|fluidsynth_command INSTRUMENT PAIRING held16|blip
render_command() {
  echo "$RENDER --quiet --seed 1 --instrument $1 ${RENDER_EFFECTS[$2]} $WORK/$3.mid $WORK/cloister-$1-$2-$3.wav"
}
fluidsynth_command() {
  echo "fluidsynth -ni -q ${FLUIDSYNTH_EFFECTS[$2]} -r 44100 -F $WORK/fluid-$1-$2-$3.wav $SOUNDFONT $WORK/$3.mid"
}

# Each instrument and pairing is one hyperfine call with four commands, so the ratios come from runs
# made one right after another.
for instrument in "${TIMED_INSTRUMENTS[@]}"; do
  for pairing in "${PAIRINGS[@]}"; do
    log "wall times of $instrument, pairing '$pairing': $RUNS runs each after 2 warm-ups"
    hyperfine --style basic --warmup 2 --runs "$RUNS" --export-json "$WORK/times-$instrument-$pairing.json" \
      -n "cloister-render held16" "$(render_command "$instrument" "$pairing" held16)" \
      -n "fluidsynth held16" "$(fluidsynth_command "$instrument" "$pairing" held16)" \
      -n "cloister-render blip" "$(render_command "$instrument" "$pairing" blip)" \
      -n "fluidsynth blip" "$(fluidsynth_command "$instrument" "$pairing" blip)" >&2
  done
done

python3 - "$WORK" "$RUNS" "${TIMED_INSTRUMENTS[@]}" <<'EOF'
import json, random, statistics, sys, wave

work, runs, instruments = sys.argv[1], int(sys.argv[2]), sys.argv[3:]
pairings = {
    "play": ("as they play", "fluidsynth's reverb and chorus on; ours at its defaults, reverb mix 30 %"),
    "off": ("effects off", "fluidsynth -R 0 -C 0; ours with --set reverbMix=0 (wet gain 0, dry gain 1)"),
}

def times(instrument, pairing):
    with open(f"{work}/times-{instrument}-{pairing}.json") as f:
        return {r["command"]: r["times"] for r in json.load(f)["results"]}

def audio_seconds(name):
    with wave.open(f"{work}/{name}-held16.wav") as w:
        return w.getnframes() / w.getframerate()

def ratios(t):
    """fluidsynth's time over ours: whole run, start-up, rendering alone (held minus short note)."""
    m = {command: statistics.median(samples) for command, samples in t.items()}
    ours = m["cloister-render held16"] - m["cloister-render blip"]
    theirs = m["fluidsynth held16"] - m["fluidsynth blip"]
    return (m["fluidsynth held16"] / m["cloister-render held16"], m["fluidsynth blip"] / m["cloister-render blip"],
            theirs / ours if ours > 0 else float("nan"))

def rendering_alone_range(t, resamples=2000):
    """5th and 95th percentile of the rendering-alone ratio over the runs resampled with replacement."""
    rng = random.Random(1)
    found = sorted(r for r in (ratios({c: rng.choices(s, k=len(s)) for c, s in t.items()})[2] for _ in range(resamples))
                   if r == r)
    if not found:
        return "n/a"
    return f"{found[len(found) // 20]:.2f}–{found[len(found) * 19 // 20]:.2f}"

print(f"## Against fluidsynth: wall time ratio, fluidsynth ÷ cloister-render (above 1: cloister-render is faster)")
print()
print(f"Medians of {runs} runs of each command after 2 warm-ups; fluidsynth plays its piano in every row.")
print("Rendering alone is (sixteen held notes − one short note) of each program; its range is the 5th to")
print("95th percentile of that ratio over the runs resampled.")
for key, (name, meaning) in pairings.items():
    print(f"- {name}: {meaning}")
print()
print("| instrument | pairing | whole run | start-up | rendering alone | rendering alone, 90 % range |")
print("| --- | --- | --- | --- | --- | --- |")
for instrument in instruments:
    for key, (name, _) in pairings.items():
        t = times(instrument, key)
        whole, start, alone = ratios(t)
        print(f"| {instrument} | {name} | {whole:.2f} | {start:.2f} | {alone:.2f} | {rendering_alone_range(t)} |")
print()
print("Median wall times in ms, and the length of the held notes' audio:")
print()
print("| instrument | pairing | ours, held | ours, short | fluidsynth, held | fluidsynth, short | audio: ours / fluidsynth |")
print("| --- | --- | --- | --- | --- | --- | --- |")
for instrument in instruments:
    for key, (name, _) in pairings.items():
        m = {c: 1000 * statistics.median(s) for c, s in times(instrument, key).items()}
        lengths = (f"{audio_seconds(f'cloister-{instrument}-{key}'):.2f} s / "
                   f"{audio_seconds(f'fluid-{instrument}-{key}'):.2f} s")
        print(f"| {instrument} | {name} | {m['cloister-render held16']:.0f} | {m['cloister-render blip']:.0f} | "
              f"{m['fluidsynth held16']:.0f} | {m['fluidsynth blip']:.0f} | {lengths} |")
EOF
