# SPDX-License-Identifier: MIT
"""Simulation.edit between sweeps is the schedule's edit event at that moment."""

import os
import subprocess
import tempfile
import unittest

import numpy

import latticegames as lg

LATTICE_RUN = os.environ["LATTICE_RUN"]


def lattice_run(*arguments):
    return subprocess.run([LATTICE_RUN, *arguments], capture_output=True, text=True, check=True).stdout


# What a session does, Start by Start: (sweeps before the edits, edits). An edit after k
# sweeps of a Start is the schedule's edit before sweep k + 1 of it; the last Start's
# edits after all its sweeps are those at sweep N + 1. Two edits of one moment overlap,
# so their order shows.
SESSION = [
    [(0, [{"shape": "disc", "centre": [3, 13], "radius": 4.5, "strategy": 1}]),
     (3, [{"shape": "rect", "from": [2, 0], "to": [9, 5], "strategy": 0},
          {"shape": "sites", "sites": [[2, 0], [15, 15], [9, 5]], "strategy": 1}]),
     (7, [])],
    [(2, [{"shape": "disc", "centre": [0, 0], "radius": 3, "strategy": 0}]),
     (7, [{"shape": "rect", "from": [0, 0], "to": [15, 1], "strategy": 1}])],
]
SWEEPS = 7


def named(edit, strategies):
    """The edit with its strategy by name, as a user may give it."""
    return dict(edit, strategy=strategies[edit["strategy"]])


class AgainstTheSchedule(unittest.TestCase):
    def test_edits_between_sweeps_are_the_runs_edit_events(self):
        rps = lg.Game(strategies=["rock", "paper", "scissors"], payoffs=[[0, -1, 1], [1, 0, -1], [-1, 1, 0]],
                      rule="logit", K=0.5, neighbourhood="honeycomb")
        programs = [("coordgame-a", {"K": 0.4}, ["D", "C"]), ("spatial-prisoners-dilemma", {}, ["C", "D"]),
                    (rps, {}, rps.strategies)]
        with tempfile.TemporaryDirectory() as folder:
            for program, settings, names in programs:
                sim = lg.Simulation(program, L=16, **settings)
                schedule, ends = [], []
                for start, moments in enumerate(SESSION, 1):
                    sim.start()
                    done = 0
                    for sweeps, edits in moments:
                        sim.sweep(sweeps - done)
                        done = sweeps
                        for k, edit in enumerate(edits):
                            # By keyword and by dict, by name and by code.
                            if k % 2 == 0:
                                fields = {("from_" if key == "from" else key): value
                                          for key, value in named(edit, names).items() if key != "shape"}
                                sim.edit(edit["shape"], **fields)
                            else:
                                sim.edit(edit)
                            schedule.append({"start": start, "sweep": sweeps + 1, "edit": edit})
                    sim.sweep(SWEEPS - done)
                    ends.append((sim.lattice.copy(), sim.draws))
                # Each Start's end, as the run of the Starts up to it ends (the next
                # Start lays out afresh).
                for starts, (lattice, draws) in enumerate(ends, 1):
                    path, dump = os.path.join(folder, "run.json"), os.path.join(folder, "end.bin")
                    lg.describe(program, sweeps=SWEEPS, starts=starts, grid=dict(settings, L=16),
                                schedule=[e for e in schedule if e["start"] <= starts]).save(path)
                    report = lattice_run("--run", path, "--dump", dump).splitlines()[-1]
                    with open(dump, "rb") as f:
                        expected = numpy.frombuffer(f.read(), dtype=numpy.uint8).reshape(16, 16)
                    numpy.testing.assert_array_equal(lattice.astype(numpy.uint8), expected, f"{program} {starts}")
                    self.assertIn(f"draws={draws} ", report, "an edit takes no draw")
                # The same session without its edits ends elsewhere: the edits were made.
                plain = lg.Simulation(program, L=16, **settings)
                for _ in SESSION:
                    plain.start()
                    plain.sweep(SWEEPS)
                self.assertFalse((plain.lattice == sim.lattice).all())
                self.assertEqual(plain.draws, sim.draws)

    def test_an_edit_sets_exactly_its_sites(self):
        sim = lg.Simulation("coordgame-a", L=12, start="all:D")
        sim.start()
        sim.edit("disc", centre=(0, 11), radius=1.5, strategy="C")
        wrapped = {(0, 11), (1, 11), (11, 11), (0, 0), (0, 10), (1, 10), (1, 0), (11, 10), (11, 0)}
        self.assertEqual({(int(i), int(j)) for i, j in zip(*numpy.nonzero(sim.lattice))}, wrapped)
        sim.edit({"shape": "rect", "from": [4, 4], "to": [5, 6], "strategy": 1})
        sim.edit("sites", sites=numpy.array([[4, 4], [0, 0]]), strategy="D")
        self.assertEqual(sim.counts()[1], 9 - 1 + 6 - 1)
        self.assertEqual(sim.lattice[4:6, 4:7].tolist(), [[0, 1, 1], [1, 1, 1]], "in the order made")


