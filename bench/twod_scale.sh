#!/usr/bin/env bash
# Two-dimensional Monte Carlo at the size of its target: the example
# product (analysis 1) with WF uncertain (the outer loop) and the receptor
# values of four age groups variable (the inner loop: body weight, skin
# area, both inhalation rates), U = 200 outer draws of V = 1000 inner ones,
# 200,000 evaluations, with --jobs 2 and --jobs 1. Each case prints the
# wall time and the peak memory (/usr/bin/time -v: the largest resident set
# of the program or any one of its workers), and the deterministic run's
# time for comparison; the load of the machine is printed with the figures.
#   bench/twod_scale.sh [BIN (build/release/duv_runner_multi)] [U (200)] [V (1000)]
# Add --report to EXTRA (environment) to time the report page as well.
set -euo pipefail
cd "$(dirname "$0")/.."
bin=${1:-build/release/duv_runner_multi}
outer=${2:-200}
inner=${3:-1000}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

mkdir -p "$work/in"
cp examples/Inputs/*.csv "$work/in/"
rm -f "$work/in/tbl_Analysis_Correlations.csv" "$work/in/tbl_Assessments.csv"
{
  echo "Analysis_ID,Table,Parameter,Receptor_ID,Distribution,P1,P2,P3,P4,Lower,Upper,Kind"
  echo "1,Saved_Analyses,WF,,uniform,0.02,0.1,,,,,uncertainty"
  for g in 8 9 11 13; do
    echo "1,Receptors,BW,$g,lognormal,40,1.3,,,5,150,variability"
    echo "1,Receptors,SABW_body,$g,uniform,0.02,0.05,,,,,variability"
    echo "1,Receptors,Inhal_After,$g,uniform,0.2,0.7,,,,,variability"
    echo "1,Receptors,Inhal_During,$g,uniform,0.4,1.2,,,,,variability"
  done
} >"$work/in/tbl_Analysis_Distributions.csv"

# run JOBS ARGS...: wall seconds and peak resident memory in MB.
run() {
  local jobs=$1; shift
  rm -rf "$work/out"
  /usr/bin/time -v "$bin" --inputs "$work/in" --outputs "$work/out" --series none --jobs "$jobs" \
    ${EXTRA:-} "$@" 1 >/dev/null 2>"$work/time.txt"
  awk -F': ' '/Elapsed \(wall clock\)/ { n = split($2, t, ":"); s = 0;
                                         for (i = 1; i <= n; ++i) s = s * 60 + t[i]; wall = s }
              /Maximum resident set size/ { mb = $2 / 1024 }
              /Percent of CPU/ { cpu = $2 }
              END { printf "%.2f s wall, %.0f MB peak, %s CPU", wall, mb, cpu }' "$work/time.txt"
}
echo "== $bin, load $(cut -d' ' -f1-3 /proc/loadavg), $(nproc) cores"
echo "deterministic: $(run 1)"
for jobs in 2 1; do
  echo "U = $outer, V = $inner, --jobs $jobs: $(run "$jobs" --iterations "$inner" --uncertainty-iterations "$outer")"
done
echo "iterations file: $(du -m "$work/out/DUV_Iterations_Analysis_ID_1.csv" | cut -f1) MB"
echo "== load after: $(cut -d' ' -f1-3 /proc/loadavg)"
