#!/usr/bin/env bash
# Builds the benchmarks (Release) and prints the figures: the micro-benchmarks,
# then whole runs: the example batch, a 24-analysis batch and a 500-analysis
# batch with the default --jobs (wall time, peak memory of the process tree),
# and the reading of the input tables of 20000 analyses alone.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake --preset bench >/dev/null
cmake --build --preset bench -j 2 >/dev/null
cmake --preset release >/dev/null
cmake --build --preset release -j 2 >/dev/null

for b in build/bench/*_bench; do
  [[ -x $b ]] || continue
  echo "== $(basename "$b")"
  "$b" --benchmark_counters_tabular=true 2>/dev/null
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
bin=build/release/duv_runner_multi
echo "== example batch (1,2: two products, one article)"
python3 bench/measure.py -- "$bin" --inputs examples/Inputs --outputs "$work/ex" 1,2
ids=$(python3 bench/make_batch.py 20000 "$work/in20000")
echo "== input tables of 20000 analyses alone (an id without analyses: reading only)"
du -b "$work/in20000"/*.csv | awk '{s += $1} END {printf "CSV %.1f MB\n", s / 1048576}'
python3 bench/measure.py -- "$bin" --inputs "$work/in20000" --outputs "$work/out20000" 0
rm -rf "$work/in20000" "$work/out20000"
for n in 1 24 500; do
  ids=$(python3 bench/make_batch.py "$n" "$work/in$n")
  echo "== batch of $n analyses, default --jobs"
  python3 bench/measure.py -- "$bin" --inputs "$work/in$n" --outputs "$work/out$n" "$ids"
  rm -rf "$work/out$n"
done
