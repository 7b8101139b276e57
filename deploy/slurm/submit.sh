#!/bin/bash
# Submits a batch as a Slurm job array, one task per shard, and prints the
# array's job id.
#
#   deploy/slurm/submit.sh TASKS --inputs DIR --outputs DIR (--all | IDS) [options]
#
# TASKS is cut to the number of analyses the batch has (counted with the
# program's --list; none: nothing is submitted). Each task runs
# duv_array.sbatch with the same arguments: one CPU, its shard, its manifest
# in $DUV_MANIFESTS (default: manifests in the folder sbatch is run from).
# Options for sbatch go in its own variables (SBATCH_PARTITION,
# SBATCH_TIMELIMIT, SBATCH_OUTPUT, ...). The program is $DUV_BIN (default:
# duv_runner_multi on the PATH); it must be at the same path on every node.
set -euo pipefail
if [ $# -lt 2 ] || ! [[ $1 =~ ^[1-9][0-9]*$ ]]; then
  sed -n '2,14s/^# \{0,1\}//p' "$0" >&2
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
[ "$tasks" -gt "$n" ] && tasks=$n
DUV_BIN=$bin exec sbatch --parsable --array="0-$((tasks - 1))" \
  "$(dirname "$(readlink -f "$0")")/duv_array.sbatch" "$@"
