#!/usr/bin/python3
"""The comparer of the regression cases catches what it must and lets through only
what a run changes by itself: tiny output folders, one fault at a time."""
import contextlib
import gzip
import hashlib
import io
import os
import shutil
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import compare  # noqa: E402

import openpyxl  # noqa: E402

DOSE = 0.05100489477541194
SERIES = ("Time (min),Emission Rate (mg/min),Zone 1 Air Phase Conc (mg/m3)\n"
          "0.0,0.5,0.0\n"
          "0.5,0.5,0.0012345678901234567\n")
PAGE = ("<!DOCTYPE html>\n"
        "<!-- duv-report-summary 1 3220.18f2343f0a02bc3a.d103feba6ffb5c85 1 1.0 x -->\n"
        "<p class=\"meta\">run of 2026-12-18 01:14 UTC</p><td>0.05100</td>\n")


def results_workbook(path, dose=DOSE, as_text=False):
    """A results workbook's cover table, in the layout the program writes."""
    wb = openpyxl.Workbook()
    cover = wb.active
    cover.title = "CoverPage"
    cover.append([None, "Inhalation_ADR", "Total_Acute_ADR"])
    cover.append(["Adult", str(dose) if as_text else dose, 0.058890935305658344])
    cover.freeze_panes = "A2"
    wb.save(path)


def probabilistic_workbook(path, seed=7, seconds=0.684, sample_mean=15.03241952721439,
                           drop_sheet=None):
    """A probabilistic workbook's sampled inputs and its run."""
    wb = openpyxl.Workbook()
    inputs = wb.active
    inputs.title = "Inputs"
    inputs.append(["Label", "Sample_Mean"])
    inputs.append(["M_Acute", sample_mean])
    run = wb.create_sheet("Run")
    run.append(["Item", "Value"])
    run.append(["Seed", seed])
    run.append(["Time_Seconds", seconds])
    if drop_sheet:
        del wb[drop_sheet]
    wb.save(path)


def record(folder, batch="1797556323828469018"):
    """A record vouching for the results workbook of its folder."""
    with open(os.path.join(folder, "DUV_Results_Analysis_ID_1.xlsx"), "rb") as fh:
        data = fh.read()
    return ("# duv_runner_multi: what the outputs of this analysis were computed from\n"
            "version\t0.1.0\n"
            f"batch\t{batch}\n"
            f"file\tDUV_Results_Analysis_ID_1.xlsx\t{len(data)}\t"
            f"{hashlib.sha256(data).hexdigest()}\n")


class Outputs:
    """An expected and a produced outputs folder, the same until a test changes one."""

    def __init__(self, root):
        self.expected = os.path.join(root, "expected")
        self.produced = os.path.join(root, "produced")
        os.makedirs(os.path.join(self.expected, "DUV_Records"))
        results_workbook(os.path.join(self.expected, "DUV_Results_Analysis_ID_1.xlsx"))
        probabilistic_workbook(os.path.join(self.expected,
                                            "DUV_Probabilistic_Analysis_ID_1.xlsx"))
        self.write_expected("Time Series Concentrations_1stDay_Acute_Analysis_ID_1.txt",
                            SERIES)
        self.write_expected("DUV_Report_Analysis_ID_1.html", PAGE)
        self.write_expected("DUV_Records/Analysis_ID_1.txt", record(self.expected))
        with open(os.path.join(self.expected, "Time Series Means_Analysis_ID_2.txt.gz"),
                  "wb") as fh:
            fh.write(gzip.compress(SERIES.encode(), mtime=0))
        self.reset()

    def reset(self):
        """The produced folder as the expected one."""
        shutil.rmtree(self.produced, ignore_errors=True)
        shutil.copytree(self.expected, self.produced)

    def write_expected(self, name, text):
        with open(os.path.join(self.expected, name), "w") as fh:
            fh.write(text)

    def write(self, name, text):
        with open(os.path.join(self.produced, name), "w") as fh:
            fh.write(text)

    def replace(self, name, old, new):
        path = os.path.join(self.produced, name)
        with open(path) as fh:
            text = fh.read()
        assert old in text, old
        self.write(name, text.replace(old, new))

    def compare(self, exact=False):
        return compare.compare(self.expected, self.produced, exact)


class ComparerTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp()
        self.out = Outputs(self.tmp)

    def tearDown(self):
        shutil.rmtree(self.tmp)

    def assertFails(self, report, path, *words):
        self.assertIn(path, report.failed, f"{path} should differ")
        text = " ".join(report.failed[path])
        for w in words:
            self.assertIn(w, text)

    def assertPasses(self, report):
        self.assertEqual(report.failed, {})


