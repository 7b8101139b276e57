#!/usr/bin/python3
"""Compares a run's outputs folder with the expected outputs of a regression case.

    compare.py EXPECTED PRODUCED [--exact] [--update]

Every file under EXPECTED must be under PRODUCED and the other way round (DUV_Records
included). Files are compared by kind:

- workbooks (.xlsx) cell by cell: sheet names and order, each sheet's size, every
  cell's type, value and number format, the frozen panes and the column widths; the
  workbook's other parts byte for byte, but for its creation date;
- text tables (the series .txt files, the iterations .csv, the records' cover tables)
  line by line and field by field;
- report pages (.html) as text, with the run's token and time masked;
- records (DUV_Records/Analysis_ID_*.txt) line by line with the batch time masked;
  the size and SHA-256 a record gives for each file must be those of the produced
  file (which is itself compared on its own), so a digest is never compared with
  the expected one: a workbook's or page's bytes differ from run to run (creation
  date, run token);
- gzip files by their content, and byte for byte when the content is the same;
- anything else byte for byte.

Everything is exact except the values listed in TOLERANCES (the air concentrations
and the results that derive from them through the ODE integrator), which may differ
by a small relative amount; such differences are counted and reported but pass,
unless --exact is given. IGNORED_CELLS lists the workbook cells that hold a run's
own time.

--update: after comparing, copy every produced file that differs (or is new) over
the expected one and delete expected files that were not produced, leaving the
files that match untouched (so that their run-specific bytes do not churn).

Exit status: 0 the outputs match, 1 they differ, 2 bad usage.
"""
import csv
import fnmatch
import gzip
import hashlib
import io
import math
import os
import re
import shutil
import sys
import zipfile

# Relative tolerance of the values computed through the ODE integrator.
ODE = 1e-9

# The cover table's results, as columns of the results workbooks' sheets, of the
# cover records and (with an age group: `Total_Acute_ADR[Adult]`) of iterations files.
COVER = r"(Inhalation|Ingestion|Dermal|Total)_(ADR|CADD|Acute_ADR|Chronic_ADD)"

# What may differ by a relative amount: (file, sheet, column, relative tolerance).
# `file` is a glob on the path under the outputs folder (".gz" dropped), `sheet` a
# glob on the sheet name (None for text files), `column` a regular expression that
# must match the whole header of the column (None for a report page: every number on
# it). Everything not listed here must be equal.
TOLERANCES = [
    # Air concentrations and particle inventories of the product and article models.
    ("Time Series Concentrations_*", None, r".*Conc.*", ODE),
    ("Time Series Means_*", None, r".*(Conc|Inventory).*", ODE),
    # Doses, time-weighted averages and peak concentrations of the results workbook.
    ("DUV_Results_*.xlsx", "*", r".*", ODE),
    ("DUV_Records/Cover_*.txt", None, COVER, ODE),
    # Probabilistic runs: each iteration's results and their statistics (the sampled
    # inputs, their statistics, the ranks and counts stay exact).
    ("DUV_Iterations_*.csv", None, COVER + r"\[.*\]", ODE),
    ("DUV_Probabilistic_*.xlsx", "Percentiles", r"Deterministic|Mean|SD|Min|Max|P\d+", ODE),
    ("DUV_Probabilistic_*.xlsx", "Uncertainty", r"Median|Range90_(Low|High)", ODE),
    ("DUV_Probabilistic_*.xlsx", "Sobol", r"(S1|ST)(_Low|_High)?", ODE),
    # Assessments: sums of the members' doses and the ratios formed from them.
    ("DUV_Assessment_*.xlsx", "Aggregate", COVER, ODE),
    ("DUV_Assessment_*.xlsx", "Contributions", COVER + r"|Share_Of_.*", ODE),
    ("DUV_Assessment_*.xlsx", "Percentiles", r"Deterministic|P\d+", ODE),
    ("DUV_Assessment_*.xlsx", "Risk", r"Dose|Ratio|Total_HQ|P\d+", ODE),
    # Report pages show doses and concentrations (and their digits in the summary).
    ("DUV_Report_*.html", None, None, ODE),
]

