#!/bin/bash
# End to end on a single-node Slurm cluster started for the test: the job
# scripts of deploy/slurm run a generated batch of 24 analyses as an array
# of three tasks into one Outputs folder; the results are those of one
# machine, and the shards' manifests hold every analysis once. Then one
# task is cancelled mid-run: what it leaves is whole (no temporary, no
# partial file), and the task submitted again with --resume completes the
# batch, skipping what was done. Last, one probabilistic analysis of 10,000
# iterations runs as an array of four tasks, each a block of its
# iterations, and the --finish job merges them: the outputs are those of one
# process. And the batch of 24 as an array of three tasks, each into a
# results database of its own, which the --finish job merges into the
# database of one machine.
#
#   array_test.sh PROGRAM SOURCE_DIR      (exit 77: skipped, with the reason)
set -euo pipefail
BIN=$(readlink -f "$1")
SRC=$(readlink -f "$2")
. "$SRC/tests/slurm/slurm_cluster.sh"

why=$(slurm_missing)
if [ -n "$why" ]; then echo "SKIP: $why"; exit 77; fi
/usr/bin/python3 -c 'import openpyxl' 2>/dev/null || { echo "SKIP: python3-openpyxl not installed"; exit 77; }

W=$(mktemp -d -t duv-slurm.XXXXXX)
chmod 755 "$W"
cleanup() { slurm_down; if [ "${KEEP:-}" != 1 ]; then rm -rf "$W" "${D:-}"; fi; }
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; for f in "$W"/logs/*.log; do [ -e "$f" ] && { echo "== $f"; cat "$f"; }; done >&2; exit 1; }
step() { echo "[$(date +%T)] $*"; }

step "starting the cluster"
slurm_up
mkdir -p "$W/logs"
export DUV_BIN=$BIN SBATCH_OUTPUT="$W/logs/%A_%a.log"

step "batch of 24, one machine"
/usr/bin/python3 "$SRC/bench/make_batch.py" 24 "$W/Inputs" >/dev/null
"$BIN" --inputs "$W/Inputs" --outputs "$W/One" --all --jobs 2 >/dev/null
common=(--inputs "$W/Inputs" --all)

# Whether folder $2 holds what the one-machine run wrote, exactly.
same_as_one() {
  /usr/bin/python3 "$SRC/tests/slurm/same_outputs.py" "$W/One" "$1" || return 1
  local tool="$SRC/../shared/tools/compare_outputs.py"
  if [ -f "$tool" ]; then
    /usr/bin/python3 "$tool" "$W/One" "$1" --rtol 0 --atol 0 | tail -1 | grep -q " 0 failed" || return 1
  fi
}
# The rows of the manifests in folder $1 (no headers), checked to start with
# the header; each analysis once.
manifest_rows() {
  local f
  for f in "$1"/shard-*-of-3.csv; do
    [ "$(head -1 "$f")" = "analysis_id,kind,status,seconds,message" ] || fail "$f: header"
    tail -n +2 "$f"
  done
}
ids() { seq 1 24 | sort; }

step "array of three tasks"
cd "$W"
JID=$(DUV_MANIFESTS="$W/manifests" "$SRC/deploy/slurm/submit.sh" 3 "${common[@]}" --outputs "$W/Shared")
slurm_wait "$JID" 90 || fail "array $JID did not end"
[ "$(slurm_states "$JID")" = "$(printf '0 COMPLETED 0:0\n1 COMPLETED 0:0\n2 COMPLETED 0:0')" ] ||
  fail "array $JID: $(slurm_states "$JID")"
same_as_one "$W/Shared" || fail "the array's outputs differ from one machine's"
rows=$(manifest_rows "$W/manifests")
[ "$(cut -d, -f1 <<<"$rows" | sort)" = "$(ids)" ] || fail "manifests: $rows"
[ "$(cut -d, -f3 <<<"$rows" | sort -u)" = done ] || fail "manifests: $rows"
[ "$(grep -c ,article, <<<"$rows")" = 8 ] || fail "manifests: kinds: $rows"

step "array again, task 1 cancelled mid-run"
shard1=$("$BIN" "${common[@]}" --list --shard-index 1 --shard-count 3 | sort)
n1=$(wc -l <<<"$shard1")
workbooks_of_shard1() {
  local id n=0
  for id in $shard1; do [ -e "$W/Cancel/DUV_Results_Analysis_ID_$id.xlsx" ] && n=$((n + 1)); done
  echo "$n"
}
JID=$(DUV_MANIFESTS="$W/manifests2" "$SRC/deploy/slurm/submit.sh" 3 "${common[@]}" --outputs "$W/Cancel")
end=$((SECONDS + 60))
until [ "$(workbooks_of_shard1)" -ge 2 ]; do
  [ $SECONDS -lt $end ] || fail "task 1 did not get going"
  sleep 0.02
done
scancel "${JID}_1"
slurm_wait "$JID" 60 || fail "array $JID did not end"
state1=$(slurm_states "$JID" | awk '$1 == 1 {print $2}')
[ "$state1" = CANCELLED ] || fail "task 1 ended $state1 before it was cancelled; see $(slurm_states "$JID")"
done1=$(workbooks_of_shard1)
[ "$done1" -lt "$n1" ] || fail "task 1 had finished"
step "task 1 cancelled with $done1 of $n1 analyses done"
# Nothing half-written: no temporary, and every file there is whole.
hidden=$(find "$W/Cancel" -name '.*' | head -3)
[ -z "$hidden" ] || fail "left behind: $hidden"
mkdir "$W/Partial"
for f in "$W/Cancel"/*; do ln -s "$W/One/$(basename "$f")" "$W/Partial/"; done
/usr/bin/python3 "$SRC/tests/slurm/same_outputs.py" "$W/Partial" "$W/Cancel" >/dev/null ||
  fail "a file of the cancelled task is not whole"
inode_before=$(stat -c '%n %i' "$W/Cancel"/DUV_Results_*.xlsx | sort)

step "task 1 submitted again with --resume"
JID2=$(DUV_MANIFESTS="$W/manifests2" sbatch --parsable --array=1 \
  "$SRC/deploy/slurm/duv_array.sbatch" "${common[@]}" --outputs "$W/Cancel" --shard-count 3 --resume)
slurm_wait "$JID2" 60 || fail "task $JID2 did not end"
[ "$(slurm_states "$JID2")" = "1 COMPLETED 0:0" ] || fail "resumed task: $(slurm_states "$JID2")"
same_as_one "$W/Cancel" || fail "the resumed batch's outputs differ from one machine's"
rows=$(manifest_rows "$W/manifests2")
[ "$(cut -d, -f1 <<<"$rows" | sort)" = "$(ids)" ] || fail "manifests after resume: $rows"
m1=$(tail -n +2 "$W/manifests2/shard-1-of-3.csv")
[ "$(grep -c ',skipped,' <<<"$m1")" = "$done1" ] || fail "resumed manifest: $m1"
[ "$(grep -c ',done,' <<<"$m1")" = $((n1 - done1)) ] || fail "resumed manifest: $m1"
# The analyses done before were not written again.
while read -r name inode; do
  [ "$(stat -c %i "$name")" = "$inode" ] || fail "$name was written again"
done <<<"$inode_before"
step "one analysis, 10,000 iterations, in four tasks and the merge"
mkdir "$W/Prob"
cp "$W/Inputs"/*.csv "$W/Prob/"
cat >"$W/Prob/tbl_Analysis_Distributions.csv" <<'EOF'
Analysis_ID,Table,Parameter,Receptor_ID,Distribution,P1,P2,P3,P4,Lower,Upper
1,Saved_Analyses,FQcr,,triangular,52,104,260,,,
1,Receptors,BW,8,normal,80,15,,,45,150
1,Receptors,Inhal_During,8,uniform,0.8,1.4,,,,
1,Receptors,SABW_body,8,uniform,0.02,0.03,,,,
EOF
prob=(--inputs "$W/Prob" --iterations 10000 --series none 1)
"$BIN" "${prob[@]}" --outputs "$W/ProbOne" --jobs 1 >/dev/null
JID=$(DUV_MANIFESTS="$W/manifests3" "$SRC/deploy/slurm/submit.sh" 4 "${prob[@]}" \
  --outputs "$W/ProbShared" 2>"$W/submit.err")
FIN=$(sed -n 's/^submit.sh: job \([0-9]*\) runs --finish.*/\1/p' "$W/submit.err")
[ -n "$FIN" ] || fail "no --finish job: $(cat "$W/submit.err")"
slurm_wait "$JID" 120 || fail "array $JID did not end"
[ "$(slurm_states "$JID" | awk '{print $2, $3}' | sort -u)" = "COMPLETED 0:0" ] ||
  fail "array $JID: $(slurm_states "$JID")"
