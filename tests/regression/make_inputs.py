#!/usr/bin/env python3
"""Writes the Inputs folder of every regression case from examples/Inputs.

    make_inputs.py [CASE...]

The cases' inputs are committed beside their expected outputs; this script is how
they were made, so that a case can be rebuilt or a new one derived the same way.
Each case starts from the example tables and changes only what it is about.
Rewriting a case's inputs changes its outputs: regenerate its expected outputs
afterwards with `run.sh BINARY --update CASE`.
"""
import csv
import os
import shutil
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
EXAMPLE = os.path.join(HERE, "..", "..", "examples", "Inputs")


class Tables:
    """The example's tables, as header and rows, to be edited and written out."""

    def __init__(self):
        self.tables = {}
        for name in sorted(os.listdir(EXAMPLE)):
            if name.endswith(".csv"):
                with open(os.path.join(EXAMPLE, name), newline="") as fh:
                    rows = list(csv.reader(fh))
                self.tables[name[:-4]] = (rows[0], rows[1:])

    def header(self, table):
        return self.tables[table][0]

    def rows(self, table):
        return self.tables[table][1]

    def row(self, table, key):
        for r in self.rows(table):
            if r[0] == key:
                return r
        raise KeyError(f"{table}: no row {key}")

    def add(self, table, **cells):
        """Appends a row given by column name; columns not named are empty."""
        header = self.header(table)
        unknown = set(cells) - set(header)
        if unknown:
            raise KeyError(f"{table}: no column {sorted(unknown)}")
        self.rows(table).append([str(cells.get(c, "")) for c in header])

    def derive(self, table, key, new_key, **cells):
        """Appends a copy of row `key` with id `new_key` and the given cells changed."""
        header = self.header(table)
        row = list(self.row(table, key))
        row[0] = new_key
        for column, value in cells.items():
            row[header.index(column)] = str(value)
        self.rows(table).append(row)

    def drop(self, table):
        del self.tables[table]

    def keep(self, *ids):
        """Keeps only the analyses `ids` (and their rows in every table keyed by
        analysis), and only the assessment rows of them."""
        for name, (header, rows) in self.tables.items():
            if "Analysis_ID" in header:
                i = header.index("Analysis_ID")
                rows[:] = [r for r in rows if r[i] in ids]

    def write(self, folder):
        os.makedirs(folder, exist_ok=True)
        for name in os.listdir(folder):
            os.remove(os.path.join(folder, name))
        for name, (header, rows) in self.tables.items():
            with open(os.path.join(folder, name + ".csv"), "w", newline="") as fh:
                w = csv.writer(fh, lineterminator="\n")
                w.writerow(header)
                w.writerows(rows)


def example(folder):
    """The bundled example, byte for byte."""
    os.makedirs(folder, exist_ok=True)
    for name in os.listdir(folder):
        os.remove(os.path.join(folder, name))
    for name in sorted(os.listdir(EXAMPLE)):
        shutil.copy(os.path.join(EXAMPLE, name), folder)


def models(folder):
    """Deterministic: the emission options, zone layouts, skin and exposure switches
    the example leaves unused, as variants of its product and article."""
    t = Tables()
    defaults = "tbl_Default_Product_Models_SVOC"
    # Products whose category selects another emission option (and the second form of
    # the inhalation model, direct ingestion and soil on the skin).
    t.derive(defaults, "101", "102", Product_Name="Fast and slow fractions",
             DUV01="False", DUV02="True", P_INH1="False", P_INH2="True", DUV12a="False")
    t.derive(defaults, "101", "103", Product_Name="Constant part and evaporation",
             DUV01="False", DUV03="True", P_DER2="False", DUV13b="True")
    t.derive(defaults, "101", "104", Product_Name="Constant rate",
             DUV01="False", DUV08="True")
    saved = "tbl_Saved_Analyses"
    # Variants of the product: each changes one or two switches of analysis 1.
    t.derive(saved, "1", "1.2", Analysis_Name="Fast and slow fractions, whole residence",
             Product_ID=102, Environment_ID=1)
    t.derive(saved, "1", "1.3", Analysis_Name="Constant part, permeability, part time",
             Product_ID=103, opt_DUV13=2, chk_SAH="False", chk_Part_Time="True")
    t.derive(saved, "1", "1.4", Analysis_Name="Constant rate, near-field rule off, E0",
             Product_ID=104, opt_User_Conc="True", opt_E1_EF_Method=2, E0=0.5)
    t.derive(saved, "1", "1.5", Analysis_Name="Two zones, adults only, full time, place 12",
             opt_DUV04=1, Environment_ID=12, chk_Use_Youth="False", chk_Use_Child="False",
             chk_SAH="False", chk_Full_Time="True", chk_Ingest="False")
    # Variants of the article: another room and its surroundings, other routes shown.
    t.derive(saved, "2", "2.1", Analysis_Name="Vinyl flooring, one room",
             Environment_ID=3, chk_Dermal="False", chk_Use_Adult="False")
    t.derive(saved, "2", "2.2", Analysis_Name="Vinyl flooring, more dust, slower transfer",
             h=1.2, K_Dust=2.0, E_Dust=0.4, Q_z12=12.5)
    t.drop("tbl_Analysis_Distributions")
    t.drop("tbl_Analysis_Correlations")
    t.drop("tbl_Assessments")
    t.drop("tbl_Reference_Values")
    t.write(folder)


