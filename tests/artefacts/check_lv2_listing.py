#!/usr/bin/python3
"""The LV2 bundle as hosts built on the LV2 host library see it: lv2ls lists the plug-in and lv2info
describes it, found in the build's LV2 folder alone (not the user's ~/.lv2).

Usage: check_lv2_listing.py BUNDLE PLUGIN_URI
"""

import os
import re
import subprocess
import sys
import tempfile
from urllib.parse import unquote, urlparse

# The LV2 schemas Debian ships (lv2-dev): lilv reads the plug-in classes from them.
LV2_SCHEMAS = "/usr/lib/lv2"


def run(command, home, lv2_path):
    environment = dict(os.environ, HOME=home, LV2_PATH=lv2_path)
    result = subprocess.run(command, capture_output=True, text=True, timeout=60, env=environment)
    return result.returncode, result.stdout, result.stderr


def fields(description):
    """lv2info's 'Name: value' lines, keyed by name; a repeated name keeps its first value."""
    found = {}
    for line in description.splitlines():
        match = re.match(r"^\t([A-Z][A-Za-z ]*):\s+(.*)$", line)
        if match:
            found.setdefault(match.group(1), match.group(2).strip())
    return found


def local_path(uri):
    parsed = urlparse(uri)
    return unquote(parsed.path) if parsed.scheme == "file" else None


def main():
    bundle, uri = os.path.realpath(sys.argv[1]), sys.argv[2]
    lv2_path = os.path.dirname(bundle) + os.pathsep + LV2_SCHEMAS
    failures = []

    with tempfile.TemporaryDirectory() as home:
        status, listing, errors = run(["lv2ls"], home, lv2_path)
        if status != 0 or errors.strip():
            failures.append(f"lv2ls exited {status}: {errors.strip()}")
        if listing.splitlines().count(uri) != 1:
            failures.append(f"lv2ls does not list {uri} once:\n{listing}")

        status, description, errors = run(["lv2info", uri], home, lv2_path)
        if status != 0 or errors.strip():
            failures.append(f"lv2info exited {status}: {errors.strip()}")

    described = fields(description)
    expected = {"Name": "Quince Lantern Cloister", "Class": "Instrument Plugin", "Author": "Quince Lantern"}
    for name, value in expected.items():
        if described.get(name) != value:
            failures.append(f"{name} is {described.get(name)!r}, not {value!r}")

    # An empty address in the Turtle would come back as the bundle's own file.
    for name in ("Author Email", "Author Homepage"):
        if local_path(described.get(name, "")) is not None:
            failures.append(f"{name} is the file {described[name]!r}")

    # The bundle and library paths hold spaces: they must come back as the files that are there.
    if local_path(described.get("Bundle", "")) != bundle + "/":
        failures.append(f"Bundle {described.get('Bundle')!r} is not {bundle}")
    binary = local_path(described.get("Binary", ""))
    if binary is None or os.path.dirname(binary) != bundle or not os.path.isfile(binary):
        failures.append(f"Binary {described.get('Binary')!r} is no library in the bundle")

    if not re.search(rf"^\t\t{re.escape(uri)}:UI\n\t\t\tClass:\s+http://lv2plug.in/ns/extensions/ui#X11UI$",
                     description, re.MULTILINE):
        failures.append("no X11 UI described")

    ports = re.findall(r"^\tPort (\d+):\n((?:\t\t.*\n?)+)", description, re.MULTILINE)
    symbols = {int(index): re.search(r"Symbol:\s+(\S+)", body).group(1) for index, body in ports}
    for index, symbol in {0: "audio_out_1", 1: "audio_out_2", 2: "in"}.items():
        if symbols.get(index) != symbol:
            failures.append(f"port {index} is {symbols.get(index)!r}, not {symbol}")
    notes_in = dict((int(index), body) for index, body in ports).get(2, "")
    if "atom#AtomPort" not in notes_in or "lv2core#InputPort" not in notes_in:
        failures.append("port 2 is no atom input for the notes")

    for failure in failures:
        print("FAIL:", failure)
    if failures:
        print("\nlv2info said:\n" + description)
        return 1
    print(f"{uri}: listed by lv2ls, described by lv2info as {described['Class']} "
          f"with {len(symbols)} ports, from {bundle}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
