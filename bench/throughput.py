#!/usr/bin/env python3
"""Throughput of a screening campaign: a generated batch of N analyses
(bench/make_batch.py: two thirds products, one third articles) run whole,
with the wall time and CPU time per analysis and the peak memory of the
whole process tree (the program and its workers, their resident memory
summed, sampled every 10 ms).

    bench/throughput.py N [--binary BIN] [--baseline BIN] [--repeat R]
                          [--jobs J] [--keep DIR]

Every run is `BIN --inputs BATCH --outputs OUT --all --series none`, and,
where the binary has them, `--workbooks none --results-db OUT/results.db`
too (the results in one database instead of a workbook each); a run where
the binary lacks them says that its workbooks remain. With --baseline the
two binaries run in turn, R times each (default 2), so that both see the
same load of a shared machine; the load average before each run is shown,
and the medians and their ratio at the end. The machine's other sessions
make the wall time noisy; the CPU time (user + system of the program and
its workers) much less so.
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from measure import tree_rss_kb  # noqa: E402


def options_of(binary):
    """The batch options this binary has."""
    text = subprocess.run([binary, "--help"], capture_output=True, text=True).stdout
    return {"workbooks": "--workbooks" in text, "results_db": "--results-db" in text}


def run_once(binary, batch, work, jobs):
    out = tempfile.mkdtemp(dir=work, prefix="out.")
    cmd = [binary, "--inputs", batch, "--outputs", out, "--all", "--series", "none"]
    opts = options_of(binary)
    if opts["workbooks"]:
        cmd += ["--workbooks", "none"]
    if opts["results_db"]:
        cmd += ["--results-db", os.path.join(out, "results.db")]
    if jobs is not None:
        cmd += ["--jobs", str(jobs)]
    with open("/proc/loadavg") as fh:
        load = float(fh.read().split()[0])
    t0 = time.monotonic()
    p = subprocess.Popen(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    peak_total = peak_one = 0
    while True:
        tot, one = tree_rss_kb(p.pid)
        peak_total, peak_one = max(peak_total, tot), max(peak_one, one)
        pid, status, usage = os.wait4(p.pid, os.WNOHANG)
        if pid == p.pid:
            break
        time.sleep(0.01)
    wall = time.monotonic() - t0
    err = p.stderr.read().decode(errors="replace")
    p.stderr.close()
    code = os.waitstatus_to_exitcode(status)
    if code != 0:
        sys.stderr.write(err)
        raise SystemExit(f"{binary} ended with status {code}")
    shutil.rmtree(out)
    return {
        "wall": wall,
        "cpu": usage.ru_utime + usage.ru_stime,
        "sys": usage.ru_stime,
        "peak_mb": peak_total / 1024,
        "largest_mb": max(peak_one, usage.ru_maxrss) / 1024,
        "load": load,
        "workbooks": not opts["workbooks"],
        "db": opts["results_db"],
    }


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("n", type=int)
    ap.add_argument("--binary", default=os.path.join(HERE, "..", "build", "release",
                                                     "duv_runner_multi"))
    ap.add_argument("--baseline")
    ap.add_argument("--repeat", type=int, default=None)
    ap.add_argument("--jobs", type=int)
    ap.add_argument("--keep", help="folder for the generated batch (kept for the next call)")
    a = ap.parse_args()
    repeat = a.repeat or (2 if a.baseline else 1)
    binaries = [("this", os.path.abspath(a.binary))]
    if a.baseline:
        binaries.append(("baseline", os.path.abspath(a.baseline)))

    work = tempfile.mkdtemp(prefix="duv-throughput.")
    try:
        batch = a.keep or os.path.join(work, "Inputs")
        if not os.path.exists(os.path.join(batch, "tbl_Saved_Analyses.csv")):
            subprocess.run([sys.executable, os.path.join(HERE, "make_batch.py"), str(a.n), batch],
                           check=True, stdout=subprocess.DEVNULL)
        print(f"{a.n} analyses, {os.cpu_count()} CPUs, --series none"
              f"{'' if a.jobs is None else f', --jobs {a.jobs}'}")
        results = {label: [] for label, _ in binaries}
        for r in range(repeat):
            for label, binary in binaries if r % 2 == 0 else reversed(binaries):
                m = run_once(binary, batch, work, a.jobs)
                results[label].append(m)
                what = ("workbooks written" if m["workbooks"] else "no workbooks") + \
                       (", results database" if m["db"] else "")
                print(f"{label:8} load {m['load']:4.1f}: wall {m['wall']:7.1f} s = "
                      f"{1000 * m['wall'] / a.n:6.2f} ms/analysis, CPU "
                      f"{1000 * m['cpu'] / a.n:6.2f} ms/analysis (system "
                      f"{1000 * m['sys'] / a.n:5.2f}), peak tree {m['peak_mb']:7.1f} MB, "
                      f"largest process {m['largest_mb']:6.1f} MB ({what})", flush=True)
        if a.baseline:
            med = {label: {k: statistics.median(m[k] for m in ms) for k in ("wall", "cpu")}
                   for label, ms in results.items()}
            for k in ("wall", "cpu"):
                print(f"median {k}: this {1000 * med['this'][k] / a.n:.2f} ms/analysis, baseline "
                      f"{1000 * med['baseline'][k] / a.n:.2f} ms/analysis, ratio "
                      f"{med['this'][k] / med['baseline'][k]:.2f}")
    finally:
        shutil.rmtree(work)


if __name__ == "__main__":
    main()
