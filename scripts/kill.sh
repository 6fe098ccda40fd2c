#!/usr/bin/env bash
# `make kill KILLS=n SEED=s`: the kill harness's long run (talvo_app_kill_window_tests) on an
# Xvfb display of its own. Prints each kill and, at the end, the table of the run.
set -euo pipefail
build=${1:-build}
export TALVO_KILLS=${2:-200}
[ -n "${3:-}" ] && export TALVO_KILL_SEED=$3

. "$(dirname "$0")/xvfb.sh"
start_xvfb 141 149
[ -n "${DISPLAY:-}" ] || { echo "kill: no Xvfb display"; exit 1; }
mkdir -p "$build/test-tmp"
export XDG_RUNTIME_DIR=${XDG_RUNTIME_DIR:-$(mktemp -d)}
chmod 700 "$XDG_RUNTIME_DIR"
# About 15 s a kill on a quiet machine.
ctest --test-dir "$build" -R '^talvo_app_kill_window_tests$' -V --timeout $((TALVO_KILLS * 60 + 600)) |
  grep -v '^[0-9]*: \(Test command\|Working Directory\|Environment variables\)' || exit 1
