# SPDX-License-Identifier: MIT
"""Games given as data from Python: the same runs as lattice-run --game."""

import os
import pickle
import subprocess
import tempfile
import unittest

import numpy
import pandas

import latticegames as lg
from latticegames import _latticegames

LATTICE_RUN = os.environ["LATTICE_RUN"]
COUNTERS = ("point", "L", "replicate", "seed", "start", "sweep")


def read_table(path):
    frame = pandas.read_csv(path, float_precision="round_trip")
    return frame.astype({c: "int64" if c in COUNTERS else "float64" for c in frame.columns})


def lattice_run(*arguments):
    return subprocess.run([LATTICE_RUN, *arguments], capture_output=True, text=True, check=True).stdout


def read_dump(path):
    with open(path, "rb") as f:
        return numpy.frombuffer(f.read(), dtype=numpy.uint8)


# Prisoner's dilemma on the Moore lattice with mutation (keywords), rock-paper-scissors
# under death-birth on the triangular lattice (a dict, its matrix a NumPy array), and the
# synchronous preset changed to four neighbours and a name of its own.
PD_MOORE = dict(strategies=["C", "D"], payoffs=[[1, 0], [1.3, 0]], rule="fermi", K=0.1, neighbourhood="moore",
                mutation=0.01)
RPS = {"name": "rps-db", "strategies": ["rock", "paper", "scissors"],
       "payoffs": numpy.array([[0.0, -1, 1], [1, 0, -1], [-1, 1, 0]]), "rule": "death-birth", "w": 0.5,
       "neighbourhood": "triangular", "colours": ["#ff0000", "#ffff00", "#0000ff"]}


class AgainstLatticeRun(unittest.TestCase):
    def test_a_game_from_python_runs_as_the_same_game_through_the_runner(self):
        synchronous = lg.presets()[1].game.replace(neighbourhood="von-neumann", name="spd-four")
        with tempfile.TemporaryDirectory() as folder:
            for game, given, settings in [(lg.Game(**PD_MOORE), "line", {"L": 20, "T": 1.2}),
                                          (RPS, "file", {"L": 18}),
                                          (synchronous, "line", {"L": 17})]:
                value = lg.Game(game)
                argument = value.line
                if given == "file":
                    argument = os.path.join(folder, "game.json")
                    with open(argument, "w") as f:
                        f.write(value.to_json())
                table, dump = os.path.join(folder, "t.csv"), os.path.join(folder, "end.bin")
                summary = os.path.join(folder, "s.csv")
                sets = [f"--set={name}={number}" for name, number in settings.items()]
                lattice_run("--game", argument, "--sweeps", "6", "--replicates", "2", "--record-every", "2",
                            "--table", table, "--summary", summary, *sets)
                frame = lg.run(game, sweeps=6, replicates=2, record_every=2, grid=settings)
                pandas.testing.assert_frame_equal(frame, read_table(table), check_exact=True)
                described = lg.describe(game, sweeps=6, replicates=2, record_every=2, grid=settings)
                with open(summary, "rb") as f:
                    self.assertEqual(_latticegames.run_plan(described, 2, summarise=True)[2], f.read())
                self.assertEqual(lg.describe(game).game, value)
                report = lattice_run("--game", argument, "--sweeps", "5", "--dump", dump, *sets).splitlines()[-1]
                sim = lg.Simulation(game, **settings)
                sim.start()
                sim.sweep(5)
                numpy.testing.assert_array_equal(sim.lattice.reshape(-1).astype(numpy.uint8), read_dump(dump))
                self.assertIn(f"draws={sim.draws} ", report)
                self.assertIn(f"program={value.name or 'game'} ", report)
                self.assertEqual((sim.program, sim.game), (value.name or "game", value))
                listed = [line.split()[0] for line in lattice_run("--game", argument, "--parameters").splitlines()]
                named = [p.name for p in lg.parameters(game)]
                self.assertEqual(listed[:len(named)], named)

    def test_a_preset_by_name_is_its_game_from_its_start(self):
        for preset in lg.presets():
            by_name = lg.run(preset.name, sweeps=3, grid={"L": 12})
            as_game = lg.run(preset.game, sweeps=3, grid={"L": 12}, start=preset.start)
            pandas.testing.assert_frame_equal(by_name, as_game, check_exact=True)
            self.assertEqual(lg.describe(preset.name).game, preset.game)
            self.assertEqual(lg.describe(preset.name).program, preset.name)
            listed = lg.parameters(preset.name)[-1]
            self.assertEqual(listed[:2], ("start", "own"))  # as lattice-run --parameters lists it
            if preset.start != "own":
                self.assertIn("own (" + preset.start, listed.meaning)
            self.assertEqual(lg.parameters(preset.game)[-1][:2], ("start", "own"))
        spatial = lg.Simulation("spatial-prisoners-dilemma", L=15)
        spatial.start()
        self.assertEqual(spatial.counts(), [15 * 15 - 1, 1], "one defector at the centre")
        self.assertEqual(spatial.lattice[7, 7], 1)
        # A table of a preset is summarised by its name's run, not read as a path.
        table = lg.run("snowdrift", sweeps=4, replicates=2, grid={"L": 12})
        pandas.testing.assert_frame_equal(lg.summary(table), lg.summary("snowdrift", sweeps=4, replicates=2,
                                                                        grid={"L": 12}), check_exact=True)


