#!/usr/bin/env bash
# What parts cost: one file of eight parts, 60 s long (written here: eight lines on channels 1 to 8
# over a chord progression, each in its own register and rhythm, velocities 70 to 100), rendered by
# cloister-render with its channels shared among 1, 2, 4 and 8 parts, in two series:
#   - distinct instruments: RECORDER for all; then RECORDER | HORN; then RECORDER | HORN | ORGAN |
#     HARP; then each channel its own: RECORDER, HORN, ORGAN, HARP, GUITAR, BAGPIPES, CHANT, RHODES;
#   - one instrument: the same splits, every part a RECORDER, which leaves the parts' own cost.
# Default settings, 44.1 kHz, stereo, 32-bit float, seed 1. Prints markdown tables for
# docs/PERFORMANCE.md: per render the real-time factor (median of REPETITIONS renders) from the wall
# time the renderer reports (rendering and writing) and from the CPU time of its whole process (start-up
# included; steadier on a loaded machine), the instructions per second of audio in
# Consort::renderBlock (counted by callgrind on the first 12 s of the same lines, without a tail;
# COUNT=0 skips them) and the peak of the output; then per series least-squares lines through these
# costs against the number of parts. Instruction counts do not move with the machine's load.
#
# Usage: benchmarks/consort.sh [BUILD_DIR]     (default: build; REPETITIONS=N, 5 by default)
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD_DIR=${1:-"$ROOT/build"}
RENDERER="$BUILD_DIR/tools/render/cloister-render"
[ -x "$RENDERER" ] || {
  echo "consort.sh: no $RENDERER: build first (cmake --build $BUILD_DIR --target cloister-render)" >&2
  exit 1
}

REPETITIONS=${REPETITIONS:-5} COUNT=${COUNT:-1} ROOT="$ROOT" RENDERER="$RENDERER" python3 - <<'EOF'
import array, os, pathlib, re, resource, statistics, struct, subprocess, sys, tempfile

sys.path.insert(0, os.path.join(os.environ["ROOT"], "tools", "assets"))
import midi  # noqa: E402

renderer = os.environ["RENDERER"]
repetitions = int(os.environ["REPETITIONS"])
count = os.environ["COUNT"] != "0"
SECONDS, BEATS_PER_BAR = 60, 4
COUNTED_SECONDS = 12  # callgrind runs some fifty times slower: instructions are counted on an excerpt
TICKS = midi.TICKS_PER_QUARTER  # at 120 bpm
# I-vi-IV-V in C, a chord a bar, as pitch classes.
CHORDS = [(0, 4, 7), (9, 0, 4), (5, 9, 0), (7, 11, 2)]
# Per part: the lowest key it plays from, its note length in quarter notes and its velocity.
LINES = [(72, 1, 90), (67, 0.5, 80), (60, 2, 85), (55, 1, 75), (48, 4, 90), (43, 2, 70), (62, 1.5, 80), (36, 1, 100)]


