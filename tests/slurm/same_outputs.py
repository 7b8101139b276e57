#!/usr/bin/python3
"""Exits 0 when two Outputs folders hold the same results exactly.

    same_outputs.py DIR_A DIR_B [--ignore-run-time]

The same file names (hidden ones included; folders aside), every text file the same bytes,
every workbook the same sheets with the same value in every cell (workbooks
carry the time they were written, so their bytes differ from run to run).
With --ignore-run-time, the Time_Seconds row of a Run sheet (how long the
run took) is left out of the comparison.
"""
import os
import sys

import openpyxl


def cells(path, ignore_run_time=False):
    wb = openpyxl.load_workbook(path, read_only=True, data_only=True)
    out = {}
    for ws in wb.worksheets:
        rows = [tuple(c for c in row) for row in ws.iter_rows(values_only=True)]
        if ignore_run_time and ws.title == "Run":
            rows = [r for r in rows if not (r and r[0] == "Time_Seconds")]
        out[ws.title] = rows
    wb.close()
    return out


def main():
    args = [x for x in sys.argv[1:] if x != "--ignore-run-time"]
    ignore = len(args) != len(sys.argv) - 1
    a, b = args[0], args[1]
    # The files; the run's records (DUV_Records) tell how each folder was
    # made (one process or shards), not what it holds.
    fa = sorted(f for f in os.listdir(a) if not os.path.isdir(os.path.join(a, f)))
    fb = sorted(f for f in os.listdir(b) if not os.path.isdir(os.path.join(b, f)))
    problems = []
    if fa != fb:
        problems.append(f"files differ: only in {a}: {sorted(set(fa) - set(fb))}; "
                        f"only in {b}: {sorted(set(fb) - set(fa))}")
    for f in sorted(set(fa) & set(fb)):
        pa, pb = os.path.join(a, f), os.path.join(b, f)
        if f.endswith(".xlsx"):
            if cells(pa, ignore) != cells(pb, ignore):
                problems.append(f"{f}: cell values differ")
        else:
            with open(pa, "rb") as x, open(pb, "rb") as y:
                if x.read() != y.read():
                    problems.append(f"{f}: bytes differ")
    for p in problems:
        print(p)
    print(f"{len(fa)} files, {len(problems)} problems")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
