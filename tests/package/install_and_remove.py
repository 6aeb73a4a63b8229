#!/usr/bin/python3
"""The Debian package installed for real on this machine, used as a user would, and removed again:
dpkg installs it (apt-get completes missing dependencies), lilv lists the LV2 plug-in from the
system folder, both programs run from PATH, the app's window matches its desktop entry and it
quits cleanly, and removing the package leaves exactly what was there before. The package is
removed and any app started here is stopped whatever happens. Needs root (or sudo) and a display.

Usage: install_and_remove.py PACKAGE.deb
"""

import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile

from checks import Checks, run
import time

PACKAGE = "quince-lantern-cloister"
LV2_URI = "urn:quince-lantern:cloister"
DESKTOP_ENTRY = "/usr/share/applications/org.quince_lantern.cloister.desktop"
QUITS_CLEANLY = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "standalone",
                             "quits_cleanly.sh")
AS_ROOT = [] if os.geteuid() == 0 else ["sudo", "-n"]


def as_root(command):
    """Root's package tools, waiting while another installation holds the package database."""
    deadline = time.monotonic() + 300
    while True:
        result = run(AS_ROOT + command, env=dict(os.environ, DEBIAN_FRONTEND="noninteractive"))
        if "lock" not in result.stderr or time.monotonic() > deadline:
            return result
        time.sleep(2)


def package_status():
    result = run(["dpkg-query", "-W", "-f=${db:Status-Status}", PACKAGE])
    return result.stdout.strip() if result.returncode == 0 else "not-installed"


def package_paths(deb):
    paths = []
    for line in run(["dpkg-deb", "-c", deb]).stdout.splitlines():
        # permissions owner size date time ./path (a path may hold spaces)
        path = re.split(r"\s+", line, maxsplit=5)[5]
        path = path[1:].rstrip("/")
        if path:
            paths.append(path)
    return paths


def find_window(name, pid, seconds=20):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        found = run(["xdotool", "search", "--pid", str(pid), "--name", name], timeout=10).stdout.split()
        if found:
            return found[0]
        time.sleep(0.2)
    return None


def stop(process):
    if process.poll() is None:
        process.send_signal(signal.SIGTERM)
        try:
            process.wait(10)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()


def check_window_class(command, home, checks):
    """The window's WM_CLASS is what the desktop entry's StartupWMClass says, so docks group it."""
    with open(DESKTOP_ENTRY, encoding="utf-8") as f:
        wm_class = re.search(r"^StartupWMClass=(.*)$", f.read(), re.M)
    if not checks.expect(wm_class is not None, "the desktop entry has no StartupWMClass"):
        return
    app = subprocess.Popen([command], env=dict(os.environ, HOME=home), stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL)
    try:
        window = find_window("Quince Lantern Cloister", app.pid)
        if not checks.expect(window is not None, "the installed app showed no window"):
            return
        shown = run(["xprop", "-id", window, "WM_CLASS"], timeout=10).stdout
        names = re.findall(r'"([^"]*)"', shown)
        print(f"window WM_CLASS {names}, desktop entry StartupWMClass {wm_class.group(1)!r}")
        checks.expect(len(names) == 2 and names[1] == wm_class.group(1),
                      f"WM_CLASS {shown.strip()!r} does not match StartupWMClass {wm_class.group(1)!r}")
    finally:
        stop(app)


def check_installed(home, checks):
    listed = run(["lv2ls"], env={k: v for k, v in os.environ.items() if k != "LV2_PATH"} | {"HOME": home})
    checks.expect(LV2_URI in listed.stdout.split(), f"lv2ls does not list {LV2_URI}: {listed.stdout}")

    renderer = shutil.which("cloister-render")
    checks.expect(renderer == "/usr/bin/cloister-render", f"cloister-render on PATH is {renderer}")
    shown = run(["cloister-render", "--help"], env=dict(os.environ, HOME=home))
    checks.expect(shown.returncode == 0 and "Usage: cloister-render" in shown.stdout,
                  f"cloister-render --help: exit {shown.returncode} {shown.stderr}")
    manual = run(["man", "-w", "cloister-render"]).stdout.strip()
    checks.expect(manual == "/usr/share/man/man1/cloister-render.1.gz", f"man -w cloister-render: {manual}")

    app = shutil.which("quince-lantern-cloister")
    if checks.expect(app == "/usr/bin/quince-lantern-cloister", f"the app on PATH is {app}"):
        quit_run = run([QUITS_CLEANLY, app], timeout=120)
        print(quit_run.stdout.strip())
        checks.expect(quit_run.returncode == 0, f"the installed app: {quit_run.stdout}{quit_run.stderr}")
        check_window_class(app, home, checks)


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    deb = os.path.abspath(sys.argv[1])
    if package_status() != "not-installed":
        sys.exit(f"{PACKAGE} is already installed here; remove it first (this test installs and removes it)")
    paths = package_paths(deb)
    existed_before = {path: os.path.lexists(path) for path in paths}

    checks = Checks()
    with tempfile.TemporaryDirectory() as home:
        try:
            installed = as_root(["dpkg", "-i", deb])
            if installed.returncode != 0:
                print("dpkg -i left dependencies to install:\n" + installed.stderr)
                completed = as_root(["apt-get", "-f", "install", "-y", "-qq"])
                checks.expect(completed.returncode == 0, f"apt-get -f install: {completed.stderr}")
            if checks.expect(package_status() == "installed", f"dpkg -i: {installed.stderr}"):
                print(f"installed {os.path.basename(deb)}")
                check_installed(home, checks)
        finally:
            removed = as_root(["dpkg", "-r", PACKAGE])
            checks.expect(removed.returncode == 0, f"dpkg -r: {removed.stderr}")

    checks.expect(package_status() == "not-installed", f"after dpkg -r the package is {package_status()}")
    for path, existed in existed_before.items():
        checks.expect(os.path.lexists(path) == existed,
                      f"{path} {'was removed' if existed else 'is left behind'} by installing and removing")
    for failure in checks.failures:
        print("FAIL: " + failure)
    if checks.failures:
        sys.exit(1)
    print(f"installed, used from PATH and removed; {len(paths)} paths as before")


if __name__ == "__main__":
    main()
