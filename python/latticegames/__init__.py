"""The lattice games of this suite, from Python.

    import latticegames as lg
    sim = lg.Simulation("coordgame-a")          # the window's first run
    sim.start(); sim.sweep(100)
    sim.lattice          # read-only NumPy view of the lattice, index [i, j]
    table = lg.run("coordgame-c", sweeps=200, replicates=8,
                   grid={"K": "0.5:1.4:0.1", "L": 64})   # a pandas DataFrame

Every result is the one lattice-run gives for the same arguments, draw for
draw and byte for byte: the same engine, the same tables.
"""

import io

from ._latticegames import Simulation, parameters, programs
from . import _latticegames

__all__ = ["Simulation", "parameters", "programs", "run", "summary"]


def _plan(program, sweeps, replicates, seed, grid, record_every, until, jobs, starts, burn_in):
    return dict(program=program, sweeps=sweeps, replicates=replicates, seed=seed, grid=dict(grid or {}),
                record_every=record_every, until=until or "", jobs=jobs or 0, starts=starts,
                burn_in=burn_in)


def _frame(text):
    import pandas
    return pandas.read_csv(io.StringIO(text))


def run(program, sweeps=100, replicates=1, seed=2593, grid=None, record_every=1, until=None,
        jobs=None, starts=1, burn_in=0):
    """The tidy table of an experiment, as `lattice-run --table` writes it.

    grid maps parameter names (L and the program's, see parameters()) to a
    value, a list of values or a range "A:B:STEP"; the product of all runs,
    the last varying fastest. until is None, "uniform" or "frozen". The
    replicates run on `jobs` threads (default: every core) with the GIL
    released; the result does not depend on it.
    """
    header, rows, _, _ = _latticegames.run_plan(
        **_plan(program, sweeps, replicates, seed, grid, record_every, until, jobs, starts, burn_in))
    return _frame(header + rows.decode())


def summary(program, sweeps=100, replicates=1, seed=2593, grid=None, record_every=1, until=None,
            jobs=None, starts=1, burn_in=0):
    """One row per point, as `lattice-run --summary` writes it."""
    _, _, text, _ = _latticegames.run_plan(
        **_plan(program, sweeps, replicates, seed, grid, record_every, until, jobs, starts, burn_in))
    return _frame(text.decode())
