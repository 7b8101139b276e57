#!/bin/bash
# The last step of a batch run as a Slurm job array: once every task has
# ended (submit.sh submits this job with --dependency=afterany on the
# array), `duv_runner_multi --finish` writes from the Outputs folder what
# needs every shard's results: the outputs of each probabilistic analysis
# whose iterations the tasks shared in blocks (merged, as many at once as
# the job has CPUs), the assessments of tbl_Assessments.csv and, with
# --report, the report's index. Arguments: --inputs DIR --outputs DIR
# [--report]. The program is $DUV_BIN (default: duv_runner_multi on the PATH).
#SBATCH --job-name=duv-finish
#SBATCH --cpus-per-task=1
#SBATCH --open-mode=append
set -eu
jobs=yes
for a in "$@"; do
  case $a in -j*|--jobs|--jobs=*) jobs= ;; esac
done
args=()
[ -n "$jobs" ] && args+=(--jobs "${SLURM_CPUS_PER_TASK:-1}")
exec "${DUV_BIN:-duv_runner_multi}" --finish "${args[@]}" "$@"
