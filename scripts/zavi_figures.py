#!/usr/bin/env python3
"""Prints the figures of the README's speed table.

    zavi_figures.py run BUILD_DIR     runs every Figure benchmark of BUILD_DIR's benchmark programs,
                                      prints the run's table and keeps it in BUILD_DIR/figures/
    zavi_figures.py median BUILD_DIR  prints the median and the range of every kept run, row by row

Each figure is a ratio measured in one run (bench/figures.h); the table's rows are in the
programs' order, then each program's.
"""
import json
import os
import statistics
import subprocess
import sys
import time
from pathlib import Path

PROGRAMS = ["zavi_bench_mixing", "zavi_bench_codecs", "zavi_bench_music"]


def processor() -> str:
    for line in Path("/proc/cpuinfo").read_text().splitlines():
        if line.startswith("model name"):
            return line.split(":", 1)[1].strip()
    return "unknown processor"


def run(build: Path) -> None:
    load = [os.getloadavg()[0]]
    rows = []
    for name in PROGRAMS:
        program = build / name
        if not program.exists():
            sys.exit(f"{program} is not built (Google Benchmark, OpenAL Soft, libmpg123 and libopenmpt are needed)")
        output = subprocess.run([str(program), "--benchmark_filter=^Figure", "--benchmark_format=json"],
                                check=True, capture_output=True, text=True).stdout
        for benchmark in json.loads(output)["benchmarks"]:
            if benchmark.get("error_occurred"):
                sys.exit(f"{benchmark['name']}: {benchmark.get('error_message', 'failed')}")
            rows.append({"row": benchmark["label"], "ratio": benchmark["ratio"], "q1": benchmark["ratio_q1"],
                         "q3": benchmark["ratio_q3"], "pairs": int(benchmark["pairs"])})
    load.append(os.getloadavg()[0])
    kept = build / "figures"
    kept.mkdir(exist_ok=True)
    record = {"processor": processor(), "load": load, "rows": rows}
    (kept / time.strftime("%Y%m%d-%H%M%S.json")).write_text(json.dumps(record, indent=1))
    print(f"{record['processor']}, load average {load[0]:.1f} before and {load[1]:.1f} after")
    print()
    print("| figure | ratio | middle half of the pairs |")
    print("|---|---|---|")
    for row in rows:
        print(f"| {row['row']} | {row['ratio']:.2f} | {row['q1']:.2f} to {row['q3']:.2f} ({row['pairs']} pairs) |")


def median(build: Path) -> None:
    records = [json.loads(path.read_text()) for path in sorted((build / "figures").glob("*.json"))]
    if not records:
        sys.exit(f"no runs kept in {build / 'figures'}: ./zavi.sh figures makes one")
    runs = [record["rows"] for record in records]
    loads = [load for record in records for load in record["load"]]
    print(f"{records[-1]['processor']}, load average {min(loads):.1f} to {max(loads):.1f}")
    print()
    print(f"| figure | median of {len(runs)} runs | runs |")
    print("|---|---|---|")
    for index, row in enumerate(runs[-1]):
        ratios = [run[index]["ratio"] for run in runs if index < len(run) and run[index]["row"] == row["row"]]
        print(f"| {row['row']} | {statistics.median(ratios):.2f} | {min(ratios):.2f} to {max(ratios):.2f} |")


if __name__ == "__main__":
    if len(sys.argv) != 3 or sys.argv[1] not in ("run", "median"):
        sys.exit(__doc__)
    {"run": run, "median": median}[sys.argv[1]](Path(sys.argv[2]))
