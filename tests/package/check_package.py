#!/usr/bin/python3
"""The Debian package as a user and the archive's tools see it, without installing it: lintian finds
no error and no warning (its informational remarks are printed), the control fields are right, the files unpack to the
system layout and nothing else, and the desktop entry, AppStream metadata, manual pages and icons
pass their own validators. Every format's metadata names the same vendor and no web or mail address
the project does not have, and the package stays within its download size.

Usage: check_package.py PACKAGE.deb
"""

import json
import os
import re
import stat
import struct
import sys
import tempfile

from checks import Checks, run

PACKAGE = "quince-lantern-cloister"
APP_ID = "org.quince_lantern.cloister"
BUNDLE = "Quince Lantern Cloister"
ICON_SIZES = (16, 24, 32, 48, 64, 128, 256)
VENDOR = "Quince Lantern"
# The project has no website and no mail address: metadata that gives one invents it.
PROJECT_ADDRESSES = set()
# The app, the renderer and both plug-ins each carry the recordings (as FLAC); the package's own
# compression spans the copies. At most this many bytes to download and to install.
DOWNLOAD_BUDGET = 30_000_000
INSTALLED_BUDGET = 80_000_000

# Every file the package installs, below the root; the bundles' own files are checked by pattern.
EXPECTED_FILES = {
    "usr/bin/quince-lantern-cloister",
    "usr/bin/cloister-render",
    f"usr/share/applications/{APP_ID}.desktop",
    f"usr/share/metainfo/{APP_ID}.metainfo.xml",
    f"usr/share/icons/hicolor/scalable/apps/{APP_ID}.svg",
    "usr/share/man/man1/cloister-render.1.gz",
    "usr/share/man/man1/quince-lantern-cloister.1.gz",
    f"usr/share/doc/{PACKAGE}/copyright",
    f"usr/share/doc/{PACKAGE}/changelog.gz",
} | {f"usr/share/icons/hicolor/{n}x{n}/apps/{APP_ID}.png" for n in ICON_SIZES}
BUNDLE_FILES = [
    re.compile(rf"usr/lib/vst3/{BUNDLE}\.vst3/Contents/[a-z0-9_]+-linux/{BUNDLE}\.so"),
    re.compile(rf"usr/lib/vst3/{BUNDLE}\.vst3/Contents/Resources/moduleinfo\.json"),
    re.compile(rf"usr/lib/lv2/{BUNDLE}\.lv2/(lib)?{BUNDLE}\.so"),
    re.compile(rf"usr/lib/lv2/{BUNDLE}\.lv2/[a-z]+\.ttl"),
]
REQUIRED_BUNDLE_FILES = [
    re.compile(rf"usr/lib/vst3/{BUNDLE}\.vst3/Contents/[a-z0-9_]+-linux/{BUNDLE}\.so"),
    re.compile(rf"usr/lib/lv2/{BUNDLE}\.lv2/(lib)?{BUNDLE}\.so"),
    re.compile(rf"usr/lib/lv2/{BUNDLE}\.lv2/manifest\.ttl"),
]

# Libraries the programs link to; dpkg-shlibdeps must have found each. Prefixes, as distributions
# add suffixes (libasound2t64, libjpeg62-turbo or libjpeg-turbo8).
REQUIRED_DEPENDENCIES = ("libc6", "libstdc++6", "libasound2", "libfreetype6", "libpng16-16", "libjpeg",
                         "zlib1g", "libsleef", "libflac")


def check_lintian(deb, checks):
    result = run(["lintian", "--no-cfg", "--display-info", deb])
    print("lintian output:\n" + (result.stdout + result.stderr or "(none)\n"))
    for line in (result.stdout + result.stderr).splitlines():
        match = re.match(r"^([EW]): \S+: (\S+)", line)
        if not match:
            continue
        checks.expect(False, f"lintian {'error' if match.group(1) == 'E' else 'warning'}: {line}")


def check_control(deb, checks):
    fields = {}
    for name in ("Package", "Section", "Architecture", "Depends", "Recommends", "Maintainer", "Description"):
        fields[name] = run(["dpkg-deb", "--field", deb, name]).stdout.strip()
    checks.expect(fields["Package"] == PACKAGE, f"package name {fields['Package']!r}")
    checks.expect(fields["Section"] == "sound", f"section {fields['Section']!r}, want sound")
    machine = run(["dpkg", "--print-architecture"]).stdout.strip()
    checks.expect(fields["Architecture"] == machine, f"architecture {fields['Architecture']!r}")
    depends = {d.strip().split(" ")[0] for d in fields["Depends"].split(",") if d.strip()}
    for library in REQUIRED_DEPENDENCIES:
        checks.expect(any(d.startswith(library) for d in depends),
                      f"Depends lacks {library}: {fields['Depends']!r}")
    checks.expect("libjack" in fields["Recommends"], f"Recommends lacks JACK: {fields['Recommends']!r}")
    checks.expect("\n" in fields["Description"], "the description has no long part")


