#!/usr/bin/env python3
"""Measures the four conversion roads whole, one conversion per process.

Run by hand from the source tree after a Release build (README):
    bench/conversion/measure_process.py [--rounds N] [--folder DIR] [--bin PATH]

A full card (1000 waypoints, 100 groups of 5, 100 routes of 10) and the text
archive and workbook made from it go to a scratch folder, and the settings
($XDG_CONFIG_HOME) to a folder inside it, on a disk as a user has them: by
default under /var/tmp, or DIR. The roads run interleaved, N rounds; the
script prints each road's median wall time, the two ratios of the goals,
its peak memory (the largest of its runs), and, from one more run of each
road, its system calls and fsyncs (strace -f -c, when strace is installed).
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

ROADS = ["card-zpt", "zpt-card", "card-xls", "xls-card"]


def road_args(road, folder):
    return {
        "card-zpt": [road, f"{folder}/full.fsh", f"{folder}/out.zpt"],
        "zpt-card": [road, f"{folder}/full.zpt", f"{folder}/out-zpt.fsh"],
        "card-xls": [road, f"{folder}/full.fsh"],  # waypoints.xls in out/
        "xls-card": [road, f"{folder}/waypoints.xls", f"{folder}/out-xls.fsh"],
    }[road]


def file_system(path):
    out = subprocess.run(["stat", "-f", "-c", "%T", path], capture_output=True, text=True)
    return out.stdout.strip() or "unknown"


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    source = os.path.dirname(os.path.dirname(here))
    parser = argparse.ArgumentParser()
    parser.add_argument("--rounds", type=int, default=21)
    parser.add_argument("--folder", default="/var/tmp")
    parser.add_argument(
        "--bin",
        default=os.path.join(source, "build/bench/bench/conversion/bench_conversion_process"))
    args = parser.parse_args()

    scratch = tempfile.mkdtemp(prefix="wiq-process-bench-", dir=args.folder)
    try:
        env = dict(os.environ, XDG_CONFIG_HOME=os.path.join(scratch, "config"))
        out = os.path.join(scratch, "out")
        os.mkdir(out)
        subprocess.run([args.bin, "make", scratch], env=env, check=True, cwd=scratch)
        print(f"files and settings in {scratch} ({file_system(scratch)})")

        def run(road, prefix=()):
            """Runs one conversion: (exit status, peak memory in MB)."""
            child = subprocess.Popen(list(prefix) + [args.bin] + road_args(road, scratch),
                                     env=env, cwd=out, stdout=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL)
            _, status, usage = os.wait4(child.pid, 0)
            child.returncode = os.waitstatus_to_exitcode(status)
            return child.returncode, usage.ru_maxrss / 1024.0

        times = {road: [] for road in ROADS}
        peak = {road: 0.0 for road in ROADS}
        for _ in range(args.rounds):
            for road in ROADS:
                start = time.perf_counter()
                status, mb = run(road)
                times[road].append((time.perf_counter() - start) * 1000.0)
                peak[road] = max(peak[road], mb)
                if status != 0:
                    sys.exit(f"{road} failed")

        calls = {}
        if shutil.which("strace"):
            for road in ROADS:
                trace = os.path.join(scratch, f"{road}.strace")
                run(road, ["strace", "-f", "-c", "-o", trace])
                total, fsyncs = 0, 0
                with open(trace) as f:
                    for line in f:
                        fields = line.split()
                        if len(fields) >= 5 and fields[-1] == "total":
                            total = int(fields[3])
                        elif len(fields) >= 5 and fields[-1] in ("fsync", "fdatasync", "msync",
                                                                  "sync_file_range"):
                            fsyncs += int(fields[3])
                calls[road] = (total, fsyncs)

        print(f"{'road':10} {'median ms':>10} {'min ms':>8} {'syscalls':>9} {'fsyncs':>7} {'peak MB':>8}")
        for road in ROADS:
            total, fsyncs = calls.get(road, ("-", "-"))
            mb = f"{peak[road]:.1f}"
            print(f"{road:10} {statistics.median(times[road]):10.1f} {min(times[road]):8.1f} "
                  f"{total:>9} {fsyncs:>7} {mb:>8}")
        med = {road: statistics.median(times[road]) for road in ROADS}
        print(f"zpt-card / card-zpt: {med['zpt-card'] / med['card-zpt']:.2f}x (goal 2x)")
        print(f"xls-card / card-xls: {med['xls-card'] / med['card-xls']:.2f}x (goal 2x)")
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    main()
