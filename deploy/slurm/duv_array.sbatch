#!/bin/bash
# One task of a Slurm job array runs one shard of a batch. The script passes
# --shard-from-env, so the program finds its shard in the task's environment
# (SLURM_ARRAY_TASK_ID among the array's indices, SLURM_ARRAY_TASK_COUNT),
# and every task of
#
#   sbatch --array=0-15 duv_array.sbatch --inputs /data/Inputs --outputs /data/Outputs --all
#
# runs its sixteenth of the batch into the one Outputs folder (submit.sh
# sizes the array from the batch). Arguments are the program's; the script
# adds --jobs (the task's CPUs) and --manifest (one file per shard, in
# $DUV_MANIFESTS, default ./manifests) unless given.
#
# Requeued (--requeue: preempted, a node lost), a task resumes: analyses
# whose outputs are complete are skipped. To run one task again by hand,
# make its task id its shard:
#
#   sbatch --array=5 duv_array.sbatch --shard-count 16 --resume ...
#
# The program is $DUV_BIN (default: duv_runner_multi on the PATH).
#SBATCH --job-name=duv
#SBATCH --cpus-per-task=1
#SBATCH --requeue
#SBATCH --open-mode=append
set -eu

jobs=yes manifest=yes resume= from_env=yes
for a in "$@"; do
  case $a in
    --shard-index|--shard-index=*|--shard-from-env) from_env= ;;
    -j*|--jobs|--jobs=*) jobs= ;;
    --manifest|--manifest=*) manifest= ;;
    --resume) resume=given ;;
  esac
done
args=()
[ -n "$from_env" ] && args+=(--shard-from-env)
[ -n "$jobs" ] && args+=(--jobs "${SLURM_CPUS_PER_TASK:-1}")
[ -n "$manifest" ] && args+=(--manifest "${DUV_MANIFESTS:-manifests}/shard-%i-of-%n.csv")
[ -z "$resume" ] && [ "${SLURM_RESTART_COUNT:-0}" -gt 0 ] && args+=(--resume)

# exec: a cancel's SIGTERM reaches the program itself, which stops its
# workers and removes their temporaries before it ends.
exec "${DUV_BIN:-duv_runner_multi}" "${args[@]}" "$@"
