# SPDX-License-Identifier: MIT
"""Experiments on a Dask cluster: the same table as latticegames.run.

    from dask.distributed import Client, LocalCluster
    import latticegames.dask

    if __name__ == "__main__":      # Dask's worker processes import this file again
        with Client(LocalCluster(n_workers=4)) as client:
            table = latticegames.dask.run(client, "coordgame-a", sweeps=100,
                                          replicates=8, grid={"K": [0.2, 0.5, 0.8]})

Each (point, replicate) is one Dask task. A task is a pure function of its
arguments, so a task that Dask runs again (its worker died) gives the same
rows, and the table is the same whatever the number and kind of workers.
"""

import hashlib

from . import _description, _latticegames, _table


def _task_rows(description_json, task):
    from latticegames import _latticegames as engine
    description = engine.Description.from_json(description_json)
    _, columns, _, stops = engine.run_plan(description, 1, task)
    return columns, stops


def run(client, program, **kwargs):
    """The tidy table of latticegames.run, its tasks run by the client's workers.

    Args:
        client: a dask.distributed.Client.
        program: a Description, or a program's name with the keyword arguments
            of latticegames.describe().

    Returns:
        pandas.DataFrame, the same as latticegames.run gives.

    Example: see the module's docstring (mind the __main__ guard).
    """
    kwargs.pop("jobs", None)  # the workers are the threads
    description = _description(program, kwargs)
    text = description.to_json()
    tasks = _latticegames.task_count(description)
    key = hashlib.sha256(text.encode()).hexdigest()[:16]
    futures = [client.submit(_task_rows, text, task, key=f"latticegames-{description.program}-{task}-{key}")
               for task in range(tasks)]
    results = client.gather(futures)
    del futures  # the workers' copies go as soon as the table has its own
    import numpy
    columns, stops = {}, []
    for name in list(results[0][0]):
        columns[name] = numpy.concatenate([task_columns.pop(name) for task_columns, _ in results])
    for _, task_stops in results:
        stops.extend(task_stops)
    return _table(columns, description, stops)
