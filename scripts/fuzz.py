#!/usr/bin/env python3
"""Runs every libFuzzer target of a TALVO_FUZZ build and prints one table.

  scripts/fuzz.py BUILD [--seconds N | --runs N] [--jobs J] [--targets a,b] [--workers W]

BUILD/fuzz/targets.json (written at configure time by fuzz/CMakeLists.txt) names the targets,
their seed folders and the seed writers. The writers run first; then each target runs over
its own working corpus (BUILD/fuzz/work/<target>, where new inputs are kept between runs) and
its seed folders, J targets at a time, each for N seconds (or N runs). A fault is an input
libFuzzer saved as crash-, leak-, timeout- or oom- under BUILD/fuzz/artifacts/<target>/.
The table gives, per target: runs, executions per second, coverage at the end (cov: edges,
ft: features) and what the run added to what its starting corpus reached (the seeds and the
working corpus earlier runs left), and the faults.
Exit 1 when any target found a fault or did not run.
"""
import argparse
import concurrent.futures
import json
import os
import re
import subprocess
import sys
import time

STATUS = re.compile(r"^#(\d+)\s+(\w+)\s+cov: (\d+) ft: (\d+)")
FAULT_PREFIXES = ("crash-", "leak-", "timeout-", "oom-")


def run_writers(manifest, names):
    for writer in manifest["writers"]:
        if not {os.path.basename(folder) for folder in writer["args"]} & names:
            continue
        for folder in writer["args"]:
            os.makedirs(folder, exist_ok=True)
        result = subprocess.run([writer["binary"]] + writer["args"], capture_output=True,
                                text=True)
        if result.returncode != 0:
            sys.exit(f"fuzz: seed writer {writer['name']} failed:\n{result.stderr}")


def faults_in(folder):
    if not os.path.isdir(folder):
        return []
    return sorted(f for f in os.listdir(folder) if f.startswith(FAULT_PREFIXES))


def run_target(target, build, args):
    name = target["name"]
    # Absolute, because several workers run from the working corpus folder.
    build = os.path.abspath(build)
    work = os.path.join(build, "fuzz", "work", name)
    artifacts = os.path.join(build, "fuzz", "artifacts", name)
    logs = os.path.join(build, "fuzz", "logs")
    for folder in (work, artifacts, logs):
        os.makedirs(folder, exist_ok=True)
    before = set(faults_in(artifacts))
    max_len = min(target["max_len"], args.max_len) if args.max_len else target["max_len"]
    command = [target["binary"], f"-max_len={max_len}", "-rss_limit_mb=2048",
               "-timeout=25", "-print_final_stats=1", f"-artifact_prefix={artifacts}/"]
    command += target["options"]
    if args.runs:
        command.append(f"-runs={args.runs}")
    else:
        command.append(f"-max_total_time={args.seconds}")
    if args.workers > 1:
        command += [f"-jobs={args.workers}", f"-workers={args.workers}"]
    command += [work] + [s for s in target["seeds"] if os.path.isdir(s)]
    # One log per run, so that runs of one target side by side keep theirs apart; workers
    # write theirs into the current folder, which must not be the corpus they read.
    run_name = f"{name}-{time.strftime('%Y%m%dT%H%M%S')}-{os.getpid()}"
    log_path = os.path.join(logs, run_name + ".log")
    workers_dir = os.path.join(logs, run_name) if args.workers > 1 else None
    if workers_dir:
        os.makedirs(workers_dir, exist_ok=True)
    started = time.monotonic()
    with open(log_path, "w", encoding="utf-8") as log:
        returncode = subprocess.run(command, stdout=log, stderr=subprocess.STDOUT,
                                    cwd=workers_dir).returncode
    elapsed = time.monotonic() - started
    lines = read_logs(log_path, workers_dir)
    row = {"target": name, "runs": 0, "cov": 0, "ft": 0, "new_cov": 0, "new_ft": 0,
           "seconds": elapsed, "returncode": returncode, "log": log_path}
    initial = None
    for line in lines:
        match = STATUS.match(line)
        if match:
            runs, kind, cov, ft = match.group(1), match.group(2), match.group(3), match.group(4)
            if kind == "INITED" and initial is None:
                initial = (int(cov), int(ft))
            row["runs"] = max(row["runs"], int(runs))
            row["cov"] = max(row["cov"], int(cov))
            row["ft"] = max(row["ft"], int(ft))
        stat = re.match(r"^stat::number_of_executed_units:\s+(\d+)", line)
        if stat:
            row["units"] = row.get("units", 0) + int(stat.group(1))
    if "units" in row:
        row["runs"] = max(row["runs"], row["units"])
    if initial:
        row["new_cov"] = row["cov"] - initial[0]
        row["new_ft"] = row["ft"] - initial[1]
    row["faults"] = sorted(set(faults_in(artifacts)) - before)
    if returncode != 0 and not row["faults"]:
        row["faults"] = [f"exit {returncode} (see {log_path})"]
    return row


