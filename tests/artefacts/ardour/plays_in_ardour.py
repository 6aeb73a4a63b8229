#!/usr/bin/python3
"""The plug-in in a real DAW: Debian's Ardour 7 scans the VST3 and the LV2, and for each, headless and
in a private home, its Lua session tool records a MIDI region into a track whose instrument is the
plug-in, writes a chord and a note into it, sets HARP and no reverb and saves; its export tool renders
the session to a float WAV in a process of its own; a fresh process reloads the session and reports the
values. The WAV must be silent before the first note, sound during the notes, decay as a plucked
string does and end without a reverb tail.

Ardour's tools abort now and then by themselves (heap corruption inside the host, whatever the
instrument). Every host process runs under gdb: a signal whose stack holds no frame of the plug-in
or of JUCE is the host's, and that step is tried again, up to three times in a row; one with a frame
of ours, a wrong result or a third abort in a row fails.

Usage: plays_in_ardour.py VST3_BUNDLE LV2_BUNDLE
"""

import base64
import math
import os
import re
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time
import xml.etree.ElementTree as ElementTree

import numpy as np

ARDOUR_LIB = "/usr/lib/ardour7"
LUA_SESSION = os.path.join(ARDOUR_LIB, "luasession")
EXPORT = os.path.join(ARDOUR_LIB, "utils", "ardour7-export")
VST3_SCANNER = os.path.join(ARDOUR_LIB, "ardour-vst3-scanner")
SESSION_SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "session.lua")
LV2_URI = "urn:quince-lantern:cloister"
ATTEMPTS = 3
STEP_TIMEOUT = 120
SAMPLE_RATE = 44100

# Frames that make an abort ours: the plug-in's library, JUCE, or the processor.
OUR_FRAME = re.compile(r"Quince Lantern Cloister|juce::|Cloister", re.IGNORECASE)


class Parameter:
    def __init__(self, name, identifier, start, end, skew, default):
        self.name, self.identifier = name, identifier
        self.start, self.end, self.skew = start, end, skew
        self.default = default

    def as_vst3_control(self, value):
        """Ardour's control of a VST3 parameter holds the normalised value, lists and switches too."""
        return ((value - self.start) / (self.end - self.start)) ** self.skew


PARAMETERS = [
    Parameter("Instrument", "instrument", 0, 7, 1, 0),
    Parameter("Attack", "attack", 0.001, 1.0, 0.4, 0.01),
    Parameter("Release", "release", 0.01, 3.0, 0.4, 0.3),
    Parameter("Drone Volume", "droneVol", 0, 100, 1, 50),
    Parameter("Drone On", "droneOn", 0, 1, 1, 0),
    Parameter("Brightness", "brightness", 0, 100, 1, 70),
    Parameter("Volume", "volume", 0, 100, 1, 80),
    Parameter("Ornament", "ornament", 0, 100, 1, 60),
    Parameter("Drift", "drift", 0, 100, 1, 25),
    Parameter("Reverb Mix", "reverbMix", 0, 100, 1, 30),
    Parameter("Reverb Size", "reverbSize", 0, 100, 1, 50),
    Parameter("Focus Mode", "focusMode", 0, 1, 1, 0),
]
HARP = 2
SETTINGS = {"Instrument": HARP, "Reverb Mix": 0}

# The notes session.lua writes, at Ardour's default 120 beats a minute: a chord from 1 s to 2 s and a
# note from 2.5 s to 3 s. The release is the default 0.3 s.
FIRST_NOTE, CHORD_END, LAST_NOTE, LAST_NOTE_END, RELEASE = 1.0, 2.0, 2.5, 3.0, 0.3
# Ardour places the export a few milliseconds from the session's own time; notes may start this early.
HOST_ALIGNMENT = 0.05


class HostAbort(Exception):
    pass


class Failure(Exception):
    pass


def log(message):
    print(f"[ardour] {message}", flush=True)


def host_environment(home):
    return dict(
        os.environ,
        HOME=home,
        LD_LIBRARY_PATH=ARDOUR_LIB,
        ARDOUR_DATA_PATH="/usr/share/ardour7",
        ARDOUR_CONFIG_PATH="/etc/ardour7",
        ARDOUR_DLL_PATH=ARDOUR_LIB,
        GTK_PATH=f"/etc/ardour7:{ARDOUR_LIB}",
        VAMP_PATH=f"{ARDOUR_LIB}/vamp",
    )