class Values(unittest.TestCase):
    def test_every_spelling_makes_the_same_game_and_its_repr_pastes_back(self):
        game = lg.Game(**PD_MOORE)
        spellings = [lg.Game(PD_MOORE), lg.Game(game.line), lg.Game(game.to_dict()), lg.Game(game),
                     eval(repr(game), {"Game": lg.Game}), pickle.loads(pickle.dumps(game)),
                     lg.Game(dict(PD_MOORE, payoffs=numpy.array([[1, 0], [1.3, 0]]), K=numpy.float64(0.1)))]
        for other in spellings:
            self.assertEqual(other, game)
            self.assertEqual(hash(other), hash(game))
        self.assertNotEqual(game, game.replace(K=0.2))
        self.assertNotEqual(game, game.line)
        self.assertEqual((game.strategies, game.payoffs, game.rule, game.K, game.w, game.neighbourhood, game.mutation,
                          game.updating, game.self_interaction, game.roles, game.name),
                         (["C", "D"], [[1.0, 0.0], [1.3, 0.0]], "fermi", 0.1, None, "moore", 0.01, "random", False,
                          None, ""))
        # A rule without noise drops K; the old one's constant does not linger.
        self.assertIsNone(game.replace(rule="voter").K)
        rps = lg.Game(RPS)
        for copy in (pickle.loads(pickle.dumps(rps)), lg.Game(rps.line)):
            self.assertEqual(copy, rps)
            pandas.testing.assert_frame_equal(lg.run(copy, sweeps=2, grid={"L": 8}),
                                              lg.run(rps, sweeps=2, grid={"L": 8}), check_exact=True)
        self.assertEqual(lg.Description.from_json(lg.describe(rps, sweeps=2).to_json()).game, rps)

    def test_each_bad_field_is_named(self):
        cases = [
            (dict(strategies=["C"]), "game.strategies: a game has 2 to 8 strategies, not 1"),
            (dict(strategies=list("ABCEFGHJL")), "game.strategies: a game has 2 to 8 strategies, not 9"),
            (dict(payoffs=[[1, 0], [1]]), "game.payoffs[1]: a row has one entry per strategy (2), not 1"),
            (dict(payoffs=[[1, 0], [float("nan"), 0]]), "game.payoffs[1][0]: not a finite number"),
            (dict(payoffs=[[1, 0], [1, "x"]]), "game.payoffs[1][1]: must be a number"),
            (dict(rule="copy"), "game.rule: unknown rule 'copy'"),
            (dict(neighbourhood="hex"), "game.neighbourhood: unknown neighbourhood 'hex'"),
            (dict(K=0), "game.K: fermi needs a noise K > 0"),
            (dict(K=True), "game.K: must be a number, not true"),
            (dict(rule="voter"), "game.K: the rule 'voter' has no noise K"),
            (dict(mutation=1.5), "game.mutation: a mutation probability is in [0, 1]"),
            (dict(strategies=["C", "R"]), "game.strategies[1]: 'R' is the name of a parameter"),
            (dict(strategies=["C", "C"]), "game.strategies[1]: 'C' names two strategies"),
            (dict(colour=["#000000", "#ffffff"]), "game.colour: is not a field of a game"),
            (dict(colours=["red", "#ffffff"]), "game.colours[0]: a colour is #rrggbb"),
            (dict(rule="death-birth", w=800, K=None), "game.w: the fitness exp(w P) leaves the doubles' range"),
            (dict(updating="async"), "game.updating: updating is 'random' or 'synchronous'"),
            (dict(roles={"C": "D", "D": "X"}), "game.roles.D: 'X' is not a strategy"),
        ]
        for change, message in cases:
            fields = {k: v for k, v in dict(PD_MOORE, **change).items() if v is not None}
            for make in (lambda: lg.Game(fields), lambda: lg.run(fields, sweeps=1, grid={"L": 8}),
                         lambda: lg.Simulation(fields)):
                with self.assertRaises(ValueError, msg=message) as caught:
                    make()
                self.assertIn(message, str(caught.exception))
        # Every problem at once, each by its field.
        with self.assertRaises(ValueError) as caught:
            lg.Game(strategies=["C", "D"], rule="fermi", K=0.1)
        self.assertEqual(str(caught.exception), "game.payoffs: is missing; game.neighbourhood: is missing")
        for argument, message in [("strategies=C/D,payoffs=1/x:0/0,rule=fermi,K=0.1,neighbourhood=moore",
                                   "game.payoffs[0][1]: 'x' is not a number"),
                                  ("coordgame-a", "game: 'coordgame-a' is not FIELD=VALUE")]:
            with self.assertRaisesRegex(ValueError, message.replace("[", r"\[").replace("]", r"\]")):
                lg.Game(argument)
        honeycomb = lg.Game(PD_MOORE).replace(neighbourhood="honeycomb")
        with self.assertRaisesRegex(ValueError, "grid L: the honeycomb lattice needs an even side"):
            lg.describe(honeycomb, grid={"L": 15})
        for make, message in [(lambda: lg.Game(42), "game: its one-line form"),
                              (lambda: lg.Game(PD_MOORE, K=1), "Game: give its line, a dict or keywords, not both"),
                              (lambda: lg.Game(dict(PD_MOORE, K=object())), "game.K: object is not a value"),
                              (lambda: lg.run(3.5), "program: a name from programs() or presets(), a Game"),
                              (lambda: lg.run(PD_MOORE, Q=1), "neither an argument nor a parameter of game")]:
            with self.assertRaises(TypeError) as caught:
                make()
            self.assertIn(message, str(caught.exception))


if __name__ == "__main__":
    unittest.main()
