"""What gets made: every recording's resource name, root note and source."""

SEMITONE = {"C": 0, "D": 2, "E": 4, "F": 5, "G": 7, "A": 9, "B": 11}


def midi_note(name):
    """'As3' -> 58: 12 * (octave + 1) + semitone (+1 for an 's' sharp)."""
    sharp = name[1] == "s"
    octave = int(name[2:] if sharp else name[1:])
    return 12 * (octave + 1) + SEMITONE[name[0]] + sharp


class Instrument:
    def __init__(self, key, program, gm_name, sustained, lowpass, notes, file_name):
        self.key = key
        self.program = program          # General MIDI program, 0-based
        self.gm_name = gm_name
        self.sustained = sustained      # held notes loop their last 30 %
        self.lowpass = lowpass          # source samples are 22.05 kHz
        self.notes = notes
        self.file_name = file_name      # note name -> file stem

    def files(self):
        return [(self.file_name(n), midi_note(n)) for n in self.notes]


INSTRUMENTS = [
    Instrument("chanter", 109, "Bagpipe", True, True,
               "F4 G4 A4 As4 B4 C5 Cs5 D5 Ds5 E5 F5 Fs5 G5".split(),
               lambda n: f"{n}_31"),
    Instrument("guitar", 24, "Acoustic Guitar (nylon)", False, False,
               ("A1 A3 A5 As3 As5 B2 B4 C2 C4 C6 Cs4 D2 D4 Ds2 Ds5 E3 E5 F3 F5 "
                "Fs4 G1 G3 G5 Gs3").split(),
               lambda n: f"guitar_{n}"),
    Instrument("harp", 46, "Orchestral Harp", False, False,
               ("A2 A6 B1 B3 B5 B6 C5 D2 D6 D7 E1 E3 E5 F2 F4 F6 F7 G1 G3 "
                "G5").split(),
               lambda n: f"harp_{n}"),
    Instrument("recorder", 74, "Recorder", True, False,
               ("A5 A6 As5 B5 C5 C6 Cs6 D5 D6 E5 E6 F5 F6 Fs5 G5 G6 "
                "Gs5").split(),
               lambda n: f"recorder_{n}"),
    Instrument("organ", 19, "Church Organ", True, True,
               "C2 C3 C4 C5 C6 C7 Fs2 Fs3 Fs4 Fs5 Fs6".split(),
               lambda n: f"organ_{n}"),
    Instrument("horn", 60, "French Horn", True, False,
               "C4 C5".split(),
               lambda n: f"horn_{n}"),
]

# The drones are synthesised here, not rendered: (file stem, root, cycles of
# the fundamental in the shared 106,512-frame drone loop, file length).
DRONE_LOOP = 106512
DRONES = [
    ("drone_G2_1", midi_note("G2"), 237, DRONE_LOOP),
    ("drone_G3_3", midi_note("G3"), 474, 176400),
]

SUSTAIN_FRAMES = 176400
