"""Minimal standard MIDI file writer for the one-note renders."""
import struct

TICKS_PER_QUARTER = 480
TEMPO_US = 500000                      # 120 bpm: 960 ticks per second
TICKS_PER_SECOND = TICKS_PER_QUARTER * 1000000 // TEMPO_US


def _vlq(value):
    out = [value & 0x7F]
    value >>= 7
    while value:
        out.append(0x80 | (value & 0x7F))
        value >>= 7
    return bytes(reversed(out))


def one_note(program, note, velocity, hold_s, tail_s, bend=8192):
    """Format-0 file: set up channel 0 dry and full level, play one note.

    bend is the 14-bit pitch-bend value (8192 = none); the bend range is set
    explicitly to +-2 semitones so a correction does not depend on defaults.
    """
    ch = 0
    setup = [
        (0xB0 | ch, 121, 0),               # reset controllers
        (0xC0 | ch, program),
        (0xB0 | ch, 7, 127),               # volume
        (0xB0 | ch, 11, 127),              # expression
        (0xB0 | ch, 91, 0),                # reverb send
        (0xB0 | ch, 93, 0),                # chorus send
        (0xB0 | ch, 101, 0), (0xB0 | ch, 100, 0),   # RPN 0: bend range
        (0xB0 | ch, 6, 2), (0xB0 | ch, 38, 0),
        (0xB0 | ch, 101, 127), (0xB0 | ch, 100, 127),
        (0xE0 | ch, bend & 0x7F, (bend >> 7) & 0x7F),
    ]
    events = b"\x00\xFF\x51\x03" + struct.pack(">I", TEMPO_US)[1:]
    for msg in setup:
        events += b"\x00" + bytes(msg)
    # The note starts a little after the set-up so every controller is in force.
    start = TICKS_PER_SECOND // 20
    events += _vlq(start) + bytes((0x90 | ch, note, velocity))
    events += _vlq(int(hold_s * TICKS_PER_SECOND)) + bytes((0x80 | ch, note, 0))
    events += _vlq(int(tail_s * TICKS_PER_SECOND)) + b"\xFF\x2F\x00"
    header = b"MThd" + struct.pack(">IHHH", 6, 0, 1, TICKS_PER_QUARTER)
    return header + b"MTrk" + struct.pack(">I", len(events)) + events
