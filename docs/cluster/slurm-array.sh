#!/bin/bash
# SPDX-License-Identifier: MIT
# A phase diagram as a Slurm job array: every array task runs one shard of
# the experiment, and a last job, which waits for the whole array, merges
# the shards into the table and summary that one lattice-run would write.
#
#   bash slurm-array.sh       # on the login node: submits the array and the merge
#
# Run it in the folder the results go to (on a file system the nodes share):
# it makes shards/ and logs/ there, then submits itself as the array and the
# merge after it. (`sbatch slurm-array.sh` works too: a small job then does
# the submitting, where the cluster lets jobs submit jobs.) The tasks' logs
# are logs/phase-diagram-TASK.out, the merge's logs/merge-JOB.out; the
# results are table.csv and summary.csv, each with its sidecar.
#
# Each shard uses the cores Slurm gives it (--cpus-per-task); the results do
# not depend on how the tasks are split, nor on the cores. Needs lattice-run
# on every node: the installed one (the lattice-run package) or a build
# tree's on a shared file system, given as LATTICE_RUN=path/to/build/lattice-run
# (sbatch passes the environment on). A task that is preempted or runs out
# of time is queued again and carries on from its checkpoint (see below).
#SBATCH --job-name=phase-diagram
#SBATCH --cpus-per-task=8
#SBATCH --time=04:00:00
#SBATCH --requeue
#SBATCH --signal=B:TERM@300
set -euo pipefail

LATTICE_RUN=${LATTICE_RUN:-lattice-run}
command -v "$LATTICE_RUN" >/dev/null || {
  echo "slurm-array.sh: $LATTICE_RUN not found: install the lattice-run package or set LATTICE_RUN" >&2
  exit 1
}
SHARDS=50
RUN=("$LATTICE_RUN" coordgame-a --set K=0.1:5:0.1 --set L=64,128,256 --replicates 100
     --sweeps 100000 --record-every 100 --burn-in 50000)

if [[ -n "${SLURM_ARRAY_TASK_ID:-}" ]]; then
  # Each task keeps a checkpoint beside its shard. Preempted, or warned of
  # its time limit (--signal above), lattice-run writes it and exits 75; the
  # task then asks to be queued again, and when it runs again it carries on
  # from the checkpoint with --resume, redoing none of the replicates done.
  # A task that ends removes its checkpoint.
  checkpoint="shards/table-$SLURM_ARRAY_TASK_ID.checkpoint"
  if [[ -e $checkpoint ]]; then
    command=("$LATTICE_RUN" --resume "$checkpoint")
  else
    command=("${RUN[@]}" --task "$SLURM_ARRAY_TASK_ID/$SHARDS" --jobs "${SLURM_CPUS_PER_TASK:-1}"
             --table "shards/table-$SLURM_ARRAY_TASK_ID.csv" --checkpoint "$checkpoint" --checkpoint-every 600s)
  fi
  # Slurm signals this shell (B: above), which hands the signal on and
  # waits for the checkpoint to be written.
  child=
  trap '[[ -n $child ]] && kill -TERM "$child" 2>/dev/null || true' TERM
  "${command[@]}" &
  child=$!
  status=0
  wait "$child" || status=$?
  while kill -0 "$child" 2>/dev/null; do
    status=0
    wait "$child" || status=$?
  done
  if ((status == 75)); then
    scontrol requeue "${SLURM_ARRAY_JOB_ID}_${SLURM_ARRAY_TASK_ID}"
  fi
  exit "$status"
else
  # Not an array task: submit the array, then the merge after it. Slurm
  # opens a task's log before the task runs, so logs/ must exist first.
  mkdir -p shards logs
  array=$(sbatch --parsable --array=1-"$SHARDS" --output=logs/%x-%a.out "$0")
  array=${array%%;*}  # without the cluster's name, where sbatch adds it
  merge=$(sbatch --parsable --dependency=afterok:"$array" --job-name=merge --output=logs/merge-%j.out \
      --cpus-per-task=1 --wrap \
      "$LATTICE_RUN merge --summary summary.csv table.csv $(printf 'shards/table-%d.csv ' $(seq 1 "$SHARDS"))")
  echo "slurm-array.sh: submitted the array as job $array and the merge after it as job ${merge%%;*}"
fi