# Workbook cells that hold the run's own time: (file, sheet, item), the item being
# the text in the first column of the cell's row; the cell right of it is ignored.
IGNORED_CELLS = [
    ("DUV_Probabilistic_*.xlsx", "Run", "Time_Seconds"),
]

# Report pages: the run's token (in the page's summary comment) and time.
PAGE_MASKS = [
    (re.compile(r"(<!-- duv-report-summary \S+ )\S+"), r"\1<token>"),
    (re.compile(r"\d{4}-\d\d-\d\d \d\d:\d\d UTC"), "<time>"),
]

# Records: the batch's time; the size and digest of each file (checked against the
# produced file instead).
RECORD_BATCH = re.compile(r"^batch\t.*$")

# Differences shown per file before the rest are counted only.
SHOWN = 12

NUMBER = re.compile(r"[-+]?(?:\d+\.?\d*|\.\d+)(?:[eE][-+]?\d+)?|[-+]?(?:inf|nan)")


def tolerance(path, sheet, column):
    """The relative tolerance of a value, or None where it must be equal."""
    name = path[:-3] if path.endswith(".gz") else path
    for file_glob, sheet_glob, column_re, rel in TOLERANCES:
        if not fnmatch.fnmatchcase(name, file_glob):
            continue
        if (sheet_glob is None) != (sheet is None):
            continue
        if sheet is not None and not fnmatch.fnmatchcase(sheet, sheet_glob):
            continue
        if column_re is None or (column is not None and
                                 re.fullmatch(column_re, str(column))):
            return rel
    return None


def as_number(text):
    if isinstance(text, bool):
        return None
    if isinstance(text, (int, float)):
        return float(text)
    if not NUMBER.fullmatch(text.strip()):
        return None
    try:
        return float(text)
    except ValueError:
        return None


def close(a, b, rel):
    """Whether numbers a and b differ by at most rel of the larger magnitude."""
    if math.isnan(a) or math.isnan(b):
        return math.isnan(a) and math.isnan(b)
    if math.isinf(a) or math.isinf(b):
        return a == b
    return abs(a - b) <= rel * max(abs(a), abs(b))


class Report:
    """The differences found, per file, and the values that passed only by their
    tolerance."""

    def __init__(self, exact):
        self.exact = exact
        self.failed = {}      # file -> [message]
        self.counts = {}      # file -> number of differences
        self.tolerated = {}   # file -> (count, largest relative difference)
        self.files = 0

    def fail(self, path, message):
        self.counts[path] = self.counts.get(path, 0) + 1
        shown = self.failed.setdefault(path, [])
        if len(shown) < SHOWN:
            shown.append(message)

    def value(self, path, where, expected, got, rel):
        """Compares two texts or cell values; a difference within `rel` is noted."""
        if expected == got:
            return
        if rel is not None:
            a, b = as_number(expected), as_number(got)
            if a is not None and b is not None and close(a, b, rel):
                if self.exact:
                    self.fail(path, f"{where}: expected {expected!r}, got {got!r} "
                                    f"(within the tolerance {rel:g}, but --exact)")
                    return
                count, largest = self.tolerated.get(path, (0, 0.0))
                d = abs(a - b) / max(abs(a), abs(b))
                self.tolerated[path] = (count + 1, max(largest, d))
                return
        self.fail(path, f"{where}: expected {expected!r}, got {got!r}")

    def differs(self, path):
        return path in self.failed

    def print(self, out):
        for path in sorted(self.failed):
            print(f"DIFFERS {path}", file=out)
            for m in self.failed[path]:
                print(f"    {m}", file=out)
            more = self.counts[path] - len(self.failed[path])
            if more > 0:
                print(f"    ... and {more} more", file=out)
        for path in sorted(self.tolerated):
            count, largest = self.tolerated[path]
            print(f"note: {path}: {count} value(s) differ within their tolerance "
                  f"(largest relative difference {largest:.3g})", file=out)
        print(f"{self.files} files compared, {len(self.failed)} differ", file=out)


# --- text tables ------------------------------------------------------------------

def text_lines(data):
    return data.decode("utf-8").split("\n")


