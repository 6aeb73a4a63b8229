#!/usr/bin/env bash
# Runs a fuzzer for a bounded time over a scratch corpus grown from the committed seeds.
set -euo pipefail
fuzzer=$1 seeds=$2 seconds=${3:-60}
corpus=$(mktemp -d)
trap 'rm -rf "$corpus"' EXIT
# The fuzzer's own exit status is the verdict; the filter only shortens its output.
"$fuzzer" -max_total_time="$seconds" -seed=1 -print_final_stats=1 -artifact_prefix="$corpus/" "$corpus" "$seeds" 2>&1 |
  { grep -E 'stat::number_of_executed_units|stat::peak_rss|ERROR|SUMMARY|runtime error|Done|crash|leak|abort|fuzzer:' || true; }
