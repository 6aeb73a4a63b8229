#!/usr/bin/python3
"""Checks the embedded recordings and icons as the player will use them.

    /usr/bin/python3 tests/assets/check_assets.py RESOURCES_DIR

Prints one line per failed case and then "N passed, M failed"; exits 1 if
anything failed.  Needs only numpy.
"""
import os
import re
import struct
import sys
import zlib

import numpy as np

RATE = 44100
MAX_FRAMES = 176400
SUSTAIN_FRAMES = 176400
LOOP_FADE = 4410                  # the player's loop crossfade, 0.1 s
DRONE_WRAP = 106512               # shared drone position wraps here
PITCH_TOLERANCE_CENTS = 5.0

PLUCKED = ("guitar_A1 guitar_A3 guitar_A5 guitar_As3 guitar_As5 guitar_B2 "
           "guitar_B4 guitar_C2 guitar_C4 guitar_C6 guitar_Cs4 guitar_D2 "
           "guitar_D4 guitar_Ds2 guitar_Ds5 guitar_E3 guitar_E5 guitar_F3 "
           "guitar_F5 guitar_Fs4 guitar_G1 guitar_G3 guitar_G5 guitar_Gs3 "
           "harp_A2 harp_A6 harp_B1 harp_B3 harp_B5 harp_B6 harp_C5 harp_D2 "
           "harp_D6 harp_D7 harp_E1 harp_E3 harp_E5 harp_F2 harp_F4 harp_F6 "
           "harp_F7 harp_G1 harp_G3 harp_G5").split()
SUSTAINED = ("F4_31 G4_31 A4_31 As4_31 B4_31 C5_31 Cs5_31 D5_31 Ds5_31 E5_31 "
             "F5_31 Fs5_31 G5_31 "
             "recorder_A5 recorder_A6 recorder_As5 recorder_B5 recorder_C5 "
             "recorder_C6 recorder_Cs6 recorder_D5 recorder_D6 recorder_E5 "
             "recorder_E6 recorder_F5 recorder_F6 recorder_Fs5 recorder_G5 "
             "recorder_G6 recorder_Gs5 "
             "organ_C2 organ_C3 organ_C4 organ_C5 organ_C6 organ_C7 organ_Fs2 "
             "organ_Fs3 organ_Fs4 organ_Fs5 organ_Fs6 horn_C4 horn_C5").split()
DRONES = {"drone_G2_1": DRONE_WRAP, "drone_G3_3": 176400}   # name -> frames
ICONS = ("icon_cloister_bagpipe_64 icon_wooden_recorder_64 icon_celtic_harp_64 "
         "icon_cloister_lute_64 icon_gothic_pipe_64 icon_cloister_brass_64 "
         "icon_hooded_monk_64 icon_electric_piano_64").split()


def root_of(name):
    """MIDI root from the note in the name: 12 * (octave + 1) + semitone."""
    letter, sharp, octave = re.search(r"(?:^|_)([A-G])(s?)(\d)(?:_|$)", name).groups()
    semitone = {"C": 0, "D": 2, "E": 4, "F": 5, "G": 7, "A": 9, "B": 11}[letter]
    return 12 * (int(octave) + 1) + semitone + (sharp == "s")


def hz(note):
    return 440.0 * 2.0 ** ((note - 69) / 12.0)


# --- WAV -------------------------------------------------------------------

def read_wav(path):
    """(chunk ids in order, fmt fields, INFO dict, int16 samples) or raise."""
    with open(path, "rb") as f:
        blob = f.read()
    if blob[:4] != b"RIFF" or blob[8:12] != b"WAVE":
        raise ValueError("not RIFF/WAVE")
    if struct.unpack("<I", blob[4:8])[0] != len(blob) - 8:
        raise ValueError("RIFF size does not match the file")
    pos, ids, fmt, info, data = 12, [], None, {}, None
    while pos < len(blob):
        cid = blob[pos:pos + 4]
        size = struct.unpack("<I", blob[pos + 4:pos + 8])[0]
        body = blob[pos + 8:pos + 8 + size]
        if len(body) != size:
            raise ValueError(f"chunk {cid!r} runs past the end")
        ids.append(cid.decode("latin-1"))
        if cid == b"fmt ":
            fmt = struct.unpack("<HHIIHH", body[:16]) + (size,)
        elif cid == b"LIST":
            if body[:4] != b"INFO":
                raise ValueError("LIST is not INFO")
            p = 4
            while p < len(body):
                key, n = body[p:p + 4].decode("latin-1"), struct.unpack("<I", body[p + 4:p + 8])[0]
                info[key] = body[p + 8:p + 8 + n].rstrip(b"\0").decode("latin-1")
                p += 8 + n + (n & 1)
        elif cid == b"data":
            data = np.frombuffer(body, "<i2")
        pos += 8 + size + (size & 1)
    return ids, fmt, info, data


