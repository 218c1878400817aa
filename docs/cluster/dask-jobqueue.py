# SPDX-License-Identifier: MIT
"""An interactive experiment on a Slurm cluster with dask-jobqueue: Dask asks
Slurm for workers, latticegames.dask sends them one task per point and
replicate, and the table comes back as a DataFrame, the same as
latticegames.run on one machine. Needs dask-jobqueue (Debian:
python3-dask-jobqueue where packaged, or your site's Python).
"""

from dask.distributed import Client
from dask_jobqueue import SLURMCluster

import latticegames.dask

# Dask's worker processes import this file again: the run goes under the
# guard, or every worker would start a cluster of its own.
if __name__ == "__main__":
    cluster = SLURMCluster(cores=8, processes=8, memory="16GB", walltime="04:00:00")
    cluster.scale(jobs=10)  # 10 Slurm jobs of 8 single-threaded workers
    with Client(cluster) as client:
        table = latticegames.dask.run(client, "coordgame-a", sweeps=100000, replicates=100,
                                      grid={"K": "0.1:5:0.1", "L": [64, 128, 256]},
                                      record_every=100)
    table.to_parquet("phase-diagram.parquet")
