#!/usr/bin/env bash
# A generated batch run two ways on this machine, with the wall times side
# by side: one process with --jobs 2, and a Slurm job array of TASKS tasks of
# one CPU each (deploy/slurm, on a single-node cluster started for it; needs
# root and the Slurm packages). Prints the load before each run (the machine
# may be shared), the CPU time of each way (the program and its workers),
# each shard's expected work and time, and the array's overhead over the
# single process.
#
# On a machine others load too, the wall times favour the array where the
# kernel shares the CPUs between sessions (autogroup): each array task is a
# session of its own, the single process one session.
#
#   bench/scale.sh [ANALYSES (1000)] [TASKS (4)]
set -euo pipefail
cd "$(dirname "$0")/.."
SRC=$(pwd)
n=${1:-1000}
tasks=${2:-4}
BIN=$SRC/build/release/duv_runner_multi
[ -x "$BIN" ] || { cmake --preset release >/dev/null && cmake --build --preset release -j 2 --target duv_runner_multi >/dev/null; }
. tests/slurm/slurm_cluster.sh
why=$(slurm_missing)
[ -z "$why" ] || { echo "cannot run the array: $why" >&2; exit 1; }

W=$(mktemp -d -t duv-scale.XXXXXX)
chmod 755 "$W"
trap 'slurm_down; rm -rf "$W" "${D:-}"' EXIT
now() { date +%s.%N; }
calc() { awk "BEGIN { printf \"%.${2:-2}f\", $1 }"; }  # EXPRESSION [DECIMALS]
load() { echo "load average $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) CPUs"; }

# The program, its CPU time (its own and its workers', user and system)
# written to $W/cpu/<array task, or $TIMED_AS>.
mkdir "$W/cpu"
cat > "$W/timed" <<TIMED
#!/bin/bash
"$BIN" "\$@"; rc=\$?
times > "$W/cpu/\${SLURM_ARRAY_TASK_ID:-\${TIMED_AS:-other}}"  # line 2: the children's
exit \$rc
TIMED
chmod +x "$W/timed"
cpu() {  # total CPU seconds of the given files
  awk 'FNR == 2' "$@" | tr -s ' ms' '   ' |
    awk '{ t += 60 * $1 + $2 + 60 * $3 + $4 } END { printf "%.1f", t }'
}

/usr/bin/python3 bench/make_batch.py "$n" "$W/Inputs" >/dev/null
echo "batch: $n analyses ($("$BIN" --inputs "$W/Inputs" --all --list | wc -l) listed)"

echo "== one process, --jobs 2 ($(load))"
t0=$(now)
TIMED_AS=one "$W/timed" --inputs "$W/Inputs" --outputs "$W/One" --all --jobs 2 >/dev/null
t1=$(now)
single=$(calc "$t1 - $t0")
echo "wall ${single} s, CPU $(cpu "$W/cpu/one") s; load after: $(load)"

slurm_up
mkdir "$W/logs"
echo "== Slurm array of $tasks tasks, one CPU each ($(load))"
cd "$W"
t0=$(now)
JID=$(DUV_BIN=$W/timed SBATCH_OUTPUT="$W/logs/%a.log" DUV_MANIFESTS="$W/manifests" \
  "$SRC/deploy/slurm/submit.sh" "$tasks" --inputs "$W/Inputs" --outputs "$W/Array" --all)
slurm_wait "$JID" 3600
t1=$(now)
array=$(calc "$t1 - $t0")
slurm_states "$JID" | awk '{print "task " $1 ": " $2 " " $3}'
for f in "$W"/logs/*.log; do
  echo "$(grep '^Shard index' "$f" | sed 's/ (Slurm array task [^)]*)//'); $(grep '^Time to run' "$f")"
done
largest=$(grep -h '^Shard index' "$W"/logs/*.log |
  sed -E 's/.*expected work ([0-9]+) of ([0-9]+).*/\1 \2/' | sort -n | tail -1)
echo "largest shard: ${largest% *} of ${largest#* } expected work" \
  "($(calc "100 * ${largest% *} / ${largest#* }" 1) %; an even share is" \
  "$(calc "100 / $tasks" 1) %)"
echo "wall ${array} s (submission to the last task's end), CPU $(cpu "$W"/cpu/[0-9]*) s;" \
  "load after: $(load)"
echo "array over one process: wall $(calc "100 * ($array - $single) / $single" 1) %," \
  "CPU $(calc "100 * ($(cpu "$W"/cpu/[0-9]*) - $(cpu "$W/cpu/one")) / $(cpu "$W/cpu/one")" 1) %"
same=$(diff <(cd "$W/One" && ls) <(cd "$W/Array" && ls) >/dev/null && echo yes || echo NO)
echo "same files: $same ($(ls "$W/Array" | wc -l))"
