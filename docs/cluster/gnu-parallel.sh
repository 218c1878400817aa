#!/bin/bash
# SPDX-License-Identifier: MIT
# The same experiment on one workstation (or over ssh with parallel -S):
# GNU parallel runs the shards, four at a time, and lattice-run merge puts
# them together, byte for byte the table of one run.
#
#   bash gnu-parallel.sh      # in the folder the results go to
#
# It writes shards/ there, and table.csv and summary.csv with their sidecars.
# Needs GNU parallel (Debian: parallel) and lattice-run: the installed one
# (the lattice-run package, see the README's Install) or a build tree's,
# given as LATTICE_RUN=path/to/build/lattice-run.
set -euo pipefail
LATTICE_RUN=${LATTICE_RUN:-lattice-run}
command -v "$LATTICE_RUN" >/dev/null || {
  echo "gnu-parallel.sh: $LATTICE_RUN not found: install the lattice-run package or set LATTICE_RUN" >&2
  exit 1
}
command -v parallel >/dev/null || { echo "gnu-parallel.sh: GNU parallel not found (Debian: parallel)" >&2; exit 1; }
SHARDS=16
RUN=("$LATTICE_RUN" coordgame-a --set K=0.1:2:0.1 --set L=64 --replicates 20
     --sweeps 20000 --record-every 100 --burn-in 10000)
mkdir -p shards
seq 1 "$SHARDS" | parallel -j 4 "${RUN[@]}" --task {}/"$SHARDS" --jobs 1 --table shards/table-{}.csv
"$LATTICE_RUN" merge --summary summary.csv table.csv $(printf 'shards/table-%d.csv ' $(seq 1 "$SHARDS"))
