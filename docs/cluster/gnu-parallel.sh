#!/bin/bash
# The same experiment on one workstation (or over ssh with parallel -S):
# GNU parallel runs the shards, four at a time, and lattice-run merge puts
# them together, byte for byte the table of one run.
set -euo pipefail
SHARDS=16
RUN=(lattice-run coordgame-a --set K=0.1:2:0.1 --set L=64 --replicates 20
     --sweeps 20000 --record-every 100 --burn-in 10000)
mkdir -p shards
seq 1 "$SHARDS" | parallel -j 4 "${RUN[@]}" --task {}/"$SHARDS" --jobs 1 --table shards/table-{}.csv
lattice-run merge --summary summary.csv table.csv $(printf 'shards/table-%d.csv ' $(seq 1 "$SHARDS"))
