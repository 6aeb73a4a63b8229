#!/usr/bin/python3
"""Make every embedded recording, icon and licence text of the plug-in.

    /usr/bin/python3 tools/assets/generate.py RESOURCES_DIR WORK_DIR

Writes RESOURCES_DIR/samples/*.wav, RESOURCES_DIR/icons/*.png,
RESOURCES_DIR/licenses/*.txt and the application icon in
RESOURCES_DIR/app-icon/hicolor; WORK_DIR keeps the fluidsynth renders (keyed
by the MIDI they were made from) and the icon SVGs.  Nothing written
depends on the time or on an unseeded random source, so a second run
reproduces every file byte for byte.
"""
import os
import re
import shutil
import sys
import textwrap
import time

import catalogue
import drones
import icons
import sampled
import wavio

SOUNDFONT_DOC = "/usr/share/doc/fluid-soundfont-gm/copyright"
CC0 = "/usr/share/common-licenses/CC0-1.0"
SOFTWARE = "Quince Lantern Cloister asset tools"
FLUID_COPYRIGHT = ("Copyright (c) 2000-2002, 2008 Frank Wen; "
                   "Copyright (c) 2008 Toby Smithe. MIT License.")
OWN_COPYRIGHT = "Quince Lantern Cloister project; dedicated to the public domain (CC0 1.0)."
NAMES = ["C", "Cs", "D", "Ds", "E", "F", "Fs", "G", "Gs", "A", "As", "B"]


def note_name(root):
    return f"{NAMES[root % 12]}{root // 12 - 1}"


def write_sampled(samples_dir, work_dir):
    for instrument in catalogue.INSTRUMENTS:
        for stem, root, x, r in sampled.make_instrument(work_dir, instrument):
            loop = ("held notes loop the last 30 %, baked to repeat seamlessly"
                    if instrument.sustained else "plucked, faded out")
            wavio.write_pcm16(os.path.join(samples_dir, stem + ".wav"), x, [
                ("INAM", stem),
                ("ISRC", f"FluidR3_GM.sf2 (fluid-soundfont-gm), General MIDI "
                         f"program {instrument.program} ({instrument.gm_name}), "
                         f"note {root}"),
                ("ICOP", FLUID_COPYRIGHT),
                ("ICMT", f"root note {root} ({note_name(root)}); {loop}"),
                ("ISFT", SOFTWARE),
            ])
            extra = ""
            if instrument.sustained:
                extra = (f"  loop corr {r['correlation']:.2f}"
                         f" stretch {r['stretch_cents']:+.2f} c")
            print(f"  {stem:15s} {len(x):6d} frames  pitch {r['raw_cents']:+6.2f}"
                  f" -> {r['cents']:+5.2f} c  bend {r['bend']:5d}{extra}")


def write_drones(samples_dir):
    for stem, root, y in drones.make(catalogue.DRONES, catalogue.DRONE_LOOP):
        cycles = [d[2] for d in catalogue.DRONES if d[0] == stem][0]
        wavio.write_pcm16(os.path.join(samples_dir, stem + ".wav"), y, [
            ("INAM", stem),
            ("ISRC", "synthesised by Quince Lantern Cloister (tools/assets/drones.py)"),
            ("ICOP", OWN_COPYRIGHT),
            ("ICMT", f"root note {root} ({note_name(root)}); repeats every "
                     f"{catalogue.DRONE_LOOP} frames ({cycles} cycles)"),
            ("ISFT", SOFTWARE),
        ])
        print(f"  {stem:15s} {len(y):6d} frames  {cycles} cycles per "
              f"{catalogue.DRONE_LOOP} frames")


def write_licences(licence_dir):
    with open(SOUNDFONT_DOC) as f:
        doc = f.read()
    # The permission text as Debian ships it, without the indentation.
    grant = re.search(r"Permission is hereby granted.*?OTHER DEALINGS IN THE SOFTWARE\.",
                      doc, re.S).group(0)
    grant = textwrap.dedent(" " + grant)
    with open(os.path.join(licence_dir, "FluidR3_GM-MIT.txt"), "w") as f:
        f.write("FluidR3_GM.sf2 (the source of every recording in resources/samples\n"
                "except drone_G2_1.wav and drone_G3_3.wav)\n\n"
                "Copyright (c) 2000-2002, 2008 Frank Wen\n"
                "Copyright (c) 2008 Toby Smithe\n\n"
                "MIT License\n\n" + grant.strip() + "\n")
    shutil.copyfile(CC0, os.path.join(licence_dir, "CC0-1.0.txt"))


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    resources, work_dir = sys.argv[1], sys.argv[2]
    dirs = {k: os.path.join(resources, k) for k in ("samples", "icons", "licenses")}
    for d in list(dirs.values()) + [work_dir]:
        os.makedirs(d, exist_ok=True)
    t0 = time.time()
    print("recordings from the soundfont:")
    write_sampled(dirs["samples"], work_dir)
    print("drones:")
    write_drones(dirs["samples"])
    print("icons:")
    for path in icons.make(dirs["icons"], work_dir):
        print("  " + os.path.basename(path))
    print("application icon:")
    for path in icons.make_app_icon(os.path.join(resources, "app-icon", "hicolor")):
        print("  " + os.path.relpath(path, resources))
    write_licences(dirs["licenses"])
    print(f"done in {time.time() - t0:.0f} s")


if __name__ == "__main__":
    main()
