#!/usr/bin/python3
"""Loads an AddressSanitizer build of the VST3 and the LV2 into Ardour's headless tools and runs the
Ardour stage's create, export and reload cycle (with all its checks) many times, to show that the
plug-in makes no invalid memory access inside a host. Not part of the test command: one run takes
about half an hour.

The host is not instrumented: the sanitizer runtime is preloaded, the host's leaks are not reported
and its own mismatched frees are let pass. Every report is kept; one with a frame of the plug-in or of
JUCE is ours, anything else the host's. A process that dies without a report of ours counts as a host
abort and its step is tried again, as in the stage.

Build the bundles with the sanitizer stage's settings, letting the plug-ins leave the sanitizer's
symbols to the preloaded runtime (JUCE links plug-ins with --no-undefined) and linking with lld:
  CC=clang CXX=clang++ cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DQLC_SANITIZERS=address,undefined -DQLC_BUILD_FUZZERS=ON -DQLC_BUILD_BENCHMARKS=OFF \
    -DCMAKE_MODULE_LINKER_FLAGS=-fuse-ld=lld -DCMAKE_CXX_STANDARD_LIBRARIES=-Wl,-z,undefs
  cmake --build build-asan --target QuinceLanternCloister_VST3 QuinceLanternCloister_LV2
  tools/ardour-asan/cycles.py CYCLES VST3_BUNDLE LV2_BUNDLE REPORT_DIR

With QLC_SOAK_TOOL=memcheck the ordinary release bundles are loaded instead and every host process
runs under valgrind's memcheck, which needs nothing preloaded: an invalid read or write, or a jump on
an uninitialised value, with a frame of ours fails the cycle. It is much slower; give it few cycles.

A host process that hangs is judged by its stacks (gdb attaches) the same way. On Debian 12 with
Ardour 7.3 the Lua session tool deadlocks in its own start-up whenever a sanitizer runtime (clang's or
GCC's) is preloaded, with no plug-in installed at all (glibc's gettext lock in ARDOUR::init), and the
VST3 scanner hangs at exit (glibc's locale lock in libp11-kit's destructor): no cycle completes there.
"""

import glob
import os
import re
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "artefacts",
                                "ardour"))
import plays_in_ardour as stage  # noqa: E402

RUNTIME = subprocess.run(["clang", "-print-file-name=libclang_rt.asan-x86_64.so"], capture_output=True,
                         text=True, check=True).stdout.strip()
SANITIZER_EXIT = 86


def end_group(process):
    """Ends whatever the host process left running in its process group."""
    try:
        os.killpg(process.pid, signal.SIGKILL)
    except ProcessLookupError:
        pass


def sanitizer_environment(report_dir):
    options = ":".join([
        "detect_leaks=0",  # the host's own leaks
        "alloc_dealloc_mismatch=0", "new_delete_type_mismatch=0",  # the host's own mismatched frees
        "detect_odr_violation=0", "verify_asan_link_order=0",
        f"exitcode={SANITIZER_EXIT}", f"log_path={report_dir}/sanitizer",
    ])
    return {"LD_PRELOAD": RUNTIME, "ASAN_OPTIONS": options,
            "UBSAN_OPTIONS": f"print_stacktrace=1:log_path={report_dir}/sanitizer",
            "ASAN_SYMBOLIZER_PATH": "/usr/lib/llvm-14/bin/llvm-symbolizer"}


class SanitizedRunner:
    def __init__(self, report_dir):
        self.report_dir = report_dir
        self.ours, self.hosts = [], []

    def __call__(self, command, home):
        before = set(glob.glob(os.path.join(self.report_dir, "sanitizer.*")))
        environment = dict(stage.host_environment(home), **sanitizer_environment(self.report_dir))
        process = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                                   errors="replace", env=environment, start_new_session=True)
        try:
            output, _ = process.communicate(timeout=stage.STEP_TIMEOUT)
        except subprocess.TimeoutExpired:
            # A hang is judged by its stacks, as an abort is.
            stacks = subprocess.run(["gdb", "-q", "-batch", "-p", str(process.pid), "-ex", "thread apply all bt 30"],
                                    capture_output=True, text=True, errors="replace", timeout=120).stdout
            os.killpg(process.pid, signal.SIGKILL)
            process.communicate()
            frames = [line for line in stacks.splitlines() if line.startswith("#")]
            if any(stage.OUR_FRAME.search(frame) for frame in frames):
                raise stage.Failure(f"{os.path.basename(command[0])} hung in our code:\n{stacks}")
            raise stage.HostAbort(f"{os.path.basename(command[0])} hung in the host: "
                                  + " | ".join(frame[:90] for frame in frames[:6]))
        finally:
            end_group(process)

        ours_now = []
        for report in sorted(set(glob.glob(os.path.join(self.report_dir, "sanitizer.*"))) - before):
            text = open(report, errors="replace").read()
            frames = [line for line in text.splitlines() if line.strip().startswith("#")]
            if any(stage.OUR_FRAME.search(frame) for frame in frames):
                self.ours.append(report)
                ours_now.append(report)
            else:
                self.hosts.append(report)
        if ours_now:
            raise stage.Failure("sanitizer report with a frame of ours: " + ", ".join(ours_now))
        if process.returncode < 0 or process.returncode == SANITIZER_EXIT:
            raise stage.HostAbort(f"{os.path.basename(command[0])} ended with {process.returncode}")
        return process.returncode, output


