#!/usr/bin/env bash
# One probabilistic analysis of the example product run two ways on this
# machine: one process with --jobs CPUS, and as a Slurm array of TASKS tasks
# (one CPU each, the iterations shared in blocks) followed by the --finish
# job that merges them, on a single-node cluster started for the purpose
# (tests/slurm/slurm_cluster.sh: root and the Debian Slurm packages).
# Prints both wall times; the outputs are compared.
#
#   bench/slurm_split.sh [BIN] [MODE (sobol | mc)] [N (4096)] [TASKS (4)]
#
# sobol: Saltelli's design with N base rows over six parameters, three of
# them the air model's (M_Acute, AER_Zone1, Vol_Zone1), N (6 + 2)
# evaluations. mc: N iterations of the same six parameters.
set -euo pipefail
cd "$(dirname "$0")/.."
SRC=$PWD
BIN=$(readlink -f "${1:-build/release/duv_runner_multi}")
mode=${2:-sobol}
n=${3:-4096}
tasks=${4:-4}
. "$SRC/tests/slurm/slurm_cluster.sh"
why=$(slurm_missing)
[ -z "$why" ] || { echo "slurm_split.sh: $why" >&2; exit 2; }
W=$(mktemp -d -t duv-split.XXXXXX)
chmod 755 "$W"
trap 'slurm_down; rm -rf "$W" "${D:-}"' EXIT
mkdir "$W/Inputs" "$W/logs"
cp examples/Inputs/*.csv "$W/Inputs/"
rm -f "$W/Inputs/tbl_Analysis_Correlations.csv" "$W/Inputs/tbl_Assessments.csv" \
  "$W/Inputs/tbl_Reference_Values.csv"
cat >"$W/Inputs/tbl_Analysis_Distributions.csv" <<'EOF'
Analysis_ID,Table,Parameter,Receptor_ID,Distribution,P1,P2,P3,P4,Lower,Upper
1,Saved_Analyses,M_Acute,,lognormal,12.5,1.8,,,1,100
1,Saved_Analyses,AER_Zone1,,uniform,0.3,1.5,,,,
1,Saved_Analyses,Vol_Zone1,,uniform,20,60,,,,
1,Saved_Analyses,FQcr,,triangular,52,104,260,,,
1,Receptors,BW,8,normal,80,15,,,45,150
1,Receptors,Inhal_During,8,uniform,0.8,1.4,,,,
EOF
args=(--inputs "$W/Inputs" --series none --iterations "$n" 1)
[ "$mode" = sobol ] && args+=(--sensitivity sobol)
now() { date +%s.%N; }
cpus=$(nproc)
echo "== $BIN, $mode, N $n, load $(cut -d' ' -f1-3 /proc/loadavg), $cpus cores"
t0=$(now)
"$BIN" "${args[@]}" --outputs "$W/One" --jobs "$cpus" >/dev/null
t1=$(now)
echo "one process, --jobs $cpus: $(echo "$t1 - $t0" | bc) s"
slurm_up
export DUV_BIN=$BIN SBATCH_OUTPUT="$W/logs/%A_%a.log"
t0=$(now)
JID=$(DUV_MANIFESTS="$W/manifests" deploy/slurm/submit.sh "$tasks" "${args[@]}" \
  --outputs "$W/Array" 2>"$W/submit.err")
FIN=$(sed -n 's/^submit.sh: job \([0-9]*\) runs --finish.*/\1/p' "$W/submit.err")
slurm_wait "$JID" 3600
t1=$(now)
slurm_wait "$FIN" 3600
t2=$(now)
echo "array of $tasks tasks: $(echo "$t1 - $t0" | bc) s, then --finish: $(echo "$t2 - $t1" | bc) s" \
  "(total $(echo "$t2 - $t0" | bc) s)"
/usr/bin/python3 tests/slurm/same_outputs.py "$W/One" "$W/Array" --ignore-run-time | tail -1
echo "== load after: $(cut -d' ' -f1-3 /proc/loadavg)"
