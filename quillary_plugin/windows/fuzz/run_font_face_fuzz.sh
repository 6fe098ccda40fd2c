#!/bin/sh
# Builds the font face fuzz target with clang's libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer (not part of the normal build) and runs it.
# Usage: run_font_face_fuzz.sh [seconds] [out dir]
set -eu
seconds=${1:-120}
out=${2:-${TMPDIR:-/tmp}/font_face_fuzz}
here=$(cd "$(dirname "$0")" && pwd)
plugin=$(cd "$here/../.." && pwd)
mkdir -p "$out/corpus"
cxx=${CXX:-$(command -v clang++-16 || command -v clang++)}
"$cxx" -std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
  -I"$plugin" "$here/font_face_fuzz.cpp" "$plugin/windows/font_face.cpp" -o "$out/font_face_fuzz"
"$cxx" -std=c++20 -O1 -g -I"$plugin" "$here/font_face_seeds.cpp" -o "$out/font_face_seeds"
"$out/font_face_seeds" "$out/corpus"
cd "$out"
./font_face_fuzz -max_total_time="$seconds" -rss_limit_mb=2048 -max_len=65536 corpus
