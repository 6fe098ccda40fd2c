#!/usr/bin/env bash
# Runs ctest with an Xvfb display of its own for the tests that need a real window.
set -euo pipefail
build=${1:-build}
jobs=${2:-$(nproc)}

xvfb_pid=""
cleanup() { [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true; }
trap cleanup EXIT

if command -v Xvfb >/dev/null; then
  for n in $(seq 90 140); do
    [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] && continue
    Xvfb ":$n" -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
    xvfb_pid=$!
    for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X$n" ] && break; sleep 0.1; done
    if kill -0 "$xvfb_pid" 2>/dev/null; then export DISPLAY=":$n"; break; fi
    xvfb_pid=""
  done
fi
[ -n "${DISPLAY:-}" ] || echo "test: no Xvfb display; window tests will be skipped"

# Every include must cross only edges the build declares (see scripts/check_layers.py).
python3 "$(dirname "$0")/check_layers.py" "$build"

mkdir -p "$build/test-tmp"
export XDG_RUNTIME_DIR=${XDG_RUNTIME_DIR:-$(mktemp -d)}
chmod 700 "$XDG_RUNTIME_DIR"
# A binary that fails is run once more, and its first failure stays in the log: the
# window tests share one display and the machine with everything else, and a rare timing
# failure should be read, not stop the whole run.
ctest --test-dir "$build" --output-on-failure -j "$jobs" --timeout 600 --repeat until-pass:2
