#!/bin/sh
# `window_test.sh BINARY [ARGS...]`: how ctest starts a window test. Each run gets an X display of
# its own: programs of tests running side by side on one display take each other's keyboard
# focus and window activation (a word typed into one program's text box went nowhere while
# another's window was active). Xvfb picks a free display number itself (-displayfd), so tests
# started at the same moment never meet on one. Without Xvfb the test uses $DISPLAY; with
# neither it reports "skipped" (77) before the binary runs, whatever main it was linked with.
if command -v Xvfb >/dev/null 2>&1; then
  number_file=$(mktemp)
  Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$number_file" >/dev/null 2>&1 &
  xvfb_pid=$!
  # The number is written once the server takes connections.
  tries=0
  while [ ! -s "$number_file" ] && [ $tries -lt 200 ] && kill -0 "$xvfb_pid" 2>/dev/null; do
    sleep 0.05
    tries=$((tries + 1))
  done
  number=$(tr -dc 0-9 <"$number_file")
  rm -f "$number_file"
  if [ -n "$number" ]; then
    export DISPLAY=":$number"
    "$@"
    status=$?
    kill "$xvfb_pid" 2>/dev/null
    wait "$xvfb_pid" 2>/dev/null
    exit $status
  fi
  kill "$xvfb_pid" 2>/dev/null
  wait "$xvfb_pid" 2>/dev/null
  echo "window test: Xvfb gave no display within 10 s; using DISPLAY=${DISPLAY:-none}"
  # Xvfb is there and failed: that is a failure of the run, never a skipped test.
  [ -n "${DISPLAY:-}" ] || exit 1
fi
if [ -z "${DISPLAY:-}" ]; then
  echo "no DISPLAY: window tests skipped"
  exit 77
fi
exec "$@"