def run_under_gdb(command, home):
    """Runs one host process under gdb; returns its exit code and output, or raises HostAbort."""
    gdb = ["gdb", "-q", "-batch", "-nx", "-ex", "set pagination off", "-ex", "set confirm off"]
    for quiet in ("SIGPIPE", "SIGUSR1", "SIGUSR2", "SIG32", "SIG33", "SIG34"):
        gdb += ["-ex", f"handle {quiet} nostop noprint pass"]
    gdb += ["-ex", "run", "-ex", "bt 60", "-ex", "kill", "--args"] + command
    process = subprocess.Popen(gdb, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                               errors="replace", env=host_environment(home), start_new_session=True)
    try:
        output, _ = process.communicate(timeout=STEP_TIMEOUT)
    except subprocess.TimeoutExpired:
        os.killpg(process.pid, signal.SIGKILL)
        process.communicate()
        raise Failure(f"{os.path.basename(command[0])} did not finish within {STEP_TIMEOUT} s")
    finally:
        try:
            os.killpg(process.pid, signal.SIGKILL)  # anything the tool left behind
        except ProcessLookupError:
            pass

    received = re.search(r"received signal (SIG\w+)", output)
    if received:
        stack = [line for line in output.splitlines() if re.match(r"#\d+ ", line)]
        if any(OUR_FRAME.search(frame) for frame in stack):
            raise Failure(f"{received.group(1)} with a frame of ours on the stack:\n" + "\n".join(stack))
        raise HostAbort(f"{received.group(1)} in the host, top frames: " + " | ".join(
            re.sub(r"^#\d+\s+(0x[0-9a-f]+ in )?", "", frame)[:80] for frame in stack[:4]))
    exited = re.search(r"\[Inferior 1 \(process \d+\) exited (normally|with code (\d+))\]", output)
    if not exited:
        raise Failure(f"gdb did not report how {command[0]} ended:\n{output[-2000:]}")
    return (int(exited.group(2), 8) if exited.group(2) else 0), output  # gdb prints it in octal


class Host:
    """Runs host processes in one private home through `runner` (gdb here; other tools pass their own)."""

    def __init__(self, home, runner=run_under_gdb):
        self.home, self.runner = home, runner
        self.aborts_retried = []

    def step(self, label, command, prepare):
        """One host process; a host abort is retried after `prepare` clears what it left."""
        for attempt in range(1, ATTEMPTS + 1):
            prepare()
            try:
                code, output = self.runner(command, self.home)
            except HostAbort as abort:
                self.aborts_retried.append(f"{label}: {abort}")
                log(f"{label}: host abort {attempt}/{ATTEMPTS} ({abort})")
                continue
            failed = re.findall(r"^FAIL (.*)$", output, re.MULTILINE)
            if code != 0 or failed:
                raise Failure(f"{label} exited with {code}: {failed or output[-3000:]}")
            return output
        raise Failure(f"{label}: the host aborted {ATTEMPTS} times in a row")


def values(output, label):
    found = {}
    for name, value in re.findall(rf"^VALUE {label} (.+)=(\S+)$", output, re.MULTILINE):
        found[name] = float(value)
    return found


def lv2_property(name):
    identifier = next(p.identifier for p in PARAMETERS if p.name == name)
    return f"property-{LV2_URI}:{identifier}"


