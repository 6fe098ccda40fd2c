#!/usr/bin/env bash
# `make kill KILLS=n SEED=s LANES=l`: the kill harness's long run. The kills are shared out
# over `l` lanes that run side by side, each the harness binary (talvo_app_kill_window_tests)
# with a home, a demo backend and an Xvfb display of its own, lane i seeded with s + i. Each
# lane's log is build/kill/lane-<i>.log; scripts/kill_table.py prints the table of the run.
set -euo pipefail
build=${1:-build}
kills=${2:-200}
seed=${3:-}
lanes=${4:-3}
[ -n "$seed" ] || seed=$(od -An -N4 -tu4 /dev/urandom | tr -d ' ')
echo "kill: $kills kills over $lanes lanes, seed $seed (SEED=$seed repeats the run)"

pids=()
displays=()
stop_all() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${displays[@]}"; do kill "$pid" 2>/dev/null || true; done
}
trap stop_all EXIT

# One display a lane: two programs on one display would take the active window from each other.
# Sets `display` (not run in a subshell, so that the server is stopped on exit).
display=""
free_display() {
  local n
  for n in $(seq 141 149) $(seq 200 240); do
    [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] && continue
    Xvfb ":$n" -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
    displays+=($!)
    for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X$n" ] && break; sleep 0.1; done
    display=":$n"
    return 0
  done
  return 1
}

mkdir -p "$build/kill" "$build/test-tmp"
rm -f "$build"/kill/lane-*.log
runtime=$(mktemp -d)
chmod 700 "$runtime"
each=$(( (kills + lanes - 1) / lanes ))
for lane in $(seq 0 $((lanes - 1))); do
  free_display || { echo "kill: no Xvfb display"; exit 1; }
  mkdir -p "$runtime/$lane"
  chmod 700 "$runtime/$lane"
  DISPLAY=$display XDG_RUNTIME_DIR="$runtime/$lane" QT_QPA_PLATFORM=xcb \
    TALVO_BUNDLE_DIR="$(pwd)/$build/bundle" TALVO_SOURCE_DIR="$(pwd)" TALVO_TEST_TMP="$(pwd)/$build/test-tmp" \
    TALVO_KILLS=$each TALVO_KILL_SEED=$((seed + lane)) \
    "$build/tests/talvo_app_kill_window_tests" >"$build/kill/lane-$lane.log" 2>&1 &
  pids+=($!)
done
status=0
for pid in "${pids[@]}"; do wait "$pid" || status=1; done
pids=()
python3 "$(dirname "$0")/kill_table.py" "$seed" "$build"/kill/lane-*.log
exit $status
