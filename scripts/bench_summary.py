#!/usr/bin/env python3
"""Builds the headline table of a benchmark run from the binaries' JSON results.

Usage: bench_summary.py RESULTS_DIR SUMMARY_JSON

RESULTS_DIR holds one <binary>.json per benchmark binary (Google Benchmark's
--benchmark_out format). Every headline below is looked up by binary, benchmark name and
figure; a figure the run did not produce is reported as "not measured", never as a failure.
"""

import json
import math
import os
import sys

# A figure is ("time",) for the run's real time in milliseconds, or ("counter", name).
TIME = ("time",)


def counter(name):
    return ("counter", name)


# A reference is a list of (benchmark, figure) tried in order inside the same binary; a
# benchmark written as "~Text" is any benchmark of that binary whose name contains Text.
# A target is (what, comparison, bound): what is "value" or "ratio".
HEADLINES = [
    {
        "figure": "Page raster 1240x1754 over the editor channel",
        "binary": "editor_raster_bench",
        "benchmark": "BM_EditorRenderPage/1240",
        "value": TIME,
        "unit": "ms",
        "reference": [("BM_RawRenderPage/1240", TIME)],
        "reference_name": "raw PDF runtime calls",
        "target": ("ratio", "<=", 1.15),
    },
    {
        "figure": "Page raster 2048x2896 over the editor channel",
        "binary": "editor_raster_bench",
        "benchmark": "BM_EditorRenderPage/2048",
        "value": TIME,
        "unit": "ms",
        "reference": [("BM_RawRenderPage/2048", TIME)],
        "reference_name": "raw PDF runtime calls",
        "target": ("ratio", "<=", 1.15),
    },
    {
        "figure": "Page raster 1240x1754, editor and raw calls taken in turn",
        "binary": "editor_raster_bench",
        "benchmark": "BM_RenderPageInTurn/1240",
        "value": counter("editor_ms"),
        "unit": "ms",
        "reference": [("BM_RenderPageInTurn/1240", counter("bare_ms"))],
        "reference_name": "raw PDF runtime calls, same iterations",
        "target": ("ratio", "<=", 1.15),
    },
    {
        "figure": "Page raster 2048x2896, editor and raw calls taken in turn",
        "binary": "editor_raster_bench",
        "benchmark": "BM_RenderPageInTurn/2048",
        "value": counter("editor_ms"),
        "unit": "ms",
        "reference": [("BM_RenderPageInTurn/2048", counter("bare_ms"))],
        "reference_name": "raw PDF runtime calls, same iterations",
        "target": ("ratio", "<=", 1.15),
    },
    {
        "figure": "2,500-page book: create and open to first raster",
        "binary": "editor_raster_bench",
        "benchmark": "BM_EditorOpenToFirstRaster",
        "value": TIME,
        "unit": "ms",
        "reference": [("BM_RawOpenToFirstRaster", TIME)],
        "reference_name": "raw load and first render",
        "target": ("value", "<", 300),
    },
    {
        "figure": "2,500-page book: open to first page painted in the editor",
        "binary": "reader_editor_open_bench",
        "benchmark": "BM_ReaderEditorOpenToFirstFrame",
        "value": counter("editor_open_to_frame_ms"),
        "unit": "ms",
        "reference": [("BM_ReaderEditorOpenToFirstFrame", counter("engine_open_to_raster_ms"))],
        "reference_name": "engine open to first raster",
        "target": ("value", "<", 300),
    },
    {
        "figure": "Pen sample to preview p50, 10,000 drawings (trusted page)",
        "binary": "stroke_preview_bench",
        "benchmark": "BM_TrustedStrokeSample/1",  # the pen; /10 is the eraser
        "value": counter("p50_ms"),
        "unit": "ms",
        "reference": [],
        "target": None,
    },
    {
        "figure": "Pen sample to preview p99, 10,000 drawings (trusted page)",
        "binary": "stroke_preview_bench",
        "benchmark": "BM_TrustedStrokeSample/1",  # the pen; /10 is the eraser
        "value": counter("p99_ms"),
        "unit": "ms",
        "reference": [],
        "target": ("value", "<", 8),
    },
    {
        "figure": "Stroke commit to scene reply p99, 10,000 drawings (trusted page)",
        "binary": "stroke_preview_bench",
        "benchmark": "BM_StrokeCommitToSceneReply/1",
        "value": counter("p99_ms"),
        "unit": "ms",
        "reference": [],
        "target": ("value", "<", 8),
    },
    {
        "figure": "Stroke commit to scene reply p99, strict page at its 2,000-drawing budget",
        "binary": "stroke_preview_bench",
        "benchmark": "BM_StrokeCommitToSceneReply/0",
        "value": counter("p99_ms"),
        "unit": "ms",
        "reference": [],
        "target": ("value", "<", 8),
    },
    {
        "figure": "Stroke sample to scene reply p50 over the channel (2,000-drawing page)",
        "binary": "stroke_latency_bench",
        "benchmark": "BM_StrokeSampleToDecodedPreview",
        "value": counter("p50_ms"),
        "unit": "ms",
        "reference": [("BM_StrokeSampleToDecodedPreview", counter("data_call_p50_ms"))],
        "reference_name": "plain data call p50",
        "target": None,
    },
    {
        "figure": "Stroke sample to scene reply p99 over the channel (2,000-drawing page)",
        "binary": "stroke_latency_bench",
        "benchmark": "BM_StrokeSampleToDecodedPreview",
        "value": counter("p99_ms"),
        "unit": "ms",
        "reference": [("BM_StrokeSampleToDecodedPreview", counter("data_call_p99_ms"))],
        "reference_name": "plain data call p99",
        "target": ("value", "<", 8),
    },
    {
        "figure": "Lasso of 1,024 points over 300 handwriting strokes",
        "binary": "selection_bench",
        "benchmark": "BM_LassoHandwriting",
        "value": TIME,
        "unit": "ms",
        "reference": [("BM_LassoHandwritingEveryEdge", TIME)],
        "reference_name": "every edge tested, each stroke alone",
        "target": None,
    },
    {
        "figure": "Object road: store save after one stroke, 2,000 drawings",
        "binary": "annotation_replica_bench",
        "benchmark": "BM_SaveOneStroke/2000",
        "value": TIME,
        "unit": "ms",
        "reference": [("BM_WholeArchiveSaveOneStroke/2000", TIME)],
        "reference_name": "whole-archive save of the same book",
        "target": ("value", "<", 20),
    },
    {
        "figure": "Object road: store save after one stroke, 10,000 drawings",
        "binary": "annotation_replica_bench",
        "benchmark": "BM_SaveOneStroke/10000",
        "value": TIME,
        "unit": "ms",
        "reference": [("BM_WholeArchiveSaveOneStroke/2000", TIME)],
        "reference_name": "whole-archive save, 2,000 drawings",
        "target": ("value", "<", 20),
    },
    {
        "figure": "Object road: commit to scene reply p99, 10,000 drawings (save included)",
        "binary": "object_road_bench",
        "benchmark": "BM_CommitToSceneReply/1/10000",
        "value": counter("p99_ms"),
        "unit": "ms",
        "reference": [("BM_CommitToSceneReply/0/1900", counter("p99_ms"))],
        "reference_name": "whole-archive road, strict, 1,900 to 2,000 drawings",
        "target": ("value", "<", 8),
    },
    {
        "figure": "Object road: reopen of a 10,000-drawing book to its first painted page",
        "binary": "object_road_bench",
        "benchmark": "BM_OpenToFirstPage/1/10000",
        "value": TIME,
        "unit": "ms",
        "reference": [("BM_OpenToFirstPage/0/1900", TIME)],
        "reference_name": "whole-archive road, strict, 1,900 to 2,000 drawings",
        "target": ("value", "<", 1000),
    },
    {
        "figure": "Store: SHA-256 of the saved objects",
        "binary": "annotation_replica_bench",
        "benchmark": "BM_ObjectDigest",
        "value": counter("engine_GBps"),
        "unit": "GB/s",
        "reference": [("BM_ObjectDigest", counter("openssl_GBps"))],
        "reference_name": "OpenSSL EVP SHA-256",
        "target": ("value", ">=", 1.0),
    },
    {
        "figure": "Paging 2,500 pages: peak resident memory",
        "binary": "reader_paging_bench",
        "benchmark": "BM_ReaderPagingByWheel",
        "value": counter("peak_rss_MiB"),
        "unit": "MiB",
        "reference": [],
        "target": ("value", "<", 400),
    },
    {
        "figure": "Paging 2,500 pages: longest event-loop stall",
        "binary": "reader_paging_bench",
        "benchmark": "BM_ReaderPagingByWheel",
        "value": counter("longest_stall_ms"),
        "unit": "ms",
        "reference": [],
        "target": None,
    },
    {
        "figure": "Session file encode at budget",
        "binary": "session_file_bench",
        "benchmark": "BM_EncodeAtBudget",
        "value": TIME,
        "unit": "ms",
        # The copy timed beside each iteration first; the separate copy benchmark else.
        "reference": [("BM_EncodeAtBudget", counter("copy_ms")), ("BM_PlainCopyAtBudget", TIME),
                      ("~Copy", TIME)],
        "reference_name": "plain copy of the bytes",
        "target": ("value", "<", 60),
    },
    {
        "figure": "Session file decode at budget",
        "binary": "session_file_bench",
        "benchmark": "BM_DecodeAtBudget",
        "value": TIME,
        "unit": "ms",
        # The copy timed beside each iteration first; the separate copy benchmark else.
        "reference": [("BM_DecodeAtBudget", counter("copy_ms")), ("BM_PlainCopyAtBudget", TIME),
                      ("~Copy", TIME)],
        "reference_name": "plain copy of the bytes",
        "target": ("value", "<", 60),
    },
    {
        "figure": "Drawing session strict load at budget",
        "binary": "drawing_session_bench",
        "benchmark": "BM_StrictLoadAtBudget",
        "value": TIME,
        "unit": "ms",
        "reference": [("BM_StrictLoadAtBudget", counter("copy_ms"))],
        "reference_name": "plain copy of the file",
        "target": ("value", "<", 60),
    },
    {
        "figure": "Talvo start to first frame (median)",
        "binary": "app_startup_bench",
        "benchmark": "BM_TalvoStartToIntro",
        "value": counter("first_frame_ms"),
        "unit": "ms",
        "reference": [("BM_TalvoStartToIntro", counter("bare_first_frame_ms"))],
        "reference_name": "bare window start to first frame",
        "target": ("value", "<", 400),
    },
    {
        "figure": "Talvo start to first frame (slowest start)",
        "binary": "app_startup_bench",
        "benchmark": "BM_TalvoStartToIntro",
        "value": counter("first_frame_max_ms"),
        "unit": "ms",
        "reference": [("BM_TalvoStartToIntro", counter("bare_first_frame_max_ms"))],
        "reference_name": "bare window, slowest start",
        "target": ("value", "<", 400),
    },
    {
        "figure": "Talvo start to intro painted (median)",
        "binary": "app_startup_bench",
        "benchmark": "BM_TalvoStartToIntro",
        "value": counter("intro_ms"),
        "unit": "ms",
        "reference": [],
        "target": None,
    },
    {
        "figure": "Talvo resident memory after the intro",
        "binary": "app_startup_bench",
        "benchmark": "BM_TalvoStartToIntro",
        "value": counter("rss_after_intro_MB"),
        "unit": "MB",
        "reference": [("BM_TalvoStartToIntro", counter("bare_rss_MB"))],
        "reference_name": "bare window",
        "target": ("value", "<", 200),
    },
]

