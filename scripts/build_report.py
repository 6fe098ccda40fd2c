#!/usr/bin/env python3
"""Reads what a build cost from the ninja log and, when given, /usr/bin/time -v's output.

Usage: build_report.py BUILD_DIR [TIME_OUTPUT] [--top N]

Prints the wall and CPU time (user + system) of the timed command, the build steps by kind
(product and test compile units, links, the rest), the compile minutes of each kind, the
size of the build folder and the slowest steps. Only the last run of each step counts, so
the log of a build folder that was built more than once still adds up to one build.
"""

import os
import re
import sys


def read_ninja_log(build_dir):
    """{output: seconds} for the last recorded run of every step."""
    steps = {}
    with open(os.path.join(build_dir, ".ninja_log"), encoding="utf-8") as log:
        for line in log:
            if line.startswith("#"):
                continue
            fields = line.rstrip("\n").split("\t")
            if len(fields) < 5:
                continue
            start, end, output = int(fields[0]), int(fields[1]), fields[3]
            steps[output] = (end - start) / 1000.0
    return steps


# A test unit is one compiled into a test binary or a test helper (its target or its
# folder says so); unity batches are named after their target, so they classify the same.
TEST_UNIT = re.compile(r"(_tests?(_[a-z]+)*\.dir/|/tests?/|testing[^/]*\.dir/|_test_app\.dir/)")


def kind(output):
    if output.endswith(".o"):
        return "test unit" if TEST_UNIT.search(output) else "product unit"
    name = os.path.basename(output)
    if output.startswith("tests/") or name.endswith((".so", ".a")) or "." not in name:
        return "link"
    return "other"


def read_time(path):
    """The figures of /usr/bin/time -v that matter here."""
    figures = {}
    with open(path, encoding="utf-8", errors="replace") as out:
        for line in out:
            key, _, value = line.strip().rpartition(": ")
            figures[key] = value
    wall = figures.get("Elapsed (wall clock) time (h:mm:ss or m:ss)", "0:0")
    seconds = 0.0
    for part in wall.split(":"):
        seconds = seconds * 60 + float(part)
    return {
        "wall": seconds,
        "user": float(figures.get("User time (seconds)", 0)),
        "system": float(figures.get("System time (seconds)", 0)),
        "max_rss_mb": int(figures.get("Maximum resident set size (kbytes)", 0)) // 1024,
        "status": figures.get("Exit status", "?"),
    }


def folder_size(path):
    total = 0
    for root, _, files in os.walk(path):
        for name in files:
            try:
                total += os.lstat(os.path.join(root, name)).st_size
            except OSError:
                pass
    return total


def minutes(seconds):
    return f"{int(seconds // 60)} min {int(seconds % 60):02d} s"


def main(argv):
    top = 15
    if "--top" in argv:
        at = argv.index("--top")
        top = int(argv[at + 1])
        del argv[at:at + 2]
    if len(argv) < 2:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    build_dir = argv[1]
    if len(argv) > 2:
        t = read_time(argv[2])
        cpu = t["user"] + t["system"]
        print(f"wall time     {minutes(t['wall'])}   (exit status {t['status']})")
        print(f"CPU time      {minutes(cpu)}   ({t['user']:.0f} s user, {t['system']:.0f} s system)")
        print(f"largest step  {t['max_rss_mb']} MB resident")
    steps = read_ninja_log(build_dir)
    kinds = {}
    for output, seconds in steps.items():
        count, total = kinds.get(kind(output), (0, 0.0))
        kinds[kind(output)] = (count + 1, total + seconds)
    print(f"build steps   {len(steps)}")
    for name in ("product unit", "test unit", "link", "other"):
        count, total = kinds.get(name, (0, 0.0))
        print(f"  {name + 's':14} {count:5}  {total / 60:7.1f} step-minutes")
    compile_total = sum(kinds.get(k, (0, 0.0))[1] for k in ("product unit", "test unit"))
    if compile_total:
        share = kinds.get("test unit", (0, 0.0))[1] / compile_total
        print(f"test share    {share:.0%} of the compile step-minutes")
    print(f"build folder  {folder_size(build_dir) / 1e9:.1f} GB")
    print(f"slowest {top} steps (seconds; wall time of each step, so a busy machine inflates them):")
    for output, seconds in sorted(steps.items(), key=lambda s: -s[1])[:top]:
        print(f"  {seconds:7.1f}  {output}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
