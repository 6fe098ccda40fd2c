#!/bin/sh
# Builds the image container fuzz target with clang's libFuzzer and AddressSanitizer (not
# part of the normal build) and runs it. Usage: run_image_asset_fuzz.sh [seconds] [out dir]
# The malloc limit allows the largest legal pixel buffer (64 MiB) and nothing above it,
# so an allocation sized from an unchecked header fails the run.
set -eu
seconds=${1:-120}
out=${2:-${TMPDIR:-/tmp}/image_asset_fuzz}
here=$(cd "$(dirname "$0")" && pwd)
plugin=$(cd "$here/../.." && pwd)
mkdir -p "$out/corpus"
clang++ -std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
  -I"$plugin" "$here/image_asset_fuzz.cpp" "$plugin/desktop/image_asset.cpp" \
  "$plugin/desktop/byte_cursor.cpp" -lz \
  -o "$out/image_asset_fuzz"
# Seeds: a valid version-1 and version-2 container of a 2 × 1 image.
printf 'QLIMG\000\000\001\002\000\000\000\001\000\000\000' > "$out/corpus/v1"
printf '\170\234\143\140\200\000\000\000\010\000\001' >> "$out/corpus/v1"
printf 'QLIMG\000\000\002\002\000\000\000\001\000\000\000\001\000\000\000' > "$out/corpus/v2"
printf '\170\234\143\140\200\000\000\000\010\000\001' >> "$out/corpus/v2"
cd "$out"
./image_asset_fuzz -max_total_time="$seconds" -malloc_limit_mb=64 -rss_limit_mb=2048 \
  -max_len=4096 corpus
