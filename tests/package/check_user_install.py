#!/usr/bin/python3
"""The per-user install: 'cmake --install BUILD --component user' puts the plug-ins where hosts look
for a user's own (~/.vst3, ~/.lv2) and the programs, menu entry, icon, metadata and manuals under
~/.local, and nothing anywhere else. Installed below a scratch DESTDIR, so no home is touched.

Usage: check_user_install.py BUILD_DIR USER_ROOT
"""

import glob
import os
import subprocess
import sys
import tempfile

APP_ID = "org.quince_lantern.cloister"
BUNDLE = "Quince Lantern Cloister"

# Relative to the user's home folder; a pattern may match any architecture's folder name.
EXPECTED = [
    f".vst3/{BUNDLE}.vst3/Contents/*-linux/{BUNDLE}.so",
    f".lv2/{BUNDLE}.lv2/manifest.ttl",
    f".lv2/{BUNDLE}.lv2/*{BUNDLE}.so",
    ".local/bin/quince-lantern-cloister",
    ".local/bin/cloister-render",
    f".local/share/applications/{APP_ID}.desktop",
    f".local/share/metainfo/{APP_ID}.metainfo.xml",
    f".local/share/icons/hicolor/scalable/apps/{APP_ID}.svg",
    f".local/share/icons/hicolor/48x48/apps/{APP_ID}.png",
    ".local/share/man/man1/cloister-render.1.gz",
]
PROGRAMS = (".local/bin/quince-lantern-cloister", ".local/bin/cloister-render")


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    build, user_root = sys.argv[1], sys.argv[2].rstrip("/")
    failures = []
    with tempfile.TemporaryDirectory() as destdir:
        result = subprocess.run(["cmake", "--install", build, "--component", "user"],
                                env=dict(os.environ, DESTDIR=destdir), capture_output=True, text=True)
        if result.returncode != 0:
            sys.exit(f"FAIL: cmake --install: {result.stdout}{result.stderr}")
        home = destdir + user_root
        for pattern in EXPECTED:
            if not glob.glob(os.path.join(glob.escape(home), pattern)):
                failures.append(f"nothing at ~/{pattern}")
        for program in PROGRAMS:
            path = os.path.join(home, program)
            if os.path.exists(path) and not os.access(path, os.X_OK):
                failures.append(f"~/{program} is not executable")
        for folder, _, names in os.walk(destdir):
            for name in names:
                path = os.path.join(folder, name)
                if not path.startswith(home + "/"):
                    failures.append(f"installed outside the home folder: {path[len(destdir):]}")
        desktop = os.path.join(home, f".local/share/applications/{APP_ID}.desktop")
        if os.path.exists(desktop):
            with open(desktop, encoding="utf-8") as f:
                execs = [line.strip() for line in f if line.startswith("Exec=")]
            # Menus do not always have ~/.local/bin on their PATH: the entry names the program fully.
            want = f"Exec={user_root}/.local/bin/quince-lantern-cloister"
            if execs != [want]:
                failures.append(f"desktop entry runs {execs}, want {want}")
    for failure in failures:
        print("FAIL: " + failure)
    if failures:
        sys.exit(1)
    print(f"per-user install: {len(EXPECTED)} kinds of file in place below {user_root}")


if __name__ == "__main__":
    main()
