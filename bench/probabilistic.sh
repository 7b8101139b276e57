#!/usr/bin/env bash
# The probabilistic mode on the example inputs: iterations per second in one
# worker (micro-benchmark), then the wall time of 1,000 iterations of the
# product (1) and the article (2), each alone and both together, with 2
# workers (each analysis' iterations run in its own worker). The load of the
# machine is printed with the figures: other work on the cores slows them.
#   bench/probabilistic.sh [ITERATIONS]
set -euo pipefail
cd "$(dirname "$0")/.."
n=${1:-1000}
cmake --preset bench >/dev/null
cmake --build --preset bench -j 2 --target probabilistic_bench >/dev/null
cmake --preset release >/dev/null
cmake --build --preset release -j 2 --target duv_runner_multi >/dev/null
echo "== load before: $(cut -d' ' -f1-3 /proc/loadavg), $(nproc) cores"
build/bench/probabilistic_bench --benchmark_counters_tabular=true 2>/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
bin=build/release/duv_runner_multi
for ids in 1 2 1,2; do
  echo "== $n iterations, ids $ids, --jobs 2, --series none (load $(cut -d' ' -f1 /proc/loadavg))"
  python3 bench/measure.py -- "$bin" --inputs examples/Inputs --outputs "$work/out" --jobs 2 \
    --series none --iterations "$n" "$ids" | grep -v "Complete"
  rm -rf "$work/out"
done
echo "== load after: $(cut -d' ' -f1-3 /proc/loadavg)"
