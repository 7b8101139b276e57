#!/usr/bin/python3
"""The workbench's speed, as a person meets it (headless Chromium through
Selenium; Debian's chromium, chromium-driver and python3-selenium):

1. From a change in a field to the updated numbers in the page, for the
   example product (analysis 1, M_Acute) and article (analysis 2, C0_art):
   measured in the page with performance.now(), from the input event to
   #app[data-state=ready] after the evaluation it set off; median and
   spread over CHANGES changes each (values alternating so each is a
   change). The editor waits for typing to pause before it evaluates: that
   pause is part of the figure, and printed apart.
2. The server's evaluation alone: POST /api/evaluate of the product with
   one edit (a fresh table version each time: parsed as a save would write
   it), timed as the round trip on 127.0.0.1 (an upper bound; the product
   writes no series files in the server); median over CHANGES; and the
   server's CPU time per evaluation, which a busy machine does not inflate.
3. The analyses page of a 10,000-analysis table (bench/make_batch.py):
   from navigation to the page ready with its first rows (the page makes
   rows a page at a time), by the page's own clock, with the browser's CPU
   time for it; then a filter typed, to the rows laid out again.

    workbench_speed.py [PROGRAM] [--changes N] [--analyses N]

PROGRAM defaults to build/release/duv_runner_multi. Other sessions may be
using the same cores: run it on a quiet machine for figures to quote.
"""
import argparse
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
import urllib.request

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.join(HERE, "..")

from selenium import webdriver  # noqa: E402
from selenium.webdriver.chrome.service import Service  # noqa: E402
from selenium.webdriver.support.ui import WebDriverWait  # noqa: E402

# Installed in the page before each change: the time from the input event
# to the first "ready" after an "evaluating".
PROBE = """
const [column, value] = arguments;
const app = document.getElementById('app');
const field = document.querySelector('input[data-column="' + column + '"]:not([data-receptor])');
window.__took = null;
let evaluating = false, t0 = 0, tEval = 0;
const seen = new MutationObserver(() => {
  if (app.dataset.state === 'evaluating') { if (!evaluating) tEval = performance.now(); evaluating = true; }
  else if (evaluating && app.dataset.state === 'ready') {
    window.__took = [performance.now() - t0, tEval - t0];
    seen.disconnect();
  }
});
seen.observe(app, { attributes: true, attributeFilter: ['data-state'] });
field.value = value;
t0 = performance.now();
field.dispatchEvent(new Event('input', { bubbles: true }));
"""


class Server:
    def __init__(self, program, inputs, outputs):
        self.proc = subprocess.Popen([program, "--serve", "--inputs", inputs, "--outputs", outputs],
                                     stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        line = self.proc.stdout.readline().strip()
        if not line.startswith("workbench: "):
            raise SystemExit("no ready line: %r" % line)
        self.url = line.split(" ", 1)[1].rstrip("/")

    def stop(self):
        self.proc.terminate()
        self.proc.wait(timeout=10)


def browser():
    opts = webdriver.ChromeOptions()
    opts.binary_location = "/usr/bin/chromium"
    for flag in ("--headless", "--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage",
                 "--window-size=1400,1000"):
        opts.add_argument(flag)
    return webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=opts)


def ready(d):
    return d.execute_script("return document.getElementById('app').dataset.state") == "ready"


def summary(label, values):
    values = sorted(values)
    q = statistics.quantiles(values, n=10) if len(values) >= 10 else [values[0], values[-1]]
    print("%-46s median %7.1f ms  (10th %6.1f, 90th %6.1f, n=%d)"
          % (label, statistics.median(values), q[0], q[-1], len(values)))


def page_changes(driver, url, analysis, column, changes):
    driver.get(url + "/analysis/" + analysis)
    WebDriverWait(driver, 30).until(
        lambda d: ready(d) and d.find_elements("css selector", "[data-result][data-age-group]"))
    base = float(driver.find_element(
        "css selector", 'input[data-column="%s"]:not([data-receptor])' % column).get_attribute("value"))
    took, waited = [], []
    for i in range(changes):
        value = repr(base * (1 + 0.01 * ((i % 5) + 1)))
        driver.execute_script(PROBE, column, value)
        WebDriverWait(driver, 30, poll_frequency=0.01).until(
            lambda d: d.execute_script("return window.__took"))
        total, pause = driver.execute_script("return window.__took")
        took.append(total)
        waited.append(pause)
    summary("page, %s (%s): change to numbers" % (analysis, column), took)
    summary("  of which the editor's pause before asking", waited)
    summary("  the rest (request, evaluation, drawing)", [t - w for t, w in zip(took, waited)])


