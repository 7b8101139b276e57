#!/usr/bin/env python3
"""Sets cells of an input table (CSV) in the rows that match, in place.

    scripts/set-cells.py FILE KEY=VALUE[,KEY=VALUE...] COLUMN=VALUE [COLUMN=VALUE ...]

The rows whose KEY cells hold exactly VALUE (all of them, text as written:
Analysis_ID=1.1, Analysis_ID=1,Hour=9) get each COLUMN set to its VALUE. A
selector that matches no row, or a column the table does not have, is an
error and changes nothing. The file is written whole (a temporary file, then
a rename); cells with a comma or a quote are quoted as the front end does.
"""
import csv
import os
import sys
import tempfile


def pairs(text, sep):
    out = []
    for part in (text.split(sep) if sep else [text]):
        key, eq, value = part.partition("=")
        if not eq or not key:
            sys.exit(f"set-cells: '{part}' is not COLUMN=VALUE")
        out.append((key, value))
    return out


def main(argv):
    if len(argv) < 4:
        sys.exit(__doc__.strip())
    path, selector, assignments = argv[1], pairs(argv[2], ","), [pairs(a, None)[0] for a in argv[3:]]
    with open(path, newline="", encoding="utf-8") as f:
        rows = list(csv.reader(f))
    if not rows:
        sys.exit(f"set-cells: {path} is empty")
    header = rows[0]
    for col, _ in selector + assignments:
        if col not in header:
            sys.exit(f"set-cells: {path} has no column {col}")
    keys = [(header.index(k), v) for k, v in selector]
    sets = [(header.index(c), v) for c, v in assignments]
    matched = 0
    for row in rows[1:]:
        if all(i < len(row) and row[i] == v for i, v in keys):
            matched += 1
            for i, v in sets:
                row[i] = v
    if matched == 0:
        sys.exit(f"set-cells: no row of {path} has {argv[2]}")
    folder = os.path.dirname(os.path.abspath(path))
    fd, tmp = tempfile.mkstemp(prefix=".set-cells.", dir=folder)
    try:
        with os.fdopen(fd, "w", newline="", encoding="utf-8") as f:
            csv.writer(f, lineterminator="\n").writerows(rows)
        os.replace(tmp, path)
    except BaseException:
        os.unlink(tmp)
        raise
    print(f"{path}: {matched} row{'s' if matched != 1 else ''} set")


if __name__ == "__main__":
    main(sys.argv)
