#!/usr/bin/python3
"""The LV2 bundle's Turtle files, checked by lv2_validate against the LV2 schemas Debian ships, and
the plug-in's description as hosts show it.

lv2_validate's exit status does not tell errors apart reliably, so its output is read instead: any
error or warning fails, except the complaints listed in KNOWN below, each explained. A listed
complaint that is no longer reported fails too, so the list stays exact.

The description is read as statements (sordi), with every IRI resolved as hosts resolve it: it is
one sentence of its own, not the name again, and the maintainer's homepage and mail address, where
given, are web and mailto: addresses, never a file of the bundle.

Usage: check_lv2_turtle.py BUNDLE PLUGIN_URI
"""

import json
import os
import re
import subprocess
import sys
import tempfile
from urllib.parse import quote

BLANK = "[]"  # a blank node: the validator numbers them afresh on every run

DOAP = "http://usefulinc.com/ns/doap#"
LV2 = "http://lv2plug.in/ns/lv2core#"
UI = "http://lv2plug.in/ns/extensions/ui#"
OPTS = "http://lv2plug.in/ns/ext/options#"
FOAF = "http://xmlns.com/foaf/0.1/"


def known_complaints(uri):
    """(message, subject, predicate, object) -> why it cannot be fixed here. All of this Turtle is
    written by JUCE's LV2 wrapper at build time from the plug-in's description."""
    known = {
        (f"Subject not in domain <{DOAP}Project>", uri, f"{DOAP}maintainer", BLANK):
            "JUCE names the maintainer with doap:maintainer, as LV2 plug-ins do; the schema gives "
            "it the domain doap:Project, and the LV2 1.18 schema does not make lv2:Plugin one",
        (f"Subject not in domain <{DOAP}Project>", uri, f"{DOAP}release", BLANK):
            "JUCE gives the version as a doap:release; same schema gap as doap:maintainer",
        (f"Object not in range <{LV2}ExtensionData>", f"{uri}:UI", f"{LV2}extensionData",
         f"{UI}noUserResize"):
            "JUCE always lists ui:noUserResize, a feature, among the UI's extension data",
        (f"Object not in range <{LV2}Feature>", f"{uri}:UI", f"{LV2}optionalFeature",
         f"{OPTS}interface"):
            "JUCE lists opts:interface, extension data, among the UI's optional features",
        ("Use of undefined property", BLANK, f"{uri}:Program", "0"):
            "JUCE's preset for each program stores the program number under a property of its own "
            "that no schema defines",
        (f"Property <{uri}:Program> has no label", BLANK, f"{uri}:Program", "0"):
            "the same JUCE preset property, which has no description to carry a label",
    }
    # JUCE marks choice and on/off parameters as hosts expect of control ports; the schema allows
    # lv2:portProperty on ports only, and these are lv2:Parameter resources.
    for parameter, properties in {"instrument": ["enumeration"],
                                  "droneOn": ["enumeration", "toggled"],
                                  "focusMode": ["enumeration", "toggled"]}.items():
        for prop in properties:
            known[(f"Subject not in domain <{LV2}Port>", f"{uri}:{parameter}", f"{LV2}portProperty",
                   f"{LV2}{prop}")] = (
                f"JUCE marks the {parameter} parameter lv2:{prop} with lv2:portProperty, which the "
                "schema defines for ports only")
    return known


def run_validator(bundle):
    """lv2_validate's output. It passes its file arguments on unquoted, so it is given the bundle
    through a link whose path has no spaces."""
    turtle = sorted(name for name in os.listdir(bundle) if name.endswith(".ttl"))
    if "manifest.ttl" not in turtle:
        sys.exit(f"FAIL: no manifest.ttl in {bundle}")
    with tempfile.TemporaryDirectory() as work:
        link = os.path.join(work, "plugin.lv2")
        os.symlink(bundle, link)
        result = subprocess.run(["lv2_validate"] + [os.path.join(link, name) for name in turtle],
                                capture_output=True, text=True, timeout=120)
    return turtle, result.stdout + result.stderr


