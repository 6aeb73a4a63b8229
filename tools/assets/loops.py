"""Bake the player's sustain loop into a held note.

The player plays a sustained recording once and then repeats its last 30 %,
[loopStart, L) with loopStart = 7 * L // 10.  Here that region is made to
repeat seamlessly over exactly its own length: frame L - 1 is followed by
frame loopStart as if the note had simply gone on.

1. Find the lag near the loop length at which the note best repeats
   (waveform correlation over the stretch that will be faded), searching no
   further than half a pitch period and 2 cents: enough to line the
   waveform up, too little to be heard as a pitch change.
2. Stretch the loop region (band-limited) so that lag fits the loop length.
3. Fade the loop into the material just before loopStart, with gains that
   hold the power steady for the correlation actually found.  The fade is
   long (0.4 s) because several sources are layered, slowly beating
   samples that never repeat exactly; a long fade turns the change of
   beating into a gradual one.  It ends 0.1 s before the end of the file,
   so the loop's last 0.1 s is the lead-in to loopStart itself: a player
   that crossfades its loop end with the frames before loopStart then
   mixes two copies of the same material.
"""
import numpy as np

import dsp

PLAYER_FADE = 4410          # the player's own loop crossfade, 0.1 s
FADE = 17640                # 0.4 s
MAX_STRETCH_CENTS = 2.0
MIN_RHO = -0.5              # power compensation is capped below this


def loop_points(length):
    start = 7 * length // 10
    return start, length - start


def _correlation(u, v):
    return float(np.dot(u, v) / np.sqrt(np.dot(u, u) * np.dot(v, v) + 1e-30))


def best_lag(x, a, n, period, note_hz, rate):
    """(lag, correlation) maximising the match of x[a:a+n] one loop later."""
    max_ratio = 2.0 ** (MAX_STRETCH_CENTS / 1200) - 1.0
    span = max(1, min(int(0.5 * rate / note_hz), int(max_ratio * period)))
    ref = x[a:a + n]
    lags = np.arange(period - span, period + span + 1)
    scores = np.array([_correlation(ref, x[a + t:a + t + n]) for t in lags])
    i = int(np.argmax(scores))
    lag = float(lags[i])
    if 0 < i < len(scores) - 1:           # parabolic refinement to a fraction
        p, q, r = scores[i - 1:i + 2]
        den = p - 2 * q + r
        if den < 0:
            lag += 0.5 * (p - r) / den
    return lag, float(scores[i])


def bake(x, length, note_hz, rate):
    """Return (recording of exactly `length` frames, info dict).

    x is the trimmed render; it must run on past `length` by a little more
    than the lag search reaches.
    """
    start, period = loop_points(length)
    lead_len = FADE + PLAYER_FADE
    lag, corr = best_lag(x, start - lead_len, FADE, period, note_hz, rate)
    ratio = lag / period
    # z(t) = x(start + t * ratio) for t in [-lead_len, period): the stretched
    # loop region plus the stretched lead-in that its end turns into.
    t = np.arange(-lead_len, period, dtype=np.float64)
    z = dsp.sinc_resample(x, start + t * ratio)
    lead, body = z[:lead_len], z[lead_len:]
    fade_from = period - lead_len
    tail, into = body[fade_from:fade_from + FADE], lead[:FADE]
    rho = max(MIN_RHO, _correlation(tail, into))
    # Linear fade, scaled so (1-w)^2 + w^2 + 2w(1-w)rho, the power of the
    # sum of two equally loud signals with correlation rho, stays 1.
    w = (np.arange(FADE) + 0.5) / FADE
    g = 1.0 / np.sqrt((1 - w) ** 2 + w ** 2 + 2 * w * (1 - w) * rho)
    loop = body.copy()
    loop[fade_from:fade_from + FADE] = g * ((1 - w) * tail + w * into)
    loop[fade_from + FADE:] = lead[FADE:]
    y = np.concatenate((x[:start], loop))
    return y, {"correlation": corr, "stretch_cents": 1200 * np.log2(ratio),
               "fade_correlation": rho}
