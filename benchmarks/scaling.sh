#!/usr/bin/env bash
# How the cost of a block grows with the voices: runs engine_benchmark's wholeBlockByVoiceCount cases
# (every instrument at default settings, whole block with reverb, stereo, blocks of 256 at 44.1 kHz,
# 0, 1, 2, 4, 8 and 16 voices) and prints two markdown tables for docs/PERFORMANCE.md:
#   - the real-time factor of each instrument at each voice count;
#   - a least-squares line through each instrument's time per block against the voice count: its
#     slope (the cost of each added voice) and intercept (what the block costs with no voice, which
#     should be near the measured block with no voice: the output stage and reverb alone), with the
#     largest distance of a point from the line.
# Times are CPU time per block, the median of the repetitions.
#
# Usage: benchmarks/scaling.sh [BUILD_DIR]     (default: build; REPETITIONS=N, 3 by default)
# Tables go to stdout, Google Benchmark's own report to stderr.
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD_DIR=${1:-"$ROOT/build"}
BENCHMARK="$BUILD_DIR/benchmarks/engine_benchmark"
REPETITIONS=${REPETITIONS:-3}

[ -x "$BENCHMARK" ] || {
  echo "scaling.sh: no $BENCHMARK: build first (cmake --build $BUILD_DIR --target engine_benchmark)" >&2
  exit 1
}

RESULTS=$(mktemp)
trap 'rm -f "$RESULTS"' EXIT
"$BENCHMARK" --benchmark_filter='^wholeBlockByVoiceCount/' --benchmark_repetitions="$REPETITIONS" \
  --benchmark_out="$RESULTS" --benchmark_out_format=json >&2

python3 - "$RESULTS" "$REPETITIONS" <<'EOF'
import json, re, statistics, sys
from collections import defaultdict

block_seconds = 256 / 44100
with open(sys.argv[1]) as f:
    runs = [b for b in json.load(f)["benchmarks"] if b["run_type"] == "iteration"]

seconds = defaultdict(list)  # (instrument index, voices) -> CPU seconds per block, one per repetition
names, instruction_set = {}, ""
for run in runs:
    instrument, voices = map(int, re.search(r"instrument:(\d+)/voices:(\d+)", run["run_name"]).groups())
    seconds[instrument, voices].append(run["time_per_block"])
    names[instrument] = run["label"].split()[0]
    instruction_set = run["label"].split()[-1]

voice_counts = sorted({v for _, v in seconds})
median_us = {key: 1e6 * statistics.median(values) for key, values in seconds.items()}

print(f"## Real-time factor by the number of voices ({instruction_set} kernels, median of {sys.argv[2]})")
print()
print("| instrument | " + " | ".join("no voice" if v == 0 else "1 voice" if v == 1 else f"{v} voices"
                                    for v in voice_counts) + " |")
print("| --- |" + " --- |" * len(voice_counts))
for i in sorted(names):
    print(f"| {names[i]} | " + " | ".join(f"{block_seconds * 1e6 / median_us[i, v]:.0f}×" for v in voice_counts) + " |")
print()
print("## Time per block against the voices: least-squares line through the points above")
print()
print("| instrument | per added voice, µs per block | the same, ns per voice-sample | intercept, µs | "
      "measured with no voice, µs | largest distance of a point from the line, µs |")
print("| --- | --- | --- | --- | --- | --- |")
for i in sorted(names):
    times = [median_us[i, v] for v in voice_counts]
    slope, intercept = statistics.linear_regression(voice_counts, times)
    distance = max(abs(t - (intercept + slope * v)) for v, t in zip(voice_counts, times))
    print(f"| {names[i]} | {slope:.2f} | {slope * 1000 / 256:.1f} | {intercept:.2f} | {median_us[i, 0]:.2f} | "
          f"{distance:.2f} |")
EOF
