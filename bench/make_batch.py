#!/usr/bin/env python3
"""Writes an Inputs folder with N analyses made from the example set.

    make_batch.py N OUT_DIR [--articles-every K]

Analysis i (1..N) is a root of its own: every K-th one (default 3) is a copy
of example article 2, the others alternate between example product 1
(near-field model) and its variant 1.1 (two-zone model, user rate), with the
mass scaled slightly so that no two analyses are identical. Activity and
receptor rows are copied for each root.
"""
import csv
import os
import shutil
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
EXAMPLE = os.path.join(HERE, "..", "examples", "Inputs")


def read(name):
    with open(os.path.join(EXAMPLE, name + ".csv"), newline="") as fh:
        rows = list(csv.reader(fh))
    return rows[0], rows[1:]


def write(out, name, header, rows):
    with open(os.path.join(out, name + ".csv"), "w", newline="") as fh:
        w = csv.writer(fh, lineterminator="\n")
        w.writerow(header)
        w.writerows(rows)


def main():
    n = int(sys.argv[1])
    out = sys.argv[2]
    every = 3
    if "--articles-every" in sys.argv:
        every = int(sys.argv[sys.argv.index("--articles-every") + 1])
    os.makedirs(out, exist_ok=True)
    sh, srows = read("tbl_Saved_Analyses")
    by_id = {r[0]: r for r in srows}
    templates = {"article": by_id["2"], "nf": by_id["1"], "zone": by_id["1.1"]}
    src_root = {"article": "2", "nf": "1", "zone": "1"}
    mass = sh.index("M_Acute"), sh.index("M_Chronic")

    saved, act, inuse, rec = [], [], [], []
    ah, arows = read("tbl_Analysis_Activity")
    uh, urows = read("tbl_Analysis_Activity_InUse")
    rh, rrows = read("tbl_Analysis_Receptors")
    for i in range(1, n + 1):
        kind = "article" if every and i % every == 0 else ("nf" if i % 2 else "zone")
        row = list(templates[kind])
        row[0] = str(i)
        if kind != "article":
            for k in mass:
                row[k] = repr(float(row[k]) * (1 + i / 1000.0))
        saved.append(row)
        root = src_root[kind]
        for rows, dst in ((arows, act), (urows, inuse), (rrows, rec)):
            for r in rows:
                if r[0] == root:
                    dst.append([str(i)] + r[1:])
    write(out, "tbl_Saved_Analyses", sh, saved)
    write(out, "tbl_Analysis_Activity", ah, act)
    write(out, "tbl_Analysis_Activity_InUse", uh, inuse)
    write(out, "tbl_Analysis_Receptors", rh, rec)
    shutil.copy(os.path.join(EXAMPLE, "tbl_Default_Product_Models_SVOC.csv"), out)
    print(",".join(str(i) for i in range(1, n + 1)))


if __name__ == "__main__":
    main()
