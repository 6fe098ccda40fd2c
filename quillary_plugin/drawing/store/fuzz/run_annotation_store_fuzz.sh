#!/bin/sh
# Builds the object-store fuzz targets with clang's libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer (not part of the normal build) and runs each in turn.
# Usage: run_annotation_store_fuzz.sh [seconds per target] [out dir]
# Seeds are written by the store's own writers (annotation_store_seeds.cpp).
set -eu
seconds=${1:-120}
out=${2:-${TMPDIR:-/tmp}/annotation_store_fuzz}
here=$(cd "$(dirname "$0")" && pwd)
plugin=$(cd "$here/../../.." && pwd)
mkdir -p "$out/objects" "$out/graphs"
cxx=${CXX:-$(command -v clang++-16 || command -v clang++)}
sources="$plugin/drawing/store/annotation_object.cpp $plugin/drawing/store/annotation_index.cpp
  $plugin/drawing/store/annotation_documents.cpp $plugin/drawing/store/annotation_blob.cpp
  $plugin/drawing/store/annotation_migration_baseline.cpp
  $plugin/drawing/store/tests/memory_object_store.cpp
  $plugin/desktop/sha256.cpp $plugin/desktop/byte_cursor.cpp $plugin/desktop/uuid.cpp"
for target in annotation_object_fuzz annotation_graph_fuzz; do
  # shellcheck disable=SC2086
  "$cxx" -std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
    -I"$plugin" "$here/$target.cpp" $sources -lcrypto -o "$out/$target"
done
# shellcheck disable=SC2086
"$cxx" -std=c++20 -O1 -g -fsanitize=address -I"$plugin" "$here/annotation_store_seeds.cpp" \
  $sources -lcrypto -o "$out/annotation_store_seeds"
"$out/annotation_store_seeds" "$out/objects" "$out/graphs"
cd "$out"
./annotation_object_fuzz -max_total_time="$seconds" -rss_limit_mb=2048 -max_len=270000 objects
./annotation_graph_fuzz -max_total_time="$seconds" -rss_limit_mb=2048 -max_len=65536 graphs
