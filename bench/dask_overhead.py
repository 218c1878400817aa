#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""Dask's overhead per task: tasks of one replicate of SWEEPS sweeps of
coordgame-a on a LocalCluster of W single-threaded workers, against the
same tasks run by latticegames.run on W threads; alternating, best of each.
Run: bench/dask_overhead.py [WORKERS] [TASKS] [SWEEPS]  (PYTHONPATH=build/python)"""

import sys
import time

from dask.distributed import Client, LocalCluster

import latticegames as lg
import latticegames.dask

def main():
    workers = int(sys.argv[1]) if len(sys.argv) > 1 else 4
    tasks = int(sys.argv[2]) if len(sys.argv) > 2 else 16
    sweeps = int(sys.argv[3]) if len(sys.argv) > 3 else 1000
    arguments = dict(sweeps=sweeps, replicates=tasks, record_every=sweeps)
    best = {"threads": float("inf"), "dask": float("inf")}
    with LocalCluster(n_workers=workers, threads_per_worker=1, processes=True, dashboard_address=None) as cluster, \
            Client(cluster) as client:
        latticegames.dask.run(client, "coordgame-a", sweeps=1, replicates=workers)  # workers warm
        for _ in range(3):
            began = time.perf_counter()
            local = lg.run("coordgame-a", jobs=workers, **arguments)
            best["threads"] = min(best["threads"], time.perf_counter() - began)
            began = time.perf_counter()
            remote = latticegames.dask.run(client, "coordgame-a", **arguments)
            best["dask"] = min(best["dask"], time.perf_counter() - began)
            assert remote.equals(local)
    overhead = best["dask"] / best["threads"] - 1
    print(f"{tasks} tasks of {sweeps} sweeps on {workers} workers: threads {best['threads']:.2f} s, "
          f"Dask {best['dask']:.2f} s, overhead {100 * overhead:.1f} % "
          f"({1000 * (best['dask'] - best['threads']) / tasks * workers:.0f} ms per task)")


# Dask's worker processes import this file again: only the main one runs it.
if __name__ == "__main__":
    main()
