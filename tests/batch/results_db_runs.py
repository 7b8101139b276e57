#!/usr/bin/env python3
"""The results database (--results-db) against the workbooks, and across
interrupted, resumed and sharded runs.

    results_db_runs.py BINARY SOURCE_DIR [CASE...]
    results_db_runs.py --same-db A B

Each case runs the program into a temporary folder. Exit status 0 when every
case passes, 1 otherwise (what differs is printed).
"""
import csv
import os
import random
import signal
import sqlite3
import struct
import subprocess
import sys
import tempfile
import time

import openpyxl

BINARY, SOURCE = sys.argv[1], sys.argv[2] if len(sys.argv) > 2 else ""
EXAMPLE = os.path.join(SOURCE, "examples", "Inputs")
MAKE_BATCH = os.path.join(SOURCE, "bench", "make_batch.py")
REGRESSION = os.path.join(SOURCE, "tests", "regression")

# Sheet -> (table, label column where A1 is empty, part), as the program maps them.
ANALYSIS_SHEETS = {
    "CoverPage": ("cover", "Age_Group", None),
    "All_Models": ("all_models", "Age_Group", None),
    "TWA_Acute": ("twa", "Averaging_Time", "acute"),
    "TWA_Chronic": ("twa", "Averaging_Time", "chronic"),
    "Percentiles": ("percentiles", "Age_Group", None),
    "Sensitivity": ("sensitivity", "Parameter", None),
    "Sobol": ("sobol", "Parameter", None),
    "Uncertainty": ("uncertainty", "Age_Group", None),
}
ASSESSMENT_SHEETS = {
    "Aggregate": ("assessments", "Age_Group", None),
    "Contributions": ("contributions", "Analysis_ID", None),
    "Risk": ("risk", "Route", None),
}
# Columns that differ between two runs of the same batch.
TIMES = {("analyses", "seconds"), ("analyses", "written")}

failures = []


def fail(case, what):
    failures.append(f"{case}: {what}")
    print(f"FAIL {case}: {what}", flush=True)


def run(args, inputs, outputs, expect=0, case="", **kw):
    cmd = [BINARY, "--inputs", inputs, "--outputs", outputs, "--progress", "never"] + args
    p = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, **kw)
    if expect is not None and p.returncode != expect:
        fail(case, f"{' '.join(args)}: exit status {p.returncode}, not {expect}\n{p.stderr[-2000:]}")
    return p


def make_batch(n, folder):
    subprocess.run([sys.executable, MAKE_BATCH, str(n), folder], check=True,
                   stdout=subprocess.DEVNULL)
    return folder


def same_cell(sheet_value, db_value):
    """Whether a workbook cell (as openpyxl reads it) holds what the database does."""
    if sheet_value is None or sheet_value == "nan":
        return db_value is None
    if isinstance(sheet_value, bool):
        return db_value == (1 if sheet_value else 0)
    if sheet_value in ("inf", "-inf"):
        return isinstance(db_value, float) and db_value == float(sheet_value)
    if isinstance(sheet_value, str):
        return sheet_value == db_value
    if not isinstance(db_value, (int, float)) or isinstance(db_value, bool):
        return False
    if isinstance(sheet_value, int):  # a whole number written without a point
        return float(sheet_value) == float(db_value)
    return struct.pack("<d", sheet_value) == struct.pack("<d", float(db_value))


def db_rows(db, table, key_col, key, part):
    cur = db.execute(
        f'SELECT * FROM "{table}" WHERE {key_col} = ?' + (" AND part = ?" if part else "") +
        " ORDER BY row_number", (key, part) if part else (key,))
    names = [d[0] for d in cur.description]
    return [dict(zip(names, r)) for r in cur.fetchall()]


