#!/usr/bin/python3
"""How loud the instrument plays: the peak and the share of samples above full scale.

Renders the opening of every MIDI file given (--seconds of it, then all notes off), and a
sixteen-note chord, at default settings on every instrument with one or more builds of
cloister-render, as 32-bit float so nothing is clipped on the way, and prints a Markdown table per
build, with the chord's mean while it is held: its DC offset. Figures for docs/LEVELS.md.

Usage: measure_levels.py [--seconds S] [--instrument NAME ...] [--label NAME=RENDERER ...] MIDI_FILE ...
       (default renderer: build/tools/render/cloister-render)
"""
import argparse
import pathlib
import struct
import subprocess
import sys
import tempfile

import numpy as np

ROOT = pathlib.Path(__file__).resolve().parents[2]
sys.path.insert(0, str(ROOT / "tools" / "assets"))
import midi  # noqa: E402
import wavio  # noqa: E402

INSTRUMENTS = ["BAGPIPES", "RECORDER", "HARP", "GUITAR", "ORGAN", "HORN", "CHANT", "RHODES"]
# Two octaves of C major in three voicings: sixteen keys struck at once, at full velocity.
CHORD = [36, 40, 43, 48, 52, 55, 60, 64, 67, 72, 76, 79, 84, 88, 91, 96]


CHORD_SECONDS = 3.0


def chord_file(hold_seconds=CHORD_SECONDS):
    """Format-0 file striking every key of CHORD at once and releasing them together."""
    events = b"\x00\xFF\x51\x03" + struct.pack(">I", midi.TEMPO_US)[1:]
    for note in CHORD:
        events += b"\x00" + bytes((0x90, note, 127))
    hold = int(hold_seconds * midi.TICKS_PER_SECOND)
    for i, note in enumerate(CHORD):
        events += midi._vlq(hold if i == 0 else 0) + bytes((0x80, note, 0))
    events += b"\x00\xFF\x2F\x00"
    header = b"MThd" + struct.pack(">IHHH", 6, 0, 1, midi.TICKS_PER_QUARTER)
    return header + b"MTrk" + struct.pack(">I", len(events)) + events


def read_variable_length(data, pos):
    value = 0
    while True:
        byte = data[pos]
        pos += 1
        value = (value << 7) | (byte & 0x7F)
        if byte < 0x80:
            return value, pos


def track_events(body):
    """(absolute tick, event bytes) of one track, running status written out."""
    pos, tick, status = 0, 0, None
    while pos < len(body):
        delta, pos = read_variable_length(body, pos)
        tick += delta
        start = pos
        if body[pos] in (0xFF, 0xF0, 0xF7):
            kind = body[pos]
            pos += 2 if kind == 0xFF else 1
            length, pos = read_variable_length(body, pos)
            pos += length
            yield tick, body[start:pos]
            continue
        if body[pos] & 0x80:
            status = body[pos]
            pos += 1
        size = 1 if status & 0xF0 in (0xC0, 0xD0) else 2
        yield tick, bytes((status,)) + body[pos:pos + size]
        pos += size


def opening(data, seconds):
    """The file cut after `seconds` (by its tempo map), with all notes off on every channel there."""
    format_, ntracks, division = struct.unpack(">HHH", data[8:14])
    chunks, pos = [], 8 + struct.unpack(">I", data[4:8])[0]
    while pos + 8 <= len(data):
        size = struct.unpack(">I", data[pos + 4:pos + 8])[0]
        if data[pos:pos + 4] == b"MTrk":
            chunks.append(list(track_events(data[pos + 8:pos + 8 + size])))
        pos += 8 + size
    tempos = sorted((t, int.from_bytes(e[3:6], "big")) for track in chunks for t, e in track
                    if e[:2] == b"\xFF\x51")
    limit, elapsed, last_tick, tempo = None, 0.0, 0, 500000
    for tick, new_tempo in tempos + [(None, None)]:
        span = (tick - last_tick if tick is not None else 1 << 40) * tempo / 1e6 / division
        if elapsed + span >= seconds:
            limit = last_tick + int((seconds - elapsed) * 1e6 * division / tempo)
            break
        elapsed, last_tick, tempo = elapsed + span, tick, new_tempo
    out = b"MThd" + struct.pack(">IHHH", 6, format_, len(chunks), division)
    for i, track in enumerate(chunks):
        body, previous = b"", 0
        for tick, event in track:
            if tick > limit or event[:2] == b"\xFF\x2F":
                continue
            body += midi._vlq(tick - previous) + event
            previous = tick
        if i == 0:
            for channel in range(16):
                body += midi._vlq(limit - previous) + bytes((0xB0 | channel, 123, 0))
                previous = limit
        body += b"\x00\xFF\x2F\x00"
        out += b"MTrk" + struct.pack(">I", len(body)) + body
    return out


def levels(renderer, midi_file, instrument, work, held_seconds=0.0):
    """Peak, samples above full scale, samples, and the mean (the DC offset) of the first
    `held_seconds`."""
    out = work / "out.wav"
    subprocess.run([renderer, "--quiet", "--bits", "32f", "--seed", "1", "--instrument", instrument,
                    str(midi_file), str(out)], check=True, stderr=subprocess.DEVNULL)
    rate, samples = wavio.read_float(out)
    magnitude = np.abs(samples)
    held = samples[:int(held_seconds * rate)]
    mean = float(held.mean()) if held.size else 0.0
    return float(magnitude.max()), int(np.count_nonzero(magnitude > 1.0)), magnitude.size, mean


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--label", action="append", default=[],
                        help="NAME=RENDERER, once per build to compare")
    parser.add_argument("--seconds", type=float, default=60.0, help="how much of each tune to play")
    parser.add_argument("--instrument", action="append", choices=INSTRUMENTS,
                        help="measure only this instrument (repeatable; default: all)")
    parser.add_argument("midi_files", nargs="*", type=pathlib.Path)
    args = parser.parse_args()
    builds = [label.rsplit("=", 1) for label in args.label] or [
        ["build", str(ROOT / "build" / "tools" / "render" / "cloister-render")]]

    with tempfile.TemporaryDirectory() as tmp:
        work = pathlib.Path(tmp)
        chord = work / "chord16.mid"
        chord.write_bytes(chord_file())
        tunes = []
        for i, source in enumerate(args.midi_files):
            tunes.append(work / f"tune{i}.mid")
            tunes[-1].write_bytes(opening(source.read_bytes(), args.seconds))
        for name, renderer in builds:
            print(f"\n### {name}: the first {args.seconds:g} s of {len(tunes)} tunes, and a sixteen-note chord "
                  "at velocity 127\n")
            print("| instrument | tunes above full scale | tunes' highest peak | samples above full scale "
                  "| chord peak | chord samples above full scale | chord mean while held |")
            print("| --- | --- | --- | --- | --- | --- | --- |")
            for instrument in args.instrument or INSTRUMENTS:
                measured = [levels(renderer, f, instrument, work) for f in tunes]
                chord_peak, chord_over, chord_size, chord_mean = levels(renderer, chord, instrument, work,
                                                                        CHORD_SECONDS)
                loud = sum(1 for peak, *_ in measured if peak > 1.0)
                peak = max((p for p, *_ in measured), default=0.0)
                share = sum(m[1] for m in measured) / max(sum(m[2] for m in measured), 1)
                print(f"| {instrument} | {loud} of {len(measured)} | {peak:.3f} | {100 * share:.3f} % "
                      f"| {chord_peak:.3f} | {100 * chord_over / chord_size:.2f} % | {chord_mean:+.3f} |",
                      flush=True)


if __name__ == "__main__":
    main()