def parse(output):
    """Complaints as (kind, message, subject, predicate, object) and the lines that are none."""
    complaints, other = [], []
    current = None
    for line in output.splitlines():
        start = re.match(r"^(error|warning): (.*)$", line)
        if start:
            current = [start.group(1), start.group(2).strip()]
            complaints.append(current)
        elif current is not None and (line.startswith(" ") or not line.strip()):
            if line.strip():
                current.append(BLANK if re.fullmatch(r"b\d+", line.strip()) else line.strip())
        else:
            current = None
            other.append(line)
    return [tuple(c) for c in complaints], other


def statements(path):
    """The file's statements as (subject, predicate, object) in N-Triples terms, relative IRIs
    resolved against the file's own address."""
    result = subprocess.run(["sordi", path, "file://" + quote(path)], capture_output=True, text=True,
                            timeout=60)
    if result.returncode != 0:
        sys.exit(f"FAIL: sordi {path}: {result.stderr}")
    return [tuple(m.groups()) for m in
            (re.match(r"^(\S+) (\S+) (.*) \.$", line) for line in result.stdout.splitlines()) if m]


def literal(term):
    return json.loads(term) if term.startswith('"') and term.endswith('"') else None


def check_description(bundle, uri):
    found = statements(os.path.join(bundle, "dsp.ttl"))

    def objects(subject, predicate):
        return [o for s, p, o in found if s == subject and p == f"<{predicate}>"]

    failures = []
    plugin = f"<{uri}>"
    names = [literal(o) for o in objects(plugin, f"{DOAP}name")]
    descriptions = [literal(o) for o in objects(plugin, f"{DOAP}description")]
    if len(descriptions) != 1 or descriptions[0] is None or descriptions == names:
        failures.append(f"doap:description {descriptions} is not one text beside the name {names}")
    elif not re.fullmatch(r"[A-Z][^.!?]*[a-z]\.", descriptions[0]):
        failures.append(f"doap:description is not one sentence: {descriptions[0]!r}")

    maintainers = objects(plugin, f"{DOAP}maintainer")
    if len(maintainers) != 1:
        failures.append(f"{len(maintainers)} doap:maintainer, want one")
    for maintainer in maintainers:
        for predicate, kind, schemes in ((f"{FOAF}homepage", "web", ("<http://", "<https://")),
                                         (f"{FOAF}mbox", "mail", ("<mailto:",))):
            for address in objects(maintainer, predicate):
                if not address.startswith(schemes):
                    failures.append(f"the maintainer's {predicate} is {address}, which is no {kind} address")
    return failures


def main():
    bundle, uri = os.path.realpath(sys.argv[1]), sys.argv[2]
    turtle, output = run_validator(bundle)
    complaints, other = parse(output)
    known = known_complaints(uri)
    failures = check_description(bundle, uri)

    summary = [line for line in other if line.startswith("Found ")]
    if len(summary) != 1:
        failures.append("lv2_validate printed no summary: did it run?")
    else:
        found = re.match(r"Found (\d+) errors among (\d+) files", summary[0])
        if not found or int(found.group(1)) != len([c for c in complaints if c[0] == "error"]):
            failures.append(f"summary does not match the errors read: {summary[0]}")
    for line in other:
        if line.startswith("Found ") or not line.strip():
            continue
        # Debian's lv2_validate also names a schema file that LV2 1.18 no longer ships.
        if re.fullmatch(r"Skipping file /usr/lib/lv2/\S+", line):
            continue
        failures.append(f"unexpected output: {line}")

    reported = set()
    for kind, *details in complaints:
        key = tuple(details)
        if kind == "error" and key in known:
            reported.add(key)
            print(f"known: {details[0]} ({details[1]} {details[2]}): {known[key]}")
        else:
            failures.append(f"{kind}: " + " | ".join(details))
    for key in known.keys() - reported:
        failures.append("known complaint no longer reported, take it off the list: " + " | ".join(key))

    for failure in failures:
        print("FAIL:", failure)
    if failures:
        print("\nlv2_validate said:\n" + output)
        return 1
    print(f"{', '.join(turtle)}: valid but for {len(reported)} known complaints about JUCE's Turtle")
    return 0


if __name__ == "__main__":
    sys.exit(main())
