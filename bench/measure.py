#!/usr/bin/env python3
"""Runs a command and reports its wall time, the peak of the summed resident
memory of its whole process tree (sampled every 10 ms), and the largest
single process.

    measure.py -- COMMAND ARGS...
"""
import os
import subprocess
import sys
import time


def tree_rss_kb(root):
    children = {}
    procs = {}
    for pid in os.listdir("/proc"):
        if not pid.isdigit():
            continue
        try:
            with open(f"/proc/{pid}/stat") as fh:
                parts = fh.read().rsplit(")", 1)[1].split()
            ppid = int(parts[1])
            rss_pages = int(parts[21])
        except (OSError, IndexError, ValueError):
            continue
        procs[int(pid)] = rss_pages * os.sysconf("SC_PAGE_SIZE") // 1024
        children.setdefault(ppid, []).append(int(pid))
    total, largest, stack = 0, 0, [root]
    while stack:
        p = stack.pop()
        if p in procs:
            total += procs[p]
            largest = max(largest, procs[p])
        stack.extend(children.get(p, []))
    return total, largest


def main():
    cmd = sys.argv[sys.argv.index("--") + 1:]
    t0 = time.monotonic()
    p = subprocess.Popen(cmd, stdout=subprocess.DEVNULL)
    peak_total = peak_one = 0
    while p.poll() is None:
        tot, one = tree_rss_kb(p.pid)
        peak_total, peak_one = max(peak_total, tot), max(peak_one, one)
        time.sleep(0.01)
    wall = time.monotonic() - t0
    print(f"wall {wall:.3f} s, peak total RSS {peak_total / 1024:.1f} MB, "
          f"largest process {peak_one / 1024:.1f} MB, exit {p.returncode}")
    return p.returncode


if __name__ == "__main__":
    sys.exit(main())
