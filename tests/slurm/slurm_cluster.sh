# A single-node Slurm cluster of its own for a test (source this file): its
# own munge key and socket, state and spool folders and ports, so that it
# neither needs nor disturbs a cluster that may already run on the machine.
#
#   trap slurm_down EXIT    # before slurm_up, so that a failed start is cleaned up
#   slurm_up                # sets D (its folder), SLURM_CONF, SLURM_PIDS
#   JID=$(sbatch --parsable --array=0-2 ...); slurm_wait "$JID" 120
#   slurm_down
#
# Needs root (slurmd starts jobs as their user) and the Debian packages
# slurmctld, slurmd, slurm-client and munge.

# What is missing to run a cluster here, or nothing.
slurm_missing() {
  local c
  for c in slurmctld slurmd sbatch squeue scancel scontrol sinfo munged mungekey; do
    command -v "$c" >/dev/null 2>&1 || { echo "$c not installed (Debian packages slurmctld slurmd slurm-client munge)"; return; }
  done
  [ "$(id -u)" -eq 0 ] || echo "not root (slurmd must start jobs as their user)"
}

# Two free TCP ports on the loopback address.
free_ports() {
  /usr/bin/python3 - <<'PY'
import socket
ss = [socket.socket() for _ in range(2)]
for s in ss:
    s.bind(("127.0.0.1", 0))
print(" ".join(str(s.getsockname()[1]) for s in ss))
PY
}

slurm_up() {
  D=$(mktemp -d -t slurm-test.XXXXXX); chmod 755 "$D"; mkdir -m 755 "$D/munge"  # munged: o+x on socket dirs
  mkdir "$D/state" "$D/spool" "$D/jobs"
  local H MEM end ports
  H=$(hostname -s)
  MEM=$(( $(awk '/MemTotal/{print int($2/1024)}' /proc/meminfo) - 1024 ))
  ports=($(free_ports))
  mungekey --create --keyfile="$D/munge/munge.key" || return 1
  cat > "$D/slurm.conf" <<CONF
ClusterName=test
SlurmctldHost=$H(127.0.0.1)
SlurmctldPort=${ports[0]}
SlurmdPort=${ports[1]}
SlurmUser=root
AuthInfo=socket=$D/munge/munge.socket
StateSaveLocation=$D/state
SlurmdSpoolDir=$D/spool
SlurmctldPidFile=$D/slurmctld.pid
SlurmdPidFile=$D/slurmd.pid
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
SelectType=select/cons_tres
SelectTypeParameters=CR_Core
SchedulerParameters=batch_sched_delay=0
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
JobCompType=jobcomp/filetxt
JobCompLoc=$D/jobcomp.txt
MpiDefault=none
MailProg=/bin/true
ReturnToService=2
KillWait=5
NodeName=$H NodeAddr=127.0.0.1 CPUs=$(nproc) RealMemory=$MEM State=UNKNOWN
PartitionName=test Nodes=ALL Default=YES MaxTime=INFINITE State=UP
CONF
  export SLURM_CONF="$D/slurm.conf"
  munged -F --socket="$D/munge/munge.socket" --key-file="$D/munge/munge.key" \
    --pid-file="$D/munge/munged.pid" --seed-file="$D/munge/munged.seed" >"$D/munged.log" 2>&1 &
  SLURM_PIDS=$!
  for _ in $(seq 50); do [ -S "$D/munge/munge.socket" ] && break; sleep 0.1; done
  slurmctld -D >"$D/slurmctld.log" 2>&1 & SLURM_PIDS="$! $SLURM_PIDS"
  slurmd -D >"$D/slurmd.log" 2>&1 & SLURM_PIDS="$! $SLURM_PIDS"
  end=$((SECONDS + 30))
  while [ $SECONDS -lt $end ]; do
    [ "$(sinfo -h -o %T 2>/dev/null)" = idle ] && return 0
    sleep 0.2
  done
  echo "slurm not up, see $D/*.log" >&2
  return 1
}

# JOBID TIMEOUT_S: 0 once no task of the job is pending, running or completing.
slurm_wait() {
  local end=$((SECONDS + $2)) out
  while [ $SECONDS -lt $end ]; do
    if out=$(squeue -h -j "$1" -o %i 2>&1); then [ -z "$out" ] && return 0
    else case $out in *"Invalid job id"*) return 0;; esac; fi
    sleep 0.3
  done
  return 1
}

# JOBID: "task state exit" per task, one line each, by task id.
slurm_states() {
  scontrol -o show job "$1" | sed -E 's/.*ArrayTaskId=([0-9]+).*JobState=([A-Z_]+).*ExitCode=([0-9:]+).*/\1 \2 \3/' | sort -n
}

# Jobs outlive slurmd: cancel and drain them first, then the daemons by pid.
slurm_down() {
  local p
  if [ -n "${SLURM_PIDS:-}" ]; then
    squeue -h -o %F 2>/dev/null | sort -u | xargs -r scancel 2>/dev/null || true
    for _ in $(seq 60); do [ -z "$(squeue -h 2>/dev/null)" ] && break; sleep 0.5; done
  fi
  for p in ${SLURM_PIDS:-}; do kill -TERM "$p" 2>/dev/null || true; done
  for p in ${SLURM_PIDS:-}; do
    for _ in $(seq 100); do kill -0 "$p" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "$p" 2>/dev/null || true
  done
  SLURM_PIDS=
  return 0
}
