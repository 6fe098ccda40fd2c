#!/bin/sh
# Builds the rich-text archive fuzz target with clang's libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer (not part of the normal build) and runs it.
# Usage: run_rich_text_archive_fuzz.sh [seconds] [out dir]
set -eu
seconds=${1:-120}
out=${2:-${TMPDIR:-/tmp}/rich_text_archive_fuzz}
here=$(cd "$(dirname "$0")" && pwd)
plugin=$(cd "$here/../.." && pwd)
mkdir -p "$out/corpus"
clang++ -std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
  -I"$plugin" "$here/rich_text_archive_fuzz.cpp" "$plugin"/text/rich_text*.cpp \
  "$plugin/desktop/byte_cursor.cpp" -o "$out/rich_text_archive_fuzz"
# Seed: the 161-byte archive of one paragraph with one empty run in family "A".
printf 'SXRT\001\000\000\000\001\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000' > "$out/corpus/golden"
printf '\001\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000' >> "$out/corpus/golden"
printf '\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000' >> "$out/corpus/golden"
printf '\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\001\000\000' >> "$out/corpus/golden"
printf '\000\000\000\000\000\001\000\000\000A\000\000\000\000\000\000\000\000\000\000\000' >> "$out/corpus/golden"
printf '\000\000\000\062\100\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000' >> "$out/corpus/golden"
printf '\000\000\000\000\000\000\000\000\000\000\000\000\000\000\360\077\000\000\000\000\000' >> "$out/corpus/golden"
printf '\000\000\000\000\000\000\000\000\000\000\000' >> "$out/corpus/golden"
cd "$out"
./rich_text_archive_fuzz -max_total_time="$seconds" -rss_limit_mb=2048 -max_len=8192 corpus