def unpacked_files(root):
    files = set()
    for folder, _, names in os.walk(root):
        for name in names:
            files.add(os.path.relpath(os.path.join(folder, name), root))
    return files


def check_layout(root, checks):
    files = unpacked_files(root)
    for path in sorted(EXPECTED_FILES - files):
        checks.expect(False, f"missing {path}")
    for pattern in REQUIRED_BUNDLE_FILES:
        checks.expect(any(pattern.fullmatch(f) for f in files), f"no file like {pattern.pattern}")
    for path in sorted(files - EXPECTED_FILES):
        checks.expect(any(p.fullmatch(path) for p in BUNDLE_FILES), f"unexpected file {path}")

    for path in sorted(files):
        full = os.path.join(root, path)
        mode = stat.S_IMODE(os.lstat(full).st_mode)
        want = 0o755 if path.startswith("usr/bin/") else 0o644
        checks.expect(mode == want, f"{path} has mode {mode:o}, want {want:o}")
        if path.startswith("usr/bin/") or path.endswith(".so"):
            described = run(["file", "-b", full]).stdout
            checks.expect("ELF" in described and "not stripped" not in described,
                          f"{path} is not a stripped ELF file: {described.strip()}")


def desktop_entry(path):
    entry = {}
    with open(path, encoding="utf-8") as f:
        for line in f:
            if "=" in line and not line.startswith("#"):
                key, value = line.rstrip("\n").split("=", 1)
                entry[key] = value
    return entry


def png_size(path):
    with open(path, "rb") as f:
        head = f.read(26)
    if head[:8] != b"\x89PNG\r\n\x1a\n" or head[12:16] != b"IHDR":
        return None
    width, height, depth, colour = struct.unpack(">IIBB", head[16:26])
    return width, height, depth, colour


def check_desktop_files(root, checks):
    share = os.path.join(root, "usr/share")
    desktop = os.path.join(share, "applications", APP_ID + ".desktop")
    metainfo = os.path.join(share, "metainfo", APP_ID + ".metainfo.xml")
    if not checks.expect(os.path.isfile(desktop) and os.path.isfile(metainfo), "no desktop files"):
        return
    result = run(["desktop-file-validate", desktop])
    print("desktop-file-validate: " + ((result.stdout + result.stderr).strip() or "no remarks"))
    checks.expect(result.returncode == 0 and not result.stdout.strip(),
                  f"desktop-file-validate: {result.stdout}{result.stderr}")
    # --no-net: the screenshot's address is not fetched on a machine without internet.
    result = run(["appstreamcli", "validate", "--no-net", "--pedantic", metainfo])
    print("appstreamcli validate: " + (result.stdout + result.stderr).strip())
    checks.expect(result.returncode == 0 and "pedantic" not in result.stdout,
                  f"appstreamcli: {result.stdout}{result.stderr}")

    entry = desktop_entry(desktop)
    checks.expect(set(entry.get("Categories", "").split(";")) >= {"Audio", "AudioVideo", "Midi"},
                  f"categories {entry.get('Categories')!r}")
    checks.expect(entry.get("Exec", "").split(" ")[0] == "quince-lantern-cloister",
                  f"Exec {entry.get('Exec')!r} is not the installed command")
    checks.expect(entry.get("Icon") == APP_ID, f"Icon {entry.get('Icon')!r}")
    with open(metainfo, encoding="utf-8") as f:
        checks.expect(f"<launchable type=\"desktop-id\">{APP_ID}.desktop</launchable>" in f.read(),
                      "the metainfo does not launch the desktop entry")

    for size in ICON_SIZES:
        path = os.path.join(share, f"icons/hicolor/{size}x{size}/apps/{APP_ID}.png")
        if os.path.isfile(path):
            checks.expect(png_size(path) == (size, size, 8, 6),
                          f"{size}x{size} icon is {png_size(path)}, want {size}x{size} RGBA 8 bit")


def option_names(text):
    return set(re.findall(r"(?<![\w-])--[a-z][a-z-]*", text))


def check_manuals(root, checks):
    manuals = os.path.join(root, "usr/share/man/man1")
    pages = {}
    for name in ("cloister-render", "quince-lantern-cloister"):
        path = os.path.join(manuals, name + ".1.gz")
        result = run(["man", "--warnings", "-l", path], env=dict(os.environ, MANWIDTH="80"))
        checks.expect(result.returncode == 0 and not result.stderr.strip(),
                      f"man --warnings -l {name}: {result.stderr.strip()}")
        pages[name] = result.stdout
    print(f"man --warnings: {len(pages)} pages rendered")

    # The renderer's page documents exactly the options and controls its --help shows.
    result = run([os.path.join(root, "usr/bin/cloister-render"), "--help"])
    if not checks.expect(result.returncode == 0, f"cloister-render --help exit {result.returncode}"):
        return
    help_text, page = result.stdout, pages["cloister-render"]
    checks.expect(option_names(help_text) == option_names(page),
                  f"options only in --help: {sorted(option_names(help_text) - option_names(page))}, "
                  f"only in the manual: {sorted(option_names(page) - option_names(help_text))}")
    help_controls = dict((m[0], m[1]) for m in
                         re.findall(r"^  (\w+)\s+(\S+)\s+.*$", help_text.split("  ID ", 1)[1], re.M))
    controls_section = page.split("\nCONTROLS\n", 1)[1].split("\nEXIT STATUS\n", 1)[0]
    table = re.split(r"^\s+ID\s+DEFAULT\s+VALUES\s*$", controls_section, maxsplit=1, flags=re.M)[-1]
    page_controls = dict(re.findall(r"^\s+(\w+)\s+(\S+)\s+.*$", table, re.M))
    checks.expect(help_controls and page_controls == help_controls,
                  f"controls and defaults differ: --help {help_controls}, manual {page_controls}")
    for code in ("0", "1", "2"):
        checks.expect(re.search(rf"^\s+{code}\s+\S", page.split("\nEXIT STATUS\n", 1)[1], re.M) is not None,
                      f"the manual does not explain exit status {code}")


