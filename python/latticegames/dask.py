"""Experiments on a Dask cluster: the same table as latticegames.run.

    from dask.distributed import Client, LocalCluster
    import latticegames.dask
    with Client(LocalCluster(n_workers=4)) as client:
        table = latticegames.dask.run(client, "coordgame-a", sweeps=1000,
                                      replicates=100, grid={"K": "0.1:1:0.1"})

Each (point, replicate) is one Dask task. A task is a pure function of its
arguments, so a task that Dask runs again (its worker died) gives the same
rows, and the table is the same whatever the number and kind of workers.
"""

from . import _frame, _latticegames, _plan


def _task_rows(plan, task):
    from latticegames import _latticegames as engine
    _, rows, _, _ = engine.run_plan(**plan, task=task)
    return rows


def run(client, program, sweeps=100, replicates=1, seed=2593, grid=None, record_every=1, until=None,
        jobs=None, starts=1, burn_in=0):
    """The tidy table, its tasks run by the client's workers (jobs is ignored)."""
    plan = _plan(program, sweeps, replicates, seed, grid, record_every, until, 1, starts, burn_in)
    header, tasks = _latticegames.table_header(program, plan["grid"], replicates)
    futures = [client.submit(_task_rows, plan, task, key=f"latticegames-{program}-{task}-{hash(repr(plan))}")
               for task in range(tasks)]
    rows = client.gather(futures)
    return _frame(header + b"".join(rows).decode())