def check_format(name, ids, fmt, info, data):
    problems = []
    if ids != ["fmt ", "LIST", "data"]:
        problems.append(f"chunks {ids}, want fmt /LIST/data")
    if fmt is None or fmt[:6] != (1, 1, RATE, RATE * 2, 2, 16) or fmt[6] != 16:
        problems.append(f"fmt {fmt}, want PCM mono 44100 Hz 16 bit")
    if info.get("INAM") != name:
        problems.append(f"INAM {info.get('INAM')!r}")
    if not info.get("ICOP"):
        problems.append("no ICOP")
    frames = 0 if data is None else len(data)
    want = SUSTAIN_FRAMES if name in SUSTAINED else DRONES.get(name)
    if not 1 <= frames <= MAX_FRAMES:
        problems.append(f"{frames} frames, want 1..{MAX_FRAMES}")
    elif want is not None and frames != want:
        problems.append(f"{frames} frames, want {want}")
    return problems


# --- pitch -----------------------------------------------------------------

def partial_tracks(x, f_ref, multiples):
    """For each multiple m of f_ref: (mean magnitude, frequency) of the
    strongest peak within 3 % of m * f_ref, the frequency from the phase
    advance between frames a quarter frame apart (phase vocoder), which
    needs no interpolation and is exact for a steady partial."""
    n = 1 << int(np.ceil(np.log2(max(8 * RATE / f_ref, 4096))))
    hop = n // 4
    win = np.hanning(n)
    starts = range(0, len(x) - n - hop, n // 2)
    a = np.array([np.fft.rfft(win * x[s:s + n]) for s in starts])
    b = np.array([np.fft.rfft(win * x[s + hop:s + hop + n]) for s in starts])
    mag = np.abs(a).mean(axis=0)
    out = []
    for m in multiples:
        lo = int(np.floor(m * f_ref * 0.97 * n / RATE))
        hi = int(np.ceil(m * f_ref * 1.03 * n / RATE)) + 1
        if hi >= len(mag) - 1:
            out.append((0.0, 0.0))
            continue
        k = lo + int(np.argmax(mag[lo:hi]))
        advance = np.angle(b[:, k] * np.conj(a[:, k])) - 2 * np.pi * k * hop / n
        advance = (advance + np.pi) % (2 * np.pi) - np.pi
        weights = np.abs(a[:, k])
        dev = np.sum(weights * advance) / np.sum(weights)
        out.append((mag[k], (k + dev * n / (2 * np.pi * hop)) * RATE / n))
    return out


def pitch_cents(x, root, steady_from_s, span_s):
    """Cents of the note's fundamental from its root, or None and a reason.

    The fundamental must be there (not more than 30 dB under the strongest
    of the first six partials) and nothing may sit an octave under it (a
    recording an octave low would otherwise pass on its even partials).
    The pitch is the magnitude-weighted mean of partial_frequency / number
    over the first six partials within 30 dB of the strongest.
    """
    f_ref = hz(root)
    onset = int(np.nonzero(np.abs(x) >= np.abs(x).max() * 0.01)[0][0])
    seg = x[onset + int(steady_from_s * RATE):onset + int((steady_from_s + span_s) * RATE)]
    tracks = partial_tracks(seg, f_ref, [0.5, 1, 2, 3, 4, 5, 6])
    sub, parts = tracks[0], tracks[1:]
    top = max(m for m, _ in parts)
    if parts[0][0] < top * 10 ** (-30 / 20):
        return None, "no fundamental near the root"
    if sub[0] > parts[0][0] * 10 ** (-26 / 20):
        return None, "strong partial an octave below the root"
    num = den = 0.0
    for h, (m, f) in enumerate(parts, start=1):
        if m >= top * 10 ** (-30 / 20):
            num += m * f / h
            den += m
    return 1200 * np.log2(num / den / f_ref), ""


# --- loops -------------------------------------------------------------------

def discontinuity(x, at, near=64):
    """How much the step and the curvature (second difference) of x within
    `near` frames of index `at` exceed the largest elsewhere in x: about 1
    or less for a join that the signal could have made itself."""
    ratios = []
    for order in (1, 2):
        d = np.abs(np.diff(x, order))
        zone = slice(at - near, at + near)
        rest = np.concatenate((d[:at - near], d[at + near:]))
        ratios.append(d[zone].max() / rest.max())
    return max(ratios)


def play_loop_seam(d, after):
    """The player's output from the start of a held note until `after`
    frames past the first loop wrap.

    Loop region [7L/10, L).  While R < 0.1 s remain before the end the
    output is d[L - R] * R/X + d[loopStart - R] * (1 - R/X): the loop end is
    faded into the frames leading up to loopStart, and at the end the
    player carries on from loopStart where those frames leave off.
    """
    length = len(d)
    start = 7 * length // 10
    r = np.arange(LOOP_FADE, 0, -1)
    faded = d[length - r] * (r / LOOP_FADE) + d[start - r] * (1 - r / LOOP_FADE)
    return np.concatenate((d[:length - LOOP_FADE], faded, d[start:start + after]))


def block_db(x, block):
    n = len(x) // block
    rms = np.sqrt(np.mean(x[:n * block].reshape(n, block) ** 2, axis=1))
    return 20 * np.log10(rms + 1e-9)


def check_loop(d):
    """(seam, level low, level high) of a held note's first loop wrap.

    Seam: the recording's frame L - 1 followed straight by loopStart, 0.1 s
    either side, as discontinuity() sees it.  The loop must join by itself:
    the player's crossfade then mixes two copies of the same sound.
    Level: the player's output in 50 ms blocks from 0.6 s before the wrap
    to 0.2 s after it, against the range of the note's own level from 0.5 s
    to loopStart (dB outside that range; 0 when inside): a crossfade of
    material that does not match dips.
    """
    length = len(d)
    start = 7 * length // 10
    joined = np.concatenate((d[length - LOOP_FADE:], d[start:start + LOOP_FADE]))
    seam = discontinuity(joined, LOOP_FADE)
    out = play_loop_seam(d, int(0.3 * RATE))
    block = RATE // 20
    zone = block_db(out[length - 12 * block:length + 4 * block], block)
    own = block_db(d[RATE // 2:start], block)
    return seam, min(0.0, zone.min() - own.min()), max(0.0, zone.max() - own.max())


def check_drone(y):
    """(seam, repeat): the wrap DRONE_WRAP - 1 -> 0 as discontinuity() sees
    it, 0.1 s either side; and how far the frames after DRONE_WRAP stray from
    repeating the loop (fraction of its peak)."""
    loop = y[:DRONE_WRAP]
    joined = np.concatenate((loop[-LOOP_FADE:], loop[:LOOP_FADE]))
    repeat = np.abs(y[DRONE_WRAP:] - y[:len(y) - DRONE_WRAP]).max() if len(y) > DRONE_WRAP else 0.0
    return discontinuity(joined, LOOP_FADE), repeat / np.abs(loop).max()


# --- PNG ---------------------------------------------------------------------

def read_png_rgba(path):
    """(width, height, colour type, bit depth, pixels) decoding the zlib
    stream and undoing the scanline filters."""
    with open(path, "rb") as f:
        blob = f.read()
    if blob[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError("not a PNG")
    pos, idat, ihdr = 8, b"", None
    while pos < len(blob):
        n = struct.unpack(">I", blob[pos:pos + 4])[0]
        kind, body = blob[pos + 4:pos + 8], blob[pos + 8:pos + 8 + n]
        if zlib.crc32(kind + body) != struct.unpack(">I", blob[pos + 8 + n:pos + 12 + n])[0]:
            raise ValueError(f"bad CRC in {kind!r}")
        if kind == b"IHDR":
            ihdr = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        pos += 12 + n
    w, h, depth, colour, _, _, interlace = ihdr
    if (depth, colour, interlace) != (8, 6, 0):
        return w, h, colour, depth, None
    raw = zlib.decompress(idat)
    stride, bpp = 4 * w, 4
    rows, prev = [], np.zeros(stride, np.int32)
    for y in range(h):
        ftype = raw[y * (stride + 1)]
        line = np.frombuffer(raw, np.uint8, stride, y * (stride + 1) + 1).astype(np.int32)
        cur = np.zeros(stride, np.int32)
        for i in range(stride):
            left = cur[i - bpp] if i >= bpp else 0
            up, ul = prev[i], (prev[i - bpp] if i >= bpp else 0)
            if ftype == 0:
                pred = 0
            elif ftype == 1:
                pred = left
            elif ftype == 2:
                pred = up
            elif ftype == 3:
                pred = (left + up) // 2
            else:
                p = left + up - ul
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - ul)
                pred = left if pa <= pb and pa <= pc else (up if pb <= pc else ul)
            cur[i] = (line[i] + pred) & 0xFF
        rows.append(cur)
        prev = cur
    return w, h, colour, depth, np.array(rows).reshape(h, w, 4)


# --- main --------------------------------------------------------------------

def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    resources = sys.argv[1]
    passed, failed = 0, 0
    figures = {"pitch": [], "seam": [], "level": [], "drone": []}

    def case(label, problems):
        nonlocal passed, failed
        if problems:
            failed += 1
            print(f"FAIL {label}: {'; '.join(problems)}")
        else:
            passed += 1

    for name in SUSTAINED + PLUCKED + list(DRONES):
        path = os.path.join(resources, "samples", name + ".wav")
        try:
            ids, fmt, info, data = read_wav(path)
        except (OSError, ValueError, struct.error) as e:
            case(f"{name} format", [str(e)])
            continue
        problems = check_format(name, ids, fmt, info, data)
        case(f"{name} format", problems)
        if problems:
            continue
        x = data.astype(np.float64) / 32768.0
        root = root_of(name)
        # Plucked: the first 1.5 s after the attack.  Held notes and drones:
        # from 0.5 s to the end, loop included.
        cents, why = (pitch_cents(x, root, 0.08, 1.5) if name in PLUCKED
                      else pitch_cents(x, root, 0.5, 3.5))
        if cents is None:
            case(f"{name} pitch", [why])
        else:
            figures["pitch"].append((abs(cents), name))
            case(f"{name} pitch", [] if abs(cents) <= PITCH_TOLERANCE_CENTS else
                 [f"{cents:+.1f} cents from root {root}"])
        if name in SUSTAINED:
            jump, low, high = check_loop(x)
            figures["seam"].append((jump, name))
            figures["level"].append((low, name))
            problems = []
            if jump > 1.25:
                problems.append(f"loop seam {jump:.2f}x the largest step/curvature nearby")
            if low < -2.0 or high > 2.0:
                problems.append(f"level at the loop seam {low:+.1f}/{high:+.1f} dB "
                                "outside the note's own range")
            case(f"{name} loop seam", problems)
        if name in DRONES:
            seam, repeat = check_drone(x)
            figures["drone"].append((seam, name))
            problems = []
            if seam > 1.25:
                problems.append(f"wrap at {DRONE_WRAP}: {seam:.2f}x the largest "
                                "step/curvature nearby")
            if repeat > 0.001:
                problems.append(f"does not repeat the loop after {DRONE_WRAP} frames")
            case(f"{name} drone wrap", problems)

    for name in ICONS:
        path = os.path.join(resources, "icons", name + ".png")
        try:
            w, h, colour, depth, px = read_png_rgba(path)
        except (OSError, ValueError, struct.error, zlib.error, TypeError) as e:
            case(f"{name} icon", [str(e)])
            continue
        problems = []
        if (w, h, colour, depth) != (64, 64, 6, 8):
            problems.append(f"{w}x{h} colour type {colour} depth {depth}, want 64x64 RGBA 8 bit")
        else:
            alpha = px[:, :, 3]
            if alpha[0, 0] or alpha[0, -1] or alpha[-1, 0] or alpha[-1, -1]:
                problems.append("corners not transparent")
            if (alpha > 128).mean() < 0.04:
                problems.append("hardly anything drawn")
        case(f"{name} icon", problems)

    for key, label in (("pitch", "worst pitch error (cents)"),
                       ("seam", "worst loop seam (x largest step/curvature nearby)"),
                       ("level", "loop seam level below the note's own range (dB)"),
                       ("drone", "worst drone wrap (x largest step/curvature nearby)")):
        if figures[key]:
            worst = min(figures[key]) if key == "level" else max(figures[key])
            print(f"{label}: {worst[0]:.2f} ({worst[1]})")
    print(f"{passed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
