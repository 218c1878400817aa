"""The lattice games of this suite, from Python.

    import numpy
    import latticegames as lg
    sim = lg.Simulation("coordgame-a")          # the window's first run
    sim.start(); sim.sweep(100)
    sim.lattice          # read-only NumPy view of the lattice, index [i, j]
    table = lg.run("coordgame-c", sweeps=200, replicates=8,
                   grid={"K": numpy.linspace(0.5, 1.4, 10), "L": 64})   # a DataFrame

Every result is the one lattice-run gives for the same run, draw for draw and
byte for byte: the same engine, the same tables. A run is described by one
value, a Description (describe()), which lattice-run reads and writes as
JSON (--run, --save-run) and every sidecar embeds.
"""

import io

from ._latticegames import Description, Simulation, __version__, describe, parameters, programs
from . import _latticegames

__all__ = ["Description", "Simulation", "describe", "load", "parameters", "programs", "run", "summary"]


def _description(program, kwargs):
    """A Description from run()'s and summary()'s arguments."""
    if isinstance(program, Description):
        if kwargs:
            raise TypeError("run: give a Description or keyword arguments, not both: " + ", ".join(sorted(kwargs)))
        return program
    return describe(program, **kwargs)


def _frame(text):
    """The DataFrame of a CSV text (a summary)."""
    import pandas
    # round_trip: the parser that gives back the very doubles the table was
    # written from (the default one may miss the last bit).
    return pandas.read_csv(io.BytesIO(text), float_precision="round_trip")


def _table(columns, description, stops):
    """The DataFrame of the engine's columns, which it takes over without a copy.

    Its attrs keep the run, so that summary(table) needs nothing else.
    """
    import pandas
    frame = pandas.DataFrame(columns, copy=False)
    frame.attrs["latticegames"] = {"run": description.to_json(), "stops": list(stops)}
    return frame


def load(path):
    """Reads a run's description from a JSON file (lattice-run --save-run), or from a sidecar.

    Args:
        path: the file's path.

    Returns:
        Description.

    Example:
        >>> d = lg.load("table.csv.json")   # the run that wrote table.csv
        >>> lg.run(d)                      # the same table, as a DataFrame
    """
    with open(path, "r", encoding="utf-8") as f:
        return Description.from_json(f.read())


def _save(description, path):
    """Writes the description as JSON to `path` (lattice-run --run reads it)."""
    with open(path, "w", encoding="utf-8") as f:
        f.write(description.to_json())


Description.save = _save


def run(program, jobs=None, **kwargs):
    """The tidy table of an experiment, as `lattice-run --table` writes it.

    Args:
        program: a Description, or a program's name with the keyword arguments
            of describe() (sweeps, replicates, seed, grid, record_every, until,
            starts, burn_in, schedule, lattice_threads).
        jobs: threads in all (default: every core), shared between replicates
            and lattice_threads; the result does not depend on either.

    Returns:
        pandas.DataFrame: one row per point, replicate, Start and recorded
        sweep; the columns point, L, the parameters (their values in force at
        that sweep), replicate, seed, start, sweep, then each strategy's
        density, interface, payoff (and checkerboard for Hawk-Dove). The
        counters and L are int64, the parameters and quantities float64:
        the very doubles of lattice-run's table. Made straight into its
        columns, with no text in between.

    Example:
        >>> table = lg.run("coordgame-c", sweeps=1000, replicates=8,
        ...                grid={"K": numpy.arange(0.2, 1.2, 0.1), "L": 200},
        ...                record_every=10)
    """
    description = _description(program, kwargs)
    _, columns, _, stops = _latticegames.run_plan(description, jobs or 0)
    return _table(columns, description, stops)


def summary(program, jobs=None, burn_in=None, **kwargs):
    """One row per point (and phase of a schedule), as `lattice-run --summary` writes it.

    Args:
        program: a Description, or a program's name with the keyword arguments
            of describe(), to run the experiment; or a table that run()
            returned (a DataFrame), or the path of a table lattice-run wrote
            (with its sidecar), to summarise it without running again.
        jobs: threads (default: every core), when it runs.
        burn_in: the sweeps of each Start left out of the averages (for a
            table: instead of its run's).

    Returns:
        pandas.DataFrame: per quantity the mean over the replicates of each
        replicate's time average, with _sd and _se, the integrated
        autocorrelation time _tau and the error from the time series
        _tau_se; the moments of the order parameter; binder and
        susceptibility with jackknife errors. The user guide's Experiments
        page (docs/experiments.md) says what each column means.

    Example:
        >>> means = lg.summary("coordgame-c", sweeps=1000, replicates=8,
        ...                    grid={"K": [0.2, 0.5, 0.8]}, burn_in=500)
        >>> table = lg.run("coordgame-c", sweeps=1000, grid={"K": [0.2, 0.5]})
        >>> lg.summary(table, burn_in=500)     # the same numbers, no new run
    """
    import os
    import pandas
    table = None
    if isinstance(program, pandas.DataFrame):
        if kwargs:
            raise TypeError("summary: a table takes only burn_in, not " + ", ".join(sorted(kwargs)))
        made = program.attrs.get("latticegames")
        if made is None:
            raise ValueError("summary: this DataFrame does not say which run made it (give the one run() returned, "
                             "or the table's file)")
        description, stops, table = Description.from_json(made["run"]), made["stops"], program
    elif isinstance(program, (str, os.PathLike)) and str(program) not in programs():
        if kwargs:
            raise TypeError("summary: a table takes only burn_in, not " + ", ".join(sorted(kwargs)))
        import json
        with open(str(program) + ".json", "r", encoding="utf-8") as f:
            sidecar = json.load(f)
        description = Description.from_json(json.dumps(sidecar.get("run")))
        stops = [tuple(s) for s in sidecar.get("stops", [])]
        table = pandas.read_csv(program, float_precision="round_trip")
    if table is not None:
        columns = {name: table[name].to_numpy() for name in table.columns}
        return _frame(_latticegames.summarise(description, columns, stops, burn_in))
    if burn_in is not None:
        kwargs["burn_in"] = burn_in
    _, _, text, _ = _latticegames.run_plan(_description(program, kwargs), jobs or 0, summarise=True)
    return _frame(text)
