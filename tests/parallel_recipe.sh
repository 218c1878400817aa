#!/bin/bash
# SPDX-License-Identifier: MIT
# Runs the GNU parallel recipe, made small, as its header says, and compares
# its merge's table and summary with one lattice-run's, byte for byte.
# Needs GNU parallel and lattice-run installed.
# Usage: tests/parallel_recipe.sh RECIPE WORK_FOLDER
set -euo pipefail
recipe=$1
work=$2
mkdir -p "$work"
cd "$work"
# Every edit must take, or the recipe has changed under the test.
small=(
  's/^SHARDS=16$/SHARDS=5/'
  's/K=0\.1:2:0\.1/K=0.2:1:0.2/'
  's/L=64 --replicates 20$/L=12 --replicates 2/'
  's/--sweeps 20000 --record-every 100 --burn-in 10000)$/--sweeps 60 --record-every 3 --burn-in 30)/'
)
cp "$recipe" gnu-parallel.sh
for edit in "${small[@]}"; do
  before=$(md5sum <gnu-parallel.sh)
  sed -i "$edit" gnu-parallel.sh
  [[ $(md5sum <gnu-parallel.sh) != "$before" ]] || { echo "parallel: the recipe has no line for '$edit'"; exit 1; }
done
bash gnu-parallel.sh >/dev/null 2>parallel.log || { cat parallel.log; exit 1; }
lattice-run coordgame-a --set K=0.2:1:0.2 --set L=12 --replicates 2 --sweeps 60 --record-every 3 --burn-in 30 \
  --table single.csv --summary single-summary.csv >/dev/null
cmp table.csv single.csv
cmp summary.csv single-summary.csv
echo "parallel: $(ls shards/*.csv | wc -l) shards merged, the table and summary of one lattice-run, byte for byte"
