#!/usr/bin/env python3
"""Whole-program stress: runs duv_runner_multi on random perturbations of the
example inputs (cells emptied, zeroed, scaled by up to 1e±6, sign-flipped,
flags replaced by junk) and checks that every run ends cleanly: exit status 0
or 1, no worker killed by a signal, no internal error, no run over two
minutes, no temporary file left in the outputs.

    pipeline_stress.py [SEED] [RUNS] [BINARY]

Failing input sets are kept under /tmp/duv-stress/ for replay.
"""
import csv
import os
import random
import shutil
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
EXAMPLE = os.path.join(HERE, "..", "..", "examples", "Inputs")
seed = int(sys.argv[1]) if len(sys.argv) > 1 else 1
runs = int(sys.argv[2]) if len(sys.argv) > 2 else 100
binary = sys.argv[3] if len(sys.argv) > 3 else os.path.join(
    HERE, "..", "..", "build", "release", "duv_runner_multi")
random.seed(seed)
work = "/tmp/duv-stress"
bad = 0


def perturb(value):
    c = random.random()
    if c < 0.25:
        return ""
    if c < 0.5:
        return "0"
    try:
        x = float(value) if value else 1.0
        return repr(x * 10 ** random.uniform(-6, 6) * random.choice([1, 1, 1, -1]))
    except ValueError:
        return random.choice(["True", "False", "x", ""])


for it in range(runs):
    d = os.path.join(work, "run")
    shutil.rmtree(d, ignore_errors=True)
    shutil.copytree(EXAMPLE, os.path.join(d, "in"))
    path = os.path.join(d, "in", "tbl_Saved_Analyses.csv")
    with open(path, newline="") as fh:
        rows = list(csv.reader(fh))
    for r in rows[1:]:
        for k in random.sample(range(4, len(rows[0])), 4):
            r[k] = perturb(r[k])
    with open(path, "w", newline="") as fh:
        csv.writer(fh, lineterminator="\n").writerows(rows)
    problem = None
    try:
        res = subprocess.run([binary, "--inputs", os.path.join(d, "in"), "--outputs",
                              os.path.join(d, "out"), "1,2"],
                             capture_output=True, text=True, timeout=120)
        out = os.path.join(d, "out")
        if res.returncode not in (0, 1):
            problem = f"exit status {res.returncode}"
        elif "signal" in res.stderr or "internal error" in res.stderr:
            problem = res.stderr.strip()
        elif os.path.isdir(out) and any(f.startswith(".") for f in os.listdir(out)):
            problem = "temporary file left"
    except subprocess.TimeoutExpired:
        problem = "no end within 120 s"
    if problem:
        bad += 1
        keep = os.path.join(work, f"seed{seed}-run{it}")
        shutil.rmtree(keep, ignore_errors=True)
        shutil.copytree(d, keep)
        print(f"run {it}: {problem} (inputs kept in {keep})")
print(f"{runs} runs, {bad} with problems")
sys.exit(1 if bad else 0)