def compare_table(report, path, expected, produced, delimiter):
    """Text tables: a header line, then rows; comment lines (#) compared whole."""
    exp, got = text_lines(expected), text_lines(produced)
    if len(exp) != len(got):
        report.fail(path, f"{len(exp)} lines expected, {len(got)} produced")
    header = None
    for n, (e, g) in enumerate(zip(exp, got), start=1):
        if e.startswith("#") or g.startswith("#"):
            if e != g:
                report.fail(path, f"line {n}: expected {e!r}, got {g!r}")
            continue
        e_fields = next(csv.reader([e], delimiter=delimiter)) if e else []
        g_fields = next(csv.reader([g], delimiter=delimiter)) if g else []
        if header is None:
            header = e_fields
            if e_fields != g_fields:
                report.fail(path, f"line {n} (header): expected {e!r}, got {g!r}")
            continue
        if len(e_fields) != len(g_fields):
            report.fail(path, f"line {n}: {len(e_fields)} fields expected, "
                              f"{len(g_fields)} produced: expected {e!r}, got {g!r}")
            continue
        for i, (a, b) in enumerate(zip(e_fields, g_fields)):
            column = header[i] if i < len(header) else f"#{i + 1}"
            report.value(path, f"line {n}, column {column!r}", a, b,
                         tolerance(path, None, column))


# --- records ----------------------------------------------------------------------

def compare_record(report, path, expected, produced, produced_root):
    exp, got = text_lines(expected), text_lines(produced)
    if len(exp) != len(got):
        report.fail(path, f"{len(exp)} lines expected, {len(got)} produced")
    for n, (e, g) in enumerate(zip(exp, got), start=1):
        if e.startswith("file\t") and g.startswith("file\t"):
            check_vouched(report, path, n, g, produced_root)
            e, g = e.split("\t")[:2], g.split("\t")[:2]
        elif RECORD_BATCH.match(e) and RECORD_BATCH.match(g):
            continue
        if e != g:
            report.fail(path, f"line {n}: expected {e!r}, got {g!r}")


def check_vouched(report, path, n, line, produced_root):
    """A record's `file NAME SIZE SHA256` must say what the produced file holds."""
    fields = line.split("\t")
    if len(fields) != 4:
        report.fail(path, f"line {n}: not a file line: {line!r}")
        return
    _, name, size, digest = fields
    target = os.path.join(produced_root, name)
    if not os.path.isfile(target):
        report.fail(path, f"line {n}: vouches for {name}, which was not produced")
        return
    with open(target, "rb") as fh:
        data = fh.read()
    if str(len(data)) != size or hashlib.sha256(data).hexdigest() != digest:
        report.fail(path, f"line {n}: says {name} has {size} bytes, SHA-256 {digest}; "
                          f"the file has {len(data)}, {hashlib.sha256(data).hexdigest()}")


# --- report pages -----------------------------------------------------------------

def mask_page(text):
    for pattern, replacement in PAGE_MASKS:
        text = pattern.sub(replacement, text)
    return text


def compare_page(report, path, expected, produced):
    exp = mask_page(expected.decode("utf-8")).split("\n")
    got = mask_page(produced.decode("utf-8")).split("\n")
    if len(exp) != len(got):
        report.fail(path, f"{len(exp)} lines expected, {len(got)} produced")
    rel = tolerance(path, None, None)
    for n, (e, g) in enumerate(zip(exp, got), start=1):
        if e == g:
            continue
        e_parts, g_parts = NUMBER.split(e), NUMBER.split(g)
        e_nums, g_nums = NUMBER.findall(e), NUMBER.findall(g)
        if rel is None or e_parts != g_parts or len(e_nums) != len(g_nums):
            report.fail(path, f"line {n}: {first_difference(e, g)}")
            continue
        for i, (a, b) in enumerate(zip(e_nums, g_nums)):
            report.value(path, f"line {n}, number {i + 1}", a, b, rel)


def first_difference(e, g, context=60):
    i = 0
    while i < min(len(e), len(g)) and e[i] == g[i]:
        i += 1
    lo = max(0, i - context)
    return f"expected ...{e[lo:i + context]!r}..., got ...{g[lo:i + context]!r}..."


# --- workbooks --------------------------------------------------------------------

