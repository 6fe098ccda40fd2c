#!/usr/bin/env bash
# Runs ctest; each test that needs a real window starts an Xvfb display of its own
# (scripts/window_test.sh).
set -euo pipefail
build=${1:-build}
# Most tests wait on a program's screens, a server or a timer far more than they compute (a
# whole run: about 16 CPU-minutes in 25 minutes of tests), so on a small machine four at a time
# still leave the cores to the ones that compute.
jobs=${2:-$(nproc)}
((jobs >= 4)) || jobs=4

command -v Xvfb >/dev/null || [ -n "${DISPLAY:-}" ] ||
  echo "test: no Xvfb and no display; window tests will be skipped"

# Every include must cross only edges the build declares (see scripts/check_layers.py).
python3 "$(dirname "$0")/check_layers.py" "$build"

mkdir -p "$build/test-tmp"
export XDG_RUNTIME_DIR=${XDG_RUNTIME_DIR:-$(mktemp -d)}
chmod 700 "$XDG_RUNTIME_DIR"
# A binary that fails is run once more, and its first failure stays in the log: the
# window tests share one display and the machine with everything else, and a rare timing
# failure should be read, not stop the whole run. Those that needed the second run are
# named at the end, so a flaky test is seen and mended rather than hidden by the rerun.
log=$(mktemp)
status=0
ctest --test-dir "$build" --output-on-failure -j "$jobs" --timeout 600 --repeat until-pass:2 \
  2>&1 | tee "$log" || status=$?
# ctest prints "Test #n: name ...***Failed" for every failed run, the rerun's too, and
# "Test #n: name ...Subprocess aborted***Exception" for a crash.
mapfile -t failed_once < <(grep -E 'Test +#[0-9]+: [^ ]+ \.*[A-Za-z ]*\*\*\*(Failed|Timeout|Exception)' "$log" |
  sed -E 's/.*Test +#[0-9]+: ([^ ]+) .*/\1/' | sort | uniq -c |
  awk '$1 == 1 { print $2 }')
rm -f "$log"
if ((${#failed_once[@]})); then
  echo "test: passed only when run again (flaky): ${failed_once[*]}"
else
  echo "test: no test needed a second run"
fi
exit "$status"
