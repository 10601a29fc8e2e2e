#!/usr/bin/env bash
# A fleet run as a real Slurm job array on a single-node cluster started
# here: munged with a key made for the test, slurmctld and slurmd with a
# slurm.conf written for it, all in a scratch directory and in a network
# namespace of their own, so nothing but loopback exists for them. The
# array's shards are merged and must equal a one-process run byte for byte.
# Every daemon started is stopped on the way out, whatever happens.
#
# Usage: slurm_round_trip.sh VQ_FLEET BATCH_SCRIPT
set -euo pipefail
SKIP=77

if [ "$(id -u)" -ne 0 ]; then
    echo "skipped: the daemons need root (slurmd starts jobs as their user; a network namespace needs CAP_SYS_ADMIN)"
    exit $SKIP
fi
for program in munged mungekey slurmctld slurmd sbatch sinfo unshare ip; do
    command -v "$program" >/dev/null || { echo "skipped: $program is not installed (scripts/install-deps fleet)"; exit $SKIP; }
done
# Into namespaces of our own: a network with loopback alone (the daemons
# listen on every address they have, and here that is loopback), and a
# process tree whose first process is this script, so that when it ends the
# kernel ends everything started inside, the jobs' step daemons included.
if [ -z "${VQ_FLEET_NAMESPACES:-}" ]; then
    namespaces=(unshare --net --pid --fork --mount-proc)
    if ! "${namespaces[@]}" true 2>/dev/null; then
        echo "skipped: cannot make network and process namespaces here, and the daemons must not listen beyond loopback"
        exit $SKIP
    fi
    exec "${namespaces[@]}" env VQ_FLEET_NAMESPACES=1 "$0" "$@"
fi
ip link set lo up
# glibc's getaddrinfo (AI_ADDRCONFIG) counts 127.0.0.1 as no address at all,
# and the daemons resolve nothing without one; a second loopback address will do.
ip addr add 127.0.0.2/8 dev lo

vq_fleet=$(realpath "$1")
batch_script=$(realpath "$2")

# The scratch root may be passed through (mode 711) but not listed; munged
# requires every directory above its socket to be passable by all.
scratch=$(mktemp -d /tmp/vq-fleet-slurm.XXXXXX)
chmod 0711 "$scratch"
mkdir -m 0700 "$scratch/munge-private" "$scratch/state" "$scratch/spool" "$scratch/log" "$scratch/work"
mkdir -m 0711 "$scratch/munge-socket"

daemons=()
stop_daemons() {
    local status=$?
    for pid in "${daemons[@]}"; do
        kill -TERM "$pid" 2>/dev/null || true
    done
    for pid in "${daemons[@]}"; do
        wait "$pid" 2>/dev/null || true
    done
    if [ "$status" -ne 0 ]; then
        echo "--- slurmctld log"; tail -n 20 "$scratch/log/slurmctld.log" 2>/dev/null || true
        echo "--- slurmd log"; tail -n 20 "$scratch/log/slurmd.log" 2>/dev/null || true
        echo "--- munged log"; tail -n 5 "$scratch/munge-private/munged.log" 2>/dev/null || true
        for out in "$scratch"/work/task-*.out; do
            [ -f "$out" ] && { echo "--- $(basename "$out")"; tail -n 5 "$out"; }
        done
    fi
    rm -rf "$scratch"
    exit "$status"
}
trap stop_daemons EXIT
# Each daemon runs in the foreground as a child of this script, its output in LOG.
start_daemon() {
    local log=$1
    shift
    "$@" >"$log" 2>&1 &
    daemons+=($!)
}

# munge: a fresh key, readable by its owner alone.
mungekey --create --keyfile="$scratch/munge-private/munge.key"
chmod 0400 "$scratch/munge-private/munge.key"
start_daemon "$scratch/log/munged.out" munged --foreground --socket="$scratch/munge-socket/munge.socket" \
    --key-file="$scratch/munge-private/munge.key" --log-file="$scratch/munge-private/munged.log" \
    --pid-file="$scratch/munge-private/munged.pid" --seed-file="$scratch/munge-private/munged.seed"
for _ in $(seq 50); do [ -S "$scratch/munge-socket/munge.socket" ] && break; sleep 0.1; done

cpus=$(nproc)
cat >"$scratch/slurm.conf" <<CONF
ClusterName=vqfleet
SlurmctldHost=localhost(127.0.0.1)
SlurmctldPort=6917
SlurmdPort=6918
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
AuthInfo=socket=$scratch/munge-socket/munge.socket
CredType=cred/munge
StateSaveLocation=$scratch/state
SlurmdSpoolDir=$scratch/spool
SlurmctldPidFile=$scratch/state/slurmctld.pid
SlurmdPidFile=$scratch/spool/slurmd.pid
SlurmctldLogFile=$scratch/log/slurmctld.log
SlurmdLogFile=$scratch/log/slurmd.log
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
JobCompType=jobcomp/none
MpiDefault=none
SchedulerType=sched/backfill
SelectType=select/cons_tres
SelectTypeParameters=CR_Core
ReturnToService=2
NodeName=localhost NodeAddr=127.0.0.1 CPUs=$cpus State=UNKNOWN
PartitionName=fleet Nodes=localhost Default=YES MaxTime=INFINITE State=UP
CONF
export SLURM_CONF=$scratch/slurm.conf
start_daemon "$scratch/log/slurmctld.out" slurmctld -D -i
start_daemon "$scratch/log/slurmd.out" slurmd -D -N localhost
daemons_alive() {
    for pid in "${daemons[@]}"; do
        kill -0 "$pid" 2>/dev/null || return 1
    done
}
node_idle() { timeout 5 sinfo -h -o %T 2>/dev/null | grep -qx idle; }
for _ in $(seq 100); do
    node_idle && break
    daemons_alive || { echo "FAIL: a daemon died while the cluster was coming up"; exit 1; }
    sleep 0.2
done
node_idle || { echo "FAIL: the node never came up idle"; exit 1; }

cd "$scratch/work"
"$vq_fleet" generate --trips 30 --seed 12 --out trips.gpx
"$vq_fleet" run --quiet --workers 2 --out whole --report whole.html trips.gpx >/dev/null

# The tasks run where sbatch was called, so every run names the input alike.
shards=3
VQ_FLEET=$vq_fleet timeout 120 sbatch --wait --quiet --array=0-$((shards - 1)) --cpus-per-task=1 \
    --output=task-%a.out "$batch_script" shards trips.gpx
for task in $(seq 0 $((shards - 1))); do
    [ -f "shards/shard-$task/fleet.json" ] || { echo "FAIL: shard $task wrote no fleet.json"; cat "task-$task.out"; exit 1; }
done
"$vq_fleet" merge shards/shard-* --out merged --report merged.html >/dev/null

if ! diff -r whole merged; then
    echo "FAIL: the merged shards differ from the one-process run"
    exit 1
fi
cmp whole.html merged.html || { echo "FAIL: the merged report differs"; exit 1; }
echo "the array's $shards shards merged into exactly the one-process run"