def series(folder):
    """Every series file of a product, compressed: one two-zone analysis (the
    example's variant 1.1 as a root of its own) used rarely in a well-aired room,
    so that its full-length series are mostly zeros and stay small."""
    t = Tables()
    saved = "tbl_Saved_Analyses"
    header = t.header(saved)
    row = list(t.row(saved, "1.1"))
    row[0] = "1"
    for column, value in (("FQcr", "6"), ("AER_Zone1", "4.0"), ("AER_Zone2", "4.0")):
        row[header.index(column)] = value
    t.rows(saved)[:] = [row]
    for name in ("tbl_Analysis_Activity", "tbl_Analysis_Activity_InUse",
                 "tbl_Analysis_Receptors"):
        t.rows(name)[:] = [r for r in t.rows(name) if r[0] == "1"]
    for name in ("tbl_Analysis_Distributions", "tbl_Analysis_Correlations",
                 "tbl_Assessments", "tbl_Reference_Values"):
        t.drop(name)
    t.write(folder)


def sampled(folder):
    """Probabilistic, plain Monte Carlo, every kind of distribution: the example with
    more sampled parameters on variant 1.1, one of them correlated."""
    t = Tables()
    d = "tbl_Analysis_Distributions"
    t.add(d, Analysis_ID="1.1", Table="Saved_Analyses", Parameter="WF",
          Distribution="uniform", P1=0.05, P2=0.15)
    t.add(d, Analysis_ID="1.1", Table="Saved_Analyses", Parameter="AER_Zone2",
          Distribution="loguniform", P1=0.2, P2=1.2)
    t.add(d, Analysis_ID="1.1", Table="Saved_Analyses", Parameter="Aerosol_Fraction",
          Distribution="beta", P1=2, P2=20, P3=0, P4=0.5)
    t.add(d, Analysis_ID="1.1", Table="Saved_Analyses", Parameter="Em_R",
          Distribution="point", P1=3.0)
    t.add(d, Analysis_ID="1.1", Table="Receptors", Parameter="Inhal_During",
          Receptor_ID=8, Distribution="normal", P1=0.9, P2=0.2, Lower=0.3, Upper=1.8)
    t.add("tbl_Analysis_Correlations", Analysis_ID="1.1", Parameter_A="WF",
          Parameter_B="AER_Zone2", Spearman=-0.4)
    t.drop("tbl_Assessments")
    t.drop("tbl_Reference_Values")
    t.write(folder)


def latin(folder):
    """Probabilistic, Latin hypercube, with the probabilistic assessment: the
    example's roots without the deterministic variant (the example case has its
    page)."""
    t = Tables()
    t.keep("1", "2")
    t.write(folder)


def sobol(folder):
    """Sobol indices of the product: it alone (no correlations: the indices need
    independent inputs), and an assessment of it, which such a run does not form."""
    t = Tables()
    t.keep("1")
    t.drop("tbl_Analysis_Correlations")
    t.write(folder)


def twod(folder):
    """Two-dimensional: the article, whose initial concentration is uncertain, and
    an assessment of it alone, formed draw by draw."""
    t = Tables()
    t.keep("2")
    t.write(folder)


def assessments(folder):
    """Assessments beyond the example's: a variant as a member, reference values per
    age group and per route, an analysis in two assessments, and one assessment whose
    reference values are wrong (written as failed; the run's exit status is 1)."""
    t = Tables()
    a, r = "tbl_Assessments", "tbl_Reference_Values"
    t.add(a, Assessment_ID=2, Assessment_Name="Two-zone spray and flooring",
          Analysis_ID="1.1")
    t.add(a, Assessment_ID=2, Analysis_ID=2)
    t.add(a, Assessment_ID=3, Assessment_Name="Flooring alone", Analysis_ID=2)
    t.add(a, Assessment_ID=4, Assessment_Name="Bad reference value", Analysis_ID=1)
    for route, value in (("Inhalation", 0.02), ("Ingestion", 0.01), ("Dermal", 0.5)):
        t.add(r, Assessment_ID=2, Route=route, Duration="Chronic", Kind="RfD",
              Value=value, Source="per route, chronic")
    t.add(r, Assessment_ID=2, Route="Total", Duration="Acute", Receptor_ID=14,
          Kind="RfD", Value=0.05, Target=0.5, Source="infants, stricter target")
    t.add(r, Assessment_ID=2, Route="Total", Duration="Acute", Kind="POD", Value=5,
          Target=100, Source="all ages")
    t.add(r, Assessment_ID=3, Route="Ingestion", Duration="Acute", Receptor_ID=13,
          Kind="POD", Value=0.2, Target=30, Source="infants")
    t.add(r, Assessment_ID=3, Route="Total", Duration="Lifetime", Kind="CSF",
          Value=0.02, Source="slope factor")
    t.add(r, Assessment_ID=4, Route="Total", Duration="Lifetime", Kind="RfD",
          Value=0.1, Source="a lifetime dose takes a slope factor")
    t.drop("tbl_Analysis_Distributions")
    t.drop("tbl_Analysis_Correlations")
    t.write(folder)


# Case folder -> how its inputs are made.
CASES = {
    "example": example,
    "models": models,
    "series_all": series,
    "prob_lhs": latin,
    "prob_mc": sampled,
    "twod": twod,
    "sobol": sobol,
    "assessments": assessments,
}


def main(argv):
    names = argv or list(CASES)
    for name in names:
        if name not in CASES:
            sys.exit(f"make_inputs.py: no case {name} (cases: {', '.join(CASES)})")
        CASES[name](os.path.join(HERE, name, "Inputs"))
        print(f"{name}/Inputs written")


if __name__ == "__main__":
    main(sys.argv[1:])
