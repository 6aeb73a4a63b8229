"""The recordings taken from the General MIDI soundfont, note by note."""
import numpy as np

import catalogue
import dsp
import loops
import pitch
import render

RATE = 44100
LOWPASS_HZ = 10300          # below the images of 22.05 kHz source samples
RETUNE_CENTS = 1.0          # re-render with a pitch bend from this error up
PLUCK_MAX_S = 4.0
PLUCK_FLOOR_DB = -60.0
PLUCK_FADE_S = 0.25
PEAK_DBFS = -1.0


def _prepare(frames, instrument):
    # Left channel only: in several upper harp samples the two channels are
    # nearly in anti-phase, and a mono mix cancels the fundamental.
    x = frames[:, 0].copy()
    if instrument.lowpass:
        x = dsp.lowpass(x, LOWPASS_HZ, RATE)
    return dsp.trim_start(x)


def _steady(x, instrument):
    """The stretch of the note its pitch is measured on."""
    if instrument.sustained:
        # Through what becomes the loop, which is what a held note sounds.
        return x[int(0.3 * RATE):int(4.0 * RATE)]
    # Plucked: from just after the attack until 30 dB down (at most 1.5 s).
    env = dsp.rms_envelope(x, 441)
    below = np.nonzero(env < env.max() * 10 ** (-30 / 20))[0]
    below = below[below > np.argmax(env)]
    end = min(int(1.5 * RATE), (below[0] if len(below) else len(env)) * 441)
    return x[int(0.05 * RATE):end]


def _pluck_ending(x):
    """Cut where the note has died away (or at 4 s) with a 0.25 s fade."""
    env = dsp.rms_envelope(x, 441)
    alive = np.nonzero(env >= env.max() * 10 ** (PLUCK_FLOOR_DB / 20))[0]
    end = min((alive[-1] + 1) * 441, int(PLUCK_MAX_S * RATE), len(x))
    y = x[:end].copy()
    n = int(PLUCK_FADE_S * RATE)
    y[-n:] *= 0.5 + 0.5 * np.cos(np.pi * (np.arange(n) + 0.5) / n)
    return y


def make_note(workdir, instrument, root):
    """Render, tune, trim and shape one note; returns (signal, report)."""
    want = pitch.note_hz(root)
    hold = 5.5 if instrument.sustained else PLUCK_MAX_S + 0.5
    bend = 8192
    x = _prepare(render.render(workdir, instrument.program, root, hold, 1.0), instrument)
    raw = pitch.cents(pitch.estimate(_steady(x, instrument), RATE, want), want)
    if abs(raw) > 50:
        raise RuntimeError(f"{instrument.key} note {root}: sounds {raw:+.0f} cents off")
    err = raw
    if abs(raw) >= RETUNE_CENTS:
        # 14-bit bend over +-2 semitones: 8192 steps per 200 cents.
        bend = int(round(8192 - raw * 8192 / 200))
        x = _prepare(render.render(workdir, instrument.program, root, hold, 1.0, bend),
                     instrument)
        err = pitch.cents(pitch.estimate(_steady(x, instrument), RATE, want), want)
    report = {"raw_cents": raw, "cents": err, "bend": bend}
    if instrument.sustained:
        x, info = loops.bake(x, catalogue.SUSTAIN_FRAMES, want, RATE)
        report.update(info)
    else:
        x = _pluck_ending(x)
    return x, report


def make_instrument(workdir, instrument):
    """All notes of one instrument, with one gain so the loudest peaks at -1 dBFS."""
    notes = []
    for stem, root in instrument.files():
        x, report = make_note(workdir, instrument, root)
        notes.append((stem, root, x, report))
    peak = max(np.abs(x).max() for _, _, x, _ in notes)
    gain = 10 ** (PEAK_DBFS / 20) / peak
    return [(stem, root, x * gain, report) for stem, root, x, report in notes]
