#!/bin/bash
# Submits a batch as a Slurm job array, one task per shard, and prints the
# array's job id; then duv_finish.sbatch as a job that starts once every
# task has ended (--finish: the assessments and the report's index from the
# whole batch's results), whose id goes to stderr.
#
#   deploy/slurm/submit.sh TASKS --inputs DIR --outputs DIR (--all | IDS) [options]
#
# TASKS is cut to the number of analyses the batch has (counted with the
# program's --list; none: nothing is submitted), unless --iterations is given:
# then the tasks may also share the iterations of a probabilistic analysis,
# in blocks that the --finish job merges. Each task runs
# duv_array.sbatch with the same arguments: one CPU, its shard, its manifest
# in $DUV_MANIFESTS (default: manifests in the folder sbatch is run from).
# Options for sbatch go in its own variables (SBATCH_PARTITION,
# SBATCH_TIMELIMIT, SBATCH_OUTPUT, ...). The program is $DUV_BIN (default:
# duv_runner_multi on the PATH); it must be at the same path on every node.
set -euo pipefail
if [ $# -lt 2 ] || ! [[ $1 =~ ^[1-9][0-9]*$ ]]; then
  sed -n '2,17s/^# \{0,1\}//p' "$0" >&2
  exit 2
fi
tasks=$1
shift
bin=${DUV_BIN:-duv_runner_multi}
n=$("$bin" --list "$@" | wc -l)
if [ "$n" -eq 0 ]; then
  echo "submit.sh: the batch has no analyses to run; nothing submitted" >&2
  exit 0
fi
sampled=
for a in "$@"; do
  case $a in --iterations|--iterations=*) sampled=yes ;; esac
done
[ -z "$sampled" ] && [ "$tasks" -gt "$n" ] && tasks=$n
here=$(dirname "$(readlink -f "$0")")
array=$(DUV_BIN=$bin sbatch --parsable --array="0-$((tasks - 1))" "$here/duv_array.sbatch" "$@")
echo "$array"
# The finish step takes the folders, --report and the results database (the
# shards' pattern, merged) of the batch's arguments, and --workbooks for the
# analyses it merges from blocks.
finish=()
while [ $# -gt 0 ]; do
  case $1 in
    --inputs|--outputs|--results-db|--workbooks) [ $# -ge 2 ] && finish+=("$1" "$2") && shift ;;
    --inputs=*|--outputs=*|--results-db=*|--workbooks=*|--report) finish+=("$1") ;;
  esac
  shift
done
last=$(DUV_BIN=$bin sbatch --parsable --dependency="afterany:${array%%;*}" \
  "$here/duv_finish.sbatch" "${finish[@]}")
echo "submit.sh: job $last runs --finish once the array $array has ended" >&2