def cpu_seconds(pid):
    """User and system CPU time of a process so far (/proc/<pid>/stat)."""
    with open("/proc/%d/stat" % pid) as fh:
        fields = fh.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def server_evaluations(url, token, changes, pid):
    with urllib.request.urlopen(url + "/api/analysis/1") as r:
        versions = json.load(r)["versions"]
    took = []
    cpu0 = cpu_seconds(pid)
    for i in range(changes):
        body = {"id": "1", "versions": versions,
                "edits": [{"table": "tbl_Saved_Analyses", "op": "set", "row": 0,
                           "column": "M_Acute", "value": repr(25.0 * (1 + 0.001 * (i + 1)))}]}
        req = urllib.request.Request(url + "/api/evaluate", data=json.dumps(body).encode(),
                                     method="POST", headers={"Content-Type": "application/json",
                                                             "X-DUV-Token": token})
        t0 = time.perf_counter()
        with urllib.request.urlopen(req) as r:
            r.read()
        took.append(1000 * (time.perf_counter() - t0))
    summary("server: POST /api/evaluate, product 1", took)
    # The server's CPU time per evaluation: what the wall time comes to on
    # cores of its own (one evaluation runs on one thread).
    print("%-46s mean    %7.1f ms of CPU (clock ticks of %d ms)"
          % ("  the server's CPU time per evaluation", 1000 * (cpu_seconds(pid) - cpu0) / changes,
             1000 // os.sysconf("SC_CLK_TCK")))


def token_of(driver, url):
    driver.get(url + "/")
    return driver.execute_script("return document.querySelector('meta[name=\"duv-token\"]').content")


def descendants(pid):
    """The processes under `pid` (the browser's, under chromedriver)."""
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % entry) as fh:
                ppid = int(fh.read().rsplit(")", 1)[1].split()[1])
        except OSError:
            continue
        children.setdefault(ppid, []).append(int(entry))
    out, todo = [], [pid]
    while todo:
        p = todo.pop()
        for c in children.get(p, []):
            out.append(c)
            todo.append(c)
    return out


def browser_cpu(driver):
    total = 0.0
    for p in descendants(driver.service.process.pid):
        try:
            total += cpu_seconds(p)
        except OSError:
            pass
    return total


def analyses_page(driver, url, n, loads=5):
    took, cpu = [], []
    for _ in range(loads):
        c0 = browser_cpu(driver)
        driver.get(url + "/")
        WebDriverWait(driver, 60, poll_frequency=0.05).until(
            lambda d: ready(d) and d.find_elements("css selector", "tr[data-analysis]"))
        took.append(driver.execute_script("return performance.now()"))
        cpu.append(1000 * (browser_cpu(driver) - c0))
    total = driver.find_element("css selector", "[data-count]").text
    summary("analyses page, %d analyses: navigation to rows" % n, took)
    # The browser's CPU time for the load (its processes together; the
    # polling above adds a little): what the wall time comes to on a quiet
    # machine with a core for the page.
    summary("  the browser's CPU time for it", cpu)
    print("  (%s)" % total)
    # A filter typed: from the input event to the rows laid out again.
    filtered = []
    for q in ("999", "flooring", "12", "", "spray"):
        filtered.append(driver.execute_script("""
            const f = document.querySelector('[data-action=filter]');
            const t0 = performance.now();
            f.value = arguments[0];
            f.dispatchEvent(new Event('input', { bubbles: true }));
            document.body.offsetHeight;
            return performance.now() - t0;""", q))
    summary("  a filter typed: input to rows laid out", filtered)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("program", nargs="?", default=os.path.join(ROOT, "build", "release", "duv_runner_multi"))
    ap.add_argument("--changes", type=int, default=30)
    ap.add_argument("--analyses", type=int, default=10000)
    a = ap.parse_args()
    work = tempfile.mkdtemp(prefix="duv_workbench_speed_")
    driver = browser()
    try:
        inputs = os.path.join(work, "Inputs")
        shutil.copytree(os.path.join(ROOT, "examples", "Inputs"), inputs)
        server = Server(a.program, inputs, os.path.join(work, "Outputs"))
        try:
            page_changes(driver, server.url, "1", "M_Acute", a.changes)
            page_changes(driver, server.url, "2", "C0_art", a.changes)
            server_evaluations(server.url, token_of(driver, server.url), a.changes, server.proc.pid)
        finally:
            server.stop()
        big = os.path.join(work, "Big")
        subprocess.run([sys.executable, os.path.join(HERE, "make_batch.py"), str(a.analyses), big],
                       check=True, stdout=subprocess.DEVNULL)
        server = Server(a.program, big, os.path.join(work, "BigOutputs"))
        try:
            analyses_page(driver, server.url, a.analyses)
        finally:
            server.stop()
    finally:
        driver.quit()
        shutil.rmtree(work, ignore_errors=True)
    print("(cores shared with other work while measured: see the load)", os.getloadavg())


if __name__ == "__main__":
    main()
