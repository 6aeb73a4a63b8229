"""Render one note of the General MIDI soundfont with fluidsynth."""
import hashlib
import os
import subprocess

import midi
import wavio

SOUNDFONT = "/usr/share/sounds/sf2/FluidR3_GM.sf2"
VELOCITY = 100


def render(workdir, program, note, hold_s, tail_s, bend=8192):
    """Return the rendered stereo float frames (44.1 kHz) for one note."""
    song = midi.one_note(program, note, VELOCITY, hold_s, tail_s, bend)
    tag = hashlib.sha256(song).hexdigest()[:16]
    mid = os.path.join(workdir, f"p{program}_n{note}_{tag}.mid")
    wav = mid[:-4] + ".wav"
    if not os.path.exists(wav):
        with open(mid, "wb") as f:
            f.write(song)
        # No reverb/chorus: the player adds its own room; -g 0.5 leaves
        # headroom (gain is set per instrument afterwards).
        subprocess.run(
            ["fluidsynth", "-ni", "-q", "-R", "0", "-C", "0", "-g", "0.5",
             "-r", "44100", "-O", "float", "-T", "wav",
             "-o", "synth.dynamic-sample-loading=1",
             "-F", wav + ".part", SOUNDFONT, mid],
            check=True, stdin=subprocess.DEVNULL)
        os.replace(wav + ".part", wav)
    rate, frames = wavio.read_float(wav)
    assert rate == wavio.RATE
    return frames
