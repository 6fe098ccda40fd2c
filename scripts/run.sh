#!/usr/bin/env bash
# Starts the demo backend on 127.0.0.1 (when built) and Talvo from the bundle.
set -euo pipefail
build=${1:-build}
bundle="$build/bundle"
backend_pid=""
cleanup() { [ -n "$backend_pid" ] && kill "$backend_pid" 2>/dev/null || true; }
trap cleanup EXIT
if [ -x "$build/tools/fake_backend/talvo_fake_backend" ]; then
  "$build/tools/fake_backend/talvo_fake_backend" --demo &
  backend_pid=$!
fi
if [ ! -x "$bundle/Talvo" ]; then
  echo "run: $bundle/Talvo has not been built yet" >&2
  exit 1
fi
"$bundle/Talvo" "$@"
