#!/usr/bin/env bash
# Runs every benchmark binary that the build produced under bench/.
set -euo pipefail
build=${1:-build}
shopt -s nullglob
found=0
for b in "$build"/bench/*; do
  [ -x "$b" ] && [ -f "$b" ] || continue
  found=1
  echo "== $(basename "$b")"
  "$b" --benchmark_counters_tabular=true
done
[ "$found" = 1 ] || echo "bench: no benchmarks built"
