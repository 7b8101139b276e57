#!/usr/bin/python3
"""Exits 0 when two Outputs folders hold the same results exactly.

    same_outputs.py DIR_A DIR_B

The same file names (hidden ones included; folders aside), every text file the same bytes,
every workbook the same sheets with the same value in every cell (workbooks
carry the time they were written, so their bytes differ from run to run).
"""
import os
import sys

import openpyxl


def cells(path):
    wb = openpyxl.load_workbook(path, read_only=True, data_only=True)
    out = {}
    for ws in wb.worksheets:
        out[ws.title] = [tuple(c for c in row) for row in ws.iter_rows(values_only=True)]
    wb.close()
    return out


def main():
    a, b = sys.argv[1], sys.argv[2]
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
            if cells(pa) != cells(pb):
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
