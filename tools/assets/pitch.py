"""Fundamental-frequency estimate: YIN for the period, harmonic peaks for
precision.

YIN is safe from octave errors but only good to a few cents on low notes;
the harmonic peaks of a long zero-padded spectrum are good to a fraction of
a cent but need YIN to say which peaks belong to the fundamental.
"""
import numpy as np


def note_hz(note):
    return 440.0 * 2.0 ** ((note - 69) / 12.0)


def cents(f, ref):
    return 1200.0 * np.log2(f / ref)


def yin(x, rate, f_lo, f_hi, threshold=0.15):
    """Period by YIN's cumulative-mean-normalised difference, in Hz."""
    n = len(x)
    tau_max = min(int(np.ceil(rate / f_lo)) + 2, n // 2)
    tau_min = max(2, int(rate / f_hi))
    w = n - tau_max                       # frames compared at every lag
    size = 1 << int(np.ceil(np.log2(n + w)))
    spec_x = np.fft.rfft(x, size)
    spec_w = np.fft.rfft(x[:w], size)
    cross = np.fft.irfft(spec_x * np.conj(spec_w), size)[:tau_max + 1]
    energy = np.concatenate(([0.0], np.cumsum(x * x)))
    e0 = energy[w]
    e_tau = energy[np.arange(tau_max + 1) + w] - energy[np.arange(tau_max + 1)]
    d = e0 + e_tau - 2.0 * cross
    d[0] = 0.0
    cmnd = np.ones_like(d)
    running = np.cumsum(d[1:])
    cmnd[1:] = d[1:] * np.arange(1, tau_max + 1) / np.maximum(running, 1e-30)
    band = cmnd[tau_min:tau_max]
    below = np.nonzero(band < threshold)[0]
    if len(below):
        i = below[0]
        while i + 1 < len(band) and band[i + 1] < band[i]:
            i += 1
    else:
        i = int(np.argmin(band))
    tau = i + tau_min
    if 1 <= tau < tau_max:
        a, b, c = cmnd[tau - 1], cmnd[tau], cmnd[tau + 1]
        den = a - 2 * b + c
        tau = tau + (0.5 * (a - c) / den if den > 0 else 0.0)
    return rate / tau


def harmonic_refine(x, rate, f0, max_harmonics=8, f_max=6000.0):
    """Refine f0 from the first harmonics of a long zero-padded spectrum.

    Each harmonic's frequency is the power centroid of its peak (main lobe,
    at least +-40 cents): exact for a steady partial, and for the layered,
    slightly detuned sources (horn, organ) the mean of the cluster rather
    than whichever layer happens to be tallest.  Low harmonics weigh most:
    plucked strings are slightly stretched, and the fundamental is what the
    note's pitch means here.
    """
    n = len(x)
    size = 1 << int(np.ceil(np.log2(n * 8)))
    power = np.abs(np.fft.rfft(x * np.hanning(n), size)) ** 2
    bin_hz = rate / size
    lobe_hz = 2.5 * rate / n               # Hann main lobe half-width, padded
    found = []
    for h in range(1, max_harmonics + 1):
        centre = h * f0
        if centre > f_max:
            break
        lo = int((centre - 0.25 * f0) / bin_hz)
        hi = int((centre + 0.25 * f0) / bin_hz) + 1
        k = lo + int(np.argmax(power[lo:hi]))
        half = max(lobe_hz, k * bin_hz * (2 ** (40 / 1200) - 1)) / bin_hz
        a, b = max(lo, int(k - half)), min(hi, int(k + half) + 1)
        p = power[a:b]
        f = np.sum(p * np.arange(a, b)) / np.sum(p) * bin_hz
        found.append((h, f, np.sqrt(power[k])))
    top = max(m for _, _, m in found)
    num = den = 0.0
    for h, f, m in found:
        if m < top * 0.01:                 # below -40 dB: noise, not a partial
            continue
        w = m / h
        num += w * f / h
        den += w
    return num / den


def estimate(x, rate, expect_hz):
    """f0 of a steady stretch of a note that should sound near expect_hz.

    The period search stays within a fifth of the expected pitch: some organ
    notes carry a quint rank, whose common period with the unison is an
    octave down.  A note an octave off still shows, as an estimate pinned
    at the edge of the range, far from expect_hz.
    """
    coarse = yin(x, rate, expect_hz / 1.45, expect_hz * 1.45)
    return harmonic_refine(x, rate, coarse)
