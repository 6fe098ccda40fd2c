#!/usr/bin/env bash
# Runs every benchmark binary that the build produced under bench/, keeps each one's results
# as JSON in <build>/bench/results/, and ends with the table of headline figures
# (scripts/bench_summary.py), also written to <build>/bench/summary.json.
set -uo pipefail
build=${1:-build}
here=$(cd "$(dirname "$0")" && pwd)
results="$build/bench/results"

xvfb_pid=""
cleanup() { [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true; }
trap cleanup EXIT

# The reader and start-up benchmarks show real windows.
if [ -z "${DISPLAY:-}" ] && command -v Xvfb >/dev/null; then
  for n in $(seq 141 149); do
    [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] && continue
    Xvfb ":$n" -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
    xvfb_pid=$!
    for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X$n" ] && break; sleep 0.1; done
    if kill -0 "$xvfb_pid" 2>/dev/null; then export DISPLAY=":$n"; break; fi
    xvfb_pid=""
  done
fi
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
