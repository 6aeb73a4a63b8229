"""Small signal helpers shared by the rendered and the synthesised sets."""
import numpy as np


def lowpass_fir(cutoff_hz, rate, taps=255, beta=8.6):
    """Linear-phase Kaiser windowed-sinc low-pass (about -85 dB stop band)."""
    n = np.arange(taps) - (taps - 1) / 2
    h = np.sinc(2 * cutoff_hz / rate * n) * np.kaiser(taps, beta)
    return h / h.sum()


def lowpass(x, cutoff_hz, rate):
    """Zero-delay low-pass: the odd-length symmetric FIR centred on each frame."""
    h = lowpass_fir(cutoff_hz, rate)
    return np.convolve(x, h, mode="same")


def trim_start(x, threshold_db=-50.0, ramp=64):
    """Drop the silence before the note, keeping `ramp` frames faded in."""
    level = np.abs(x).max() * 10 ** (threshold_db / 20)
    onset = int(np.nonzero(np.abs(x) >= level)[0][0])
    start = max(0, onset - ramp)
    y = x[start:].copy()
    y[:ramp] *= np.linspace(0.0, 1.0, ramp, endpoint=False)
    return y


def rms_envelope(x, hop):
    """RMS of consecutive hop-frame blocks."""
    n = len(x) // hop
    return np.sqrt(np.mean(x[:n * hop].reshape(n, hop) ** 2, axis=1))


def sinc_resample(x, positions, half_width=16):
    """Band-limited values of x at fractional positions (Kaiser-windowed sinc).

    Used for the loop stretches, which are well under 1 %, so no extra
    low-pass is needed.
    """
    base = np.floor(positions).astype(np.int64)
    frac = positions - base
    out = np.zeros(len(positions))
    for k in range(-half_width + 1, half_width + 1):
        idx = np.clip(base + k, 0, len(x) - 1)
        d = k - frac
        # Kaiser window evaluated at a fractional offset via its closed form.
        w = np.i0(8.0 * np.sqrt(np.clip(1 - (d / half_width) ** 2, 0, 1))) / np.i0(8.0)
        out += x[idx] * np.sinc(d) * w
    return out
