#!/usr/bin/env python3
"""Two builds of the program timed side by side on the same work.

    bench/side_by_side.py OLD_BIN NEW_BIN [REPEATS]
    bench/side_by_side.py OLD_BIN NEW_BIN --instructions

Runs the example's analysis 1 (with its variant 1.1) with every series file,
and a generated batch of 24 analyses (make_batch.py), each with --jobs 1,
REPEATS times (default 15) per binary in alternation, the order of each
pair flipped every time, and prints the median and lowest wall time and
the median CPU time (user + system of the process tree) of each binary and
NEW / OLD. A busy machine moves both alike; the CPU time moves less.
With --instructions it counts instead, under callgrind, the instructions
of one product analysis (the example's analysis 1 and its variant, divided
by two) with --series none and with --series all, which come out the same
on every run.
"""
import os
import resource
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import callgrind  # noqa: E402  (bench/callgrind.py)

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.join(HERE, "..")
EXAMPLE = os.path.join(ROOT, "examples", "Inputs")


def cpu():
    r = resource.getrusage(resource.RUSAGE_CHILDREN)
    return r.ru_utime + r.ru_stime


def run(binary, inputs, outputs, ids):
    shutil.rmtree(outputs, ignore_errors=True)
    t0, c0 = time.perf_counter(), cpu()
    subprocess.run([binary, "--inputs", inputs, "--outputs", outputs, "--jobs", "1", *ids],
                   check=True, stdout=subprocess.DEVNULL)
    return time.perf_counter() - t0, cpu() - c0


def instructions(binary, work, series):
    return callgrind.instructions(binary, ["--inputs", EXAMPLE, "--jobs", "1", "--series", series,
                                           "1"], work)


def main():
    old, new = sys.argv[1], sys.argv[2]
    with tempfile.TemporaryDirectory() as work:
        if len(sys.argv) > 3 and sys.argv[3] == "--instructions":
            for series in ("none", "all"):
                # The main process and the two workers, for two product analyses.
                a, b = instructions(old, work, series), instructions(new, work, series)
                print(f"instructions per product analysis, --series {series}: "
                      f"old {a / 2:.4g}, new {b / 2:.4g}, new/old {b / a:.3f}")
            return
        repeats = int(sys.argv[3]) if len(sys.argv) > 3 else 15
        batch = os.path.join(work, "batch")
        subprocess.run([sys.executable, os.path.join(HERE, "make_batch.py"), "24", batch],
                       check=True, stdout=subprocess.DEVNULL)
        work_sets = [("example analysis 1, all files", EXAMPLE, ["1"]),
                     ("batch of 24, all files", batch, ["--all"])]
        for name, inputs, ids in work_sets:
            times = {old: [], new: []}
            for i in range(repeats):
                order = (old, new) if i % 2 == 0 else (new, old)
                for b in order:
                    times[b].append(run(b, inputs, os.path.join(work, "out"), ids))
            rows = []
            for b in (old, new):
                wall = [t[0] for t in times[b]]
                cpus = [t[1] for t in times[b]]
                rows.append((statistics.median(wall), min(wall), statistics.median(cpus)))
            print(f"{name} ({repeats} runs each):")
            for label, (med, low, c) in zip(("old", "new"), rows):
                print(f"  {label}: median {med:.3f} s, lowest {low:.3f} s, CPU {c:.3f} s")
            print(f"  new/old: median {rows[1][0] / rows[0][0]:.3f}, lowest "
                  f"{rows[1][1] / rows[0][1]:.3f}, CPU {rows[1][2] / rows[0][2]:.3f}")


if __name__ == "__main__":
    main()
