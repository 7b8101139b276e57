#!/usr/bin/python3
"""The report in a real browser: headless Chromium (Debian's
chromium-headless-shell, or chromium) loads every page of the example run,
the page of a probabilistic run and those of a run whose names are markup,
with no console message; the DOM holds
the expected charts with their series and axis titles; the read-out under
the pointer answers; a screenshot of each page is not blank.

    report_browser_test.py DUV_RUNNER_MULTI SOURCE_DIR

Exit status 0 when all checks pass, 1 when one fails, 77 (skipped) when no
browser or no python3-pil is installed.
"""
import html.parser
import os
import shutil
import subprocess
import sys
import tempfile

SKIP = 77
BROWSERS = ("chromium-headless-shell", "chromium")
FLAGS = ["--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
         "--disable-background-networking", "--disable-component-update", "--disable-sync",
         "--hide-scrollbars", "--mute-audio"]
TIMEOUT = 60

HOSTILE = "<script>alert('x')</script> & \"q\" -->"
LONG = ("Spray cleaner, two zones, user-defined rate, kitchen and living room, upper-bound "
        "mass and weight fraction, scenario_B_with_the_ventilation_of_the_2026_survey_"
        "and_no_extractor_hood")
# A window this wide lays a page out no wider than a sheet prints it: A4 at
# the pages' 12 mm margins holds 703 CSS pixels of 9.5 pt type, which is as
# wide as 777 pixels of the screen's 14 px type; the window holds 720 (the
# screen layout pads 20 px each side).
NARROW = 760

# Expected charts of each page: id -> (kind, series, x axis title, y axis title).
CONC = "Concentration (mg/m\u00b3)"
DOSE = "Dose (mg/kg/day)"
DOSES = {"dose-acute": ("bars", 3, None, DOSE), "dose-chronic": ("bars", 3, None, DOSE)}
PRODUCT = {
    "acute-conc": ("line", 3, "Time of day (h)", CONC),
    "acute-emission": ("line", 1, "Time of day (h)", "Emission (mg/min)"),
    "chronic-hourly": ("line", 3, "Time from the start of the run (days)", CONC),
    **DOSES,
}
# The example's assessment: a chart per reference value (its ratios by age
# group against the target), then each member's contributions per route,
# acute and chronic.
RATIOS = {f"ratio-{k}": ("bars", 1, None, y)
          for k, y in enumerate(["HQ", "HQ", "HQ", "HQ", "MOE", "Risk"])}
CONTRIBUTIONS = {f"contrib-{k}": ("bars", 2, None, DOSE) for k in range(8)}
ASSESSMENT = "DUV_Report_Assessment_ID_1.html"
PAGES = {
    "DUV_Report.html": {},
    ASSESSMENT: {**RATIOS, **CONTRIBUTIONS},
    "DUV_Report_Analysis_ID_1.html": PRODUCT,
    "DUV_Report_Analysis_ID_1.1.html": {
        **PRODUCT, "acute-conc": ("line", 2, "Time of day (h)", CONC),
        "chronic-hourly": ("line", 2, "Time from the start of the run (days)", CONC)},
    "DUV_Report_Analysis_ID_2.html": {
        "article-gas": ("line", 1, "Day of the year", "Concentration (\u00b5g/m\u00b3)"),
        "article-airborne": ("line", 3, "Day of the year", "SVOC on particles (\u00b5g/mg)"),
        "article-settled": ("line", 3, "Day of the year", "SVOC on particles (\u00b5g/mg)"),
        **DOSES},
}

failures = []


def check(ok, what):
    if not ok:
        failures.append(what)
        print("FAIL", what, flush=True)
    return ok


