#!/bin/sh
# Builds the workspace restore fuzz target with clang's libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer, writes seeds with the real writers and runs it. Not part of the
# normal build.
# Usage: run_annotation_workspace_fuzz.sh [seconds] [out dir]
set -eu
seconds=${1:-120}
out=${2:-${TMPDIR:-/tmp}/annotation_workspace_fuzz}
here=$(cd "$(dirname "$0")" && pwd)
plugin=$(cd "$here/../../.." && pwd)
mkdir -p "$out/graphs"
cxx=${CXX:-$(command -v clang++-16 || command -v clang++)}
sources=$(ls "$plugin"/desktop/*.cpp "$plugin"/text/*.cpp "$plugin"/drawing/geometry/*.cpp \
  "$plugin"/drawing/session/*.cpp "$plugin"/drawing/formats/*.cpp "$plugin"/drawing/store/*.cpp \
  "$plugin"/drawing/catalog/*.cpp "$plugin"/drawing/records/*.cpp \
  "$plugin"/drawing/snapshot/*.cpp "$plugin"/drawing/workspace/*.cpp \
  "$plugin"/drawing/store/tests/memory_object_store.cpp)
flags="-std=c++20 -O1 -g -I$plugin"
# One object file per source, so that the two programs share the work.
mkdir -p "$out/obj"
objects=""
for source in $sources; do
  object="$out/obj/$(echo "$source" | sed "s|$plugin/||; s|/|_|g").o"
  # shellcheck disable=SC2086
  [ -f "$object" ] || "$cxx" $flags -fsanitize=fuzzer-no-link,address,undefined \
    -fno-sanitize-recover=undefined -c "$source" -o "$object"
  objects="$objects $object"
done
# shellcheck disable=SC2086
"$cxx" $flags -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
  "$here/annotation_workspace_fuzz.cpp" $objects -lcrypto -lz -ldl -lpthread \
  -o "$out/annotation_workspace_fuzz"
# shellcheck disable=SC2086
"$cxx" $flags -fsanitize=address,undefined "$here/annotation_workspace_seeds.cpp" $objects \
  -lcrypto -lz -ldl -lpthread -o "$out/annotation_workspace_seeds"
"$out/annotation_workspace_seeds" "$out/graphs"
cd "$out"
./annotation_workspace_fuzz -max_total_time="$seconds" -rss_limit_mb=2048 -max_len=1048576 graphs
