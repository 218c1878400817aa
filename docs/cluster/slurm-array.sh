#!/bin/bash
# A phase diagram as a Slurm job array: every array task runs one shard of
# the experiment, and a last job, which waits for the whole array, merges
# the shards into the table and summary that one lattice-run would write.
#
#   sbatch slurm-array.sh            # submits the array and the merge
#
# Each shard uses the cores Slurm gives it (--cpus-per-task); the results do
# not depend on how the tasks are split, nor on the cores.
#SBATCH --job-name=phase-diagram
#SBATCH --array=1-50
#SBATCH --cpus-per-task=8
#SBATCH --time=04:00:00
#SBATCH --output=logs/%x-%a.out
set -euo pipefail

SHARDS=50
RUN=(lattice-run coordgame-a --set K=0.1:5:0.1 --set L=64,128,256 --replicates 100
     --sweeps 100000 --record-every 100 --burn-in 50000)

mkdir -p shards logs
if [[ -n "${SLURM_ARRAY_TASK_ID:-}" ]]; then
  "${RUN[@]}" --task "$SLURM_ARRAY_TASK_ID/$SHARDS" --jobs "$SLURM_CPUS_PER_TASK" \
      --table "shards/table-$SLURM_ARRAY_TASK_ID.csv"
else
  # Not in the array: submit it, then the merge after it.
  array=$(sbatch --parsable "$0")
  sbatch --dependency=afterok:"$array" --job-name=merge --wrap \
      "lattice-run merge --summary summary.csv table.csv $(printf 'shards/table-%d.csv ' $(seq 1 $SHARDS))"
fi