class Dom(html.parser.HTMLParser):
    """Charts, their series and axis titles, scripts, headings and rows."""

    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.charts = {}  # id -> dict
        self.chart = None
        self.scripts = 0
        self.links = []
        self.rows = 0
        self.text_of = None  # (chart, class) collecting text
        self.h1 = ""
        self.in_h1 = False
        self.readouts = []
        self.in_readout = False
        self.sections = []  # ids in page order
        self.lead = ""
        self.in_lead = False
        self.concern_cells = 0
        self.clear_cells = 0

    def handle_starttag(self, tag, attrs):
        a = dict(attrs)
        cls = (a.get("class") or "").split()
        if tag == "script":
            self.scripts += 1
        if tag == "a" and "href" in a:
            self.links.append(a["href"])
        if tag == "tr":
            self.rows += 1
        if tag == "h1":
            self.in_h1 = True
        if tag == "section":
            self.sections.append(a.get("id"))
        if tag == "p" and "lead" in cls:
            self.in_lead = True
        if tag == "td" and "concern" in cls:
            self.concern_cells += 1
        if tag == "td" and "clear" in cls:
            self.clear_cells += 1
        if tag == "figure" and "chart" in cls:
            self.chart = {"kind": a.get("data-kind"), "declared": int(a.get("data-series", -1)),
                          "paths": 0, "bar_series": 0, "bars": 0, "axis": [], "ticks": 0,
                          "legend": 0}
            self.charts[a.get("id")] = self.chart
        if self.chart is None:
            return
        if tag == "path" and "series" in cls:
            self.chart["paths"] += 1
        if tag == "g" and "bar-series" in cls:
            self.chart["bar_series"] += 1
        if tag == "rect" and "bar" in cls:
            self.chart["bars"] += 1
        if tag == "text":
            if "axis-label" in cls:
                self.text_of = ("axis", cls[-1])
                self.chart["axis"].append([cls[-1], ""])
            elif "tick" in cls:
                self.chart["ticks"] += 1
            elif "legend-label" in cls:
                self.chart["legend"] += 1
            elif "readout" in cls:
                self.in_readout = True
                self.readouts.append("")

    def handle_endtag(self, tag):
        if tag == "h1":
            self.in_h1 = False
        if tag == "p":
            self.in_lead = False
        if tag == "text":
            self.text_of = None
            self.in_readout = False
        if self.chart is not None and tag == "figure":
            self.chart = None

    def handle_data(self, data):
        if self.in_h1:
            self.h1 += data
        if self.in_lead:
            self.lead += data
        if self.in_readout:
            self.readouts[-1] += data
        if self.chart is not None and self.text_of:
            self.chart["axis"][-1][1] += data


def browser_run(browser, args, workdir):
    profile = tempfile.mkdtemp(dir=workdir)
    cmd = [browser, *FLAGS, f"--user-data-dir={profile}", *args]
    return subprocess.run(cmd, capture_output=True, text=True, timeout=TIMEOUT)


def load(browser, page, workdir):
    """The DOM after loading, and the page's console lines."""
    r = browser_run(browser, ["--enable-logging=stderr", "--v=0", "--dump-dom",
                              "file://" + page], workdir)
    console = [line for line in r.stderr.splitlines() if ":CONSOLE" in line]
    dom = Dom()
    dom.feed(r.stdout)
    return dom, console, r


def overflow(browser, page, workdir):
    """How far a copy of the page is wider than a window of NARROW pixels."""
    with open(page, encoding="utf-8") as fh:
        text = fh.read()
    probe = ('<script>document.body.setAttribute("data-overflow",String('
             'document.documentElement.scrollWidth-window.innerWidth))</script></body>')
    copy = os.path.join(workdir, "narrow_" + os.path.basename(page))
    with open(copy, "w", encoding="utf-8") as fh:
        fh.write(text.replace("</body>", probe))
    r = browser_run(browser, [f"--window-size={NARROW},1000", "--dump-dom", "file://" + copy],
                    workdir)
    found = r.stdout.split('data-overflow="', 1)
    return int(found[1].split('"', 1)[0]) if len(found) == 2 else None


