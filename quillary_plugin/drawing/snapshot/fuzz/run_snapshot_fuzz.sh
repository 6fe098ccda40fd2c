#!/bin/sh
# Builds the text draft and annotation snapshot fuzz targets with clang's libFuzzer,
# AddressSanitizer and UndefinedBehaviorSanitizer (not part of the normal build) and runs each.
# Usage: run_snapshot_fuzz.sh [seconds per target] [out dir]
# Seeds are written by the encoders from the tests' small catalogs (snapshot_fuzz_seeds.cpp).
set -eu
seconds=${1:-120}
out=${2:-${TMPDIR:-/tmp}/snapshot_fuzz}
jobs=${JOBS:-3}
here=$(cd "$(dirname "$0")" && pwd)
plugin=$(cd "$here/../../.." && pwd)
mkdir -p "$out/drafts" "$out/snapshots" "$out/obj"
# The engine captures structured bindings in lambdas, which clang supports from 16.
cxx=${CXX:-$(command -v clang++-16 || command -v clang++)}
flags="-std=c++20 -O1 -g -ffp-contract=off -fno-sanitize-recover=undefined -I$plugin"
export cxx flags out
# The engine is compiled once, instrumented for the fuzzer, and shared by the three programs.
ls "$plugin"/drawing/geometry/*.cpp "$plugin"/drawing/session/*.cpp \
  "$plugin"/drawing/formats/*.cpp "$plugin"/drawing/catalog/*.cpp \
  "$plugin"/drawing/snapshot/*.cpp "$plugin"/desktop/byte_cursor.cpp \
  "$plugin"/desktop/image_asset.cpp "$plugin"/desktop/sha256.cpp "$plugin"/desktop/uuid.cpp \
  "$plugin"/text/rich_text*.cpp |
  xargs -P "$jobs" -I{} sh -c \
    '$cxx $flags -fsanitize=fuzzer-no-link,address,undefined -c "{}" \
       -o "$out/obj/$(echo "{}" | tr / _).o"'
for target in text_draft annotation_snapshot; do
  # shellcheck disable=SC2086
  "$cxx" $flags -fsanitize=fuzzer,address,undefined "$here/${target}_fuzz.cpp" "$out"/obj/*.o \
    -lcrypto -lz -o "$out/${target}_fuzz"
done
# shellcheck disable=SC2086
"$cxx" $flags -fsanitize=address,undefined "$here/snapshot_fuzz_seeds.cpp" "$out"/obj/*.o \
  -lcrypto -lz -o "$out/snapshot_fuzz_seeds"
"$out/snapshot_fuzz_seeds" "$out/drafts" "$out/snapshots"
cd "$out"
./text_draft_fuzz -max_total_time="$seconds" -rss_limit_mb=2048 -max_len=16384 drafts
./annotation_snapshot_fuzz -max_total_time="$seconds" -rss_limit_mb=2048 -max_len=32768 \
  snapshots