def compare_workbook(report, path, expected, produced):
    import openpyxl  # Debian's python3-openpyxl
    from openpyxl.utils import get_column_letter
    wb_e = openpyxl.load_workbook(io.BytesIO(expected))
    wb_g = openpyxl.load_workbook(io.BytesIO(produced))
    if wb_e.sheetnames != wb_g.sheetnames:
        report.fail(path, f"sheets: expected {wb_e.sheetnames}, got {wb_g.sheetnames}")
    masked = {}  # sheet number -> cells holding the run's own values
    for sheet_index, name in enumerate(wb_e.sheetnames, start=1):
        if name not in wb_g.sheetnames:
            continue
        ws_e, ws_g = wb_e[name], wb_g[name]
        where = f"sheet {name!r}"
        if (ws_e.max_row, ws_e.max_column) != (ws_g.max_row, ws_g.max_column):
            report.fail(path, f"{where}: expected {ws_e.max_row} rows x {ws_e.max_column} "
                              f"columns, got {ws_g.max_row} x {ws_g.max_column}")
        if ws_e.freeze_panes != ws_g.freeze_panes:
            report.fail(path, f"{where}: frozen panes expected {ws_e.freeze_panes}, "
                              f"got {ws_g.freeze_panes}")
        ignored = ignored_rows(path, ws_e)
        masked[sheet_index] = {f"{get_column_letter(c)}{r}" for r in ignored
                               for c in range(2, ws_e.max_column + 1)}
        headers = [c.value for c in next(ws_e.iter_rows(max_row=1), [])]
        rows = max(ws_e.max_row, ws_g.max_row)
        cols = max(ws_e.max_column, ws_g.max_column)
        for r in range(1, rows + 1):
            for c in range(1, cols + 1):
                if r in ignored and c > 1:
                    continue
                ce, cg = ws_e.cell(r, c), ws_g.cell(r, c)
                column = headers[c - 1] if c - 1 < len(headers) else None
                cell = f"{where} cell {ce.coordinate}"
                if column is not None and r > 1:
                    cell += f" (column {column!r})"
                if ce.data_type != cg.data_type and not (ce.value is None and
                                                         cg.value is None):
                    report.fail(path, f"{cell}: expected {ce.value!r} ({kind(ce)}), "
                                      f"got {cg.value!r} ({kind(cg)})")
                    continue
                if ce.number_format != cg.number_format:
                    report.fail(path, f"{cell}: number format expected "
                                      f"{ce.number_format!r}, got {cg.number_format!r}")
                rel = tolerance(path, name, column) if r > 1 else None
                report.value(path, cell, ce.value, cg.value,
                             rel if ce.data_type == "n" else None)
        for c in range(1, cols + 1):
            letter = get_column_letter(c)
            we = ws_e.column_dimensions[letter].width
            wg = ws_g.column_dimensions[letter].width
            if we != wg:
                report.fail(path, f"{where} column {letter}: width expected {we}, got {wg}")
    if not report.differs(path) and path not in report.tolerated:
        compare_parts(report, path, expected, produced, masked)


def kind(cell):
    return {"n": "number", "s": "text", "b": "boolean", "f": "formula",
            "e": "error", "d": "date"}.get(cell.data_type, cell.data_type)


def ignored_rows(path, ws):
    items = {item for f, sheet, item in IGNORED_CELLS
             if fnmatch.fnmatchcase(path, f) and fnmatch.fnmatchcase(ws.title, sheet)}
    if not items:
        return set()
    return {r for r in range(1, ws.max_row + 1) if ws.cell(r, 1).value in items}


def compare_parts(report, path, expected, produced, masked):
    """Every part of the workbook byte for byte (cell styles, shared strings,
    relations, properties), once its cells are known to be the same: the sheets with
    the cells of IGNORED_CELLS masked, and without docProps/core.xml, which holds
    the time the workbook was written."""
    with zipfile.ZipFile(io.BytesIO(expected)) as ze, \
            zipfile.ZipFile(io.BytesIO(produced)) as zg:
        names_e, names_g = ze.namelist(), zg.namelist()
        if names_e != names_g:
            report.fail(path, f"parts: expected {names_e}, got {names_g}")
            return
        for part in names_e:
            if part == "docProps/core.xml":
                continue
            e, g = ze.read(part), zg.read(part)
            sheet = re.fullmatch(r"xl/worksheets/sheet(\d+)\.xml", part)
            for cell in masked.get(int(sheet.group(1)), ()) if sheet else ():
                pattern = re.compile(rf'<c r="{cell}"[^>]*?(/>|>.*?</c>)'.encode())
                e, g = pattern.sub(b"<c/>", e), pattern.sub(b"<c/>", g)
            if e != g:
                report.fail(path, f"part {part} differs ({first_difference(e, g)})")