def read_logs(log_path, workers_dir):
    with open(log_path, encoding="utf-8", errors="replace") as f:
        lines = f.read().splitlines()
    # The fuzzer copies each finished worker's log into its own output; the worker files are
    # read only when it did not (a run that was interrupted), so no run is counted twice.
    if workers_dir and not any(l.startswith("stat::number_of_executed_units") for l in lines):
        for name in sorted(os.listdir(workers_dir)):
            if re.match(r"fuzz-\d+\.log$", name):
                with open(os.path.join(workers_dir, name), encoding="utf-8",
                          errors="replace") as f:
                    lines += f.read().splitlines()
    return lines


def table(rows):
    out = ["| target | runs | exec/s | cov (ft) | new cov (ft) | faults |",
           "| --- | ---: | ---: | ---: | ---: | --- |"]
    for row in rows:
        rate = int(row["runs"] / row["seconds"]) if row["seconds"] > 0 else 0
        faults = ", ".join(row["faults"]) if row["faults"] else "0"
        out.append(f"| {row['target']} | {row['runs']:,} | {rate:,} | {row['cov']} ({row['ft']}) "
                   f"| +{row['new_cov']} (+{row['new_ft']}) | {faults} |")
    return "\n".join(out)


def main(argv):
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("--seconds", type=int, default=60)
    parser.add_argument("--runs", type=int, default=0, help="runs per target instead of time")
    parser.add_argument("--jobs", type=int, default=3, help="targets run side by side")
    parser.add_argument("--workers", type=int, default=1, help="fuzzing processes per target")
    parser.add_argument("--targets", default="", help="comma-separated names (default: all)")
    parser.add_argument("--max-len", type=int, default=0,
                        help="a smaller input bound than the targets' own, for long runs")
    args = parser.parse_args(argv)
    path = os.path.join(args.build, "fuzz", "targets.json")
    try:
        with open(path, encoding="utf-8") as f:
            manifest = json.load(f)
    except FileNotFoundError:
        sys.exit(f"fuzz: {path} is missing; configure a build with -DTALVO_FUZZ=ON first")
    targets = manifest["targets"]
    if args.targets:
        wanted = args.targets.split(",")
        unknown = set(wanted) - {t["name"] for t in targets}
        if unknown:
            sys.exit(f"fuzz: unknown targets {', '.join(sorted(unknown))}")
        targets = [t for t in targets if t["name"] in wanted]
    run_writers(manifest, {t["name"] for t in targets})
    with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, args.jobs)) as pool:
        rows = list(pool.map(lambda t: run_target(t, args.build, args), targets))
    print(table(rows))
    failed = [r["target"] for r in rows if r["faults"] or r["runs"] == 0]
    if failed:
        print(f"fuzz: faults in {', '.join(failed)}; inputs under {args.build}/fuzz/artifacts/")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