class FilesTest(ComparerTest):
    def test_the_same_outputs_match(self):
        report = self.out.compare(exact=True)
        self.assertPasses(report)
        self.assertEqual(report.files, 6)

    def test_a_missing_or_an_extra_file_fails(self):
        os.remove(os.path.join(self.out.produced, "DUV_Report_Analysis_ID_1.html"))
        self.out.write("DUV_Results_Analysis_ID_9.xlsx", "")
        report = self.out.compare()
        self.assertFails(report, "DUV_Report_Analysis_ID_1.html", "not produced")
        self.assertFails(report, "DUV_Results_Analysis_ID_9.xlsx", "not expected")

    def test_the_exit_status_says_whether_they_match(self):
        with contextlib.redirect_stdout(io.StringIO()):
            self.assertEqual(compare.main([self.out.expected, self.out.produced]), 0)
            os.remove(os.path.join(self.out.produced, "DUV_Records", "Analysis_ID_1.txt"))
            self.assertEqual(compare.main([self.out.expected, self.out.produced]), 1)
            self.assertEqual(compare.main([self.out.expected]), 2)


class WorkbookTest(ComparerTest):
    results = "DUV_Results_Analysis_ID_1.xlsx"
    probabilistic = "DUV_Probabilistic_Analysis_ID_1.xlsx"

    def produce(self, **cells):
        results_workbook(os.path.join(self.out.produced, self.results), **cells)
        self.out.write("DUV_Records/Analysis_ID_1.txt", record(self.out.produced))

    def produce_probabilistic(self, **cells):
        probabilistic_workbook(os.path.join(self.out.produced, self.probabilistic), **cells)

    def test_one_digit_changed_in_a_cell_fails_naming_the_cell(self):
        cases = [  # (workbook, change, sheet, cell, column)
            (self.results, dict(dose=0.05100499477541194), "CoverPage", "B2",
             "Inhalation_ADR"),
            (self.probabilistic, dict(sample_mean=15.03241952721449), "Inputs", "B2",
             "Sample_Mean"),
            (self.probabilistic, dict(seed=8), "Run", "B2", "Value"),
        ]
        for name, change, sheet, cell, column in cases:
            with self.subTest(change=change):
                if name == self.results:
                    self.produce(**change)
                else:
                    self.produce_probabilistic(**change)
                report = self.out.compare()
                self.assertFails(report, name, f"sheet '{sheet}' cell {cell}",
                                 f"column '{column}'", "expected", "got")
                self.assertEqual(list(report.failed), [name])
                self.out.reset()

    def test_a_dose_within_the_ode_tolerance_passes_and_is_noted(self):
        self.produce(dose=DOSE * (1 + 1e-12))
        report = self.out.compare()
        self.assertPasses(report)
        self.assertEqual(report.tolerated[self.results][0], 1)
        self.assertFails(self.out.compare(exact=True), self.results, "--exact")

    def test_a_dose_beyond_it_fails(self):
        self.produce(dose=DOSE * (1 + 3e-9))
        self.assertFails(self.out.compare(), self.results, "Inhalation_ADR")

    def test_a_sampled_input_has_no_tolerance(self):
        self.produce_probabilistic(sample_mean=15.03241952721439 * (1 + 1e-12))
        self.assertFails(self.out.compare(), self.probabilistic, "Sample_Mean")

    def test_the_run_time_is_ignored(self):
        self.produce_probabilistic(seconds=12.5)
        self.assertPasses(self.out.compare(exact=True))

    def test_a_number_that_became_text_fails(self):
        self.produce(as_text=True)
        self.assertFails(self.out.compare(), self.results, "(number)", "(text)")

    def test_a_missing_sheet_fails(self):
        self.produce_probabilistic(drop_sheet="Inputs")
        self.assertFails(self.out.compare(), self.probabilistic, "sheets")

    def test_a_change_of_style_fails(self):
        path = os.path.join(self.out.produced, self.results)
        wb = openpyxl.load_workbook(path)
        wb["CoverPage"]["A1"].font = openpyxl.styles.Font(bold=True)
        wb.save(path)
        self.out.write("DUV_Records/Analysis_ID_1.txt", record(self.out.produced))
        self.assertFails(self.out.compare(), self.results, "part xl/styles.xml")


