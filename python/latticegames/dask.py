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
A start from a file (start="file:PATH") travels with the tasks as the file's
bytes, so the workers need not see the path; the SHA-256 that the
description holds proves them on each worker.
"""

import hashlib
import json

from . import _description, _latticegames, _table


def _start_bytes(data):
    """The start file's bytes, as one task of their own: a task that needs them and runs again elsewhere (its
    worker died) finds them made again, as data scattered to one worker would not be."""
    return data


def _task_rows(description_json, task, start=None):
    import os
    import tempfile
    from latticegames import _latticegames as engine
    if start is None:
        description = engine.Description.from_json(description_json)
    else:
        # The file under a name of the worker's own: the description holds its
        # digest, so bytes that are not the file described are refused. The
        # description keeps the lattice the file lays out once it is read.
        fields = json.loads(description_json)
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "start")
            with open(path, "wb") as f:
                f.write(start)
            fields["start"] = "file:" + path
            description = engine.Description.from_json(json.dumps(fields))
    _, columns, _, stops = engine.run_plan(description, 1, task)
    return columns, stops


def _start_file(text):
    """The bytes of a description's start file, or None where it has none; refused when they are no longer
    what the description proves."""
    fields = json.loads(text)
    start = fields.get("start", "")
    if not start.startswith("file:"):
        return None
    path = start[len("file:"):]
    with open(path, "rb") as f:
        data = f.read()
    if hashlib.sha256(data).hexdigest() != fields.get("start_sha256"):
        raise ValueError(f"start: file:{path}: the file changed since the run was described (its SHA-256 is no "
                         "longer the description's)")
    return data


def run(client, program, **kwargs):
    """The tidy table of latticegames.run, its tasks run by the client's workers.

    Args:
        client: a dask.distributed.Client.
        program: a Description, or what latticegames.describe() takes for a
            program (a name, a Game, a dict of a game's fields) with its
            keyword arguments.

    Returns:
        pandas.DataFrame, the same as latticegames.run gives.

    Raises:
        ValueError as describe() raises it, and for a start file that
        changed since the description was made.

    Example: see the module's docstring (mind the __main__ guard).
    """
    kwargs.pop("jobs", None)  # the workers are the threads
    description = _description(program, kwargs)
    text = description.to_json()
    tasks = _latticegames.task_count(description)
    key = hashlib.sha256(text.encode()).hexdigest()[:16]
    start = _start_file(text)
    extra = ()
    if start is not None:
        extra = (client.submit(_start_bytes, start, key=f"latticegames-start-{key}"),)
    futures = [client.submit(_task_rows, text, task, *extra, key=f"latticegames-{description.program}-{task}-{key}")
               for task in range(tasks)]
    results = client.gather(futures)
    del futures, extra  # the workers' copies go as soon as the table has its own
    import numpy
    columns, stops = {}, []
    for name in list(results[0][0]):
        columns[name] = numpy.concatenate([task_columns.pop(name) for task_columns, _ in results])
    for _, task_stops in results:
        stops.extend(task_stops)
    return _table(columns, description, stops)
