#!/bin/sh
# Builds the session file fuzz target with clang's libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer (not part of the normal build) and runs it.
# Usage: run_session_file_fuzz.sh [seconds] [out dir]
# Seeds are written by the target's own encoder from a few small sessions (seed mode below).
set -eu
seconds=${1:-120}
out=${2:-${TMPDIR:-/tmp}/session_file_fuzz}
here=$(cd "$(dirname "$0")" && pwd)
plugin=$(cd "$here/../../.." && pwd)
mkdir -p "$out/corpus"
# The engine captures structured bindings in lambdas, which clang supports from 16.
cxx=${CXX:-$(command -v clang++-16 || command -v clang++)}
"$cxx" -std=c++20 -O1 -g -ffp-contract=off -fsanitize=fuzzer,address,undefined \
  -fno-sanitize-recover=undefined -I"$plugin" "$here/session_file_fuzz.cpp" \
  "$plugin"/drawing/*/*.cpp "$plugin/desktop/byte_cursor.cpp" "$plugin/desktop/image_asset.cpp" \
  "$plugin/desktop/sha256.cpp" "$plugin/desktop/uuid.cpp" "$plugin"/text/rich_text*.cpp \
  -lcrypto -lz -o "$out/session_file_fuzz"
"$cxx" -std=c++20 -O1 -g -ffp-contract=off -fsanitize=address -I"$plugin" \
  "$here/session_file_seeds.cpp" "$plugin"/drawing/*/*.cpp "$plugin/desktop/byte_cursor.cpp" \
  "$plugin/desktop/image_asset.cpp" "$plugin/desktop/sha256.cpp" "$plugin/desktop/uuid.cpp" \
  "$plugin"/text/rich_text*.cpp -lcrypto -lz -o "$out/session_file_seeds"
"$out/session_file_seeds" "$out/corpus"
cd "$out"
./session_file_fuzz -max_total_time="$seconds" -rss_limit_mb=2048 -max_len=16384 corpus
