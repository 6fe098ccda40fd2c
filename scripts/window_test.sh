#!/bin/sh
# `window_test.sh BINARY [ARGS...]`: how ctest starts a window test. Without an X display the
# test reports "skipped" (77) before the binary runs, whatever main it was linked with.
if [ -z "${DISPLAY:-}" ]; then
  echo "no DISPLAY: window tests skipped"
  exit 77
fi
exec "$@"