# --- files ------------------------------------------------------------------------

def compare_file(report, path, expected, produced, produced_root):
    name = path[:-3] if path.endswith(".gz") else path
    if path.endswith(".gz"):
        exp_raw, got_raw = expected, produced
        try:
            expected, produced = gzip.decompress(expected), gzip.decompress(produced)
        except (OSError, EOFError) as e:
            report.fail(path, f"not a whole gzip file: {e}")
            return
        if expected == produced:
            if exp_raw != got_raw:
                report.fail(path, "the same content, compressed to other bytes")
            return
    elif expected == produced and not is_record(name):
        return
    base = os.path.basename(name)
    if name.endswith(".xlsx"):
        compare_workbook(report, path, expected, produced)
    elif name.endswith(".html"):
        compare_page(report, path, expected, produced)
    elif is_record(name):
        compare_record(report, path, expected, produced, produced_root)
    elif fnmatch.fnmatchcase(name, "DUV_Records/Cover_*.txt"):
        compare_table(report, path, expected, produced, "\t")
    elif name.endswith(".csv") or base.startswith("Time Series "):
        compare_table(report, path, expected, produced, ",")
    elif expected != produced:
        report.fail(path, f"differs ({len(expected)} bytes expected, "
                          f"{len(produced)} produced)")


def is_record(name):
    return fnmatch.fnmatchcase(name, "DUV_Records/Analysis_ID_*.txt")


def files_under(root):
    found = set()
    for folder, _, names in os.walk(root):
        for n in names:
            found.add(os.path.relpath(os.path.join(folder, n), root))
    return found


def read(path):
    with open(path, "rb") as fh:
        return fh.read()


def compare(expected_root, produced_root, exact=False):
    report = Report(exact)
    expected, produced = files_under(expected_root), files_under(produced_root)
    for path in sorted(expected - produced):
        report.fail(path, "expected, but not produced")
    for path in sorted(produced - expected):
        report.fail(path, "produced, but not expected")
    for path in sorted(expected & produced):
        report.files += 1
        try:
            compare_file(report, path, read(os.path.join(expected_root, path)),
                         read(os.path.join(produced_root, path)), produced_root)
        except Exception as e:  # a file that cannot be read as its kind differs
            report.fail(path, f"cannot be compared: {type(e).__name__}: {e}")
    return report


def update(report, expected_root, produced_root):
    """Brings the expected outputs in line with the produced ones, touching only
    the files that differ."""
    for path in sorted(report.failed):
        src = os.path.join(produced_root, path)
        dst = os.path.join(expected_root, path)
        if os.path.isfile(src):
            os.makedirs(os.path.dirname(dst), exist_ok=True)
            tmp = dst + ".tmp"
            shutil.copyfile(src, tmp)
            os.replace(tmp, dst)
            print(f"updated {path}")
        elif os.path.isfile(dst):
            os.remove(dst)
            print(f"removed {path}")


def main(argv):
    args = [a for a in argv if not a.startswith("--")]
    flags = [a for a in argv if a.startswith("--")]
    unknown = set(flags) - {"--exact", "--update"}
    if len(args) != 2 or unknown:
        print(__doc__.split("\n\n")[1], file=sys.stderr)
        return 2
    expected_root, produced_root = args
    if "--update" in flags:
        os.makedirs(expected_root, exist_ok=True)
    for root in (expected_root, produced_root):
        if not os.path.isdir(root):
            print(f"compare.py: {root} is not a folder", file=sys.stderr)
            return 2
    report = compare(expected_root, produced_root, exact="--exact" in flags)
    report.print(sys.stdout)
    if "--update" in flags:
        update(report, expected_root, produced_root)
        return 0
    return 1 if report.failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
