#!/usr/bin/env python3
"""The table of a kill run: adds up the "kill-figure" lines of every lane's log."""
import collections
import statistics
import sys


def main():
    seed, logs = sys.argv[1], sys.argv[2:]
    aimed, landed = collections.Counter(), collections.Counter()
    kills = restarts = dropped = 0
    opens, failures, lane_seeds = [], [], []
    for log in logs:
        with open(log, errors="replace") as f:
            for line in f:
                if not line.startswith("kill-figure "):
                    continue
                words = line.rstrip("\n").split(" ", 2)
                what, rest = words[1], words[2] if len(words) > 2 else ""
                if what in ("aimed", "landed"):
                    phase, count = rest.rsplit(" ", 1)
                    (aimed if what == "aimed" else landed)[phase] += int(count)
                elif what == "kills":
                    kills += int(rest)
                elif what == "dropped":
                    dropped += int(rest)
                elif what == "restarts":
                    restarts += int(rest)
                elif what == "seed":
                    lane_seeds.append(rest)
                elif what == "open_ms":
                    opens.append(int(rest))
                elif what == "failure":
                    failures.append(f"{log}: {rest}")
    print("\n| part of the road | kills aimed | kills landed |\n|---|---|---|")
    for phase in sorted(set(aimed) | set(landed)):
        print(f"| {phase} | {aimed[phase]} | {landed[phase]} |")
    print(f"\nkills {kills}, restarts {restarts}, lanes {len(logs)} (finished {len(lane_seeds)}), "
          f"seed {seed} (lane seeds {', '.join(lane_seeds)})")
    if opens:
        print(f"reopen (tap to page shown, {len(opens)} times): median {statistics.median(opens):.0f} ms, "
              f"slowest {max(opens)} ms")
    print(f"strokes the page did not take {dropped}")
    print(f"failures {len(failures)}")
    for failure in failures:
        print(f"  {failure}")
    return 0 if not failures and len(lane_seeds) == len(logs) else 1


if __name__ == "__main__":
    sys.exit(main())
