#!/usr/bin/env python3
"""What --report adds to the wall time (and the CPU time, which a busy
machine disturbs less) of product analyses, and the size of the pages it
writes.

    bench/report_overhead.py [N] [REPEATS]
    bench/report_overhead.py --instructions

Runs a generated batch of N product analyses (default 12; make_batch.py
with no article) with --jobs 1, so each analysis runs alone, in each series
mode with and without --report, REPEATS times (default 7) in alternation
(each pair in turn in either order);
prints the median wall and CPU time (user + system of the whole process
tree), what the report adds per analysis and its share, and the largest
page. Both times move with whatever else the machine runs; with
--instructions it counts instead the instructions of the example's product
analyses (1 and 1.1) and article analysis (2) under callgrind, with and
without --report, which come out the same on every run.
"""
import os
import resource
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import callgrind  # noqa: E402  (bench/callgrind.py)

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.join(HERE, "..")
BIN = os.path.join(ROOT, "build", "release", "duv_runner_multi")


def cpu():
    r = resource.getrusage(resource.RUSAGE_CHILDREN)
    return r.ru_utime + r.ru_stime


def run(inputs, outputs, ids, flags):
    t0, c0 = time.perf_counter(), cpu()
    subprocess.run([BIN, "--inputs", inputs, "--outputs", outputs, "--jobs", "1", *flags, ids],
                   check=True, stdout=subprocess.DEVNULL)
    return time.perf_counter() - t0, cpu() - c0


def instructions(inputs, ids, flags, work):
    """Instructions of the run's processes under callgrind, summed."""
    return callgrind.instructions(BIN, ["--inputs", inputs, "--jobs", "1", "--series", "none",
                                        *flags, ids], work)


def count_instructions():
    inputs = os.path.join(ROOT, "examples", "Inputs")
    print("instructions under callgrind, --series none, --jobs 1")
    print(f"{'analyses':22} {'without':>14} {'with':>14} {'share':>7}")
    with tempfile.TemporaryDirectory() as work:
        for ids, what in (("1", "products 1 and 1.1"), ("2", "article 2")):
            base = instructions(inputs, ids, [], work)
            rep = instructions(inputs, ids, ["--report"], work)
            print(f"{what:22} {base:14,} {rep:14,} {100 * (rep - base) / base:6.1f}%")


def main():
    if "--instructions" in sys.argv:
        return count_instructions()
    n = int(sys.argv[1]) if len(sys.argv) > 1 else 12
    repeats = int(sys.argv[2]) if len(sys.argv) > 2 else 7
    if not os.access(BIN, os.X_OK):
        sys.exit("build first: make build")
    with tempfile.TemporaryDirectory() as work:
        inputs = os.path.join(work, "in")
        ids = subprocess.run([sys.executable, os.path.join(HERE, "make_batch.py"), str(n), inputs,
                              "--articles-every", str(n + 1)],
                             check=True, capture_output=True, text=True).stdout.strip()
        print(f"{n} product analyses, --jobs 1, median of {repeats} runs")
        print(f"{'series':8} {'time':5} {'without (s)':>12} {'with (s)':>10} "
              f"{'added per analysis (ms)':>24} {'share':>7}")
        largest = 0
        for mode in ("all", "none"):
            times = {False: [], True: []}
            for k in range(repeats):
                for report in ((False, True) if k % 2 == 0 else (True, False)):
                    out = os.path.join(work, "out")
                    subprocess.run(["rm", "-rf", out], check=True)
                    flags = ["--series", mode] + (["--report"] if report else [])
                    times[report].append(run(inputs, out, ids, flags))
                    if report:
                        for f in os.listdir(out):
                            if f.endswith(".html"):
                                largest = max(largest, os.path.getsize(os.path.join(out, f)))
            for k, kind in ((0, "wall"), (1, "cpu")):
                base = statistics.median(t[k] for t in times[False])
                rep = statistics.median(t[k] for t in times[True])
                print(f"{mode:8} {kind:5} {base:12.3f} {rep:10.3f} {1000 * (rep - base) / n:24.1f} "
                      f"{100 * (rep - base) / base:6.1f}%")
        print(f"largest page: {largest / 1e6:.2f} MB")


if __name__ == "__main__":
    main()
