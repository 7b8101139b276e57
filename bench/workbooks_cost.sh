#!/usr/bin/env bash
# The per-analysis cost of the results workbooks, and of the results
# database: a generated batch (default 500 analyses, two thirds products)
# with --series none and --jobs 2, run R times (default 3) in each of three
# ways; the best wall time of each, its CPU time (the program and its
# workers) and the bytes written.
#   bench/workbooks_cost.sh [N] [R]
set -euo pipefail
cd "$(dirname "$0")/.."
n=${1:-500}
reps=${2:-3}
bin=$PWD/build/release/duv_runner_multi
[[ -x $bin ]] || { echo "build first: make build" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
python3 bench/make_batch.py "$n" "$work/in" >/dev/null
printf '%-34s %9s %9s %12s %12s %12s\n' way "wall (s)" "cpu (s)" "ms/analysis" "cpu ms/an." bytes
for way in "workbooks" "workbooks + --results-db" "--workbooks none --results-db"; do
  case $way in
    "workbooks") extra=() ;;
    "workbooks + --results-db") extra=(--results-db "$work/r.db") ;;
    *) extra=(--workbooks none --results-db "$work/r.db") ;;
  esac
  best_wall=""; best_cpu=""
  for _ in $(seq "$reps"); do
    rm -rf "$work/out" "$work"/r.db*
    /usr/bin/time -f '%e %U %S' -o "$work/time" \
      "$bin" --inputs "$work/in" --outputs "$work/out" --jobs 2 --series none --progress never \
      --all "${extra[@]}" >/dev/null
    read -r wall user sys <"$work/time"
    cpu=$(awk -v u="$user" -v s="$sys" 'BEGIN { print u + s }')
    if [[ -z $best_wall ]] || awk -v a="$wall" -v b="$best_wall" 'BEGIN { exit !(a < b) }'; then
      best_wall=$wall; best_cpu=$cpu
    fi
  done
  bytes=$(du -cb "$work/out" "$work"/r.db* 2>/dev/null | tail -1 | cut -f1 || true)
  awk -v w="$way" -v t="$best_wall" -v c="$best_cpu" -v n="$n" -v b="$bytes" \
    'BEGIN { printf "%-34s %9.2f %9.2f %12.2f %12.2f %12d\n", w, t, c, 1000 * t / n, 1000 * c / n, b }'
done
