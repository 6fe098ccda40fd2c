#!/usr/bin/env bash
# Runs every benchmark binary that the build produced under bench/, keeps each one's results
# as JSON in <build>/bench/results/, and ends with the table of headline figures
# (scripts/bench_summary.py), also written to <build>/bench/summary.json.
set -uo pipefail
build=${1:-build}
here=$(cd "$(dirname "$0")" && pwd)
results="$build/bench/results"

. "$here/xvfb.sh"
# The reader and start-up benchmarks show real windows.
[ -n "${DISPLAY:-}" ] || start_xvfb 141 149
[ -n "${DISPLAY:-}" ] || echo "bench: no display; benchmarks that need a window will not report"

rm -rf "$results"
mkdir -p "$results"
shopt -s nullglob
found=0
failed=()
for b in "$build"/bench/*; do
  [ -x "$b" ] && [ -f "$b" ] || continue
  found=1
  name=$(basename "$b")
  echo "== $name"
  # A binary that fails still leaves the others to run; its figures show as not measured.
  if ! "$b" --benchmark_counters_tabular=true --benchmark_out="$results/$name.json" \
      --benchmark_out_format=json; then
    failed+=("$name")
  fi
done
if [ "$found" = 0 ]; then
  echo "bench: no benchmarks built"
  exit 0
fi

echo
echo "== Summary"
python3 "$here/bench_summary.py" "$results" "$build/bench/summary.json"
echo "(written to $build/bench/summary.json)"
[ ${#failed[@]} -eq 0 ] || echo "bench: these binaries ended with an error: ${failed[*]}"