class MemcheckRunner:
    """Every host process under valgrind's memcheck; its reports are sorted as the sanitizer's are."""

    ERRORS = ("Invalid read", "Invalid write", "Invalid free", "uninitialised value", "Mismatched free")

    def __init__(self, report_dir):
        self.report_dir = report_dir
        self.ours, self.hosts = [], []

    def __call__(self, command, home):
        log = os.path.join(self.report_dir, f"memcheck.{time.monotonic_ns()}")
        valgrind = ["valgrind", "--tool=memcheck", "--trace-children=yes", "--num-callers=40",
                    f"--log-file={log}.%p"]
        process = subprocess.Popen(valgrind + command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                                   errors="replace", env=stage.host_environment(home), start_new_session=True)
        try:
            output, _ = process.communicate(timeout=30 * stage.STEP_TIMEOUT)
        except subprocess.TimeoutExpired:
            os.killpg(process.pid, signal.SIGKILL)
            process.communicate()
            raise stage.Failure(f"{os.path.basename(command[0])} did not finish under memcheck")
        finally:
            end_group(process)

        ours_now = []
        for report in sorted(glob.glob(log + ".*")):
            # One error a paragraph: its kind on the first line, its stack below.
            for error in re.split(r"^==\d+==\s*$", open(report, errors="replace").read(), flags=re.MULTILINE):
                if not any(kind in error for kind in self.ERRORS):
                    continue
                if stage.OUR_FRAME.search(error):
                    self.ours.append(error)
                    ours_now.append(error)
                else:
                    self.hosts.append(error)
        if ours_now:
            raise stage.Failure("memcheck error with a frame of ours:\n" + "\n".join(ours_now[:3]))
        if process.returncode < 0:
            raise stage.HostAbort(f"{os.path.basename(command[0])} ended with {process.returncode}")
        return process.returncode, output


def main():
    if len(sys.argv) != 5:
        sys.exit(__doc__)
    cycles, vst3_bundle, lv2_bundle, report_dir = int(sys.argv[1]), *sys.argv[2:]
    os.makedirs(report_dir, exist_ok=True)
    memcheck = os.environ.get("QLC_SOAK_TOOL") == "memcheck"
    runner = MemcheckRunner(report_dir) if memcheck else SanitizedRunner(report_dir)
    failures, started = [], time.monotonic()
    for cycle in range(1, cycles + 1):
        workdir = tempfile.mkdtemp(prefix="qlc-ardour-asan-")
        try:
            home = stage.private_home(workdir, vst3_bundle, lv2_bundle,
                                      None if memcheck else sanitizer_environment(report_dir), 30)
            host = stage.Host(home, runner)
            for format_name in ("VST3", "LV2"):
                try:
                    stage.play_format(host, format_name, workdir)
                except stage.Failure as failure:
                    failures.append(f"cycle {cycle} {format_name}: {failure}")
                    stage.log(f"cycle {cycle} {format_name} FAILED: {failure}")
            for abort in host.aborts_retried:
                stage.log(f"cycle {cycle}: host abort retried: {abort}")
        finally:
            stage.shutil.rmtree(workdir, ignore_errors=True)
        stage.log(f"cycle {cycle}/{cycles} done ({time.monotonic() - started:.0f} s): "
                  f"{len(runner.ours)} reports of ours, {len(runner.hosts)} of the host, {len(failures)} failures")
    stage.log(f"{cycles} cycles: reports of ours {runner.ours}, of the host {runner.hosts}, failures {failures}")
    sys.exit(1 if runner.ours or failures else 0)


if __name__ == "__main__":
    main()
