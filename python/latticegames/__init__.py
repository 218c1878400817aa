# SPDX-License-Identifier: MIT
"""The lattice games of this suite, from Python.

    import numpy
    import latticegames as lg
    sim = lg.Simulation("coordgame-a")          # the window's first run
    sim.start(); sim.sweep(100)
    sim.lattice          # read-only NumPy view of the lattice, index [i, j]
    table = lg.run("coordgame-c", sweeps=200, replicates=8,
                   grid={"K": numpy.linspace(0.5, 1.4, 10), "L": 64})   # a DataFrame
    pd = lg.Game(strategies=["C", "D"], payoffs=[[1, 0], [1.3, 0]], rule="fermi",
                 K=0.1, neighbourhood="moore")     # a game as data, where a name goes
    lg.run(pd, sweeps=100, grid={"T": [1.1, 1.3]}); lg.presets()

Every result is the one lattice-run gives for the same run, draw for draw and
byte for byte: the same engine, the same tables. A run is described by one
value, a Description (describe()), which lattice-run reads and writes as
JSON (--run, --save-run) and every sidecar embeds.
"""

import collections
import inspect
import io
import os

from ._latticegames import Description, Game, Simulation, __version__, describe, programs
from . import _latticegames

__all__ = ["Description", "Game", "Simulation", "describe", "load", "parameters", "presets", "programs", "run",
           "summary"]


# The whole setup values' bounds, (least, most) by name: L and seed.
setup_bounds = dict(_latticegames.setup_bounds)

Parameter = collections.namedtuple("Parameter", ["name", "value", "meaning", "role"])
Parameter.__doc__ = """One setting of a program: its name, its own value, what it means, and its
role: 'live' (may change during a run: Simulation.set, or a schedule) or
'setup' (L and start: at each Start)."""


Preset = collections.namedtuple("Preset", ["name", "summary", "game", "start"])
Preset.__doc__ = """A classic setup, run by its name wherever a program's name goes: its name,
a line that says what it is, its Game, and the start its runs take unless
told otherwise (a start rule, as describe() takes it; 'own' for the game's
own random layout)."""


def presets():
    """The classic setups beside the programs, as lattice-run --list prints them.

    Returns:
        list: one named tuple per preset, with the fields name, summary, game
        (a Game, to run as it is or changed with its replace()) and start.

    Example:
        >>> [p.name for p in lg.presets()][:2]
        ['weak-prisoners-dilemma', 'spatial-prisoners-dilemma']
        >>> lg.run(lg.presets()[0].game.replace(neighbourhood="moore"), sweeps=100)
    """
    return [Preset(*entry) for entry in _latticegames.game_presets()]


def parameters(program):
    """A program's settings: what a run may set, and their own values.

    Args:
        program: a name from programs() or presets(), a Game, or a dict of a
            game's fields.

    Returns:
        list: one named tuple per setting, with the fields name, value,
        meaning and role: L, the program's parameters in their order, and
        start (the layout of each Start, 'own' unless set; see describe()).

    Example:
        >>> k = lg.parameters("paircoord4")[1]
        >>> k.name, k.value, k.role
        ('K', 0.8, 'live')
    """
    return [Parameter(*entry) for entry in _latticegames.parameters(program)]


def _description(program, kwargs):
    """A Description from run()'s and summary()'s arguments."""
    if isinstance(program, Description):
        if kwargs:
            raise TypeError("run: give a Description or keyword arguments, not both: " + ", ".join(sorted(kwargs)))
        return program
    return describe(program, **kwargs)


# The summary's columns that count (points, phases, replicates, stopped
# Starts) and the side: int64, as run()'s counters and L; the _tau_is
# columns are words; every other column is float64 whatever its values, as
# run()'s parameters and quantities.
_WHOLE_SUMMARY_COLUMNS = {"point", "L", "phase", "phase_start", "phase_sweep", "replicates", "stopped"}


def _frame(text):
    """The DataFrame of a CSV text (a summary), one dtype per column."""
    import pandas
    header = text.split(b"\n", 1)[0].decode("utf-8").split(",")
    def dtype(name):
        if name in _WHOLE_SUMMARY_COLUMNS:
            return "int64"
        return "object" if name.endswith("_tau_is") else "float64"
    dtypes = {name: dtype(name) for name in header}
    # round_trip: the parser that gives back the very doubles the table was
    # written from (the default one may miss the last bit).
    return pandas.read_csv(io.BytesIO(text), float_precision="round_trip", dtype=dtypes)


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
    with open(path, "rb") as f:
        # One byte past the bound is enough for from_json to refuse it: a
        # device without end or a giant file is never read whole.
        # A start file named in it is read from beside it.
        return Description.from_json(f.read(_latticegames.largest_description_bytes + 1),
                                     directory=os.path.dirname(os.path.abspath(path)))


def _save(description, path):
    """Writes the description as JSON to `path` (lattice-run --run reads it)."""
    with open(path, "w", encoding="utf-8") as f:
        f.write(description.to_json())


Description.save = _save