def compare_workbook(case, db, path, sheets, key_col, key):
    """Every cell of each kept sheet of the workbook against its database rows."""
    wb = openpyxl.load_workbook(path, read_only=True)
    cells = 0
    for ws in wb.worksheets:
        if ws.title not in sheets:
            continue
        table, label, part = sheets[ws.title]
        grid = list(ws.iter_rows(values_only=True))
        header = grid[0]
        label = header[0] if header[0] is not None else label
        rows = db_rows(db, table, key_col, key, part)
        if len(rows) != len(grid) - 1:
            fail(case, f"{path} {ws.title}: {len(grid) - 1} rows, the database {len(rows)}")
            continue
        known = {key_col, "part", "row_number", label} | set(h for h in header[1:] if h)
        for r, (line, row) in enumerate(zip(grid[1:], rows)):
            for c, name in enumerate((label,) + tuple(header[1:])):
                value = line[c] if c < len(line) else None
                cells += 1
                if not same_cell(value, row.get(name, "<no column>")):
                    fail(case, f"{path} {ws.title} row {r + 2} {name}: workbook {value!r}, "
                               f"database {row.get(name, '<no column>')!r}")
            extra = {k: v for k, v in row.items() if k not in known and v is not None}
            if extra:
                fail(case, f"{path} {ws.title} row {r + 2}: database values the sheet lacks {extra}")
    return cells


def compare_all(case, db_path, out):
    """Each analysis done in the database against its workbooks, and each assessment."""
    db = sqlite3.connect(db_path)
    cells = 0
    analyses = db.execute("SELECT analysis_id, id_text FROM analyses WHERE status = 'done'").fetchall()
    if not analyses:
        fail(case, "no analysis done in the database")
    for a_id, id_text in analyses:
        for name in (f"DUV_Results_Analysis_ID_{id_text}.xlsx",
                     f"DUV_Probabilistic_Analysis_ID_{id_text}.xlsx"):
            if os.path.exists(os.path.join(out, name)):
                cells += compare_workbook(case, db, os.path.join(out, name), ANALYSIS_SHEETS,
                                          "analysis_id", a_id)
    for name in sorted(os.listdir(out)):
        if name.startswith("DUV_Assessment_ID_") and name.endswith(".xlsx"):
            ident = float(name[len("DUV_Assessment_ID_"):-5])
            cells += compare_workbook(case, db, os.path.join(out, name), ASSESSMENT_SHEETS,
                                      "assessment_id", ident)
    db.close()
    return cells


def contents(db_path):
    """Every table's rows, without times, as sorted tuples of (column, value)."""
    db = sqlite3.connect(db_path)
    out = {}
    for (table,) in db.execute("SELECT name FROM sqlite_schema WHERE type = 'table'"):
        cur = db.execute(f'SELECT * FROM "{table}"')
        names = [d[0] for d in cur.description]
        rows = []
        for r in cur.fetchall():
            rows.append(tuple(sorted((n, repr(v)) for n, v in zip(names, r)
                                     if (table, n) not in TIMES and v is not None)))
        out[table] = sorted(rows)
    db.close()
    return out


def compare_contents(case, a, b):
    ca, cb = contents(a), contents(b)
    for table in sorted(set(ca) | set(cb)):
        ra, rb = ca.get(table, []), cb.get(table, [])
        if ra != rb:
            only_a = [r for r in ra if r not in rb][:2]
            only_b = [r for r in rb if r not in ra][:2]
            fail(case, f"table {table}: {len(ra)} rows vs {len(rb)}; only in {a}: {only_a}; "
                       f"only in {b}: {only_b}")


def statuses(db_path):
    db = sqlite3.connect(db_path)
    s = dict(db.execute("SELECT id_text, status FROM analyses").fetchall())
    db.close()
    return s


# --- the cases -------------------------------------------------------------

