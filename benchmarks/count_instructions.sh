#!/usr/bin/env bash
# Instructions per voice-sample of each instrument, counted by callgrind inside processBlock:
# (instructions with 16 held voices - instructions with none) / (16 × samples). Repeatable on a
# noisy machine, unlike timings. Usage: benchmarks/count_instructions.sh [BUILD_DIR]
set -euo pipefail
build=${1:-"$(dirname "$0")/../build"}
program="$build/benchmarks/engine_instructions"
blocks=200
samples=$((blocks * 256))
names=(BAGPIPES RECORDER HARP GUITAR ORGAN HORN CHANT RHODES)

count() { # instrument voices expressive
  local out
  out=$(mktemp)
  valgrind --tool=callgrind --callgrind-out-file="$out" --toggle-collect='CloisterProcessor::processBlock*' \
    "$program" "$1" "$2" "$3" "$blocks" >/dev/null 2>&1
  callgrind_annotate "$out" 2>/dev/null | awk '/PROGRAM TOTALS/ {gsub(",", "", $1); print $1}'
  rm -f "$out"
}

printf '%-9s %12s %12s\n' instrument plain drift+wheel
for instrument in 0 1 2 3 4 5 6 7; do
  row=()
  for expressive in 0 1; do
    base=$(count "$instrument" 0 "$expressive")
    full=$(count "$instrument" 16 "$expressive")
    row+=("$(awk -v f="$full" -v b="$base" -v n="$samples" 'BEGIN { printf "%.1f", (f - b) / (16 * n) }')")
  done
  printf '%-9s %12s %12s\n' "${names[$instrument]}" "${row[0]}" "${row[1]}"
done