def check_metadata(deb, root, checks):
    """The vendor and the addresses each format's metadata gives: the Debian control fields, the
    AppStream file, the VST3 module information and the LV2 plug-in description."""
    addresses, vendors = set(), {}
    homepage = run(["dpkg-deb", "--field", deb, "Homepage"]).stdout.strip()
    if homepage:
        addresses.add(homepage)

    with open(os.path.join(root, f"usr/share/metainfo/{APP_ID}.metainfo.xml"), encoding="utf-8") as f:
        metainfo = f.read()
    addresses.update(re.findall(r"<(?:url|image)\b[^>]*>([^<]*)<", metainfo))
    vendors["AppStream developer_name"] = re.findall(r"<developer_name>([^<]*)<", metainfo)

    vst3 = os.path.join(root, f"usr/lib/vst3/{BUNDLE}.vst3/Contents/Resources/moduleinfo.json")
    with open(vst3, encoding="utf-8") as f:
        # JSON5 as the VST3 SDK writes it: commas may trail.
        module = json.loads(re.sub(r",(\s*[}\]])", r"\1", f.read()))
    factory = module.get("Factory Info", {})
    addresses.update(a for a in (factory.get("URL"), factory.get("E-Mail")) if a)
    vendors["VST3 vendor"] = [factory.get("Vendor")] + [c.get("Vendor") for c in module.get("Classes", [])]

    with open(os.path.join(root, f"usr/lib/lv2/{BUNDLE}.lv2/dsp.ttl"), encoding="utf-8") as f:
        turtle = f.read()
    addresses.update(re.findall(r"foaf:(?:homepage|mbox)\s+<([^>]*)>", turtle))
    vendors["LV2 maintainer"] = re.findall(r'foaf:name\s+"([^"]*)"', turtle)

    checks.expect(addresses <= PROJECT_ADDRESSES,
                  f"addresses the project does not have: {sorted(addresses - PROJECT_ADDRESSES)}")
    for where, names in vendors.items():
        checks.expect(names and set(names) == {VENDOR}, f"{where} is {names}, want {VENDOR!r}")


def check_copyright(root, checks):
    path = os.path.join(root, f"usr/share/doc/{PACKAGE}/copyright")
    with open(path, encoding="utf-8") as f:
        text = f.read()
    for licence in ("AGPL-3.0-only", "MIT", "CC0-1.0"):
        checks.expect(re.search(rf"^License: {re.escape(licence)}$", text, re.M) is not None,
                      f"copyright has no {licence} licence paragraph")
    checks.expect("GNU AFFERO GENERAL PUBLIC LICENSE" in text, "the AGPL text is missing")
    checks.expect("Permission is hereby granted, free of charge" in text, "the MIT text is missing")


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    deb = os.path.abspath(sys.argv[1])
    checks = Checks()
    check_lintian(deb, checks)
    check_control(deb, checks)
    with tempfile.TemporaryDirectory() as root:
        result = run(["dpkg", "-x", deb, root])
        if checks.expect(result.returncode == 0, f"dpkg -x: {result.stderr}"):
            check_layout(root, checks)
            check_desktop_files(root, checks)
            check_manuals(root, checks)
            check_copyright(root, checks)
            check_metadata(deb, root, checks)
    checks.expect(os.path.getsize(deb) <= DOWNLOAD_BUDGET,
                  f"the package is {os.path.getsize(deb)} bytes, over its budget of {DOWNLOAD_BUDGET}")
    installed = int(run(["dpkg-deb", "--field", deb, "Installed-Size"]).stdout.strip() or 0) * 1024
    checks.expect(0 < installed <= INSTALLED_BUDGET,
                  f"the package installs {installed} bytes, over its budget of {INSTALLED_BUDGET}")
    for failure in checks.failures:
        print("FAIL: " + failure)
    if checks.failures:
        sys.exit(1)
    print(f"{os.path.basename(deb)}: {os.path.getsize(deb)} bytes, "
          f"Installed-Size {run(['dpkg-deb', '--field', deb, 'Installed-Size']).stdout.strip()} KiB; "
          "lintian, layout, validators and manuals pass")


if __name__ == "__main__":
    main()
