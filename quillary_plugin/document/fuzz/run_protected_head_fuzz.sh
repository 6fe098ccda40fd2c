#!/bin/sh
# Builds the head record fuzz target with clang's libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer (not part of the normal build) and runs it.
# Usage: run_protected_head_fuzz.sh [seconds] [out dir]
set -eu
seconds=${1:-120}
out=${2:-${TMPDIR:-/tmp}/protected_head_fuzz}
here=$(cd "$(dirname "$0")" && pwd)
plugin=$(cd "$here/../.." && pwd)
mkdir -p "$out/heads"
cxx=${CXX:-$(command -v clang++-16 || command -v clang++)}
sources="$plugin/document/recovery_annotation_store.cpp $plugin/drawing/store/annotation_object.cpp
  $plugin/desktop/sha256.cpp $plugin/desktop/byte_cursor.cpp $plugin/desktop/uuid.cpp"
# shellcheck disable=SC2086
"$cxx" -std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
  -I"$plugin" "$here/protected_head_fuzz.cpp" $sources -lcrypto -o "$out/protected_head_fuzz"
# shellcheck disable=SC2086
"$cxx" -std=c++20 -O1 -g -fsanitize=address -I"$plugin" "$here/protected_head_seeds.cpp" \
  $sources -lcrypto -o "$out/protected_head_seeds"
"$out/protected_head_seeds" "$out/heads"
cd "$out"
./protected_head_fuzz -max_total_time="$seconds" -rss_limit_mb=2048 -max_len=256 heads
