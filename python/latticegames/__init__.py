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

from ._latticegames import Description, Simulation, describe, parameters, programs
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


def _table(columns):
    """The DataFrame of the engine's columns, which it takes over without a copy."""
    import pandas
    return pandas.DataFrame(columns, copy=False)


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
            starts, burn_in, schedule).
        jobs: threads (default: every core); the result does not depend on it.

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
    _, columns, _, _ = _latticegames.run_plan(_description(program, kwargs), jobs or 0)
    return _table(columns)


def summary(program, jobs=None, **kwargs):
    """One row per point (and phase of a schedule), as `lattice-run --summary` writes it.

    Args:
        program: a Description, or a program's name with the keyword arguments
            of describe(); burn_in leaves the first sweeps out of the averages.
        jobs: threads (default: every core).

    Returns:
        pandas.DataFrame: per quantity its mean over the replicates of each
        replicate's time average, with _sd and _se.

    Example:
        >>> means = lg.summary("coordgame-c", sweeps=1000, replicates=8,
        ...                    grid={"K": [0.2, 0.5, 0.8]}, burn_in=500)
    """
    _, _, text, _ = _latticegames.run_plan(_description(program, kwargs), jobs or 0, summarise=True)
    return _frame(text)
