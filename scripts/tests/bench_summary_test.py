#!/usr/bin/env python3
"""The benchmark summary on small result files: lookup, units, ratios, targets, absences."""
import json
import os
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, ".."))
import bench_summary  # noqa: E402

SCRIPT = os.path.join(HERE, "..", "bench_summary.py")


def run(name, real_time, unit="ms", **counters):
    entry = {"name": name, "run_name": name.split("/real_time")[0], "run_type": "iteration",
             "real_time": real_time, "cpu_time": real_time, "time_unit": unit}
    entry.update(counters)
    return entry


def headline(benchmark, value, reference=(), target=None, binary="b"):
    return {"figure": benchmark, "binary": binary, "benchmark": benchmark, "value": value,
            "unit": "ms", "reference": list(reference), "reference_name": "ref",
            "target": target}


class BenchSummaryTest(unittest.TestCase):
    def test_rows(self):
        time, counter = bench_summary.TIME, bench_summary.counter
        results = {"b": [
            run("BM_Page/12400/real_time", 1.0),  # before the one a "BM_Page/1240" row means
            run("BM_Page/1240/min_time:2.000/real_time", 2400, "us"),
            run("BM_RawPage/1240/min_time:2.000/real_time", 2.0),
            run("BM_Open/iterations:5/real_time", 0.25, "s", p99_ms=9.5, ref_ms=0.5),
            run("BM_Failed", 1.0, error_occurred=True),
            run("BM_Copy_Bytes", 4.0),
            {"name": "BM_Open_mean", "run_type": "aggregate", "real_time": 1, "time_unit": "s"},
        ]}
        cases = [
            # name, headline, value, reference, ratio, status
            ("prefix match and us to ms, ratio target",
             headline("BM_Page/1240", time, [("BM_RawPage/1240", time)], ("ratio", "<=", 1.15)),
             2.4, 2.0, 1.2, "missed"),
            ("s to ms, value target met",
             headline("BM_Open", time, target=("value", "<", 300)), 250.0, None, None, "met"),
            ("counters, the first reference found",
             headline("BM_Open", counter("p99_ms"),
                      [("BM_Missing", time), ("BM_Open", counter("ref_ms"))],
                      ("value", "<", 8)), 9.5, 0.5, 19.0, "missed"),
            ("reference by part of its name",
             headline("BM_Page/12400", time, [("~Copy", time)], ("value", "<=", 1)),
             1.0, 4.0, 0.25, "met"),
            ("a failed run is not measured",
             headline("BM_Failed", time, target=("value", "<", 5)), None, None, None,
             "not measured"),
            ("a missing counter is not measured",
             headline("BM_Open", counter("absent"), target=("value", "<", 5)), None, None, None,
             "not measured"),
            ("a missing binary is not measured",
             headline("BM_Open", time, target=("value", "<", 5), binary="gone"), None, None,
             None, "not measured"),
            ("a ratio target without its reference",
             headline("BM_Open", time, [("BM_Missing", time)], ("ratio", "<", 2)), 250.0, None,
             None, "no reference"),
            ("no target", headline("BM_Open", time), 250.0, None, None, "no target"),
        ]
        for name, line, value, reference, ratio, status in cases:
            with self.subTest(name):
                row = bench_summary.evaluate(line, results)
                for got, want in ((row["value"], value), (row["reference"], reference),
                                  (row["ratio"], ratio)):
                    if want is None:
                        self.assertIsNone(got)
                    else:
                        self.assertAlmostEqual(got, want)
                self.assertEqual(row["status"], status)

    def test_run_without_results_lists_every_figure_as_not_measured(self):
        with tempfile.TemporaryDirectory() as top:
            results = os.path.join(top, "results")
            os.makedirs(results)
            with open(os.path.join(results, "broken.json"), "w") as f:
                f.write("{ not json")
            summary = os.path.join(top, "summary.json")
            done = subprocess.run([sys.executable, SCRIPT, results, summary],
                                  capture_output=True, text=True)
            self.assertEqual(done.returncode, 0, done.stderr)
            with open(summary) as f:
                rows = json.load(f)["figures"]
            self.assertEqual(len(rows), len(bench_summary.HEADLINES))
            self.assertTrue(all(row["status"] == "not measured" for row in rows))
            # Header, rule and one line per figure.
            self.assertEqual(len(done.stdout.strip().splitlines()), len(rows) + 2)
            self.assertIn("not measured", done.stdout)


if __name__ == "__main__":
    unittest.main()
