#!/usr/bin/env bash
# Times one `make` target (default: build) from this tree with the compiler cache off and
# prints what it cost: wall and CPU time, the build steps, the slowest ones.
#   scripts/measure_build.sh [TARGET] [make arguments...]
#   taskset -c 0,1 scripts/measure_build.sh test JOBS=2    # as on a two-core machine
# CCACHE_DISABLE=0 measures with the cache. Start from a fresh clone (or `make clean`) so
# every step runs; the report of a build folder built before adds up only the last runs.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
target=${1:-build}
shift || true
build=${BUILD_DIR:-build}
export CCACHE_DISABLE=${CCACHE_DISABLE:-1}
[ "$CCACHE_DISABLE" = 0 ] && unset CCACHE_DISABLE

times=$(mktemp)
trap 'rm -f "$times"' EXIT
echo "measure: make $target $* (load before: $(cut -d' ' -f1-3 /proc/loadavg), $(nproc) cores usable)"
status=0
/usr/bin/time -v -o "$times" make -C "$root" "$target" BUILD_DIR="$build" "$@" || status=$?
echo "measure: load after: $(cut -d' ' -f1-3 /proc/loadavg)"
python3 "$root/scripts/build_report.py" "$root/$build" "$times"
exit "$status"
