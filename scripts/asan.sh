#!/usr/bin/env bash
# `asan.sh [BUILD_JOBS] [TEST_JOBS]` (make asan): the program, the demo backend and the window
# tests below built by clang with AddressSanitizer and UndefinedBehaviorSanitizer in
# build-asan/ (the `asan` preset), then those tests run. The run fails on a failed or skipped
# test, on a listed test the build does not have, and on any sanitizer report, whether the
# report ended its process or not: every sanitized process, the bundles the tests start
# included, writes its reports to build-asan/sanitizer-logs/, and ctest's own log of every
# test's output is searched as well.
set -euo pipefail
cd "$(dirname "$0")/.."
build=build-asan
build_jobs=${1:-4}
test_jobs=${2:-3}

# The journey days in both languages, the notes-recovery runs, the reader view's windows,
# checkout with the map and the leave loop of the in-app web pages and the map.
tests=(
  talvo_journey_window_tests
  talvo_notes_recovery_window_tests
  quillary_vexa_reader_view_window_tests
  talvo_app_checkout_window_tests
  talvo_web_leave_window_tests
)

scripts/setup.sh
. ./.setup.env
started=$(date +%s)
cmake --preset asan -C cmake/demo_backend.cmake \
  -DTALVO_PDFIUM_LIBRARY="$TALVO_PDFIUM_LIBRARY" -DTALVO_ICON_DIR="$TALVO_ICON_DIR" \
  -DTALVO_FONT_DIR="$TALVO_FONT_DIR" -DTALVO_EMOJI_DIR="$TALVO_EMOJI_DIR" \
  -DTALVO_LEAFLET_DIR="$TALVO_LEAFLET_DIR" \
  -DTALVO_EXTRA_CA_FILE="$PWD/$build/test-ca/ca.pem" >/dev/null

# A listed test this tree does not have is named, and fails the run at its end.
targets=$(ninja -C "$build" -t targets all | sed -n 's/^\([A-Za-z0-9_]*\): phony$/\1/p')
present=()
absent=()
for test in "${tests[@]}"; do
  if grep -qx "$test" <<<"$targets"; then present+=("$test"); else absent+=("$test"); fi
done
((${#absent[@]} == 0)) || echo "asan: not in this tree, not run: ${absent[*]}"

cmake --build "$build" -j "$build_jobs" --target talvo_bundle "${present[@]}"
built=$(date +%s)
echo "asan: build took $((built - started)) s"

logs=$PWD/$build/sanitizer-logs
rm -rf "$logs"
mkdir -p "$logs" "$build/test-tmp"
# Leak reports are off: Qt, fontconfig and the web engine keep allocations for the life of
# the process, and the run is for memory faults and undefined behaviour. Reports go to files
# (log_path appends the process id), so a report of a child process whose output a test
# keeps to itself is still seen.
# new_delete_type_mismatch is off: Qt WebEngine's own code frees an object with a smaller sized
# delete when a web page closes (the map, every in-app page), and no ASan suppression names a
# library for that check. Our code is compiled without sized deallocation, so the check never
# applies to it.
export ASAN_OPTIONS="detect_leaks=0:new_delete_type_mismatch=0:halt_on_error=1:print_summary=1:log_path=$logs/asan"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:log_path=$logs/ubsan"
export XDG_RUNTIME_DIR=${XDG_RUNTIME_DIR:-$(mktemp -d)}
chmod 700 "$XDG_RUNTIME_DIR"

status=0
if ((${#present[@]})); then
  regex="^($(IFS='|'; echo "${present[*]}"))(_[0-9]+)?\$"
  out=$(mktemp)
  ctest --test-dir "$build" -R "$regex" -j "$test_jobs" --output-on-failure 2>&1 | tee "$out" ||
    status=$?
  # A window test without a display reports itself skipped, which ctest counts as passed.
  if grep -qE '\*\*\*Skipped|Not Run' "$out"; then
    echo "asan: a test was skipped or not run"
    status=1
  fi
  rm -f "$out"
fi
finished=$(date +%s)
echo "asan: tests took $((finished - built)) s"

pattern='ERROR: AddressSanitizer|runtime error:|LeakSanitizer|ERROR: UndefinedBehaviorSanitizer'
mapfile -t reports < <(grep -lE "$pattern" "$logs"/* "$build/Testing/Temporary/LastTest.log" 2>/dev/null || true)
mapfile -t written < <(find "$logs" -type f)
if ((${#reports[@]} || ${#written[@]})); then
  for file in $(printf '%s\n' "${reports[@]}" "${written[@]}" | sort -u); do
    echo "asan: report in $file"
    head -n 60 "$file"
  done
  status=1
else
  echo "asan: no sanitizer report"
fi
if ((${#absent[@]})); then
  echo "asan: FAILED: listed but not in this tree: ${absent[*]}"
  status=1
fi
exit "$status"