_UNIT_TO_MS = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}


def load_results(folder):
    """Benchmark runs per binary: {binary: [run, ...]}; unreadable files count as absent."""
    results = {}
    if not os.path.isdir(folder):
        return results
    for entry in sorted(os.listdir(folder)):
        if not entry.endswith(".json"):
            continue
        try:
            with open(os.path.join(folder, entry), encoding="utf-8") as handle:
                document = json.load(handle)
        except (OSError, ValueError):
            continue
        runs = document.get("benchmarks") if isinstance(document, dict) else None
        if isinstance(runs, list):
            results[entry[: -len(".json")]] = [r for r in runs if isinstance(r, dict)]
    return results


def _matches(name, wanted):
    if wanted.startswith("~"):
        return wanted[1:] in name
    return name == wanted or name.startswith(wanted + "/")


def find_run(runs, wanted):
    """The first plain iteration run whose name is `wanted` plus decorations."""
    for run in runs:
        if run.get("run_type", "iteration") != "iteration" or run.get("error_occurred"):
            continue
        if _matches(str(run.get("name", "")), wanted):
            return run
    return None


def figure_of(run, figure):
    """The figure as a finite number, or None."""
    if run is None:
        return None
    if figure == TIME:
        value = run.get("real_time")
        scale = _UNIT_TO_MS.get(run.get("time_unit", "ns"))
        if not isinstance(value, (int, float)) or scale is None:
            return None
        value = value * scale
    else:
        value = run.get(figure[1])
        if not isinstance(value, (int, float)) or isinstance(value, bool):
            return None
    value = float(value)
    return value if math.isfinite(value) else None