class SeriesTest(ComparerTest):
    name = "Time Series Concentrations_1stDay_Acute_Analysis_ID_1.txt"

    def test_a_concentration_within_the_ode_tolerance_passes(self):
        self.out.replace(self.name, "0.0012345678901234567", "0.0012345678901234")
        self.assertPasses(self.out.compare())
        self.assertFails(self.out.compare(exact=True), self.name)

    def test_a_concentration_beyond_it_fails_naming_line_and_column(self):
        self.out.replace(self.name, "0.0012345678901234567", "0.0012345679901234567")
        self.assertFails(self.out.compare(), self.name, "line 3",
                         "'Zone 1 Air Phase Conc (mg/m3)'", "0.0012345679901234567")

    def test_the_time_and_the_emission_rate_are_exact(self):
        for old, new, column in (("0.5,0.5,0.00", "0.5000000000001,0.5,0.00", "Time (min)"),
                                 ("0.5,0.0012", "0.50000000000001,0.0012",
                                  "Emission Rate (mg/min)")):
            with self.subTest(column=column):
                self.out.reset()
                self.out.replace(self.name, old, new)
                self.assertFails(self.out.compare(), self.name, repr(column))

    def test_a_missing_line_fails(self):
        self.out.write(self.name, SERIES.rsplit("0.5,", 1)[0])
        self.assertFails(self.out.compare(), self.name, "4 lines expected, 3 produced")

    def test_gzip_content_is_compared_as_text(self):
        name = "Time Series Means_Analysis_ID_2.txt.gz"
        path = os.path.join(self.out.produced, name)
        with open(path, "wb") as fh:
            fh.write(gzip.compress(SERIES.encode(), mtime=1))  # other header bytes
        self.assertFails(self.out.compare(), name, "compressed to other bytes")
        with open(path, "wb") as fh:
            fh.write(gzip.compress(SERIES.replace("0.5,0.5,", "1.5,0.5,").encode(),
                                   mtime=0))
        self.assertFails(self.out.compare(), name, "'Time (min)'")


class PageTest(ComparerTest):
    name = "DUV_Report_Analysis_ID_1.html"

    def test_the_run_token_and_time_are_masked(self):
        self.out.replace(self.name, "3220.18f2343f0a02bc3a.d103feba6ffb5c85", "2a4b.1.2")
        self.out.replace(self.name, "01:14 UTC", "23:59 UTC")
        self.assertPasses(self.out.compare(exact=True))

    def test_a_changed_digit_or_word_fails(self):
        for old, new in (("0.05100", "0.05101"), ("run of", "run at")):
            with self.subTest(new=new):
                self.out.reset()
                self.out.replace(self.name, old, new)
                self.assertFails(self.out.compare(), self.name, "line 3", new)


class RecordTest(ComparerTest):
    name = "DUV_Records/Analysis_ID_1.txt"

    def test_the_batch_time_is_masked(self):
        self.out.replace(self.name, "1797556323828469018", "1797556446935978612")
        self.assertPasses(self.out.compare(exact=True))

    def test_a_digest_must_be_the_produced_files(self):
        path = os.path.join(self.out.produced, "DUV_Results_Analysis_ID_1.xlsx")
        with open(path, "rb") as fh:
            digest = hashlib.sha256(fh.read()).hexdigest()
        self.out.replace(self.name, digest, "0" * 64)
        self.assertFails(self.out.compare(), self.name, "line 4", "the file has")

    def test_another_option_fails(self):
        self.out.replace(self.name, "version\t0.1.0", "version\t0.2.0")
        self.assertFails(self.out.compare(), self.name, "line 2", "0.2.0")


class UpdateTest(ComparerTest):
    def test_update_replaces_only_what_differs(self):
        series = "Time Series Concentrations_1stDay_Acute_Analysis_ID_1.txt"
        page = os.path.join(self.out.expected, "DUV_Report_Analysis_ID_1.html")
        self.out.replace(series, "0.0,0.5,0.0", "0.0,0.5,1.0")
        self.out.replace("DUV_Report_Analysis_ID_1.html", "01:14 UTC", "02:00 UTC")
        os.remove(os.path.join(self.out.produced, "Time Series Means_Analysis_ID_2.txt.gz"))
        with contextlib.redirect_stdout(io.StringIO()) as said:
            status = compare.main([self.out.expected, self.out.produced, "--update"])
        self.assertEqual(status, 0)
        self.assertIn(f"updated {series}", said.getvalue())
        self.assertIn("removed Time Series Means_Analysis_ID_2.txt.gz", said.getvalue())
        with open(page) as fh:
            self.assertIn("01:14 UTC", fh.read())  # matched: left as it was
        self.assertPasses(self.out.compare(exact=True))


if __name__ == "__main__":
    unittest.main()