def run(program, jobs=None, **kwargs):
    """The tidy table of an experiment, as `lattice-run --table` writes it.

    Args:
        program: a Description, or what describe() takes for a program (a
            name from programs() or presets(), a Game, a dict of a game's
            fields) with the keyword arguments of describe() (sweeps,
            replicates, seed, grid, record_every, until, starts, burn_in,
            schedule, start, lattice_threads, and a parameter by name with
            one value, K=0.3, as Simulation takes it).
        jobs: threads in all (default: the cores the process may use: its
            affinity mask and its cgroup's CPU quota), shared between
            replicates and lattice_threads; the result does not depend on
            either.

    Returns:
        pandas.DataFrame: one row per point, replicate, Start and recorded
        sweep; the columns point, L, the parameters (their values in force at
        that sweep), replicate, seed, start, sweep, then the observables:
        each strategy's density, interface, payoff, and the order parameter
        m, checkerboard for Hawk-Dove and order for the rest (lattice-run
        PROGRAM --parameters lists them with their meanings). The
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


def _proved_table(path):
    """A table file's description, sidecar and bytes, once the sidecar proves those bytes (size, SHA-256, rows) as
    lattice-run merge checks them: a table beside another run's sidecar, or an edited one, is refused."""
    import hashlib
    import json
    with open(path + ".json", "rb") as f:
        text = f.read(_latticegames.largest_description_bytes + 1)
    # The engine reads the sidecar first: a key given twice or a number
    # beyond the doubles is refused there, not resolved by json's rules.
    description = Description.from_json(text)
    sidecar = json.loads(text)
    with open(path, "rb") as f:
        data = f.read()
    if not isinstance(sidecar, dict) or sidecar.get("format") != "lattice-games/sidecar" or "run" not in sidecar:
        raise ValueError(f"summary: {path}.json is not a sidecar of lattice-run (no format or no run)")
    if sidecar.get("kind") != "table":
        raise ValueError(f"summary: {path} is not a --table of lattice-run (its sidecar says {sidecar.get('kind')!r})")
    proof = (sidecar.get("bytes"), sidecar.get("sha256"), sidecar.get("rows"))
    rows = data.count(b"\n") - 1
    if proof != (len(data), hashlib.sha256(data).hexdigest(), rows):
        raise ValueError(f"summary: {path} is not the file its sidecar describes ({len(data)} bytes and {rows} rows "
                         f"where the sidecar has {proof[0]} and {proof[2]}, or another SHA-256): another run's table, "
                         "edited or cut short")
    return description, sidecar, data


def summary(program, jobs=None, burn_in=None, **kwargs):
    """One row per point (and phase of a schedule), as `lattice-run --summary` writes it.

    Args:
        program: a Description, or what describe() takes for a program (a
            name, a Game, a dict of a game's fields) with its keyword
            arguments, to run the experiment; or a table that run()
            returned (a DataFrame), or the path of a table lattice-run wrote
            (with its sidecar), to summarise it without running again.
        jobs: threads (default: the cores the process may use), when it runs.
        burn_in: the sweeps of each Start left out of the averages (for a
            table: instead of its run's).

    A table is summarised as its run made it: give it whole and in its
    rows' order (a filtered or re-sorted table is refused, as its rows no
    longer follow the run's tasks). The parameters' values are read from
    the run's description, not from the table's columns: an edit to those
    columns is ignored.

    Returns:
        pandas.DataFrame: per quantity the mean over the replicates of each
        replicate's time average, with _sd and _se, the integrated
        autocorrelation time _tau and the error from the time series
        _tau_se (each _tau_is says whether _tau is an "estimate" or only a
        "lower bound"); the moments of the order parameter; binder and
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
    elif isinstance(program, (str, os.PathLike)) and str(program) not in programs() + [p.name for p in presets()]:
        if kwargs:
            raise TypeError("summary: a table takes only burn_in, not " + ", ".join(sorted(kwargs)))
        import io
        import json
        description, sidecar, data = _proved_table(str(program))
        stops = [tuple(s) for s in sidecar.get("stops", [])]
        table = pandas.read_csv(io.BytesIO(data), float_precision="round_trip")
    if table is not None:
        columns = {name: table[name].to_numpy() for name in table.columns}
        return _frame(_latticegames.summarise(description, columns, stops, burn_in))
    if burn_in is not None:
        kwargs["burn_in"] = burn_in
    _, _, text, _ = _latticegames.run_plan(_description(program, kwargs), jobs or 0, summarise=True)
    return _frame(text)


def _signature(function, *front, **defaults):
    """Shows describe()'s keywords in `function`'s signature (help() prints it)."""
    keywords = [inspect.Parameter(name, inspect.Parameter.KEYWORD_ONLY, default=value)
                for name, value in _DESCRIBE_KEYWORDS if name not in defaults]
    keywords += [inspect.Parameter(name, inspect.Parameter.KEYWORD_ONLY, default=value)
                 for name, value in defaults.items()]
    function.__signature__ = inspect.Signature(
        [inspect.Parameter("program", inspect.Parameter.POSITIONAL_OR_KEYWORD)]
        + [inspect.Parameter(name, inspect.Parameter.POSITIONAL_OR_KEYWORD, default=None) for name in front]
        + keywords + [inspect.Parameter("parameters", inspect.Parameter.VAR_KEYWORD)])


_DESCRIBE_KEYWORDS = [("sweeps", 100), ("replicates", 1), ("seed", _latticegames.own_seed), ("grid", None), ("record_every", 1),
                      ("until", None), ("starts", 1), ("burn_in", 0), ("schedule", None), ("start", "own"),
                      ("lattice_threads", 1)]
_signature(run, "jobs")
_signature(summary, "jobs", burn_in=None)