def _meets(value, comparison, bound):
    return {
        "<": value < bound,
        "<=": value <= bound,
        ">": value > bound,
        ">=": value >= bound,
    }[comparison]


def evaluate(headline, results):
    runs = results.get(headline["binary"], [])
    value = figure_of(find_run(runs, headline["benchmark"]), headline["value"])
    reference = None
    for benchmark, figure in headline["reference"]:
        reference = figure_of(find_run(runs, benchmark), figure)
        if reference is not None:
            break
    ratio = value / reference if value is not None and reference not in (None, 0.0) else None
    target = headline["target"]
    if value is None:
        status = "not measured"
    elif target is None:
        status = "no target"
    else:
        what, comparison, bound = target
        checked = value if what == "value" else ratio
        if checked is None:
            status = "no reference"
        else:
            status = "met" if _meets(checked, comparison, bound) else "missed"
    return {
        "figure": headline["figure"],
        "binary": headline["binary"],
        "benchmark": headline["benchmark"],
        "unit": headline["unit"],
        "value": value,
        "reference": reference,
        "reference_name": headline.get("reference_name") if headline["reference"] else None,
        "ratio": ratio,
        "target": None if target is None else {"of": target[0], "comparison": target[1],
                                                "bound": target[2]},
        "status": status,
    }