def case_cells_example(tmp):
    """The example, deterministic, with iterations (two-dimensional) and
    Sobol: every cell of every results, probabilistic and assessment sheet
    the database keeps."""
    runs = [
        ("det", ["--series", "none", "--jobs", "2", "--all"]),
        ("twod", ["--series", "none", "--jobs", "2", "--iterations", "16",
                  "--uncertainty-iterations", "4", "--seed", "3", "--all"]),
        ("sobol", ["--series", "none", "--jobs", "2", "--iterations", "8", "--sensitivity",
                   "sobol", "--sampler", "mc", "--seed", "5", "1"]),
    ]
    for name, args in runs:
        out, db = os.path.join(tmp, name), os.path.join(tmp, name + ".db")
        inputs = EXAMPLE if name == "det" else os.path.join(REGRESSION, name, "Inputs")
        run(args + ["--results-db", db], inputs, out, case="cells_example " + name)
        cells = compare_all("cells_example " + name, db, out)
        print(f"cells_example {name}: {cells} cells compared")
    # Every kind of table was among them.
    for name, tables in (("det", ["cover", "all_models", "twa", "assessments", "risk"]),
                         ("twod", ["percentiles", "sensitivity", "uncertainty", "assessments",
                                   "risk", "contributions", "cover", "all_models", "twa"]),
                         ("sobol", ["sobol"])):
        db = sqlite3.connect(os.path.join(tmp, name + ".db"))
        for t in tables:
            if db.execute(f'SELECT count(*) FROM "{t}"').fetchone()[0] == 0:
                fail("cells_example", f"{name}: table {t} is empty")
        db.close()


def case_cells_generated(tmp):
    """A generated batch of products and articles, cell by cell."""
    inputs = make_batch(24, os.path.join(tmp, "in"))
    out, db = os.path.join(tmp, "out"), os.path.join(tmp, "r.db")
    run(["--series", "none", "--jobs", "2", "--all", "--results-db", db], inputs, out,
        case="cells_generated")
    cells = compare_all("cells_generated", db, out)
    print(f"cells_generated: {cells} cells compared")
    if set(statuses(db).values()) != {"done"} or len(statuses(db)) != 24:
        fail("cells_generated", f"statuses {statuses(db)}")


