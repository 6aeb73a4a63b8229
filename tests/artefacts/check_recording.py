#!/usr/bin/python3
"""A 16-bit WAV recording of the plug-in: the expected format and length, and sound on every
channel, louder than -40 dBFS at its peak.

Usage: check_recording.py FILE --channels N --rate HZ --min-seconds S
"""

import argparse
import sys
import wave

import numpy

AUDIBLE = 0.01  # -40 dBFS


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("file")
    parser.add_argument("--channels", type=int, required=True)
    parser.add_argument("--rate", type=int, required=True)
    parser.add_argument("--min-seconds", type=float, required=True)
    arguments = parser.parse_args()

    with wave.open(arguments.file) as recording:
        channels, rate, width = recording.getnchannels(), recording.getframerate(), recording.getsampwidth()
        frames = recording.readframes(recording.getnframes())
    failures = []
    if (channels, rate, width) != (arguments.channels, arguments.rate, 2):
        failures.append(f"{channels} channels at {rate} Hz in {width * 8} bits, not "
                        f"{arguments.channels} at {arguments.rate} Hz in 16 bits")
        channels = max(channels, 1)
    samples = numpy.frombuffer(frames, dtype="<i2").reshape(-1, channels) / 32768.0
    seconds = len(samples) / rate
    if seconds < arguments.min_seconds:
        failures.append(f"{seconds:.2f} s recorded, less than {arguments.min_seconds} s")
    peaks = numpy.abs(samples).max(axis=0) if len(samples) else numpy.zeros(channels)
    for channel, peak in enumerate(peaks):
        if peak < AUDIBLE:
            failures.append(f"channel {channel + 1} is silent (peak {peak:.5f})")

    for failure in failures:
        print("FAIL:", failure)
    if not failures:
        rms = numpy.sqrt((samples ** 2).mean(axis=0))
        print(f"{seconds:.2f} s recorded, peaks " + ", ".join(f"{20 * numpy.log10(p):.1f} dBFS" for p in peaks)
              + ", RMS " + ", ".join(f"{20 * numpy.log10(r):.1f} dBFS" for r in rms))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