def _number(value):
    if value is None:
        return "-"
    if abs(value) >= 100:
        return f"{value:.0f}"
    if abs(value) >= 1:
        return f"{value:.2f}"
    return f"{value:.3f}"


def _target_text(row):
    target = row["target"]
    if target is None:
        return "-"
    bound = _number(target["bound"])
    if target["of"] == "ratio":
        return f"ratio {target['comparison']} {bound}"
    return f"{target['comparison']} {bound} {row['unit']}"


def format_table(rows):
    header = ("Figure", "Value", "Target", "Reference", "Ratio", "Status")
    lines = []
    for row in rows:
        value = "not measured" if row["value"] is None else f"{_number(row['value'])} {row['unit']}"
        if row["reference"] is not None:
            reference = f"{_number(row['reference'])} {row['unit']} ({row['reference_name']})"
        elif row["reference_name"]:
            reference = "not measured"
        else:
            reference = "-"
        ratio = "-" if row["ratio"] is None else f"{row['ratio']:.2f}"
        lines.append((row["figure"], value, _target_text(row), reference, ratio, row["status"]))
    widths = [max(len(line[i]) for line in [header] + lines) for i in range(len(header))]

    def render(cells):
        return "| " + " | ".join(c.ljust(w) for c, w in zip(cells, widths)) + " |"

    out = [render(header), "|" + "|".join("-" * (w + 2) for w in widths) + "|"]
    out.extend(render(line) for line in lines)
    return "\n".join(out)


def main(argv):
    if len(argv) != 3:
        print(__doc__.strip().splitlines()[2], file=sys.stderr)
        return 2
    results = load_results(argv[1])
    rows = [evaluate(headline, results) for headline in HEADLINES]
    with open(argv[2], "w", encoding="utf-8") as handle:
        json.dump({"figures": rows}, handle, indent=2)
        handle.write("\n")
    print(format_table(rows))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