[ "$(slurm_states "$JID" | wc -l)" = 4 ] || fail "array $JID: $(slurm_states "$JID")"
slurm_wait "$FIN" 120 || fail "the --finish job $FIN did not end"
scontrol -o show job "$FIN" | grep -q 'JobState=COMPLETED .*ExitCode=0:0' ||
  fail "the --finish job: $(scontrol -o show job "$FIN")"
/usr/bin/python3 "$SRC/tests/slurm/same_outputs.py" "$W/ProbOne" "$W/ProbShared" \
  --ignore-run-time || fail "the merged outputs differ from one process'"
[ ! -e "$W/ProbShared/DUV_Blocks" ] || fail "the blocks are left after the merge"
for i in 0 1 2 3; do
  grep -q "^1,product,done,.*block $((i + 1)) of 4 " "$W/manifests3/shard-$i-of-4.csv" ||
    fail "manifest of shard $i: $(cat "$W/manifests3/shard-$i-of-4.csv")"
done

step "array of three tasks into per-shard databases, merged by --finish"
db=(--series none --workbooks none)
"$BIN" "${common[@]}" "${db[@]}" --jobs 2 --outputs "$W/DbOne" --results-db "$W/one.db" >/dev/null
JID=$(DUV_MANIFESTS="$W/manifests4" "$SRC/deploy/slurm/submit.sh" 3 "${common[@]}" "${db[@]}" \
  --results-db "$W/db/results_%i.db" --outputs "$W/DbShared" 2>"$W/submit4.err")
FIN=$(sed -n 's/^submit.sh: job \([0-9]*\) runs --finish.*/\1/p' "$W/submit4.err")
[ -n "$FIN" ] || fail "no --finish job: $(cat "$W/submit4.err")"
slurm_wait "$JID" 90 || fail "array $JID did not end"
[ "$(slurm_states "$JID" | awk '{print $2, $3}' | sort -u)" = "COMPLETED 0:0" ] ||
  fail "array $JID: $(slurm_states "$JID")"
slurm_wait "$FIN" 60 || fail "the --finish job $FIN did not end"
scontrol -o show job "$FIN" | grep -q 'JobState=COMPLETED .*ExitCode=0:0' ||
  fail "the --finish job: $(scontrol -o show job "$FIN")"
for i in 0 1 2; do [ -s "$W/db/results_$i.db" ] || fail "shard $i wrote no database"; done
/usr/bin/python3 "$SRC/tests/batch/results_db_runs.py" --same-db "$W/one.db" \
  "$W/db/results_all.db" || fail "the merged database differs from one machine's"

step "passed"
