#!/bin/sh
# Builds the strict JSON reader's fuzz target with clang's libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer (not part of the normal build) and runs it.
# Usage: run_strict_json_reader_fuzz.sh [seconds] [out dir]
set -eu
seconds=${1:-120}
out=${2:-${TMPDIR:-/tmp}/strict_json_reader_fuzz}
here=$(cd "$(dirname "$0")" && pwd)
app=$(cd "$here/../../.." && pwd)
mkdir -p "$out/corpus"
clang++ -std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
  -I"$app" "$here/strict_json_reader_fuzz.cpp" "$app/platform/geo/strict_json_reader.cpp" \
  -o "$out/strict_json_reader_fuzz"
printf '{"version":1,"type":"map.cameraChanged","payload":{"latitude":30.5,"longitude":-1e2}}' > "$out/corpus/camera"
printf '{"a":[{"b":"\\u00e9\\n"},true,false,null]}' > "$out/corpus/nested"
cd "$out"
./strict_json_reader_fuzz -max_total_time="$seconds" -rss_limit_mb=2048 -max_len=4096 corpus
