#!/bin/bash
# A phase diagram as a Slurm job array: every array task runs one shard of
# the experiment, and a last job, which waits for the whole array, merges
# the shards into the table and summary that one lattice-run would write.
#
#   sbatch slurm-array.sh            # submits the array and the merge
#
# Each shard uses the cores Slurm gives it (--cpus-per-task); the results do
# not depend on how the tasks are split, nor on the cores. Needs lattice-run
# on every node: the installed one (the lattice-run package, see the README's
# Install) or a build tree's on a shared file system, given as
# LATTICE_RUN=path/to/build/lattice-run (sbatch passes the environment on).
#SBATCH --job-name=phase-diagram
#SBATCH --array=1-50
#SBATCH --cpus-per-task=8
#SBATCH --time=04:00:00
#SBATCH --output=logs/%x-%a.out
set -euo pipefail

LATTICE_RUN=${LATTICE_RUN:-lattice-run}
command -v "$LATTICE_RUN" >/dev/null || {
  echo "slurm-array.sh: $LATTICE_RUN not found: install the lattice-run package or set LATTICE_RUN" >&2
  exit 1
}
SHARDS=50
RUN=("$LATTICE_RUN" coordgame-a --set K=0.1:5:0.1 --set L=64,128,256 --replicates 100
     --sweeps 100000 --record-every 100 --burn-in 50000)

mkdir -p shards logs
if [[ -n "${SLURM_ARRAY_TASK_ID:-}" ]]; then
  "${RUN[@]}" --task "$SLURM_ARRAY_TASK_ID/$SHARDS" --jobs "$SLURM_CPUS_PER_TASK" \
      --table "shards/table-$SLURM_ARRAY_TASK_ID.csv"
else
  # Not in the array: submit it, then the merge after it.
  array=$(sbatch --parsable "$0")
  sbatch --dependency=afterok:"$array" --job-name=merge --wrap \
      "$LATTICE_RUN merge --summary summary.csv table.csv $(printf 'shards/table-%d.csv ' $(seq 1 $SHARDS))"
fi
