#!/bin/bash
# SPDX-License-Identifier: MIT
# Submits the Slurm recipe, made small, to a real Slurm: one controller and
# one node on 127.0.0.1 in this (throwaway) system, which needs slurm-wlm,
# munge and lattice-run installed and root to run it; then compares the
# merge's table and summary with one lattice-run's, byte for byte.
# Usage: tests/slurm_recipe.sh RECIPE WORK_FOLDER
# Exits 77 (skipped), with the reason, where the cluster cannot come up;
# 1 where it is up and the recipe fails or its results differ.
set -euo pipefail
recipe=$1
work=$2
say() { echo "slurm: $*"; }
skip() {
  say "SKIPPED: $*"
  for log in /var/log/slurm/slurmctld.log /var/log/slurm/slurmd.log; do
    [[ -s $log ]] && tail -5 "$log" | sed "s|^|slurm: ${log##*/}: |"
  done
  exit 77
}

daemons_down() {
  scontrol shutdown >/dev/null 2>&1 || true
  sleep 1
  for pidfile in /run/slurmd.pid /run/slurmctld.pid /run/munge/munged.pid; do
    [[ -s $pidfile ]] && kill "$(cat "$pidfile")" 2>/dev/null || true
  done
}
trap daemons_down EXIT

mkdir -p /etc/slurm /var/spool/slurmctld /var/spool/slurmd /var/log/slurm /run/munge
cat >/etc/slurm/slurm.conf <<'CONF'
ClusterName=proof
SlurmctldHost=localhost(127.0.0.1)
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
CredType=cred/munge
StateSaveLocation=/var/spool/slurmctld
SlurmdSpoolDir=/var/spool/slurmd
SlurmctldPidFile=/run/slurmctld.pid
SlurmdPidFile=/run/slurmd.pid
SlurmctldLogFile=/var/log/slurm/slurmctld.log
SlurmdLogFile=/var/log/slurm/slurmd.log
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
SchedulerType=sched/backfill
SelectType=select/cons_tres
SelectTypeParameters=CR_CPU
MpiDefault=none
ReturnToService=2
SlurmdParameters=config_overrides
NodeName=proofnode NodeHostname=localhost NodeAddr=127.0.0.1 CPUs=2 State=UNKNOWN
PartitionName=proof Nodes=proofnode Default=YES MaxTime=INFINITE State=UP
CONF

# munge: the key its package made, or a new one.
[[ -s /etc/munge/munge.key ]] || mungekey --create >/dev/null
chown -R munge:munge /etc/munge /run/munge /var/lib/munge /var/log/munge 2>/dev/null || true
runuser -u munge -- munged || skip "munged does not start"
slurmctld || skip "slurmctld does not start"
slurmd -N proofnode || skip "slurmd does not start"
for ((k = 0; k < 60; k++)); do
  state=$(sinfo -h -N -o %T 2>/dev/null || true)
  [[ $state == idle ]] && break
  sleep 1
done
[[ $state == idle ]] || skip "the node is not idle after 60 s (it is '${state:-unknown}')"
say "a controller and a node up on 127.0.0.1"

# The recipe, small: three shards of a 3 x 2 grid, two replicates, on one
# core each. Every edit must take, or the recipe has changed under the test.
mkdir -p "$work"
cd "$work"
small=(
  's/^SHARDS=50$/SHARDS=3/'
  's/K=0\.1:5:0\.1/K=0.2:0.6:0.2/'
  's/L=64,128,256/L=12,16/'
  's/--replicates 100$/--replicates 2/'
  's/--sweeps 100000 --record-every 100 --burn-in 50000)$/--sweeps 60 --record-every 3 --burn-in 30)/'
  's/^#SBATCH --cpus-per-task=8$/#SBATCH --cpus-per-task=1/'
  's/^#SBATCH --time=04:00:00$/#SBATCH --time=00:10:00/'
)
cp "$recipe" slurm-array.sh
for edit in "${small[@]}"; do
  before=$(md5sum <slurm-array.sh)
  sed -i "$edit" slurm-array.sh
  [[ $(md5sum <slurm-array.sh) != "$before" ]] || { say "the recipe has no line for '$edit'"; exit 1; }
done

# As its header says: run with bash on the "login node", which submits.
bash slurm-array.sh
for ((k = 0; k < 300; k++)); do
  [[ -z $(squeue -h -o %i) ]] && break
  sleep 1
done
[[ -z $(squeue -h -o %i) ]] || { say "jobs still queued after 300 s:"; squeue; exit 1; }
if [[ ! -s table.csv || ! -s summary.csv ]]; then
  say "the merge wrote no table and summary; the logs:"
  tail -n 20 logs/* || true
  exit 1
fi
say "the array ran $(ls shards/*.csv | wc -l) shards and the merge after them: $(grep "^merged" logs/merge-*.out)"

lattice-run coordgame-a --set K=0.2:0.6:0.2 --set L=12,16 --replicates 2 --sweeps 60 --record-every 3 --burn-in 30 \
  --table single.csv --summary single-summary.csv >/dev/null
cmp table.csv single.csv
cmp summary.csv single-summary.csv
say "the merge's table and summary are one lattice-run's, byte for byte"
