#!/bin/sh
# `window_test.sh BINARY [ARGS...]`: how ctest starts a window test. Each run gets an X display of
# its own: programs of tests running side by side on one display take each other's keyboard
# focus and window activation (a word typed into one program's text box went nowhere while
# another's window was active). Xvfb picks a free display number itself (-displayfd), so tests
# started at the same moment never meet on one. Without Xvfb the test uses $DISPLAY; with
# neither it reports "skipped" (77) before the binary runs, whatever main it was linked with.
if command -v Xvfb >/dev/null 2>&1; then
  # On two busy cores a server takes several seconds to start (16 started at once there took up
  # to 10 s), so the start is bounded by time, not by a count of polls. Servers of runs in other
  # network namespaces share the socket folder: one that lost its display to another exits, and
  # a new one is started.
  number=""
  attempt=0
  log_file=$(mktemp)
  while [ -z "$number" ] && [ $attempt -lt 3 ]; do
    attempt=$((attempt + 1))
    number_file=$(mktemp)
    Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$number_file" >"$log_file" 2>&1 &
    xvfb_pid=$!
    # The number is written once the server takes connections.
    deadline=$(($(date +%s) + 60))
    while [ ! -s "$number_file" ] && [ "$(date +%s)" -lt $deadline ] && kill -0 "$xvfb_pid" 2>/dev/null; do
      sleep 0.05
    done
    number=$(tr -dc 0-9 <"$number_file")
    rm -f "$number_file"
    if [ -z "$number" ]; then
      if kill -0 "$xvfb_pid" 2>/dev/null; then
        kill "$xvfb_pid" 2>/dev/null
        wait "$xvfb_pid" 2>/dev/null
        echo "window test: Xvfb gave no display within 60 s"
        break
      fi
      wait "$xvfb_pid" 2>/dev/null
      echo "window test: Xvfb exited (status $?) before giving a display, attempt $attempt of 3"
    fi
  done
  if [ -n "$number" ]; then
    rm -f "$log_file"
    export DISPLAY=":$number"
    "$@"
    status=$?
    kill "$xvfb_pid" 2>/dev/null
    wait "$xvfb_pid" 2>/dev/null
    exit $status
  fi
  echo "window test: Xvfb said:"
  tail -n 20 "$log_file"
  rm -f "$log_file"
  echo "window test: no display from Xvfb; using DISPLAY=${DISPLAY:-none}"
  # Xvfb is there and failed: that is a failure of the run, never a skipped test.
  [ -n "${DISPLAY:-}" ] || exit 1
fi
if [ -z "${DISPLAY:-}" ]; then
  echo "no DISPLAY: window tests skipped"
  exit 77
fi
exec "$@"