def screenshot_ok(browser, page, workdir, image_module):
    png = os.path.join(workdir, os.path.basename(page) + ".png")
    browser_run(browser, ["--window-size=1100,2400", f"--screenshot={png}", "file://" + page],
                workdir)
    if not check(os.path.exists(png), f"{os.path.basename(page)}: a screenshot is taken"):
        return
    img = image_module.open(png).convert("RGB")
    small = img.resize((img.width // 4, img.height // 4))
    pixels = list(small.getdata())
    inked = sum(1 for p in pixels if min(p) < 200) / len(pixels)
    colours = len(set(pixels))
    name = os.path.basename(page)
    check(inked > 0.01, f"{name}: the screenshot is not blank ({inked:.1%} of it inked)")
    check(colours > 20, f"{name}: the screenshot shows more than a few colours ({colours})")


def check_page(name, dom, console, expected):
    check(not console, f"{name}: no console message, got {console[:3]}")
    check(set(dom.charts) == set(expected),
          f"{name}: charts {sorted(dom.charts)}, expected {sorted(expected)}")
    for cid, (kind, series, x_title, y_title) in expected.items():
        c = dom.charts.get(cid)
        if c is None:
            continue
        where = f"{name} #{cid}"
        check(c["kind"] == kind, f"{where}: kind {c['kind']}, expected {kind}")
        check(c["declared"] == series,
              f"{where}: {c['declared']} series declared, {series} expected")
        drawn = c["paths"] if kind == "line" else c["bar_series"]
        check(drawn == series, f"{where}: {drawn} series drawn, {series} expected")
        if kind != "hbars":
            check(c["legend"] >= series, f"{where}: a legend entry per series ({c['legend']})")
        check(c["ticks"] >= 4, f"{where}: tick labels on the axes ({c['ticks']})")
        titles = dict(c["axis"])
        if x_title:
            check(titles.get("x") == x_title, f"{where}: x axis title {titles.get('x')!r}")
        if y_title:
            check(titles.get("y") == y_title, f"{where}: y axis title {titles.get('y')!r}")
        if kind == "bars":
            check(c["bars"] > 0, f"{where}: bars drawn")


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    program, source = sys.argv[1], sys.argv[2]
    browser = next((shutil.which(b) for b in BROWSERS if shutil.which(b)), None)
    if browser is None:
        print("SKIP: no headless browser (install chromium-headless-shell or chromium: "
              "scripts/install-deps.sh)")
        return SKIP
    try:
        from PIL import Image
    except ImportError:
        print("SKIP: python3-pil is not installed (scripts/install-deps.sh)")
        return SKIP

    with tempfile.TemporaryDirectory() as work:
        out = os.path.join(work, "Outputs")
        r = subprocess.run([program, "--inputs", os.path.join(source, "examples", "Inputs"),
                            "--outputs", out, "--report", "1,2"],
                           capture_output=True, text=True, timeout=TIMEOUT)
        if not check(r.returncode == 0, f"the example run succeeds: {r.stderr}"):
            return 1
        for name, expected in PAGES.items():
            page = os.path.join(out, name)
            dom, console, _ = load(browser, page, work)
            check_page(name, dom, console, expected)
            if name == "DUV_Report.html":
                check(dom.scripts == 0, f"{name}: no script")
                check(sorted(dom.links) == sorted(n for n in PAGES if n != name),
                      f"{name}: links to every page, got {dom.links}")
            elif name == ASSESSMENT:
                check(dom.scripts == 1, f"{name}: its one script, got {dom.scripts}")
                check(dom.links == ["DUV_Report.html", "DUV_Report_Analysis_ID_1.html",
                                    "DUV_Report_Analysis_ID_2.html"],
                      f"{name}: links to the index and its members' pages, got {dom.links}")
                check(dom.sections[:1] == ["answer"],
                      f"{name}: opens with the answer, sections {dom.sections}")
                check(dom.concern_cells > 0 and dom.clear_cells > 0,
                      f"{name}: verdicts coloured ({dom.concern_cells} of concern, "
                      f"{dom.clear_cells} not)")
            else:
                check(dom.scripts == 1, f"{name}: its one script, got {dom.scripts}")
                # Members of the example assessment link its page from their summary.
                member = name != "DUV_Report_Analysis_ID_1.1.html"
                links = ["DUV_Report.html"] + (["DUV_Report_Assessment_ID_1.html"] if member else [])
                check(dom.links == links, f"{name}: links {dom.links}")
                check(dom.sections[:1] == ["summary"],
                      f"{name}: the first section is the summary, got {dom.sections}")
                check("Largest total acute dose rate" in dom.lead,
                      f"{name}: the summary leads with the largest dose, got {dom.lead!r}")
            screenshot_ok(browser, page, work, Image)

        # The read-out under the pointer: a copy of a page that moves the
        # pointer over the middle of its first chart.
        page = os.path.join(out, "DUV_Report_Analysis_ID_1.html")
        with open(page, encoding="utf-8") as fh:
            text = fh.read()
        probe = """<script>
var s=document.querySelector('svg.chart-svg[data-plot]'),
    p=s.getAttribute('data-plot').split(' ').map(Number),
    m=s.getScreenCTM(),q=new DOMPoint((p[0]+p[2])/2,(p[1]+p[3])/2).matrixTransform(m);
s.dispatchEvent(new MouseEvent('mousemove',{clientX:q.x,clientY:q.y,bubbles:true}));
</script></body>"""
        probe_page = os.path.join(out, "probe.html")
        with open(probe_page, "w", encoding="utf-8") as fh:
            fh.write(text.replace("</body>", probe))
        dom, console, _ = load(browser, probe_page, work)
        check(not console, f"read-out: no console message, got {console[:3]}")
        first = (dom.readouts[0] if dom.readouts else "").split()
        check(len(first) == 4 and abs(float(first[0]) - 12) < 0.1 and first[1] == "h"
              and float(first[2]) > 0 and first[3] == "mg/m\u00b3",
              f"read-out at the middle of the acute chart (12 h): {first!r}")

        # A probabilistic run: the distributions and the sensitivity.
        out3 = os.path.join(work, "Outputs3")
        r = subprocess.run([program, "--inputs", os.path.join(source, "examples", "Inputs"),
                            "--outputs", out3, "--report", "--series", "none",
                            "--iterations", "20", "2"],
                           capture_output=True, text=True, timeout=TIMEOUT)
        if check(r.returncode == 0, f"the probabilistic run succeeds: {r.stderr}"):
            name = "DUV_Report_Analysis_ID_2.html"
            share = "Share of iterations at or below"
            spearman = "Spearman rank correlation with the output"
            expected = {
                **PAGES[name],
                "cdf-0": ("line", 7, "Total acute dose rate (ADR) (mg/kg/day)", share),
                "cdf-1": ("line", 7, "Total chronic dose (CADD) (mg/kg/day)", share),
                "tornado-0": ("hbars", 1, spearman, None),
                "tornado-1": ("hbars", 1, spearman, None),
            }
            dom, console, _ = load(browser, os.path.join(out3, name), work)
            check_page("probabilistic " + name, dom, console, expected)

        # A probabilistic assessment: the aggregate's distributions, with the
        # probability of concern.
        out4 = os.path.join(work, "Outputs4")
        r = subprocess.run([program, "--inputs", os.path.join(source, "examples", "Inputs"),
                            "--outputs", out4, "--report", "--series", "none",
                            "--iterations", "20", "1,2"],
                           capture_output=True, text=True, timeout=TIMEOUT)
        if check(r.returncode == 0, f"the probabilistic assessment run succeeds: {r.stderr}"):
            share = "Share of iterations at or below"
            expected = {**PAGES[ASSESSMENT], **{
                f"agg-cdf-{k}": ("line", 7, f"{c} (mg/kg/day)", share)
                for k, c in enumerate(["Inhalation_ADR", "Ingestion_ADR", "Dermal_ADR",
                                       "Total_Acute_ADR", "Total_Chronic_ADD"])},
                # The lifetime risk is of concern: the lifetime dose's own curve.
                "agg-cdf-5": ("line", 1, "Total_Chronic_ADD (mg/kg/day)", share)}
            page = os.path.join(out4, ASSESSMENT)
            dom, console, _ = load(browser, page, work)
            check_page("probabilistic " + ASSESSMENT, dom, console, expected)
            check(dom.sections[:2] == ["answer", "ratios"] and "probabilistic" in dom.sections,
                  f"probabilistic {ASSESSMENT}: sections {dom.sections}")
            with open(page, encoding="utf-8") as fh:
                check("P(concern)" in fh.read(),
                      f"probabilistic {ASSESSMENT}: the probability of concern is given")
            over = overflow(browser, page, work)
            check(over == 0, f"probabilistic {ASSESSMENT}: fits a window of {NARROW} px "
                             f"(overflows by {over} px)")
            screenshot_ok(browser, page, work, Image)

        # Names that are markup are shown as text; long names and a long
        # failure message wrap, so every page fits the width of a sheet.
        inputs = os.path.join(work, "Inputs")
        shutil.copytree(os.path.join(source, "examples", "Inputs"), inputs)
        saved = os.path.join(inputs, "tbl_Saved_Analyses.csv")
        with open(saved, encoding="utf-8") as fh:
            text = fh.read()
        quoted = '"' + HOSTILE.replace('"', '""') + '"'
        text = text.replace('"Spray cleaner, kitchen"', quoted)
        text = text.replace('"Spray cleaner, two zones, user-defined rate"', '"' + LONG + '"')
        # A variant 1.2 whose building is smaller than its room fails.
        start = text.index("\n1.1,") + 1
        variant = "1.2" + text[start + 3:text.index("\n", start) + 1]
        text += variant.replace(",1.0,30.0,300.0,", ",1.0,30.0,20.0,", 1)
        with open(saved, "w", encoding="utf-8") as fh:
            fh.write(text)
        out2 = os.path.join(work, "Outputs2")
        r = subprocess.run([program, "--inputs", inputs, "--outputs", out2, "--report",
                            "--series", "none", "1"], capture_output=True, text=True,
                           timeout=TIMEOUT)
        check(r.returncode == 1 and "Analysis 1.2: " in r.stderr,
              f"the run with markup names and a failing variant: {r.returncode} {r.stderr}")
        for name, scripts in (("DUV_Report_Analysis_ID_1.html", 1), ("DUV_Report.html", 0)):
            dom, console, _ = load(browser, os.path.join(out2, name), work)
            check(not console, f"markup names, {name}: no console message, got {console[:3]}")
            check(dom.scripts == scripts, f"markup names, {name}: {dom.scripts} scripts")
            if scripts:
                check(HOSTILE in dom.h1, f"markup names, {name}: heading {dom.h1!r}")
        for name in ("DUV_Report.html", "DUV_Report_Analysis_ID_1.1.html",
                     "DUV_Report_Analysis_ID_1.2.html"):
            over = overflow(browser, os.path.join(out2, name), work)
            check(over == 0, f"{name}: fits a window of {NARROW} px (overflows by {over} px)")

    checks = "all checks" if not failures else f"{len(failures)} failed checks"
    print(f"report in {os.path.basename(browser)}: {checks}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
