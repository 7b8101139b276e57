#!/usr/bin/env bash
# Iterations per second of the probabilistic mode on the example inputs, by
# kind of sampled parameter, and --jobs 2 against --jobs 1 on one analysis.
# Each case runs the program with --series none twice: once without
# iterations (the deterministic run) and once with N; iterations/s is
# N / (difference of the wall times), so the deterministic outputs and the
# program's start do not count; "x the deterministic run" is the whole run
# with N iterations against the whole run without. Ratios are taken within one run of this
# script; the load of the machine is printed with the figures.
#   bench/mc_scale.sh [BIN (build/release/duv_runner_multi)] [SCALE (1)]
# SCALE multiplies every case's iterations (0.1 for a slow build).
set -euo pipefail
cd "$(dirname "$0")/.."
bin=${1:-build/release/duv_runner_multi}
scale=${2:-1}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
now() { date +%s.%N; }

# make_case NAME ROWS...: an Inputs folder with the example tables and the
# distribution rows given (no correlations).
make_case() {
  local name=$1; shift
  mkdir -p "$work/$name"
  cp examples/Inputs/*.csv "$work/$name/"
  rm -f "$work/$name/tbl_Analysis_Correlations.csv"
  {
    echo "Analysis_ID,Table,Parameter,Receptor_ID,Distribution,P1,P2,P3,P4,Lower,Upper"
    for r in "$@"; do echo "$r"; done
  } >"$work/$name/tbl_Analysis_Distributions.csv"
}
receptors() {  # ANALYSIS: body weight, skin area and both inhalation rates of four age groups
  for g in 8 9 11 13; do
    echo "$1,Receptors,BW,$g,lognormal,40,1.3,,,5,150"
    echo "$1,Receptors,SABW_body,$g,uniform,0.02,0.05,,,,"
    echo "$1,Receptors,Inhal_After,$g,uniform,0.2,0.7,,,,"
    echo "$1,Receptors,Inhal_During,$g,uniform,0.4,1.2,,,,"
  done
}
mapfile -t rec1 < <(receptors 1)
mapfile -t rec2 < <(receptors 2)
make_case dose "${rec1[@]}" "1,Saved_Analyses,FQac,,uniform,0.5,2,,,," \
  "1,Saved_Analyses,FQcr,,triangular,52,104,260,,,"
make_case air "1,Saved_Analyses,M_Acute,,lognormal,12.5,1.8,,,1,100" \
  "1,Saved_Analyses,AER_Zone1,,lognormal,0.45,1.6,,,0.1,3" \
  "1,Saved_Analyses,Vol_Zone1,,triangular,20,30,50,,,"
make_case article "${rec2[@]}"

# run CASE ID ITERATIONS JOBS: prints the wall time in seconds.
run() {
  rm -rf "$work/out"
  local t0; t0=$(now)
  local it=()
  [ "$3" -gt 0 ] && it=(--iterations "$3")
  "$bin" --inputs "$work/$1" --outputs "$work/out" --series none --jobs "$4" "${it[@]}" "$2" >/dev/null
  awk "BEGIN { printf \"%.3f\", $(now) - $t0 }"
}
n_of() { awk "BEGIN { printf \"%d\", $1 * $scale }"; }
echo "== $bin, load $(cut -d' ' -f1-3 /proc/loadavg), $(nproc) cores"
for c in "dose 1 $(n_of 10000)" "air 1 $(n_of 300)" "article 2 $(n_of 20000)"; do
  set -- $c
  t0=$(run "$1" "$2" 0 1)
  tn=$(run "$1" "$2" "$3" 1)
  echo "$1 (analysis $2): deterministic ${t0} s; $3 iterations ${tn} s;" \
    "$(awk "BEGIN { printf \"%.1f\", $3 / ($tn - $t0) }") iterations/s;" \
    "$(awk "BEGIN { printf \"%.2f\", $tn / $t0 }") x the deterministic run"
done
# --jobs 2 against --jobs 1 on the one analysis, three times each in turn:
# the shortest of each (other work on the machine only lengthens a run).
n=$(n_of 600)
t1=999; t2=999
for rep in 1 2 3; do
  t1=$(awk "BEGIN { a = $(run air 1 "$n" 1); print (a < $t1 ? a : $t1) }")
  t2=$(awk "BEGIN { a = $(run air 1 "$n" 2); print (a < $t2 ? a : $t2) }")
done
echo "air, $n iterations: --jobs 1 ${t1} s, --jobs 2 ${t2} s (shortest of 3), ratio $(awk "BEGIN { printf \"%.2f\", $t2 / $t1 }")"
echo "== load after: $(cut -d' ' -f1-3 /proc/loadavg)"