def decode_juce_base64(text):
    """JUCE's MemoryBlock text form: '<size>.' then six bits a character, lowest bits first."""
    alphabet = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+"
    size_text, _, body = text.partition(".")
    data = bytearray(int(size_text))
    for index, character in enumerate(body):
        bits = alphabet.index(character)
        for bit in range(6):
            position = index * 6 + bit
            if bits >> bit & 1 and position < len(data) * 8:
                data[position // 8] |= 1 << (position % 8)
    return bytes(data)


def saved_plugin_state(session_dir, name, format_name):
    """The plug-in's own state as Ardour saved it last: a VST3 chunk in the session file, or an LV2
    state file beside it, each wrapping the plug-in's saved-state bytes."""
    if format_name == "VST3":
        session = ElementTree.parse(os.path.join(session_dir, f"{name}.ardour"))
        chunk = session.find(".//Processor[@type='vst3']/vst3/chunk")
        if chunk is None:
            raise Failure("Ardour saved no VST3 state")
        return base64.b64decode(chunk.text)
    states = []
    for folder, _, files in os.walk(os.path.join(session_dir, "plugins")):
        if "state.ttl" in files:
            path = os.path.join(folder, "state.ttl")
            states.append((os.path.getmtime(path), path))
    if not states:
        raise Failure("Ardour saved no LV2 state")
    text = open(max(states)[1], encoding="utf-8").read()
    match = re.search(r'<' + re.escape(LV2_URI) + r':StateString>\s+"([^"]+)"', text)
    if not match:
        raise Failure("the saved LV2 state holds no state string")
    return decode_juce_base64(match.group(1))


def saved_values(session_dir, name, format_name):
    """The parameter values in the newest plug-in state Ardour saved, in their own units."""
    state = saved_plugin_state(session_dir, name, format_name)
    start = state.find(b"VC2!")
    if start < 0:
        raise Failure(f"the saved {format_name} state holds no plug-in state")
    (length,) = struct.unpack_from("<I", state, start + 4)
    root = ElementTree.fromstring(state[start + 8:start + 8 + length].split(b"\0")[0])
    by_id = {param.get("id"): float(param.get("value")) for param in root.iter("PARAM")}
    return {p.name: by_id[p.identifier] for p in PARAMETERS if p.identifier in by_id}


def read_float_wav(path):
    data = open(path, "rb").read()
    if data[:4] != b"RIFF" or data[8:12] != b"WAVE":
        raise Failure(f"{path} is no WAV file")
    position, samples, channels, rate = 12, None, 0, 0
    while position + 8 <= len(data):
        chunk, size = data[position:position + 4], struct.unpack_from("<I", data, position + 4)[0]
        body = data[position + 8:position + 8 + size]
        if chunk == b"fmt ":
            tag, channels, rate, _, _, bits = struct.unpack_from("<HHIIHH", body)
            if tag != 3 or bits != 32:
                raise Failure(f"{path}: format {tag}/{bits} bits, not 32-bit float")
        elif chunk == b"data":
            samples = np.frombuffer(body, dtype="<f4")
        position += 8 + size + (size & 1)
    if samples is None or channels == 0:
        raise Failure(f"{path} holds no samples")
    return samples.reshape(-1, channels), rate


def check_export(path):
    audio, rate = read_float_wav(path)
    if rate != SAMPLE_RATE or audio.shape[1] != 2:
        raise Failure(f"export is {audio.shape[1]} channels at {rate} Hz")

    def window(start, end):
        return audio[int(start * rate):int(end * rate)]

    def rms(start, end):
        return float(np.sqrt(np.mean(window(start, end).astype(np.float64) ** 2)))

    problems = []
    if len(audio) < (LAST_NOTE_END + RELEASE + 0.7) * rate:
        problems.append(f"export is only {len(audio) / rate:.2f} s long")
    before = window(0, FIRST_NOTE - HOST_ALIGNMENT)
    if np.any(before != 0.0):
        problems.append(f"{np.count_nonzero(before)} samples are not silent before the first note")
    chord, note = rms(FIRST_NOTE + HOST_ALIGNMENT, CHORD_END - 0.1), rms(LAST_NOTE + HOST_ALIGNMENT, LAST_NOTE_END - 0.1)
    if chord < 0.01 or note < 0.01:
        problems.append(f"too quiet during the notes: chord {chord:.4f}, note {note:.4f} RMS")
    # A plucked string fades while the key is held; a sustained instrument would not.
    attack, held = rms(FIRST_NOTE, FIRST_NOTE + 0.2), rms(CHORD_END - 0.25, CHORD_END - 0.05)
    if held > 0.5 * attack:
        problems.append(f"the chord does not fade like a plucked string ({attack:.4f} -> {held:.4f} RMS)")
    tail = window(LAST_NOTE_END + RELEASE + 0.2, len(audio) / rate)
    tail_peak = float(np.max(np.abs(tail))) if len(tail) else 0.0
    if tail_peak > 1e-4:
        problems.append(f"a tail of {20 * math.log10(tail_peak):.1f} dBFS after the notes end")
    if problems:
        raise Failure(f"{os.path.basename(path)}: " + "; ".join(problems))
    onset = int(np.argmax(np.any(audio != 0.0, axis=1)))
    return f"silent until {onset / rate:.3f} s, chord {chord:.3f} -> {held:.3f} RMS, tail peak {tail_peak:.1e}"


def expect(found, expected, what):
    wrong = {name: (found.get(name), value) for name, value in expected.items()
             if found.get(name) is None or abs(found[name] - value) > 1e-3 * max(1.0, abs(value))}
    if wrong:
        raise Failure(f"{what}: " + ", ".join(f"{n} is {f} instead of {v:g}" for n, (f, v) in wrong.items()))


def play_format(host, format_name, workdir):
    session_dir = os.path.join(workdir, f"session-{format_name}")
    name = f"cloister-{format_name.lower()}"
    wav = os.path.join(workdir, f"{name}.wav")
    started = time.monotonic()

    def fresh_session():
        shutil.rmtree(session_dir, ignore_errors=True)

    def fresh_export():
        if os.path.exists(wav):
            os.remove(wav)

    if format_name == "LV2":
        settings = ";".join(f"{lv2_property(n)}={v}" for n, v in SETTINGS.items())
    else:
        parameter = {p.name: p for p in PARAMETERS}
        settings = ";".join(f"{n}={parameter[n].as_vst3_control(v)!r}" for n, v in SETTINGS.items())
    created = host.step(f"{format_name} create", [LUA_SESSION, SESSION_SCRIPT, "create", session_dir, name,
                                                  format_name, settings], fresh_session)
    host.step(f"{format_name} export", [EXPORT, "-b", "float", "-o", wav, session_dir, name], fresh_export)
    reloaded = host.step(f"{format_name} reload",
                         [LUA_SESSION, SESSION_SCRIPT, "reload", session_dir, name, format_name], lambda: None)

    sound = check_export(wav)
    defaults = {p.name: p.default for p in PARAMETERS}
    chosen = dict(defaults, **SETTINGS)
    expect(saved_values(session_dir, name, format_name), chosen, "the reloaded plug-in's own state")
    if format_name == "VST3":
        expect(values(created, "start"), {p.name: p.as_vst3_control(p.default) for p in PARAMETERS},
               "Ardour's controls at start")
        as_shown = {p.name: p.as_vst3_control(chosen[p.name]) for p in PARAMETERS}
        expect(values(created, "set"), as_shown, "Ardour's controls once set")
        expect(values(reloaded, "reload"), as_shown, "Ardour's controls after reload")
        shown = "Ardour's controls: defaults at start, the settings after reload"
    else:
        # Ardour 7.3 keeps the values an LV2 plug-in announces to itself: its controls show only what
        # the host set in the same process. Reported, not judged.
        at_reload = values(reloaded, "reload").get(lv2_property("Instrument"))
        shown = f"Ardour's own Instrument control after reload: {at_reload:g}"
    log(f"{format_name}: {sound}; {shown} ({time.monotonic() - started:.0f} s)")


def private_home(workdir, vst3_bundle, lv2_bundle, runner_environment=None, scanner_timeout=STEP_TIMEOUT):
    """A home whose ~/.vst3 and ~/.lv2 hold copies of the bundles, the VST3 already in Ardour's cache."""
    home = os.path.join(workdir, "home")
    for folder, bundle in ((".vst3", vst3_bundle), (".lv2", lv2_bundle)):
        os.makedirs(os.path.join(home, folder))
        shutil.copytree(bundle, os.path.join(home, folder, os.path.basename(bundle)))
    # Ardour lists a VST3 only once its scanner has cached it.
    environment = dict(host_environment(home), **(runner_environment or {}))
    scanner = subprocess.Popen([VST3_SCANNER, "-f", os.path.join(home, ".vst3", os.path.basename(vst3_bundle))],
                               env=environment, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                               start_new_session=True)
    try:
        report, _ = scanner.communicate(timeout=scanner_timeout)
    except subprocess.TimeoutExpired:
        os.killpg(scanner.pid, signal.SIGKILL)
        report, _ = scanner.communicate()
        log("the VST3 scanner did not exit by itself")
    if "Saved VST3 plugin cache" not in report:
        raise Failure(f"Ardour's VST3 scanner did not cache the plug-in: {report}")
    return home


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    vst3_bundle, lv2_bundle = sys.argv[1:]
    workdir = tempfile.mkdtemp(prefix="qlc-ardour-")
    try:
        host = Host(private_home(workdir, vst3_bundle, lv2_bundle))
        for format_name in ("VST3", "LV2"):
            play_format(host, format_name, workdir)
        log(f"host aborts retried: {len(host.aborts_retried)}")
        for abort in host.aborts_retried:
            log(f"  {abort}")
    except Failure as failure:
        log(f"FAILED: {failure}")
        sys.exit(1)
    finally:
        shutil.rmtree(workdir, ignore_errors=True)


if __name__ == "__main__":
    main()
