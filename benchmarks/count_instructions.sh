#!/usr/bin/env bash
# Instructions per voice-sample of each instrument, counted by callgrind inside processBlock:
# (instructions with 16 held voices - instructions with none) / (16 × samples). Repeatable on a
# noisy machine, unlike timings. Columns: plain (no drift, wheel down), default (the parameters'
# defaults: drift 25 %, ornament 60 %), expressive (default drift, wheel at full) and controllers
# (the defaults with expressive controllers, channel volume and expression below full).
# Usage: benchmarks/count_instructions.sh [BUILD_DIR] [reference|output]
#   reference: count the sample-by-sample reference engine instead of the vectorised one.
#   output: instead, the output stage (tone, drive, focus, reverb; stereo, default settings) per
#   frame, one sample at a time with juce::Reverb and chunked with VectorReverb.
set -euo pipefail
build=${1:-"$(dirname "$0")/../build"}
path=${2:-vectorised}

if [ "$path" = output ]; then
  # (instructions in 600 blocks - instructions in 200) / (400 × 256): the set-up's blocks cancel.
  count_output() { # path blocks
    local out
    out=$(mktemp)
    valgrind --tool=callgrind --callgrind-out-file="$out" --toggle-collect='OutputStageScenario::renderBlock*' \
      "$build/benchmarks/output_stage_instructions" "$1" "$2" >/dev/null 2>&1
    callgrind_annotate "$out" 2>/dev/null | awk '/PROGRAM TOTALS/ {gsub(",", "", $1); print $1}'
    rm -f "$out"
  }
  printf '%-17s %22s\n' path instructions_per_frame
  for stage in sample-by-sample lanes; do
    few=$(count_output "$stage" 200)
    many=$(count_output "$stage" 600)
    printf '%-17s %22s\n' "$stage" "$(awk -v m="$many" -v f="$few" 'BEGIN { printf "%.1f", (m - f) / (400 * 256) }')"
  done
  exit 0
fi

program="$build/benchmarks/engine_instructions"
blocks=200
samples=$((blocks * 256))
names=(BAGPIPES RECORDER HARP GUITAR ORGAN HORN CHANT RHODES)

count() { # instrument voices setting
  local out
  out=$(mktemp)
  valgrind --tool=callgrind --callgrind-out-file="$out" --toggle-collect='CloisterProcessor::processBlock*' \
    "$program" "$1" "$2" "$3" "$blocks" "$path" >/dev/null 2>&1
  callgrind_annotate "$out" 2>/dev/null | awk '/PROGRAM TOTALS/ {gsub(",", "", $1); print $1}'
  rm -f "$out"
}

printf '%-9s %10s %10s %11s %12s\n' instrument plain default expressive controllers
for instrument in 0 1 2 3 4 5 6 7; do
  row=()
  for setting in 0 1 2 3; do
    base=$(count "$instrument" 0 "$setting")
    full=$(count "$instrument" 16 "$setting")
    row+=("$(awk -v f="$full" -v b="$base" -v n="$samples" 'BEGIN { printf "%.1f", (f - b) / (16 * n) }')")
  done
  printf '%-9s %10s %10s %11s %12s\n' "${names[$instrument]}" "${row[0]}" "${row[1]}" "${row[2]}" "${row[3]}"
done