class BadEdits(unittest.TestCase):
    def test_each_bad_edit_is_named_and_changes_nothing(self):
        sim = lg.Simulation("coordgame-a", L=16)
        with self.assertRaisesRegex(RuntimeError, r"edit: call start\(\) first"):
            sim.edit("disc", centre=(1, 1), radius=1, strategy="C")
        sim.start()
        sim.sweep(2)
        before, draws = sim.lattice.copy(), sim.draws
        cases = [
            (("disc",), dict(centre=(40, 1), radius=1, strategy="C"),
             "edit.centre: the centre (40, 1) is outside the lattice of side 16"),
            (("disc",), dict(centre=(1, 1), radius=-1, strategy="C"), "edit.radius: the radius -1 is below 0"),
            (("rect",), dict(from_=(0, 0), to=(16, 3), strategy="C"), "edit.to: the corner to (16, 3) is outside"),
            (("sites",), dict(sites=[(1, 2), (3, -1)], strategy="C"), "edit.sites[1]: the site (3, -1) is outside"),
            (("rect",), dict(from_=(0, 0), to=(1, 1), strategy="E"), "edit.strategy: coordgame-a has no strategy 'E'"),
            (("sites",), dict(sites=[(1, 2)], strategy=2), "edit.strategy: coordgame-a has no strategy '2'"),
            (("disc",), dict(centre=(1, 1), radius=1, strategy=1.0), "edit.strategy: 1.0 is not a strategy's name"),
            (("hex",), dict(strategy="C"), "edit.shape: 'hex' is not disc, rect or sites"),
            (("disc",), dict(centre=(1, 1), strategy="C"), "edit: a disc has radius"),
            (("disc",), dict(centre=(1, 1), radius=1, strategy="C", colour=1), "edit: unknown field 'colour'"),
            (({"shape": "sites", "sites": [[0, 0], [3]], "strategy": 0},), {}, "edit.sites[1]: [3] is not a site"),
            (({"shape": "sites", "sites": [], "strategy": 0},), {}, "edit.sites: the list of sites is empty"),
        ]
        for arguments, fields, message in cases:
            with self.assertRaises(ValueError, msg=message) as caught:
                sim.edit(*arguments, **fields)
            self.assertIn(message, str(caught.exception))
        for arguments, fields, message in [((5,), {}, "edit: a shape ('disc', 'rect' or 'sites')"),
                                           (({"shape": "disc"},), {"radius": 2}, "edit: give the edit as a dict")]:
            with self.assertRaises(TypeError) as caught:
                sim.edit(*arguments, **fields)
            self.assertIn(message, str(caught.exception))
        numpy.testing.assert_array_equal(sim.lattice, before)
        self.assertEqual(sim.draws, draws)


if __name__ == "__main__":
    unittest.main()
