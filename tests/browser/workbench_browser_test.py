#!/usr/bin/python3
"""The workbench end to end in headless Chromium driven by Selenium: on a
scratch copy of the example's tables, open /analysis/1, double M_Acute and
see the adult's Total_Acute_ADR become, exactly, what a command-line run of
the edited tables gives; save, reload, see the new value, and the table file
differing from before in that one cell; a negative WF shows its problem
beside the field and Save refuses; a second tab's save after the first's is
refused with a message naming the table; a POST without the token is 403.
Painting three hours of the day of use's activity pattern by dragging
changes the live doses to what a command-line run of the edited activity
table gives, and the saved table differs in those three cells only; every
distribution row shows its density and Kind, and a bound typed in redraws it.

Then two analyses selected on the analyses page open the compare page,
whose numbers are each analysis' own live numbers, the variant's own inputs
highlighted and every curve drawn; the editor's Run link opens the run
page, a probabilistic run shows its progress and ends with its report
page, served by the workbench under its policy. On the assessments page a
reference value doubled halves its hazard quotients as one types, and
Save writes that one cell.

Screenshots of the editor, the compare page and the probabilistic report
are taken on the way; with DUV_SCREENSHOTS=<folder> they are written there
as the README's pictures (docs/workbench_*.png), otherwise to a scratch
folder, and each is checked not to be blank.

    workbench_browser_test.py DUV_RUNNER_MULTI SOURCE_DIR

Exit status 0 when all checks pass, 1 when one fails, 77 (skipped) when
chromedriver, chromium or python3-selenium is missing.
"""
import csv
import io
import os
import shutil
import subprocess
import sys
import tempfile
import urllib.error
import urllib.request

SKIP = 77
DRIVER = "/usr/bin/chromedriver"
BROWSER = "/usr/bin/chromium"
TIMEOUT = 30
SAVED = "tbl_Saved_Analyses.csv"
IN_USE = "tbl_Analysis_Activity_InUse.csv"


def skip(why):
    print("skipped: " + why)
    sys.exit(SKIP)


try:
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service
    from selenium.webdriver.common.action_chains import ActionChains
    from selenium.webdriver.common.by import By
    from selenium.webdriver.support import expected_conditions
    from selenium.webdriver.support.ui import WebDriverWait
except ImportError:
    skip("python3-selenium is not installed")
try:
    import openpyxl  # Debian's python3-openpyxl: reads the command line's workbook
except ImportError:
    skip("python3-openpyxl is not installed")

failures = []


def check(ok, what):
    if not ok:
        failures.append(what)
        print("FAIL: " + what)
    return ok


def rows_of(path):
    with open(path, newline="", encoding="utf-8-sig") as f:
        return list(csv.reader(f))


def set_cell(path, analysis_id, column, value):
    """The command line's copy of an edit: one cell of the CSV text replaced."""
    rows = rows_of(path)
    col = rows[0].index(column)
    for r in rows[1:]:
        if r and r[0] == analysis_id:
            r[col] = value
            break
    out = io.StringIO()
    csv.writer(out, lineterminator="\n").writerows(rows)
    with open(path, "w", encoding="utf-8", newline="") as f:
        f.write(out.getvalue())


def set_activity(path, root, hours, column, value):
    """The command line's copy of painted hours: the root's rows of those hours."""
    rows = rows_of(path)
    head = rows[0]
    for r in rows[1:]:
        if r and r[head.index("Analysis_ID")] == root and r[head.index("Hour")] in hours:
            r[head.index(column)] = value
    out = io.StringIO()
    csv.writer(out, lineterminator="\n").writerows(rows)
    with open(path, "w", encoding="utf-8", newline="") as f:
        f.write(out.getvalue())


