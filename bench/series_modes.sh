#!/usr/bin/env bash
# Wall time and bytes written of a generated batch (default 500 analyses,
# two thirds products) in each output mode, with --jobs 2.
#   bench/series_modes.sh [N]
set -euo pipefail
cd "$(dirname "$0")/.."
n=${1:-500}
bin=build/release/duv_runner_multi
[[ -x $bin ]] || { echo "build first: make build" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
ids=$(python3 bench/make_batch.py "$n" "$work/in")
printf '%-22s %10s %14s %8s\n' mode "wall (s)" bytes files
for mode in "all" "all --compress" "brief" "none"; do
  out="$work/out"
  rm -rf "$out"
  # shellcheck disable=SC2086
  t0=$(date +%s%N)
  "$bin" --inputs "$work/in" --outputs "$out" --jobs 2 --series $mode "$ids" >/dev/null
  t1=$(date +%s%N)
  ms=$(( (t1 - t0) / 1000000 ))
  printf '%-22s %6d.%03d %14s %8s\n' "$mode" $((ms / 1000)) $((ms % 1000)) \
    "$(du -sb "$out" | cut -f1)" "$(find "$out" -type f | wc -l)"
done