def case_resume_after_kills(tmp):
    """A run stopped at random moments (SIGTERM to the program, or SIGKILL
    to it and its workers) and resumed until it ends gives the database of
    an uninterrupted run; after each stop the database opens and says
    which analyses are done."""
    inputs = make_batch(40, os.path.join(tmp, "in"))
    ref_out, ref_db = os.path.join(tmp, "ref"), os.path.join(tmp, "ref.db")
    run(["--series", "none", "--jobs", "2", "--all", "--results-db", ref_db], inputs, ref_out,
        case="resume")
    out, db = os.path.join(tmp, "out"), os.path.join(tmp, "r.db")
    rng = random.Random(int(os.environ.get("DUV_TEST_SEED", "35")))
    args = [BINARY, "--inputs", inputs, "--outputs", out, "--progress", "never", "--series",
            "none", "--jobs", "2", "--all", "--results-db", db, "--resume"]
    for attempt in range(12):
        p = subprocess.Popen(args, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                             start_new_session=True)
        time.sleep(rng.uniform(0.05, 0.6))
        if p.poll() is None:
            if rng.random() < 0.5:
                os.kill(p.pid, signal.SIGTERM)
            else:
                os.killpg(p.pid, signal.SIGKILL)
        p.wait()
        try:
            os.killpg(p.pid, signal.SIGKILL)  # any worker left
        except ProcessLookupError:
            pass
        if os.path.exists(db):
            s = statuses(db)  # opens, whatever the moment
            if set(s.values()) - {"done", "pending", "failed"}:
                fail("resume", f"statuses {set(s.values())}")
    p = subprocess.run(args, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    if p.returncode != 0:
        fail("resume", f"the last run: exit status {p.returncode}\n{p.stderr[-2000:]}")
    compare_contents("resume", ref_db, db)


def case_shards_finish(tmp):
    """Three shards into their own databases, merged by --finish: the
    database of one process, assessments included."""
    inputs = os.path.join(tmp, "in")
    make_batch(30, inputs)
    with open(os.path.join(inputs, "tbl_Assessments.csv"), "w") as f:
        f.write("Assessment_ID,Assessment_Name,Analysis_ID\n1,Three members,1\n1,Three members,2\n"
                "1,Three members,3\n2,Two members,7\n2,Two members,29\n")
    one_out, one_db = os.path.join(tmp, "one"), os.path.join(tmp, "one.db")
    run(["--series", "none", "--jobs", "2", "--all", "--results-db", one_db], inputs, one_out,
        case="shards")
    out = os.path.join(tmp, "out")
    pattern = os.path.join(tmp, "shard_%i.db")
    for i in range(3):
        run(["--series", "none", "--jobs", "2", "--all", "--shard-index", str(i), "--shard-count",
             "3", "--results-db", pattern], inputs, out, case=f"shards {i}")
    run(["--finish", "--results-db", pattern], inputs, out, case="shards finish")
    merged = os.path.join(tmp, "shard_all.db")
    compare_contents("shards", one_db, merged)
    compare_all("shards", merged, out)

    # One probabilistic analysis whose iterations the three shards share in
    # blocks: --finish merges them into its outputs, and its rows into the
    # database. (Without the assessments, whose members do not run here.)
    os.remove(os.path.join(inputs, "tbl_Assessments.csv"))
    with open(os.path.join(inputs, "tbl_Analysis_Distributions.csv"), "w") as f:
        f.write("Analysis_ID,Table,Parameter,Receptor_ID,Distribution,P1,P2,P3,P4,Lower,Upper\n"
                "1,Saved_Analyses,FQcr,,triangular,52,104,260,,,\n"
                "1,Receptors,BW,8,normal,80,15,,,45,150\n")
    prob = ["--series", "none", "--iterations", "600", "--seed", "9", "1"]
    run(prob + ["--jobs", "1", "--results-db", os.path.join(tmp, "p1.db")], inputs,
        os.path.join(tmp, "p_one"), case="shards prob")
    p_out, p_pattern = os.path.join(tmp, "p_out"), os.path.join(tmp, "p_%i.db")
    for i in range(3):
        run(prob + ["--jobs", "1", "--shard-index", str(i), "--shard-count", "3", "--results-db",
                    p_pattern], inputs, p_out, case=f"shards prob {i}")
    if os.path.exists(os.path.join(p_out, "DUV_Probabilistic_Analysis_ID_1.xlsx")):
        fail("shards prob", "no blocks: the analysis ran whole in one shard")
    run(["--finish", "--results-db", p_pattern], inputs, p_out, case="shards prob finish")
    compare_contents("shards prob", os.path.join(tmp, "p1.db"), os.path.join(tmp, "p_all.db"))
    compare_all("shards prob", os.path.join(tmp, "p_all.db"), p_out)


def case_bad_analysis(tmp):
    """An analysis that cannot run among good ones: its row failed with its
    message, the others done with their rows."""
    inputs = make_batch(9, os.path.join(tmp, "in"))
    path = os.path.join(inputs, "tbl_Saved_Analyses.csv")
    with open(path, newline="") as f:
        rows = list(csv.reader(f))
    col, ids = rows[0].index("Prod_Art"), rows[0].index("Analysis_ID")
    for row in rows[1:]:
        if row[ids] == "4":
            row[col] = "Gadget"
    with open(path, "w", newline="") as f:
        csv.writer(f, lineterminator="\n").writerows(rows)
    out, db = os.path.join(tmp, "out"), os.path.join(tmp, "r.db")
    run(["--series", "none", "--jobs", "2", "--all", "--results-db", db], inputs, out, expect=1,
        case="bad_analysis")
    con = sqlite3.connect(db)
    rows = {r[0]: r[1:] for r in con.execute(
        "SELECT id_text, status, message FROM analyses")}
    if rows.get("4", (None,))[0] != "failed" or "Gadget" not in (rows["4"][1] or ""):
        fail("bad_analysis", f"analysis 4: {rows.get('4')}")
    if con.execute("SELECT count(*) FROM cover WHERE analysis_id = 4").fetchone()[0] != 0:
        fail("bad_analysis", "analysis 4 has cover rows")
    done = [k for k, v in rows.items() if v[0] == "done"]
    if len(done) != 8:
        fail("bad_analysis", f"{len(done)} analyses done, not 8: {rows}")
    for k in done:
        if con.execute("SELECT count(*) FROM cover WHERE analysis_id = ?", (float(k),)).fetchone()[0] != 8:
            fail("bad_analysis", f"analysis {k} lacks its cover rows")
    con.close()


def case_workbooks_none(tmp):
    """--workbooks none with iterations and assessments: no results or
    probabilistic workbooks, the iterations files and assessments still
    there, and the database of a run with workbooks; resumed with
    workbooks, the analyses run again to write them."""
    args = ["--series", "none", "--jobs", "2", "--iterations", "16", "--seed", "7", "--all"]
    with_out, with_db = os.path.join(tmp, "with"), os.path.join(tmp, "with.db")
    run(args + ["--results-db", with_db], EXAMPLE, with_out, case="workbooks_none")
    out, db = os.path.join(tmp, "none"), os.path.join(tmp, "none.db")
    run(args + ["--results-db", db, "--workbooks", "none"], EXAMPLE, out, case="workbooks_none")
    names = os.listdir(out)
    books = [n for n in names if n.startswith(("DUV_Results_", "DUV_Probabilistic_"))]
    if books:
        fail("workbooks_none", f"workbooks written: {books}")
    if not any(n.startswith("DUV_Iterations_") for n in names):
        fail("workbooks_none", f"no iterations file: {names}")
    if not any(n.startswith("DUV_Assessment_ID_") for n in names):
        fail("workbooks_none", f"no assessment workbook: {names}")
    compare_contents("workbooks_none", with_db, db)
    # The same run resumed: nothing to do, the same database.
    p = run(args + ["--results-db", db, "--workbooks", "none", "--resume"], EXAMPLE, out,
            case="workbooks_none resume")
    compare_contents("workbooks_none resumed", with_db, db)
    # Asked for the workbooks now: the analyses run again and write them.
    run(args + ["--results-db", db, "--resume"], EXAMPLE, out, case="workbooks_none then all")
    if not any(n.startswith("DUV_Results_") for n in os.listdir(out)):
        fail("workbooks_none", "--resume with workbooks wrote none")
    compare_all("workbooks_none then all", db, out)
    del p


def case_resume_adds_database(tmp):
    """Outputs of a run without the database, resumed with it: the analyses
    run again (they have no rows to hand over) and the database has them;
    resumed once more, nothing runs and the database is unchanged."""
    inputs = make_batch(6, os.path.join(tmp, "in"))
    out, db = os.path.join(tmp, "out"), os.path.join(tmp, "r.db")
    run(["--series", "none", "--jobs", "2", "--all"], inputs, out, case="resume_adds")
    p = run(["--series", "none", "--jobs", "2", "--all", "--resume", "--results-db", db, "--list"],
            inputs, out, case="resume_adds list")
    if len(p.stdout.split()) != 6:
        fail("resume_adds", f"to run again: {p.stdout!r}")
    run(["--series", "none", "--jobs", "2", "--all", "--resume", "--results-db", db], inputs, out,
        case="resume_adds")
    if set(statuses(db).values()) != {"done"} or len(statuses(db)) != 6:
        fail("resume_adds", f"statuses {statuses(db)}")
    compare_all("resume_adds", db, out)
    before = contents(db)
    p = run(["--series", "none", "--jobs", "2", "--all", "--resume", "--results-db", db, "--list"],
            inputs, out, case="resume_adds list again")
    if p.stdout.strip():
        fail("resume_adds", f"runs again: {p.stdout!r}")
    run(["--series", "none", "--jobs", "2", "--all", "--resume", "--results-db", db], inputs, out,
        case="resume_adds again")
    if contents(db) != before:
        fail("resume_adds", "the database changed on a resume with nothing to run")


CASES = {
    "resume_adds_database": case_resume_adds_database,
    "cells_example": case_cells_example,
    "cells_generated": case_cells_generated,
    "resume_after_kills": case_resume_after_kills,
    "shards_finish": case_shards_finish,
    "bad_analysis": case_bad_analysis,
    "workbooks_none": case_workbooks_none,
}


def main():
    if sys.argv[1] == "--same-db":
        # results_db_runs.py --same-db A B: whether two databases hold the same
        # rows, times aside (for the Slurm test).
        compare_contents("same-db", sys.argv[2], sys.argv[3])
        return 1 if failures else 0
    chosen = sys.argv[3:] or list(CASES)
    for name in chosen:
        with tempfile.TemporaryDirectory(prefix=f"duv_db_{name}_") as tmp:
            start = time.time()
            CASES[name](tmp)
            print(f"== {name}: {time.time() - start:.1f} s", flush=True)
    if failures:
        print(f"{len(failures)} failures", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