def command_line_cover(program, inputs, outputs, analysis_id):
    """CoverPage of a command-line run: (column, age group) -> number."""
    subprocess.run([program, "--inputs", inputs, "--outputs", outputs, "--series", "none",
                    analysis_id], check=True, stdout=subprocess.DEVNULL, timeout=120)
    wb = openpyxl.load_workbook(os.path.join(outputs, f"DUV_Results_Analysis_ID_{analysis_id}.xlsx"))
    ws = wb["CoverPage"]
    rows = list(ws.iter_rows(values_only=True))
    head = rows[0]
    return {(head[c], r[0]): r[c] for r in rows[1:] for c in range(1, len(head))}


class Workbench:
    def __init__(self, program, inputs, outputs):
        self.proc = subprocess.Popen([program, "--serve", "--inputs", inputs, "--outputs", outputs],
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        line = self.proc.stdout.readline().strip()
        if not line.startswith("workbench: http://127.0.0.1:"):
            raise RuntimeError("no ready line, got %r; stderr: %s" % (line, self.proc.stderr.read()))
        self.url = line.split(" ", 1)[1].rstrip("/")

    def stop(self):
        self.proc.terminate()
        try:
            return self.proc.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            return None


# Read in one script each: the page redraws its results as answers come, and
# an element found in one call may be gone by the next.
def adult_acute(driver):
    return driver.execute_script(
        "const c = document.querySelector('[data-result=\"Total_Acute_ADR\"][data-age-group=\"Adult\"]');"
        "return c ? c.dataset.value : null;")


def all_results(driver):
    return driver.execute_script(
        "return Array.from(document.querySelectorAll('[data-result][data-age-group]'))"
        ".map(c => [c.dataset.result, c.dataset.ageGroup, c.dataset.value]);")


def text_of(driver, selector):
    return driver.execute_script(
        "const e = document.querySelector(arguments[0]); return e ? e.textContent : '';", selector)


def ready(driver):
    return driver.execute_script("return document.getElementById('app').dataset.state") == "ready"


def open_editor(driver, url):
    driver.get(url + "/analysis/1")
    WebDriverWait(driver, TIMEOUT).until(lambda d: ready(d) and adult_acute(d) is not None)


def type_into(driver, column, text):
    field = driver.find_element(By.CSS_SELECTOR, f'input[data-column="{column}"]:not([data-receptor]):not([data-table])')
    field.clear()
    field.send_keys(text)


def main(argv):
    if len(argv) != 3:
        print(__doc__)
        return 2
    program, source = os.path.abspath(argv[1]), argv[2]
    if not os.path.exists(DRIVER):
        skip(DRIVER + " is missing (Debian's chromium-driver)")
    if not os.path.exists(BROWSER):
        skip(BROWSER + " is missing (Debian's chromium)")
    work = tempfile.mkdtemp(prefix="duv_workbench_browser_")
    inputs = os.path.join(work, "Inputs")
    shutil.copytree(os.path.join(source, "examples", "Inputs"), inputs)
    original = open(os.path.join(inputs, SAVED), "rb").read()
    server = Workbench(program, inputs, os.path.join(work, "Outputs"))
    opts = webdriver.ChromeOptions()
    opts.binary_location = BROWSER
    for flag in ("--headless", "--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage",
                 "--window-size=1400,1000"):
        opts.add_argument(flag)
    driver = webdriver.Chrome(service=Service(DRIVER), options=opts)
    try:
        run(driver, server, program, inputs, work, original)
        compare_and_run(driver, server.url, work)
        assessments(driver, server.url, inputs)
    finally:
        driver.quit()
        status = server.stop()
        check(status == 0, "the server ends with status 0 on SIGTERM, got %r" % status)
        shutil.rmtree(work, ignore_errors=True)
    if failures:
        print("%d check(s) failed" % len(failures))
        return 1
    print("workbench browser test passed")
    return 0


def asks_before_leaving(driver):
    """Whether the page's beforeunload handler holds the page (the browser then asks)."""
    return driver.execute_script(
        "const e = new Event('beforeunload', {cancelable: true}); window.dispatchEvent(e);"
        "return e.defaultPrevented;")


def grid_cell(driver, table, group, hour):
    return driver.find_element(
        By.CSS_SELECTOR, f'td[data-activity-table="{table}"][data-group="{group}"][data-hour="{hour}"]')


def paint_activity(driver, server, program, inputs, work):
    """Three hours of the day of use painted by dragging: live doses, save."""
    url = server.url
    table = IN_USE[:-4]
    original = open(os.path.join(inputs, IN_USE), "rb").read()
    open_editor(driver, url)
    pattern = driver.execute_script(
        "const b = document.querySelector('tbody[data-read=\"true\"]'); return b ? b.dataset.pattern : null;")
    check(pattern == "SAH", "the grid marks the pattern analysis 1 chooses (SAH), got %r" % pattern)
    hours = ["13", "14", "15"]
    before = [grid_cell(driver, table, "SAH", h).get_attribute("data-value") for h in hours]
    check(all(v != "3" for v in before), "the hours painted are elsewhere than room 3 first: %r" % before)
    acute = adult_acute(driver)
    check(not asks_before_leaving(driver), "a page without edits leaves without asking")
    driver.find_element(By.CSS_SELECTOR, '.palette button[data-place="3"]').click()
    drag = ActionChains(driver).click_and_hold(grid_cell(driver, table, "SAH", hours[0]))
    for h in hours[1:]:
        drag = drag.move_to_element(grid_cell(driver, table, "SAH", h))
    drag.release().perform()
    WebDriverWait(driver, TIMEOUT).until(lambda d: ready(d) and adult_acute(d) not in (None, acute))
    painted = [grid_cell(driver, table, "SAH", h).get_attribute("data-value") for h in hours]
    check(painted == ["3", "3", "3"], "the three dragged hours show room 3: %r" % painted)
    check(grid_cell(driver, table, "SAH", "16").get_attribute("data-value") == "5",
          "the hour after the drag keeps its place")
    results = all_results(driver)
    check(asks_before_leaving(driver), "a page with unsaved edits asks before it is left")

    edited = os.path.join(work, "PaintedInputs")
    shutil.copytree(inputs, edited)
    set_activity(os.path.join(edited, IN_USE), "1", hours, "SAH", "3")
    cover = command_line_cover(program, edited, os.path.join(work, "PaintedRun"), "1")
    check(len(results) == len(cover), "every CoverPage cell shows after painting")
    for result, group, value in results:
        key = (result, group)
        check(key in cover and (float(value) == cover[key] or
                                (cover[key] != cover[key] and value == "nan")),
              "painted: live %s of %s is the command line's" % key)

    driver.find_element(By.CSS_SELECTOR, '[data-action="save"]').click()
    WebDriverWait(driver, TIMEOUT).until(lambda d: "Saved " + table in text_of(d, '[data-message="save"]'))
    old_rows = list(csv.reader(io.StringIO(original.decode("utf-8-sig"))))
    new_rows = rows_of(os.path.join(inputs, IN_USE))
    changed = [(r, c) for r, (a, b) in enumerate(zip(old_rows, new_rows))
               for c, (x, y) in enumerate(zip(a, b)) if x != y]
    sah = old_rows[0].index("SAH")
    expected = [(r, sah) for r, row in enumerate(old_rows) if row[:2] in (["1", h] for h in hours)]
    check(len(old_rows) == len(new_rows) and changed == expected and len(expected) == 3,
          "the saved activity table differs in the three painted cells only, got %r" % changed)


def densities(driver, server):
    """Every distribution row of analysis 1 drawn with its Kind; a bound redraws it."""
    open_editor(driver, server.url)
    rows = driver.execute_script(
        "return document.querySelectorAll('tr[data-row] input[data-table=\"tbl_Analysis_Distributions\"][data-column=\"Analysis_ID\"]').length")
    WebDriverWait(driver, TIMEOUT).until(lambda d: d.execute_script(
        "return Array.from(document.querySelectorAll('td[data-density]')).every(t => t.dataset.densityState === 'ready')"))
    kinds = driver.execute_script(
        "return Array.from(document.querySelectorAll('td[data-density]')).map(t => t.dataset.kind)")
    check(rows > 0 and len(kinds) == rows and all(k in ("variability", "uncertainty") for k in kinds),
          "each of the %d distribution rows has its density and Kind: %r" % (rows, kinds))
    upper = driver.find_element(By.CSS_SELECTOR,
                                'tr[data-row] input[data-table="tbl_Analysis_Distributions"][data-column="Upper"]')
    key = upper.get_attribute("data-row")
    upper.clear()
    upper.send_keys("20")
    WebDriverWait(driver, TIMEOUT).until(lambda d: d.execute_script(
        "const t = document.querySelector('td[data-density=\"' + arguments[0] + '\"]');"
        "return t.dataset.densityState === 'ready' && t.querySelector('title').textContent.includes('20');", key))
    upper.clear()
    upper.send_keys("x")
    WebDriverWait(driver, TIMEOUT).until(lambda d: d.execute_script(
        "return document.querySelector('td[data-density=\"' + arguments[0] + '\"]').dataset.densityState === 'error'", key))
    check("not a number" in text_of(driver, f'td[data-density="{key}"] .error'),
          "an Upper that is no number shows why beside the row")


def run(driver, server, program, inputs, work, original):
    url = server.url
    densities(driver, server)
    paint_activity(driver, server, program, inputs, work)
    open_editor(driver, url)
    messages = [m for m in driver.get_log("browser") if m.get("level") in ("SEVERE", "WARNING")]
    check(not messages, "the editor loads without a console message: %r" % messages)
    before = adult_acute(driver)
    m_acute = driver.find_element(By.CSS_SELECTOR, 'input[data-column="M_Acute"]:not([data-table])')
    doubled = repr(float(m_acute.get_attribute("value")) * 2)
    type_into(driver, "M_Acute", doubled)
    WebDriverWait(driver, TIMEOUT).until(lambda d: ready(d) and adult_acute(d) not in (None, before))
    live = adult_acute(driver)

    # The command line on the edited tables.
    edited = os.path.join(work, "Edited")
    shutil.copytree(inputs, edited)
    set_cell(os.path.join(edited, SAVED), "1", "M_Acute", doubled)
    cover = command_line_cover(program, edited, os.path.join(work, "Run"), "1")
    check(float(live) == cover[("Total_Acute_ADR", "Adult")],
          "live Total_Acute_ADR %s is the command line's %r" % (live, cover[("Total_Acute_ADR", "Adult")]))
    results = all_results(driver)
    check(len(results) == len(cover), "every CoverPage cell shows: %d of %d" % (len(results), len(cover)))
    for result, group, value in results:
        key = (result, group)
        check(key in cover and (float(value) == cover[key] or
                                (cover[key] != cover[key] and value == "nan")),
              "live %s of %s is the command line's" % key)

    # Save, reload: the new value, and the file differs in that one cell.
    driver.find_element(By.CSS_SELECTOR, '[data-action="save"]').click()
    WebDriverWait(driver, TIMEOUT).until(
        lambda d: open(os.path.join(inputs, SAVED), "rb").read() != original)
    WebDriverWait(driver, TIMEOUT).until(lambda d: "Saved tbl_Saved_Analyses" in text_of(d, '[data-message="save"]'))
    open_editor(driver, url)
    check(adult_acute(driver) == live, "after a reload the saved value shows")
    old_rows = list(csv.reader(io.StringIO(original.decode("utf-8-sig"))))
    new_rows = rows_of(os.path.join(inputs, SAVED))
    changed = [(r, c) for r, (a, b) in enumerate(zip(old_rows, new_rows))
               for c, (x, y) in enumerate(zip(a, b)) if x != y]
    check(len(old_rows) == len(new_rows) and changed == [(1, old_rows[0].index("M_Acute"))],
          "the saved table differs in M_Acute of analysis 1 only, got %r" % changed)
    check(open(os.path.join(inputs, SAVED + ".bak"), "rb").read() == original,
          "the previous table is kept as .bak")

    # A negative weight fraction: its problem beside the field, and no save.
    saved_now = open(os.path.join(inputs, SAVED), "rb").read()
    type_into(driver, "WF", "-0.1")
    WebDriverWait(driver, TIMEOUT).until(
        lambda d: ready(d) and text_of(d, '[data-error-for="WF"]') != "")
    check("weight fraction" in text_of(driver, '[data-error-for="WF"]'),
          "the WF problem names the weight fraction")
    driver.find_element(By.CSS_SELECTOR, '[data-action="save"]').click()
    # The confirmation comes once the server has answered: wait for it
    # (switch_to.alert raises, rather than answers false, until then).
    WebDriverWait(driver, TIMEOUT).until(expected_conditions.alert_is_present())
    driver.switch_to.alert.dismiss()
    WebDriverWait(driver, TIMEOUT).until(lambda d: "Not saved" in text_of(d, '[data-message="save"]'))
    check(open(os.path.join(inputs, SAVED), "rb").read() == saved_now,
          "a table with a problem is not saved without confirmation")

    # Two tabs on the same version: the second save is refused, naming the table.
    open_editor(driver, url)
    first = driver.current_window_handle
    driver.switch_to.new_window("tab")
    open_editor(driver, url)
    second = driver.current_window_handle
    driver.switch_to.window(first)
    type_into(driver, "Duration_Acute", "20")
    WebDriverWait(driver, TIMEOUT).until(ready)
    driver.find_element(By.CSS_SELECTOR, '[data-action="save"]').click()
    WebDriverWait(driver, TIMEOUT).until(
        lambda d: open(os.path.join(inputs, SAVED), "rb").read() != saved_now)
    after_first = open(os.path.join(inputs, SAVED), "rb").read()
    driver.switch_to.window(second)
    type_into(driver, "Duration_Acute", "30")
    WebDriverWait(driver, TIMEOUT).until(ready)
    driver.find_element(By.CSS_SELECTOR, '[data-action="save"]').click()
    WebDriverWait(driver, TIMEOUT).until(lambda d: "Not saved" in text_of(d, '[data-message="save"]'))
    message = text_of(driver, '[data-message="save"]')
    check("tbl_Saved_Analyses" in message and "changed on disk" in message,
          "the second tab's save is refused naming the table: %r" % message)
    check(driver.find_element(By.CSS_SELECTOR, 'input[data-column="Duration_Acute"]').get_attribute("value") == "30",
          "the refused page keeps its edit")
    check(open(os.path.join(inputs, SAVED), "rb").read() == after_first,
          "the refused save wrote nothing")

    # A POST without the token.
    req = urllib.request.Request(url + "/api/save", data=b"{}", method="POST",
                                 headers={"Content-Type": "application/json"})
    try:
        urllib.request.urlopen(req, timeout=10)
        check(False, "a POST without the token is refused")
    except urllib.error.HTTPError as e:
        check(e.code == 403, "a POST without the token is 403, got %d" % e.code)
    check(open(os.path.join(inputs, SAVED), "rb").read() == after_first,
          "the refused POST wrote nothing")



def shot(driver, name, work):
    """A screenshot of the window as docs/<name>.png: a palette of 96
    colours keeps the README's pictures small; not blank."""
    folder = os.environ.get("DUV_SCREENSHOTS") or work
    path = os.path.join(folder, name + ".png")
    raw = os.path.join(work, name + "_raw.png")
    driver.save_screenshot(raw)
    try:
        from PIL import Image
    except ImportError:
        shutil.copyfile(raw, path)
        return
    img = Image.open(raw).convert("RGB")
    small = img.resize((img.width // 4, img.height // 4))
    pixels = list(small.getdata())
    inked = sum(1 for p in pixels if min(p) < 200) / len(pixels)
    check(inked > 0.01, "%s: the screenshot is not blank (%.1f%% inked)" % (name, 100 * inked))
    img.quantize(colors=96).save(path, optimize=True)


def cells(driver, analysis=None):
    """(result, age group) -> data-value of the page's result cells."""
    sel = "[data-result][data-age-group]"
    if analysis is not None:
        sel = '[data-analysis="%s"]%s' % (analysis, sel)
    return {(c.get_attribute("data-result"), c.get_attribute("data-age-group")):
            c.get_attribute("data-value") for c in driver.find_elements(By.CSS_SELECTOR, sel)}


def compare_and_run(driver, url, work):
    # The editor's live numbers of the root and its variant, the editor's
    # picture beside them.
    live = {}
    for analysis in ("1", "1.1"):
        driver.get(url + "/analysis/" + analysis)
        WebDriverWait(driver, TIMEOUT).until(lambda d: ready(d) and adult_acute(d) is not None)
        live[analysis] = cells(driver)
        if analysis == "1":
            shot(driver, "workbench_editor", work)

    # Selected on the analyses page, compared.
    driver.get(url + "/")
    WebDriverWait(driver, TIMEOUT).until(
        lambda d: d.find_elements(By.CSS_SELECTOR, 'input[data-select="1.1"]'))
    for analysis in ("1", "1.1", "2"):
        driver.find_element(By.CSS_SELECTOR, 'input[data-select="%s"]' % analysis).click()
    driver.find_element(By.CSS_SELECTOR, '[data-action="compare"]').click()
    WebDriverWait(driver, TIMEOUT).until(
        lambda d: "/compare?ids=" in d.current_url and ready(d) and cells(d, "1.1"))
    for analysis in ("1", "1.1"):
        shown = cells(driver, analysis)
        check(shown == live[analysis],
              "the compare page shows analysis %s's live numbers (%d of %d cells agree)"
              % (analysis, sum(1 for k in shown if shown[k] == live[analysis].get(k)), len(live[analysis])))
    ratio = driver.find_element(
        By.CSS_SELECTOR, '[data-analysis="1.1"][data-result="Total_Acute_ADR"][data-age-group="Adult"] [data-ratio]')
    expected = float(live["1.1"][("Total_Acute_ADR", "Adult")]) / float(live["1"][("Total_Acute_ADR", "Adult")])
    check(float(ratio.get_attribute("data-ratio")) == expected,
          "the variant's ratio to the root is its dose over the root's")
    wf = driver.find_elements(By.CSS_SELECTOR, 'tr[data-column="WF"]:not([data-receptor])')
    check(len(wf) == 1 and wf[0].get_attribute("data-differs") == "true" and "differs" in wf[0].get_attribute("class"),
          "the variant's own weight fraction is highlighted as differing")
    listed = [r.get_attribute("data-differs") for r in
              driver.find_elements(By.CSS_SELECTOR, 'table[data-table="inputs"] tr[data-column]')]
    check(listed and set(listed) == {"true"}, "only differing inputs are listed at first")
    driver.find_element(By.CSS_SELECTOR, '[data-action="only-differing"]').click()
    shared = driver.find_elements(By.CSS_SELECTOR, 'table[data-table="inputs"] tr[data-differs="false"]')
    check(len(shared) > 0, "the inputs they share show once every input is asked for")
    # The products' acute days (the article's model has no acute-day air curve).
    curves = {p.get_attribute("data-analysis") for p in
              driver.find_elements(By.CSS_SELECTOR, 'svg[data-chart="compare-acute-conc"] path[data-analysis]')}
    check(curves == {"1", "1.1"}, "both products' acute-day curves are drawn, got %r" % curves)
    driver.find_element(By.CSS_SELECTOR, '[data-action="only-differing"]').click()
    driver.execute_script("window.scrollTo(0, 0)")
    shot(driver, "workbench_compare", work)

    # From the editor to the run page; a probabilistic run to its report.
    driver.get(url + "/analysis/1")
    WebDriverWait(driver, TIMEOUT).until(lambda d: ready(d) and adult_acute(d) is not None)
    driver.find_element(By.CSS_SELECTOR, '[data-action="run-analysis"]').click()
    WebDriverWait(driver, TIMEOUT).until(
        lambda d: d.find_elements(By.CSS_SELECTOR, '[data-run-state]'))
    check(driver.find_element(By.CSS_SELECTOR, '[data-field="ids"]').get_attribute("value") == "1",
          "the run page opens on the editor's analysis")
    driver.find_element(By.CSS_SELECTOR, '[data-field="probabilistic"]').click()
    iterations = driver.find_element(By.CSS_SELECTOR, '[data-field="iterations"]')
    iterations.clear()
    iterations.send_keys("300")
    driver.find_element(By.CSS_SELECTOR, '[data-field="seed"]').send_keys("4242")
    driver.find_element(By.CSS_SELECTOR, '[data-action="start-run"]').click()
    WebDriverWait(driver, 120).until(
        lambda d: d.find_element(By.CSS_SELECTOR, '[data-run-state]').get_attribute("data-run-state")
        in ("done", "failed"))
    state = driver.find_element(By.CSS_SELECTOR, '[data-run-state]').get_attribute("data-run-state")
    log = [e.text for e in driver.find_elements(By.CSS_SELECTOR, '[data-log="run"] div')]
    check(state == "done", "the probabilistic run ends well, got %s: %r" % (state, log[-5:]))
    progress = driver.find_elements(By.CSS_SELECTOR, "[data-progress]")
    check(bool(progress) and progress[0].text.startswith("2/2 analyses"),
          "the run's progress line shows its end, got %r" % (progress[0].text if progress else None))
    check(any("300 iterations" in line and "seed 4242" in line for line in log),
          "the run's own lines name its iterations and seed")
    links = driver.find_elements(By.CSS_SELECTOR, '[data-output="DUV_Report_Analysis_ID_1.html"]')
    if not check(len(links) == 1, "the run links analysis 1's report page"):
        return
    links[0].click()
    WebDriverWait(driver, TIMEOUT).until(lambda d: d.find_elements(By.CSS_SELECTOR, "section#probabilistic"))
    check("/outputs/DUV_Report_Analysis_ID_1.html" in driver.current_url,
          "the report page is served by the workbench")
    driver.execute_script("document.getElementById('probabilistic').scrollIntoView()")
    shot(driver, "workbench_probabilistic", work)



def assessments(driver, url, inputs):
    """The assessments page: a reference value doubled halves its hazard
    quotients as you type; Save writes that one cell."""
    refs = os.path.join(inputs, "tbl_Reference_Values.csv")
    before_file = rows_of(refs)
    driver.get(url + "/assessments")
    first = '[data-assessment="1"] tr[data-verdict] [data-value]'
    WebDriverWait(driver, TIMEOUT).until(lambda d: ready(d) and d.find_elements(By.CSS_SELECTOR, first))
    before = float(driver.find_element(By.CSS_SELECTOR, first).get_attribute("data-value"))
    field = driver.find_element(By.CSS_SELECTOR,
                                'input[data-table="tbl_Reference_Values"][data-row="0"][data-column="Value"]')
    doubled = repr(float(field.get_attribute("value")) * 2)
    field.clear()
    field.send_keys(doubled)
    WebDriverWait(driver, TIMEOUT).until(
        lambda d: ready(d) and float(d.find_element(By.CSS_SELECTOR, first).get_attribute("data-value")) != before)
    after = float(driver.find_element(By.CSS_SELECTOR, first).get_attribute("data-value"))
    check(abs(after - before / 2) <= 1e-12 * before,
          "doubling the reference value halves the hazard quotient: %r then %r" % (before, after))
    driver.find_element(By.CSS_SELECTOR, '[data-action="save"]').click()
    WebDriverWait(driver, TIMEOUT).until(lambda d: rows_of(refs) != before_file)
    now = rows_of(refs)
    changed = [(r, c) for r, (a, b) in enumerate(zip(before_file, now))
               for c, (x, y) in enumerate(zip(a, b)) if x != y]
    check(len(now) == len(before_file) and changed == [(1, before_file[0].index("Value"))]
          and now[1][before_file[0].index("Value")] == doubled,
          "the saved reference values differ in that one cell, got %r" % changed)


if __name__ == "__main__":
    sys.exit(main(sys.argv))