def eight_part_file(seconds):
    tracks = [b"\x00\xFF\x51\x03" + struct.pack(">I", midi.TEMPO_US)[1:]]
    bars = seconds * 2 // BEATS_PER_BAR  # 120 bpm: two beats a second
    for channel, (low, length, velocity) in enumerate(LINES):
        events, now, step = b"", 0, int(length * TICKS)
        for n in range(int(bars * BEATS_PER_BAR / length)):
            tick = n * step
            chord = CHORDS[tick // (BEATS_PER_BAR * TICKS) % len(CHORDS)]
            key = next(k for k in range(low + (n % 3) * 3, 128) if k % 12 in chord)
            events += midi._vlq(tick - now) + bytes((0x90 | channel, key, velocity))
            events += midi._vlq(step - 30) + bytes((0x80 | channel, key, 0))
            now = tick + step - 30
        tracks.append(events)
    out = b"MThd" + struct.pack(">IHHH", 6, 1, len(tracks), TICKS)
    for body in tracks:
        body += b"\x00\xFF\x2F\x00"
        out += b"MTrk" + struct.pack(">I", len(body)) + body
    return out


DISTINCT = ["RECORDER", "HORN", "ORGAN", "HARP", "GUITAR", "BAGPIPES", "CHANT", "RHODES"]


def part_options(num_parts, instruments):
    if num_parts == 1:
        return ["--instrument", instruments[0]]
    size = 8 // num_parts
    return [a for p in range(num_parts)
            for a in ("--part", f"{p * size + 1}-{p * size + size}={instruments[p]}")]


def peak(wav):
    """The largest magnitude in a 32-bit float WAV file."""
    blob, pos = wav.read_bytes(), 12
    while blob[pos:pos + 4] != b"data":
        pos += 8 + struct.unpack("<I", blob[pos + 4:pos + 8])[0]
    size = struct.unpack("<I", blob[pos + 4:pos + 8])[0]
    samples = array.array("f", blob[pos + 8:pos + 8 + size])
    return max(max(samples), -min(samples))


def cpu_seconds():
    usage = resource.getrusage(resource.RUSAGE_CHILDREN)
    return usage.ru_utime + usage.ru_stime


def render(args, out, prefix=(), midi_file=None):
    """The renderer's report and the CPU time of its whole process."""
    before = cpu_seconds()
    result = subprocess.run([*prefix, renderer, "--seed", "1", "--bits", "32f", *args, str(midi_file or song),
                             str(out)],
                            check=True, capture_output=True, text=True)
    return result.stdout, cpu_seconds() - before


def instructions(args, out, work):
    """Per second of audio, in the blocks of a render of the excerpt without a tail."""
    log = work / "callgrind.out"
    render(["--tail", "0", *args], out, ["valgrind", "--tool=callgrind", f"--callgrind-out-file={log}",
                                         "--toggle-collect=Consort::renderBlock*"], excerpt)
    totals = subprocess.run(["callgrind_annotate", str(log)], capture_output=True, text=True).stdout
    counted = re.search(r"([\d,]+)\s+\(100.0%\)\s+PROGRAM TOTALS", totals).group(1)
    return int(counted.replace(",", "")) / COUNTED_SECONDS


with tempfile.TemporaryDirectory() as tmp:
    work = pathlib.Path(tmp)
    song, excerpt = work / "eight-parts.mid", work / "excerpt.mid"
    song.write_bytes(eight_part_file(SECONDS))
    excerpt.write_bytes(eight_part_file(COUNTED_SECONDS))
    out = work / "out.wav"
    audio_seconds = None
    series = {"distinct instruments": DISTINCT, "one instrument": ["RECORDER"] * 8}
    results = {}
    for name, instruments in series.items():
        for parts in (1, 2, 4, 8):
            args = part_options(parts, instruments)
            walls, cpus = [], []
            for _ in range(repetitions):
                line, cpu = render(args, out)
                audio, wall = re.search(r"Rendered ([\d.]+) s of audio in ([\d.]+) s", line).groups()
                audio_seconds = float(audio)
                walls.append(float(wall))
                cpus.append(cpu)
            loudest = peak(out)
            counted = instructions(args, out, work) if count else None
            results[name, parts] = (statistics.median(walls), statistics.median(cpus), loudest, counted)
            print(f"{name}, {parts} parts: {audio_seconds / statistics.median(walls):.1f}x, peak {loudest:.3f}",
                  file=sys.stderr)

    print(f"## Parts: {audio_seconds:.0f} s of audio (60 s of eight parts and the tail), median of {repetitions}")
    print()
    print("| series | parts | instruments | real-time factor, as the renderer reports it | "
          "the same from the CPU time of the whole process | instructions in the blocks, millions per "
          "second of audio | peak |")
    print("| --- | --- | --- | --- | --- | --- | --- |")
    for (name, parts), (wall, cpu, loudest, counted) in results.items():
        names = " ".join(series[name][:parts]) if name == "distinct instruments" else f"{parts} × RECORDER"
        millions = f"{counted / 1e6:,.1f}" if counted else "not counted"
        print(f"| {name} | {parts} | {names} | {audio_seconds / wall:.1f}× | {audio_seconds / cpu:.1f}× | "
              f"{millions} | {loudest:.3f} |")
    print()
    print("## Cost against the parts: least-squares lines through the four renders of each series")
    print()
    print("| series | per second of audio | per added part | intercept | largest distance of a point from the line |")
    print("| --- | --- | --- | --- | --- |")
    counts = [1, 2, 4, 8]
    measures = {"wall time, ms": lambda r: 1000 * r[0] / audio_seconds,
                "CPU time, ms": lambda r: 1000 * r[1] / audio_seconds}
    if count:
        measures["instructions, millions"] = lambda r: r[3] / 1e6
    for name in series:
        for measure, value in measures.items():
            points = [value(results[name, p]) for p in counts]
            slope, intercept = statistics.linear_regression(counts, points)
            distance = max(abs(v - (intercept + slope * p)) for p, v in zip(counts, points))
            print(f"| {name} | {measure} | {slope:.3f} | {intercept:.3f} | {distance:.3f} |")
EOF
