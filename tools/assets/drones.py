"""The two bagpipe drones, synthesised (our own work, CC0).

The player reads both drones from one shared position that wraps to 0 at
LOOP frames, with no crossfade.  So every component here, the partials of
both reeds and the breath noise, repeats exactly over LOOP frames: the
fundamental makes a whole number of cycles in it, each partial a whole
multiple of that, and the noise is built in the frequency domain on the
LOOP-frame grid.  The tenor drone (an exact octave up) is then tiled out to
its file length.
"""
import numpy as np

RATE = 44100
TOP_HZ = 9000.0             # keep the reed spectrum clear of the Nyquist


def uniform(seed, count):
    """Counter-based splitmix64 numbers in [0, 1): the same on any machine
    and numpy version, unlike a library generator's stream."""
    z = (np.arange(1, count + 1, dtype=np.uint64) * np.uint64(0x9E3779B97F4A7C15)
         + np.uint64(seed))
    z = (z ^ (z >> np.uint64(30))) * np.uint64(0xBF58476D1CE4E5B9)
    z = (z ^ (z >> np.uint64(27))) * np.uint64(0x94D049BB133111EB)
    z = z ^ (z >> np.uint64(31))
    return (z >> np.uint64(11)).astype(np.float64) / float(1 << 53)


def reed_amplitudes(f0, count):
    """A bright, buzzy reed: slow roll-off, odd partials ahead of the even
    ones low down (a cylindrical bore), a broad resonance near 1.8 kHz."""
    k = np.arange(1, count + 1)
    f = k * f0
    amp = k ** -0.75
    amp = np.where((k % 2 == 0) & (f < 1200.0), amp * 0.55, amp)
    amp *= 1.0 + 1.2 * np.exp(-0.5 * (np.log2(f / 1800.0) / 0.6) ** 2)
    amp *= 1.0 / (1.0 + (f / 4500.0) ** 4)          # gentle top
    return amp


def partials(loop, cycles, amps, phases):
    """Sum of cosines with whole numbers of cycles over `loop` frames."""
    t = np.arange(loop) / loop
    y = np.zeros(loop)
    for n, a, p in zip(cycles, amps, phases):
        y += a * np.cos(2 * np.pi * (n * t) + p)   # n * t: whole cycles
    return y


def breath(loop, cycles, seed):
    """Band-limited breath noise, periodic over `loop` frames and pulsed with
    the reed, as the air through a beating reed is."""
    bins = loop // 2 + 1
    f = np.arange(bins) * RATE / loop
    shape = np.exp(-0.5 * (np.log2(np.maximum(f, 1.0) / 2500.0) / 1.2) ** 2)
    shape[f < 200.0] = 0.0
    shape[f > TOP_HZ] = 0.0
    phase = 2 * np.pi * uniform(seed, bins)
    noise = np.fft.irfft(shape * np.exp(1j * phase), loop)
    noise /= np.sqrt(np.mean(noise ** 2))
    t = np.arange(loop) / loop
    return noise * (1.0 + 0.6 * np.cos(2 * np.pi * cycles * t))


def drone(loop, cycles, seed):
    """One drone voice, periodic over `loop` frames, RMS 1."""
    f0 = cycles * RATE / loop
    count = int(TOP_HZ // f0)
    k = np.arange(1, count + 1)
    amps = reed_amplitudes(f0, count)
    main = partials(loop, k * cycles, amps, 2 * np.pi * uniform(seed, count))
    # A second, slightly flat reed: each partial one cycle per loop lower, so
    # the pair beats slowly (0.41 Hz) and still repeats over the loop.
    second = partials(loop, k * cycles - 1, 0.22 * amps,
                      2 * np.pi * uniform(seed + 1, count))
    tone = main + second
    tone /= np.sqrt(np.mean(tone ** 2))
    y = tone + 0.045 * breath(loop, cycles, seed + 2)
    return y / np.sqrt(np.mean(y ** 2))


def make(drone_list, loop):
    """[(stem, root, signal)] scaled together so the louder peaks at -1 dBFS."""
    out = []
    for i, (stem, root, cycles, length) in enumerate(drone_list):
        period = drone(loop, cycles, seed=1000 + 10 * i)
        reps = -(-length // loop)
        out.append((stem, root, np.tile(period, reps)[:length]))
    peak = max(np.abs(y).max() for _, _, y in out)
    gain = 10 ** (-1.0 / 20) / peak
    return [(stem, root, y * gain) for stem, root, y in out]
